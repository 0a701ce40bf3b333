// kivdbdir.cpp - the older model's calls on the thread's embedded
// connection, the database directory and the instance: CONNECT RESET, the
// CURRENT SERVER register (static statement of section 2 of the kivsqlcd
// package), the lookup of a record's alias in the system database
// directory and the attach to the record's instance.
#include <cctype>
#include <cstring>

#include "kivdbconn.h"
#include "kivmodules.h"
#include "kivmsg.h"
#include "kivtrace.h"
#include "zurenv.h"
#include "zursql.h"

namespace {

constexpr uint16_t kCurrentServerSection = 2;

// Length of a blank-padded field up to its first blank.
size_t untilBlank(const char* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != ' ' && field[n] != '\0') ++n;
    return n;
}

void copyField(char* to, const char* field, size_t width) {
    const size_t n = untilBlank(field, width);
    std::memcpy(to, field, n);
    to[n] = '\0';
}

}  // namespace

void kivSqlcdStart(sqlca* ca) {
    sqlastrt(kivModuleProgramId(kivModule::sqlcd), kivModuleRuntimeInfo(kivModule::sqlcd), ca);
}

void kivSqlcdConnectReset(sqlca* ca) {
    kivSqlcdStart(ca);
    sqlacall(SQLA_CONNECT, SQLA_CONNECT_RESET, 0, 0, nullptr);
    sqlastop(nullptr);
}

void disconnectZURDistributed() {
    kivTrcScope trc(11, 44);
    sqlca ca{};
    kivSqlcdConnectReset(&ca);
    if (ca.sqlcode != 0)
        ML_DbMsg("disconnectZURDistributed", "N/A", "DISCONNECT", &ca, nullptr, nullptr, 0, 0,
                 nullptr, nullptr);
}

void getCurrentServer(char* server) {
    kivTrcScope trc(11, 45);
    struct {
        int16_t length;
        char data[16];
    } value{};
    sqlca ca{};
    sqla_setdata_list v{&value, nullptr, SQL_TYP_VARCHAR, sizeof value.data};
    kivSqlcdStart(&ca);
    sqlaaloc(SQLA_OUTPUT_DA, 1, 1, nullptr);
    sqlasetdata(SQLA_OUTPUT_DA, 0, 1, &v, nullptr, nullptr);
    sqlacall(SQLA_EXECUTE, kCurrentServerSection, 0, SQLA_OUTPUT_DA, nullptr);
    sqlastop(nullptr);
    if (ca.sqlcode != 0) {
        ML_DbMsg("getCurrentServer", "CURRENT SERVER REGISTER", "VALUES", &ca, nullptr, nullptr,
                 1, 0, nullptr, nullptr);
        return;
    }
    size_t n = value.length < 0 ? 0 : static_cast<size_t>(value.length);
    if (n > sizeof value.data) n = sizeof value.data;
    std::memcpy(server, value.data, n);
    server[n] = '\0';
}

void dbConnection::dbGetDirEntry() {
    kivTrcScope trc(11, 28);
    const size_t length = std::strlen(dbName);
    if (length > 8) return;
    char alias[9];
    for (size_t k = 0; k <= length; ++k)
        alias[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(dbName[k])));
    sqlca ca{};
    uint16_t handle = 0, count = 0;
    sqledosd_api(nullptr, &handle, &count, &ca);
    if (ca.sqlcode != 0) {
        ML_DbMsg("dbGetDirEntry", "N/A", "sqledosd", &ca, nullptr, nullptr, 1, 0, nullptr, nullptr);
        return;
    }
    for (uint16_t k = 0; k < count; ++k) {
        zurDbDirEntry* entry = nullptr;
        sqledgne_internal(handle, &entry, &ca);
        if (ca.sqlcode != 0 || entry == nullptr) {
            ML_DbMsg("dbGetDirEntry", "N/A", "sqledgne", &ca, nullptr, nullptr, 1, 0, nullptr,
                     nullptr);
            break;
        }
        if (untilBlank(entry->alias, sizeof entry->alias) == length &&
            std::memcmp(entry->alias, alias, length) == 0) {
            copyField(rib.dbName, entry->dbname, sizeof entry->dbname);
            copyField(rib.nodeName, entry->nodename, sizeof entry->nodename);
            rib.dirEntryType = entry->type;
        }
    }
    ca = sqlca{};
    sqledcls_api(handle, &ca);
    if (ca.sqlcode != 0)
        ML_DbMsg("dbGetDirEntry", "N/A", "sqledcls", &ca, nullptr, nullptr, 1, 0, nullptr, nullptr);
}

int dbConnection::attachDbInst(const char* user, const char* password) {
    kivTrcScope trc(11, 96);
    // A local database's instance by its name; a catalogued one by its node.
    const char* node = rib.dirEntryType == '0' ? rib.instanceName : rib.nodeName;
    sqlca ca{};
    sqleatin_api(node, user, password, &ca);
    if (ca.sqlcode == 0) {
        instanceAttached = 1;
        return trc.result(0);
    }
    // The server cannot attach (-1651): nothing to attach to, no failure.
    if (ca.sqlcode == -1651) return trc.result(0);
    ML_DbMsg("dbConnection::attachDbInst", "N/A", "sqleatin", &ca, nullptr, nullptr, 1, 0, nullptr,
             nullptr);
    return trc.result(918);
}
