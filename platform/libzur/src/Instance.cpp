// Instance.cpp - the instance directory: paths, database directory, users,
// registry, database configuration, directory scans and the diagnostic log.
//
// Layout of $ZUR_INSTANCE (see README.md):
//   dbdir                database directory, one line per alias:
//                        ALIAS DATABASE NODE PRODUCT ("-" for a blank node)
//   users                instance users: NAME SALT HASH (PBKDF2-SHA256, hex)
//   registry             registry values: NUMBER=VALUE
//   databases/NAME/NAME.db   the database (one SQLite file)
//   databases/NAME/db.cfg    configuration values: NAME=VALUE (CODEPAGE:
//                        the database's code page)
//   bnd/                 bind files
//   msg/                 message catalogues (zursql.mo, zurkiv.mo)
//   zurdiag.log          diagnostic log written by pdLog
//   faults               optional fault rules
//   partitions           optional database partitions (Partitions.cpp)
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <utility>

#include "Engine.h"
#include "zurenv.h"
#include "ossSafeOpen.h"

// Where the tree keeps the shipped catalogues, relative to the folder of
// libzur.so (the build folder lays out the same relative place).
#ifndef ZUR_LIBZUR_INSTALLED_MSGDIR
#define ZUR_LIBZUR_INSTALLED_MSGDIR "../share/zur/msg"
#endif

namespace zur {

// The folder of the shipped message catalogues in the tree this library was
// loaded from; empty when the library's own path cannot be found.  No other
// folder is looked at: an installed tree stands alone.
static const std::string& shippedMessageDir() {
    static const std::string dir = [] {
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&shippedMessageDir), &info) != 0 && info.dli_fname) {
            std::string lib = info.dli_fname;
            const size_t slash = lib.rfind('/');
            if (slash != std::string::npos) return lib.substr(0, slash + 1) + ZUR_LIBZUR_INSTALLED_MSGDIR;
            return std::string("./") + ZUR_LIBZUR_INSTALLED_MSGDIR;
        }
        return std::string();
    }();
    return dir;
}

std::string instancePath() {
    const char* p = std::getenv("ZUR_INSTANCE");
    if (!p || !*p) return "";
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string instanceName() {
    std::string p = instancePath();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

namespace {
bool isDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
void padCopy(char* dst, size_t n, const std::string& s) {
    std::memset(dst, ' ', n);
    std::memcpy(dst, s.data(), s.size() < n ? s.size() : n);
}
}  // namespace

bool readDirectory(std::vector<DirEntry>& out, std::string* why) {
    out.clear();
    if (why) why->clear();
    std::string ip = instancePath();
    if (ip.empty()) return false;
    // An instance folder that is missing (or refused) is named with the
    // reason: ZUR_INSTANCE names an instance that is not there.
    if (!isDir(ip)) {
        if (why) *why = instanceFolderRefusal(ip);
        return false;
    }
    std::string text, failure;
    if (readInstanceFile(ip + "/dbdir", text, failure, "dbdir") == FileRead::failed) {
        if (why) *why = failure;
        return false;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        DirEntry e;
        if (!(ls >> e.alias >> e.dbname >> e.node >> e.product)) continue;
        if (e.node == "-") e.node.clear();
        out.push_back(e);
    }
    return true;
}

void caSetDirectoryFailure(sqlca* ca, const std::string& why) {
    if (why.empty()) caSet(ca, -1390);
    else caSet(ca, -1032, why);
}

bool writeDirectory(const std::vector<DirEntry>& entries, std::string& why) {
    std::ostringstream o;
    o << "# alias database node product\n";
    for (const auto& e : entries)
        o << e.alias << ' ' << e.dbname << ' ' << (e.node.empty() ? "-" : e.node) << ' ' << e.product << '\n';
    return replaceInstanceFile(instancePath() + "/dbdir", o.str(), 0644, why, "dbdir");
}

bool readKeyValues(const std::string& path, const std::string& name, std::map<std::string, std::string>& out,
                   std::string& why) {
    out.clear();
    std::string text;
    if (readInstanceFile(path, text, why, name) == FileRead::failed) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        out[upper(line.substr(0, eq))] = line.substr(eq + 1);
    }
    return true;
}

std::map<std::string, std::string> readKeyValues(const std::string& path) {
    std::map<std::string, std::string> kv;
    std::string why;
    readKeyValues(path, path, kv, why);
    return kv;
}

namespace {
std::string hashPassword(const std::string& password, const std::string& saltHex) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(saltHex.data()), static_cast<int>(saltHex.size()),
                      10000, EVP_sha256(), sizeof out, out);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", out[i]);
    return hex;
}
}  // namespace

bool readUsers(std::vector<InstanceUser>& users, std::string& why) {
    users.clear();
    std::string text;
    if (readInstanceFile(instancePath() + "/users", text, why, "users") == FileRead::failed) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        InstanceUser u;
        if (ls >> u.name >> u.salt >> u.hash) users.push_back(u);
    }
    return true;
}

bool checkPassword(const InstanceUser& u, const std::string& password) {
    std::string h = hashPassword(password, u.salt);
    // constant-time comparison
    if (h.size() != u.hash.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < h.size(); ++i) diff |= static_cast<unsigned char>(h[i] ^ u.hash[i]);
    return diff == 0;
}

bool authenticate(const std::string* user, const std::string* password, std::string& authid, sqlca* ca) {
    if (!user) {
        authid = processUser();
        return true;
    }
    authid = upper(*user);
    std::vector<InstanceUser> users;
    std::string why;
    if (!readUsers(users, why)) {
        caSet(ca, -1032, why);
        return false;
    }
    if (users.empty()) return true;
    const InstanceUser* u = nullptr;
    for (const auto& x : users)
        if (x.name == authid) u = &x;
    if (!u || !checkPassword(*u, password ? *password : "")) {
        // reason 24: user name or password not valid
        caSet(ca, -30082, tokenJoin({"24", "USERNAME AND/OR PASSWORD INVALID"}));
        return false;
    }
    return true;
}

int databaseCodePage(const std::string& dbname) {
    auto cfg = readKeyValues(instancePath() + "/databases/" + dbname + "/db.cfg");
    auto it = cfg.find("CODEPAGE");
    if (it == cfg.end()) return 1208;
    char* end = nullptr;
    long cp = std::strtol(it->second.c_str(), &end, 10);
    if (end == it->second.c_str() || *end != 0 || cp < 1 || cp > 65535) return 1208;
    return static_cast<int>(cp);
}

std::string databaseFile(const std::string& dbname) {
    return instancePath() + "/databases/" + dbname + "/" + dbname + ".db";
}

std::string messageFile(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    std::string ip = instancePath();
    if (!ip.empty() && name.find('/') == std::string::npos) {
        // The instance's own catalogue only where the instance may be used:
        // the instance folder passes its check (the whole path, another
        // user's instance refused) and msg/ the folder rules.  The text of a
        // refusal must not come from the refused instance's own file;
        // otherwise, and when the instance has no such catalogue, the
        // shipped one.  The read (loadCatalogue) vets the folder again, on
        // the descriptor it reads through.
        const std::string msg = ip + "/msg";
        const std::string p = msg + "/" + name;
        if (instanceFolderRefusal(ip).empty() && folderRefusal(p).empty() &&
            ossSafeFolderCheck(msg.c_str(), nullptr, 0) == 0 && access(p.c_str(), R_OK) == 0)
            return p;
    }
    return shippedMessageDir() + "/" + name;
}

}  // namespace zur

using namespace zur;

// The scans answer fault rules by the name of the entry point called
// (sqledosd_api or zurDbDirOpenScan, ...): a rule with a negative SQLCODE
// replaces the call, one with 0 or a positive SQLCODE overlays its SQLCA
// (withEntryFault, Engine.h).

extern "C" {

int sqloInstancePath(int /*flags*/, char* path) {
    if (!path) return -1;
    path[0] = 0;
    std::string p = instancePath();
    if (p.empty() || !isDir(p) || p.size() >= 1024) return 1;
    std::memcpy(path, p.c_str(), p.size() + 1);
    // A fault rule changes the result only: the caller goes on with the path.
    int result = 0;
    if (EntryFault("sqloInstancePath", nullptr, 1).replaces(result)) return result;
    return 0;
}

int sqlegins_api(char* name, sqlca* ca) {
    if (ca) caReset(ca);
    int result = 0;
    EntryFault fault("sqlegins_api", ca);
    if (fault.replaces(result)) return result;
    struct Overlay {
        EntryFault& f;
        ~Overlay() { f.overlay(); }
    } overlay{fault};
    std::string n = instanceName();
    if (n.empty() || !isDir(instancePath())) {
        if (ca) caSet(ca, -1390);
        return -1390;
    }
    if (name) {
        padCopy(name, 8, n);
        name[8] = 0;
    }
    return 0;
}

int sqloGetEnvInternal(int item, char** value) {
    // Values live for the process: a registry value handed out stays valid.
    static std::mutex mu;
    static std::map<int, std::string> cache;
    if (!value) return -1;
    *value = nullptr;
    std::map<std::string, std::string> kv;
    std::string why;
    if (!readKeyValues(instancePath() + "/registry", "registry", kv, why)) return -1;
    auto it = kv.find(std::to_string(item));
    if (it == kv.end() || it->second.empty()) return 0;
    std::lock_guard<std::mutex> lock(mu);
    auto& slot = cache[item];
    if (slot != it->second) slot = it->second;  // unchanged values keep their address
    *value = const_cast<char*>(slot.c_str());
    return 0;
}

int zurCfgGet(uint32_t version, zurCfgStruct* req, sqlca* ca) {
    caReset(ca);
    int result = 0;
    if (EntryFault("zurCfgGet", ca).replaces(result)) return result;
    if (version < 8010000 || !req || (req->numItems && !req->paramArray)) {
        caSet(ca, -2032, "version");
        return ca->sqlcode;
    }
    std::vector<DirEntry> dir;
    std::string why;
    if (!readDirectory(dir, &why) && !why.empty()) {
        caSet(ca, -1032, why);
        return ca->sqlcode;
    }
    std::string db = req->dbname ? upper(req->dbname) : "";
    for (const auto& e : dir)
        if (e.alias == db) { db = e.dbname; break; }
    std::string cfgPath = instancePath() + "/databases/" + db + "/db.cfg";
    if (db.empty() || access(databaseFile(db).c_str(), F_OK) != 0) {
        caSet(ca, -1013, req->dbname ? req->dbname : "");
        return ca->sqlcode;
    }
    std::map<std::string, std::string> kv;
    if (!readKeyValues(cfgPath, "db.cfg", kv, why)) {
        caSet(ca, -1032, why);
        return ca->sqlcode;
    }
    struct Param { const char* name; char kind; int size; const char* dflt; };
    static const std::map<uint32_t, Param> params = {
        {23, {"LOGRETAIN", 'h', 2, "0"}}, {24, {"USEREXIT", 'h', 2, "0"}},
        {103, {"LOGPATH", 's', 242, ""}}, {822, {"LOGARCHMETH1", 's', 256, "OFF"}},
        {823, {"LOGARCHMETH2", 's', 256, "OFF"}}, {852, {"RESTRICT_ACCESS", 'i', 4, "0"}}};
    for (uint32_t i = 0; i < req->numItems; ++i) {
        auto p = params.find(req->paramArray[i].token);
        if (p == params.end()) {
            caSet(ca, -2032, std::to_string(req->paramArray[i].token));
            return ca->sqlcode;
        }
        char* buf = req->paramArray[i].ptrvalue;
        if (!buf) continue;
        auto v = kv.find(p->second.name);
        std::string value = v == kv.end() ? p->second.dflt : v->second;
        if (p->second.name == std::string("LOGPATH") && value.empty())
            value = instancePath() + "/databases/" + db + "/log/";
        switch (p->second.kind) {
            case 'h': { int16_t x = static_cast<int16_t>(std::atoi(value.c_str())); std::memcpy(buf, &x, 2); break; }
            case 'i': { int32_t x = std::atoi(value.c_str()); std::memcpy(buf, &x, 4); break; }
            default: {
                size_t n = value.size() < static_cast<size_t>(p->second.size - 1) ? value.size() : p->second.size - 1;
                std::memcpy(buf, value.data(), n);
                buf[n] = 0;
            }
        }
    }
    return 0;
}

// ---- directory scans ----------------------------------------------------
// Open scans are process-wide, numbered from 1, under scanMutex.
static std::mutex scanMutex;
static std::map<uint16_t, std::pair<std::vector<zurDbDirEntry>, size_t>> scans;
static uint16_t nextScan = 1;

static int openScan(uint16_t* handle, uint16_t* count, sqlca* ca) {
    caReset(ca);
    std::vector<DirEntry> dir;
    std::string why;
    if (!readDirectory(dir, &why)) {
        caSetDirectoryFailure(ca, why);
        return ca->sqlcode;
    }
    std::vector<zurDbDirEntry> entries;
    for (const auto& e : dir) {
        zurDbDirEntry d;
        std::memset(&d, ' ', sizeof d);
        padCopy(d.alias, 8, e.alias);
        padCopy(d.dbname, 8, e.dbname);
        padCopy(d.nodename, 8, e.node);
        d.type = e.node.empty() ? '0' : '1';
        padCopy(d.product, 8, e.product);
        entries.push_back(d);
    }
    std::lock_guard<std::mutex> lock(scanMutex);
    uint16_t h = nextScan++;
    if (nextScan == 0) nextScan = 1;
    if (count) *count = static_cast<uint16_t>(entries.size());
    scans[h] = {std::move(entries), 0};
    if (handle) *handle = h;
    return 0;
}

static int nextEntry(uint16_t handle, zurDbDirEntry** entry, sqlca* ca) {
    caReset(ca);
    std::lock_guard<std::mutex> lock(scanMutex);
    auto it = scans.find(handle);
    if (it == scans.end() || !entry) {
        caSet(ca, -1014);  // no scan open under this handle
        return ca->sqlcode;
    }
    if (it->second.second >= it->second.first.size()) {
        *entry = nullptr;
        caSet(ca, 1014);  // no more entries
        return ca->sqlcode;
    }
    *entry = &it->second.first[it->second.second++];
    return 0;
}

static int closeScan(uint16_t handle, sqlca* ca) {
    caReset(ca);
    std::lock_guard<std::mutex> lock(scanMutex);
    if (!scans.erase(handle)) caSet(ca, -1014);
    return ca->sqlcode;
}

int sqledosd_api(const char* /*path*/, uint16_t* handle, uint16_t* count, sqlca* ca) {
    return withEntryFault("sqledosd_api", ca, [&] { return openScan(handle, count, ca); });
}
int sqledgne_internal(uint16_t handle, zurDbDirEntry** entry, sqlca* ca) {
    return withEntryFault("sqledgne_internal", ca, [&] { return nextEntry(handle, entry, ca); });
}
int sqledcls_api(uint16_t handle, sqlca* ca) {
    return withEntryFault("sqledcls_api", ca, [&] { return closeScan(handle, ca); });
}

int zurDbDirOpenScan(uint32_t version, zurDbDirOpenScanStruct* s, sqlca* ca) {
    return withEntryFault("zurDbDirOpenScan", ca, [&] {
        if (!s || version < 9000000) { caReset(ca); caSet(ca, -2032, "version"); return ca->sqlcode; }
        return openScan(&s->oHandle, &s->oNumEntries, ca);
    });
}
int zurDbDirGetNextEntry(uint32_t version, zurDbDirNextEntryStruct* s, sqlca* ca) {
    return withEntryFault("zurDbDirGetNextEntry", ca, [&] {
        if (!s || version < 9000000) { caReset(ca); caSet(ca, -2032, "version"); return ca->sqlcode; }
        return nextEntry(s->iHandle, &s->poDbDirEntry, ca);
    });
}
int zurDbDirCloseScan(uint32_t version, zurDbDirCloseScanStruct* s, sqlca* ca) {
    return withEntryFault("zurDbDirCloseScan", ca, [&] {
        if (!s || version < 9000000) { caReset(ca); caSet(ca, -2032, "version"); return ca->sqlcode; }
        return closeScan(s->iHandle, ca);
    });
}

// ---- diagnostic log --------------------------------------------------------

int pdLog(uint32_t flags, uint32_t functionId, int64_t returnCode, uint32_t probe, uint32_t level,
          uint32_t itemCount, ...) {
    std::string ip = instancePath();
    if (ip.empty()) return -1;
    static const char* levels[] = {"Unknown", "Severe", "Error", "Warning", "Info"};
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    localtime_r(&tv.tv_sec, &tmv);
    char ts[64];
    std::snprintf(ts, sizeof ts, "%04d-%02d-%02d-%02d.%02d.%02d.%06ld", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, static_cast<long>(tv.tv_usec));
    std::ostringstream rec;
    rec << ts << "  LEVEL: " << (level < 5 ? levels[level] : levels[0]) << "\n"
        << "PID: " << getpid() << "  FLAGS: " << flags << "\n";
    char fn[64];
    std::snprintf(fn, sizeof fn, "0x%08X", functionId);
    rec << "FUNCTION: " << fn << ", probe:" << probe << "  RETCODE: " << returnCode << "\n";
    va_list ap;
    va_start(ap, itemCount);
    for (uint32_t i = 0; i < itemCount; ++i) {
        uint32_t type = va_arg(ap, uint32_t);
        size_t len = va_arg(ap, size_t);
        const void* data = va_arg(ap, const void*);
        rec << "DATA #" << (i + 1) << " : ";
        if (!data) { rec << "(null)\n"; continue; }
        if (type == PD_TYPE_TEXT || type == PD_TYPE_STATEMENT) {
            rec << (type == PD_TYPE_TEXT ? "String" : "SQL statement") << ", " << len << " bytes\n";
            rec.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
            rec << "\n";
        } else if (type == PD_TYPE_SQLCA && len >= sizeof(sqlca)) {
            const sqlca* ca = static_cast<const sqlca*>(data);
            rec << "SQLCA, " << len << " bytes\n sqlcode: " << ca->sqlcode << "\n sqlstate: "
                << std::string(ca->sqlstate, 5) << "\n sqlerrmc: ";
            for (int k = 0; k < ca->sqlerrml && k < 70; ++k)
                rec << (ca->sqlerrmc[k] == SQL_TOKEN_SEPARATOR ? ' ' : ca->sqlerrmc[k]);
            rec << "\n sqlerrp: " << std::string(ca->sqlerrp, strnlen(ca->sqlerrp, 8)) << "\n sqlerrd: ";
            for (int k = 0; k < 6; ++k) rec << ca->sqlerrd[k] << ' ';
            rec << "\n";
        } else {
            rec << "type " << type << ", " << len << " bytes\n";
            const unsigned char* b = static_cast<const unsigned char*>(data);
            char hx[4];
            for (size_t k = 0; k < len; ++k) {
                std::snprintf(hx, sizeof hx, "%02X", b[k]);
                rec << hx << ((k % 16 == 15) ? "\n" : " ");
            }
            rec << "\n";
        }
    }
    va_end(ap);
    rec << "\n";
    std::string text = rec.str();
    // Appended in the instance folder as vetted (its descriptor).
    std::string base, why;
    int error = 0;
    const int folder = openInstanceFileFolder(ip + "/zurdiag.log", base, why, error);
    if (folder < 0) return -1;
    const int fd = ossSafeOpenAt(folder, base.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666, 0);
    ::close(folder);
    if (fd < 0) return -1;
    (void)giveCallersGroup(fd);  // every user may write it: its group matters not
    // One record per write call, so records of parallel processes do not mix.
    const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
    return written == static_cast<ssize_t>(text.size()) ? 0 : -1;
}

// ---- administration -----------------------------------------------------

int zurAdmCreateInstance(const char* path, char* error, int errorSize) {
    auto fail = [&](const std::string& m) {
        if (error && errorSize > 0) std::snprintf(error, errorSize, "%s", m.c_str());
        return -1;
    };
    if (!path || !*path) return fail("no instance path");
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Each folder is made afresh or is this user's own; anything else at a
    // name (a link into another folder, a FIFO, another user's folder) is
    // refused before anything is written.  The folder it is made in is
    // vetted first (it and every folder on the way, by the services' walk),
    // and everything after is done through descriptors: the instance folder
    // is made and opened inside the descriptor the walk ended on, its
    // folders inside the instance folder's, and the lock, the directory and
    // the catalogues are taken, read and written inside those, so that what
    // is made is the instance vetted whatever its names hold meanwhile.
    char refusal[PATH_MAX + 512];
    const char* last = nullptr;
    const int parent = ossSafeFileFolderOpen(p.c_str(), &last, refusal, sizeof refusal);
    if (parent < 0) return fail("cannot create the instance folder: " + std::string(refusal));
    // The folder it is made in is on the way to the instance folder for
    // every later use, where the walk refuses one whose entries others may
    // rename: refused now, before anything is made in it.
    struct stat madeIn;
    if (fstat(parent, &madeIn) == 0 && ossSafeFolderEntriesRenamable(madeIn.st_mode)) {
        ::close(parent);
        const size_t slash = p.rfind('/');
        char cwd[PATH_MAX];
        const std::string where = slash == std::string::npos ? (getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".")
                                  : slash == 0                ? "/"
                                                              : p.substr(0, slash);
        std::snprintf(refusal, sizeof refusal,
                      "the folder %s is refused: its path passes through %s: its group may write it and it has no "
                      "sticky bit (mode %04o)",
                      p.c_str(), where.c_str(), static_cast<unsigned>(madeIn.st_mode & 07777));
        return fail("cannot create the instance folder: " + std::string(refusal));
    }
    struct Fd {
        int fd;
        ~Fd() {
            if (fd >= 0) ::close(fd);
        }
    } parentFd{parent}, instance{-1}, msg{-1};
    std::string why;
    instance.fd = makeInstanceFolderAt(parentFd.fd, last, p, why, FolderKind::instance);
    if (instance.fd < 0) return fail("cannot create the instance folder " + why);
    for (const char* sub : {"databases", "bnd", "msg"}) {
        Fd made{makeInstanceFolderAt(instance.fd, sub, p + "/" + sub, why, FolderKind::below)};
        if (made.fd < 0) return fail("cannot create the instance folder " + why);
        if (std::strcmp(sub, "msg") == 0) std::swap(msg.fd, made.fd);
    }
    // The files below are written under the instance's lock: a second
    // create-instance at once, or a create-db, waits for them.
    InstanceLock lock(instance.fd);
    if (!lock.held()) return fail("cannot lock the instance folder " + p + ": " + lock.why());
    // A dbdir already there (create-instance run again) is kept when it
    // reads as the instance's own file.
    std::string dir = p + "/dbdir";
    std::string text;
    const FileRead existing = readInstanceFileAt(instance.fd, "dbdir", text, why, dir);
    if (existing == FileRead::failed) return fail("cannot read " + why);
    if (existing == FileRead::missing &&
        !writeFileAfreshAt(instance.fd, "dbdir", "# alias database node product\n", 0644, true))
        return fail("cannot write " + dir + ": " + refusalText(errno));
    // The shipped catalogues are copied from the tree of this library; a
    // tree without them cannot make a working instance.  They are read in
    // their folder as vetted (readVettedFile): a folder of the tree that
    // another user may swap or write into would hand the new instance that
    // user's texts.
    const std::string& shipped = shippedMessageDir();
    for (const char* cat : {"zursql.mo", "zurkiv.mo"}) {
        std::string src = shipped + "/" + cat;
        std::string data, folderWhy;
        int error = ENOENT;
        if (shipped.empty() || readVettedFile(src, data, error, folderWhy) != FileRead::ok)
            return fail("the message catalogue " + std::string(cat) + " is missing from " +
                        (shipped.empty() ? std::string("the library's folder") : shipped) +
                        ": " + (folderWhy.empty() ? refusalText(error) : folderWhy));
        std::string dst = p + "/msg/" + cat;
        if (!replaceInstanceFileAt(msg.fd, cat, data, 0644, why, dst)) return fail("cannot write " + why);
    }
    return 0;
}

int zurAdmSetUser(const char* user, const char* password, sqlca* ca) {
    caReset(ca);
    if (!user || !*user || !password || instancePath().empty()) {
        caSet(ca, -1390);
        return ca->sqlcode;
    }
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) {
        caSet(ca, -1, "random");
        return ca->sqlcode;
    }
    char salt[33];
    for (int i = 0; i < 16; ++i) std::snprintf(salt + 2 * i, 3, "%02x", raw[i]);
    std::string name = upper(user);
    // Read, changed and written back under the lock: a second user added at
    // the same time is not lost.
    InstanceLock lock;
    if (!lock.held()) {
        caSet(ca, -1032, lock.why());
        return ca->sqlcode;
    }
    std::vector<InstanceUser> users;
    std::string why;
    if (!readUsers(users, why)) {
        caSet(ca, -1032, why);
        return ca->sqlcode;
    }
    std::ostringstream o;
    o << "# user salt pbkdf2-sha256\n";
    for (const auto& u : users)
        if (u.name != name) o << u.name << ' ' << u.salt << ' ' << u.hash << '\n';
    o << name << ' ' << salt << ' ' << hashPassword(password, salt) << '\n';
    // Owner-only from its creation: the file holds password hashes.
    if (!replaceInstanceFile(instancePath() + "/users", o.str(), 0600, why, "users")) caSet(ca, -1032, why);
    return ca->sqlcode;
}

int zurAdmCatalogDatabase(const char* alias, const char* dbname, const char* node, const char* product,
                          sqlca* ca) {
    caReset(ca);
    // The directory is read, changed and written back under the lock, so
    // that concurrent catalogues (create-db of several databases at once)
    // keep every entry.
    if (instancePath().empty()) {
        caSet(ca, -1390);
        return ca->sqlcode;
    }
    InstanceLock lock;
    if (!lock.held()) {
        caSet(ca, -1032, lock.why());
        return ca->sqlcode;
    }
    std::vector<DirEntry> dir;
    std::string why;
    if (!readDirectory(dir, &why)) { caSetDirectoryFailure(ca, why); return ca->sqlcode; }
    if (!alias || !dbname || std::strlen(alias) == 0 || std::strlen(alias) > 8 || std::strlen(dbname) == 0 ||
        std::strlen(dbname) > 8 || (node && std::strlen(node) > 8)) {
        caSet(ca, -1001, alias ? alias : "");  // not a valid alias or database name
        return ca->sqlcode;
    }
    std::string a = upper(alias);
    for (char c : a)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '@' && c != '#' && c != '$') {
            caSet(ca, -1001, alias);
            return ca->sqlcode;
        }
    for (const auto& e : dir)
        if (e.alias == a) { caSet(ca, -1005, a); return ca->sqlcode; }
    dir.push_back({a, upper(dbname), node ? upper(node) : "", product && *product ? product : "SQL09074"});
    if (!writeDirectory(dir, why)) caSet(ca, -1032, why);
    return ca->sqlcode;
}

}  // extern "C"
