// Environment.cpp - start and stop of the instance, the application
// environment, authority, database use by name, service requests and level
// information: the calls a maintenance program makes around its SQL.
//
// The instance is started unless $ZUR_INSTANCE/stopped is the stop's marker
// (instanceStopped: a regular file of the caller, the instance folder's owner
// or root); while it is stopped every CONNECT answers -1032.  Another user's
// entry at the name stops nothing; the stop names it (-904) when it cannot
// make its own marker there.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Engine.h"
#include "ossSafeOpen.h"
#include "zurenv.h"

using namespace zur;

namespace {
std::string stoppedFile() { return instancePath() + "/stopped"; }
}  // namespace

namespace {
void sqlerdsRequest(sqleRDSdiagInfo* req, sqlca* ca) {
    if (!req) { caSet(ca, -2032, "request"); return; }
    Connection* c = currentConnection();
    if (!c) { caSet(ca, -1024); return; }
    switch (req->code) {
        case ZUR_RDS_SET:
        case ZUR_RDS_UNSET:
            return;
        case ZUR_RDS_ADD_CATALOG_INDEX: {
            // The index must exist in the catalogue: its creator and name are
            // the two VARCHAR entries of the descriptor.
            const sqlda* da = req->da;
            if (!da || da->sqld < 2) { caSet(ca, -2032, "sqlda"); return; }
            auto text = [](const sqlvar& v) { return std::string(v.sqldata ? v.sqldata : "", v.sqldata ? v.sqllen : 0); };
            std::string creator = text(da->sqlvar[0]), name = text(da->sqlvar[1]);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(c->db, "SELECT 1 FROM \"RURORU.SYSINDEXES\" WHERE CREATOR = ? AND NAME = ?", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, creator.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            bool found = sqlite3_step(st) == SQLITE_ROW;
            sqlite3_finalize(st);
            if (!found) { caSet(ca, -204, creator + "." + name); return; }
            // Catalogue indexes are added on the catalogue partition only:
            // the partition of the catalogue's node group (partition 0
            // when the catalogue names none).
            int catalogPartition = 0;
            if (sqlite3_prepare_v2(c->db, "SELECT NODENUM FROM \"RURORU.SYSNODEGROUPDEF\" WHERE NGNAME = 'HOZCATGROUP'",
                                   -1, &st, nullptr) == SQLITE_OK) {
                if (sqlite3_step(st) == SQLITE_ROW) catalogPartition = sqlite3_column_int(st, 0);
                sqlite3_finalize(st);
            }
            if (c->partitions.empty() || c->partitions.front().number != catalogPartition)
                caSet(ca, -270, "catalog index");
            return;
        }
        default:
            caSet(ca, -2032, std::to_string(req->code));
            return;
    }
}
}  // namespace

extern "C" {

int sqlo_create_init_app_data(uint32_t /*flags*/) {
    int result = 0;
    if (EntryFault("sqlo_create_init_app_data", nullptr, -1).replaces(result)) return result;
    return instancePath().empty() ? -1390 : 0;
}

int sqleInitApplicationEnvironment(void*, void*, void*, sqlca* ca) {
    if (ca) caReset(ca);
    int result = 0;
    if (EntryFault("sqleInitApplicationEnvironment", ca).replaces(result)) return result;
    if (instancePath().empty()) {
        if (ca) caSet(ca, -1390);
        return -1390;
    }
    return 0;
}

int sqlestar_api(void) {
    int result = 0;
    if (EntryFault("sqlestar_api", nullptr).replaces(result)) return result;
    std::string ip = instancePath();
    if (ip.empty()) return -1390;
    // A refused instance folder (another user's link or folder at the name)
    // is neither started nor stopped: nothing is removed through it.
    if (!instanceFolderRefusal(ip).empty()) return -1032;
    if (!instanceStopped()) return -1026;  // already active (another user's entry at the name stops nothing)
    // Only this user's own regular file is removed (the safe removal): a
    // link or another user's file at the name is left, and the start fails.
    // A start that another start beat to the removal finds the instance
    // started.
    int error = 0;
    std::string why;
    if (removeOwnInstanceFile(stoppedFile(), error, why)) return 0;
    return why.empty() && error == ENOENT ? -1026 : -1032;
}

int sqlestop_api(sqlca* ca) {
    if (ca) caReset(ca);
    int result = 0;
    if (EntryFault("sqlestop_api", ca).replaces(result)) return result;
    if (instancePath().empty()) { if (ca) caSet(ca, -1390); return -1390; }
    // The marker is made in the instance folder as vetted: a refused
    // instance folder is named with its reason (not -1032, which answers a
    // stop of a stopped instance).
    const std::string refused = instanceFolderRefusal(instancePath());
    if (!refused.empty()) { if (ca) caSet(ca, -904, refused); return -904; }
    if (instanceStopped()) { if (ca) caSet(ca, -1032, instanceName()); return -1032; }
    // Made exclusively: a stop that another stop beat to it finds the
    // instance stopped, and the file is never removed and made again under
    // a reader's eyes.
    if (!writeFileAfresh(stoppedFile(), "", 0644, true)) {
        struct stat st;
        if (errno == EEXIST && lstat(stoppedFile().c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode) && trustedDatabaseOwner(st.st_uid)) {
                if (ca) caSet(ca, -1032, instanceName());
                return -1032;
            }
            errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISREG(st.st_mode) ? EPERM : ENXIO;
        }
        // Not -1032, which answers a stop of a stopped instance.
        if (ca) caSet(ca, -904, "stopped: " + refusalText(errno));
        return -904;
    }
    return 0;
}

int sqleStartUsingDatabase(const char* dbname, char /*type*/, int, int, const char* user, const char* password,
                           void*, void*, void*, sqlca* ca, void*, int) {
    caReset(ca);
    // The fault rules are read again at every connection, as for CONNECT.
    faultsReload();
    int result = 0;
    EntryFault fault("sqleStartUsingDatabase", ca, 0);
    if (fault.replaces(result)) return result;
    if (!dbname) { caSet(ca, -1013, ""); return 0; }
    if (user && password) {
        std::string u = user, p = password;
        contextConnect(dbname, &u, &p, ca);
    } else {
        contextConnect(dbname, nullptr, nullptr, ca);
    }
    fault.overlay();
    return 0;
}

int sqlestpd(sqlca* ca) {
    caReset(ca);
    int result = 0;
    if (EntryFault("sqlestpd", ca, 0).replaces(result)) return result;
    if (!currentConnection()) { caSet(ca, -1024); return 0; }
    contextDisconnect(ca);
    return 0;
}

int sqlerds(sqleRDSdiagInfo* req, sqlca* ca) {
    caReset(ca);
    int result = 0;
    EntryFault fault("sqlerds", ca, 0);
    if (fault.replaces(result)) return result;
    sqlerdsRequest(req, ca);
    fault.overlay();
    return 0;
}

int DQP_EnableDisableTrap_api(int, sqlca* ca) {
    if (ca) caReset(ca);
    int result = 0;
    EntryFault fault("DQP_EnableDisableTrap_api", ca, 0);
    if (fault.replaces(result)) return result;
    fault.overlay();
    return 0;
}

int sqleGetLevelInfo(uint32_t version, sqlLevelInfo* info) {
    int result = 0;
    if (EntryFault("sqleGetLevelInfo", nullptr, -1).replaces(result)) return result;
    if (!info || version < 0x09010000) return -1;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->product, "SQL09074", 8);
    std::snprintf(info->buildLevel, sizeof info->buildLevel, "%s", "zur-standin-9.7.4");
    return 0;
}

sqlo_static_data* sqlo_get_static_data_reentrant(void) {
    // One area per thread, alive as long as the thread.
    static thread_local sqlo_static_data data;
    return &data;
}

int sqlv_hexchars2hex(const char* hex, unsigned char* out) {
    if (!hex || !out) return -1;
    unsigned char v[4];
    for (int k = 0; k < 8; ++k) {
        char c = hex[k];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        if (k % 2 == 0) v[k / 2] = static_cast<unsigned char>(d << 4);
        else v[k / 2] |= static_cast<unsigned char>(d);
    }
    std::memcpy(out, v, 4);
    return 0;
}

}  // extern "C"
