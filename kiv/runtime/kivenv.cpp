// kivenv.cpp - the environment object: instance path, log settings, name
// prefix, module list, the command receive queue with its key file, and the
// printable forms of the inter-process resource ids.
#include "kivenv.h"

#include <fcntl.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ecf.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivprefix.h"
#include "kivrecovery.h"
#include "kivtrace.h"
#include "kivtrcrec.h"
#include "kivtrcres.h"
#include "ossIPC.h"
#include "ossSafeOpen.h"
#include "ossParam.h"
#include "sqlca.h"
#include "zurenv.h"

namespace {
constexpr uint16_t kComp = 11;

void appendSlash(char* path, size_t size) {
    size_t n = std::strlen(path);
    if ((n == 0 || path[n - 1] != '/') && n + 1 < size) {
        path[n] = '/';
        path[n + 1] = 0;
    }
}

void copyCut(char* out, size_t size, const char* in) {
    std::snprintf(out, size, "%s", in ? in : "");
}

// The runtime's own units, in their fixed order.
const kivModule kBuiltIn[KIV_BUILTIN_MODULES] = {
    {"ordlist", "A000001", __DATE__ " " __TIME__},    {"kivqueue", "A000001", __DATE__ " " __TIME__},
    {"kivlatch", "A000001", __DATE__ " " __TIME__},   {"kivthreadkey", "A000001", __DATE__ " " __TIME__},
    {"kivtrace", "A000001", __DATE__ " " __TIME__},   {"kivmessage", "A000001", __DATE__ " " __TIME__},
    {"kivmsg", "A000001", __DATE__ " " __TIME__},     {"kivparm", "A000001", __DATE__ " " __TIME__},
    {"kivcmdline", "A000001", __DATE__ " " __TIME__}, {"kivdbhooks", "A000001", __DATE__ " " __TIME__},
    {"kivenv", "A000001", __DATE__ " " __TIME__},     {"kivthread", "A000001", __DATE__ " " __TIME__},
    {"kivconn", "A000001", __DATE__ " " __TIME__},    {"kivrecovery", "A000001", __DATE__ " " __TIME__},
    {"kivtrcres", "A000001", __DATE__ " " __TIME__},  {"kivdbconn", "A000001", __DATE__ " " __TIME__},
    {"kivprefix", "A000001", __DATE__ " " __TIME__},  {"kivrib", "A000001", __DATE__ " " __TIME__},
    {"kivsqlstmt", "A000001", __DATE__ " " __TIME__}, {"kivbind", "A000001", __DATE__ " " __TIME__},
    {"kivpwd", "A000001", __DATE__ " " __TIME__},
};

}  // namespace

kivEnv myKivEnv;
kivEnv* pKivEnv = &myKivEnv;

kivEnv::kivEnv()
    : rcvQueue(nullptr), queueIdText(nullptr), queueRes(nullptr), instPath{}, tmpDir{},
      logPath{}, dbUnavailable(0), rib{}, modules(nullptr), reserved(0) {
    auto* bytes = reinterpret_cast<char*>(&rib);
    std::memset(bytes, ' ', sizeof rib - 1);
    bytes[sizeof rib - 1] = 0;
    rib.applCodePage = 0;
    rib.partition = 0;
    rib.numPartitions = 0;
    rib.partitionListWord = 0;
    std::memcpy(rib.archLevel, "0801", 4);
}

kivEnv::~kivEnv() {
    std::free(modules);
    std::free(queueIdText);
}

int kivEnv::setEnvInstPath() {
    kivTrcScope trc(kComp, 20);
    int rc = 0;
    char path[4096] = {};
    int r = sqloInstancePath(-1, path);
    copyCut(instPath, sizeof instPath, path);
    if (r != 0) {
        char b[16];
        std::snprintf(b, sizeof b, "%d", r);
        ML_MsgToLog(589, "kivEnv::setEnvInstPath", 1, nullptr, nullptr, 2, b, "sqloipth");
        rc = 923;
    }
    appendSlash(instPath, sizeof instPath);
    return trc.result(rc);
}

int kivEnv::checkLogRetainSetting() {
    kivTrcScope trc(kComp, 19);
    uint16_t logRetain = 0, userExit = 0;
    char arch1[256] = {}, arch2[256] = {};
    char path[4096] = {};
    logPath[0] = 0;
    zurCfgParam items[5] = {{23, reinterpret_cast<char*>(&logRetain), 0},
                            {24, reinterpret_cast<char*>(&userExit), 0},
                            {103, path, 0},
                            {822, arch1, 0},
                            {823, arch2, 0}};
    bool v81 = rib.dbVersion == 8 && rib.dbRelease == 1;
    const char* db = pKivParm ? pKivParm->getString(0) : nullptr;
    zurCfgStruct req{v81 ? 3u : 5u, items, ZUR_CFG_DATABASE | ZUR_CFG_DELAYED,
                     const_cast<char*>(db ? db : "")};
    sqlca ca{};
    zurCfgGet(8010000, &req, &ca);
    if (ca.sqlcode != 0) {
        char b[16];
        std::snprintf(b, sizeof b, "%d", ca.sqlcode);
        ML_MsgToLog(589, "kivEnv::checkLogRetainSetting", 1, nullptr, nullptr, 2, b, "zurCfgGet");
        return trc.result(900);
    }
    copyCut(logPath, sizeof logPath, path);
    if (logRetain == 0 && userExit == 0 && std::strcmp(arch1, "OFF") == 0 &&
        std::strcmp(arch2, "OFF") == 0) {
        ML_MsgToLog(539, "kivEnv::checkLogRetainSetting", 1, nullptr, nullptr, 1, db ? db : "");
        return trc.result(2003);
    }
    appendSlash(logPath, sizeof logPath);
    return trc.result(0);
}

int kivEnv::setEnvNamePrefix(const char* program) {
    kivTrcScope trc(kComp, 15);
    char out[kUniquePrefixArea] = {};
    const char* db = pKivParm ? pKivParm->getString(0) : "";
    const char* q = pKivParm ? pKivParm->getString(2) : "";
    int rc = getUniquePrefix(out, db ? db : "", q ? q : "", program);
    if (rc == 0) copyCut(rib.uniqueName, sizeof rib.uniqueName, out);
    return trc.result(rc);
}

size_t kivEnv::moduleListSize() const {
    if (modules == nullptr) return 0;
    uint16_t n;
    std::memcpy(&n, modules + 10, 2);
    return 12 + 44u * n;
}

void kivEnv::setEnvModServ(const modList* list) {
    kivTrcScope trc(kComp, 21);
    size_t callers = list ? list->count : 0;
    size_t size = 12 + 44 * (KIV_BUILTIN_MODULES + callers);
    auto* m = static_cast<unsigned char*>(std::calloc(1, size));
    if (m == nullptr) {
        char b[24];
        std::snprintf(b, sizeof b, "%zu", size);
        ML_MsgToLog(543, "setEnvModServ", 1, nullptr, nullptr, 2, b, "module list");
        return;
    }
    std::memcpy(m, "KIVSMODL", 8);
    uint16_t count = KIV_BUILTIN_MODULES;
    std::memcpy(m + 12, kBuiltIn, sizeof kBuiltIn);
    count = static_cast<uint16_t>(count + callers);
    std::memcpy(m + 10, &count, 2);
    for (size_t k = 0; k < callers; ++k)
        if (list->modules && list->modules[k])
            std::memcpy(m + 12 + 44 * (KIV_BUILTIN_MODULES + k), list->modules[k], 44);
    modules = m;  // an earlier list is not freed: the trace may hold it
}

void kivEnv::keyPath(char* out, size_t size) {
    if (tmpDir[0] == 0) {
        const char* t = std::getenv("TMPDIR");
        copyCut(tmpDir, sizeof tmpDir, t && *t ? t : "/tmp/");
        appendSlash(tmpDir, sizeof tmpDir);
    }
    char name[162];
    std::memcpy(name, rib.uniqueName, 161);
    name[161] = 0;
    std::snprintf(out, size, "%s%s.IPC", tmpDir, name);
}

// Creates the key file empty through the safe open (never through a
// symbolic link, never blocking on a FIFO planted at the name); refuses a
// directory that others may write to without the sticky bit, a directory,
// anything but a regular file, or an existing file of another user (root's
// are accepted).  0 or the error code to report.
// Why the last key file was refused, for the message that reports it
// (process-wide; written by the thread that makes a key file, as the
// program's start and its command threads do one at a time).
static char keyFileRefusal[640];

const char* kivKeyFileRefusal() { return keyFileRefusal; }

const char* kivRefusedFileReason(const char* path, int error, char* text, size_t size) {
    if (!ossSafeOpenRefused(error)) {
        std::snprintf(text, size, "%s", std::strerror(error));
        return text;
    }
    // What is at the name, looked at again for the message only (the open
    // refused it on its descriptor).
    struct stat st {};
    if (error == ELOOP || (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)))
        std::snprintf(text, size, "it is a symbolic link");
    else if (error == ENXIO)
        std::snprintf(text, size, "it is not a regular file (a FIFO, socket or device)");
    else if (lstat(path, &st) == 0 && st.st_uid != geteuid())
        std::snprintf(text, size, "it is a file of another user (uid %u)",
                      static_cast<unsigned>(st.st_uid));
    else if (lstat(path, &st) == 0 && st.st_nlink > 1)
        std::snprintf(text, size, "it is a file with more than one name");
    else
        std::snprintf(text, size, "it is a file of another user or with a second name");
    return text;
}

EcfErrorCode kivMakeKeyFile(const char* path, const char* dir) {
    keyFileRefusal[0] = 0;
    uid_t me = geteuid();
    if (ossSafeFolderCheck(dir, keyFileRefusal, sizeof keyFileRefusal) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ECF_FILE_DOESNT_EXIST : ECF_ACCESS_DENIED;
    // Made in its folder as vetted (walked again, the file opened inside the
    // descriptor the walk ended on).
    char folderWhy[sizeof keyFileRefusal];
    // A key file of this user's own that its group or others could open is
    // made afresh, a new 0600 file renamed over the name (the exact mode),
    // never narrowed in place: a descriptor opened on it while the mode let
    // them would keep its locks, and a read lock held there would keep the
    // program from its queue.  Root's is taken as it is.
    int fd = ossSafeOpenVetted(path, O_WRONLY | O_CREAT, 0600, OSS_SAFE_ROOT_OK | OSS_SAFE_EXACT_MODE, folderWhy,
                               sizeof folderWhy);
    if (fd < 0) {
        const int error = errno;
        if (folderWhy[0] != 0) {
            std::snprintf(keyFileRefusal, sizeof keyFileRefusal, "%s", folderWhy);
            return error == ENOENT || error == ENOTDIR ? ECF_FILE_DOESNT_EXIST : ECF_ACCESS_DENIED;
        }
        char why[200];
        std::snprintf(keyFileRefusal, sizeof keyFileRefusal, "the key file %s is refused: %s", path,
                      kivRefusedFileReason(path, error, why, sizeof why));
        return ossSafeOpenRefused(error) ? ECF_ACCESS_DENIED : ECF_FILE_DOESNT_EXIST;
    }
    // Checked on the descriptor: a key file of this user is its alone (0600)
    // and emptied; root's is taken as it is.
    struct stat f {};
    EcfErrorCode rc = 0;
    if (fstat(fd, &f) != 0 || (f.st_uid == me && ((f.st_mode & 07777) != 0600 || ftruncate(fd, 0) != 0)))
        rc = ECF_ACCESS_DENIED;
    close(fd);
    return rc;
}

// Takes the lock on the key file that a running program holds for its
// lifetime: a record lock of the process (fcntl), which a child that the
// program forks does not hold and which goes with the process however it
// ends.  (A lock of the open file, as flock takes, would stay held by a
// forked child after the program has ended.)  The whole file is locked for
// writing; a key file of root that a program of another user may only read
// is locked for reading, which still keeps out a writer's lock.  The file
// is locked as it is found, never made afresh here (a missing one is made):
// returns the locked descriptor in *fd and 0, ECF_FILE_LOCK when another
// process holds it (the queue's owner runs), or ECF_ACCESS_DENIED when the
// file cannot be opened (keyFileRefusal says why).  A file removed or
// replaced between the open and the lock (an owner's clean-up, a starter
// of the same name making it afresh) is opened anew, so that the lock is
// always that of the file now at the path.  As a record lock goes when the
// process closes any descriptor of the file, the program opens the key file
// only here while it holds the lock.
static EcfErrorCode kivLockKeyFile(const char* path, const char* dir, int* fd) {
    for (int tries = 0; tries < 8; ++tries) {
        bool readOnly = false;
        // Checked on the descriptor as kivMakeKeyFile checks it: a regular
        // file of this user or of root, opened without blocking, in its
        // folder as vetted.
        char folderWhy[sizeof keyFileRefusal];
        folderWhy[0] = 0;
        int f = ossSafeOpenVetted(path, O_RDWR, 0, OSS_SAFE_ROOT_OK, folderWhy, sizeof folderWhy);
        if (f < 0 && errno == EACCES) {
            readOnly = true;
            f = ossSafeOpenVetted(path, O_RDONLY, 0, OSS_SAFE_ROOT_OK | OSS_SAFE_OWN_ONLY, folderWhy,
                                  sizeof folderWhy);
        }
        if (f < 0) {
            const int error = errno;
            if (error == ENOENT && folderWhy[0] == 0) {
                if (kivMakeKeyFile(path, dir) != 0) return ECF_ACCESS_DENIED;
                continue;
            }
            char why[200];
            if (folderWhy[0] != 0)
                std::snprintf(keyFileRefusal, sizeof keyFileRefusal, "%s", folderWhy);
            else
                std::snprintf(keyFileRefusal, sizeof keyFileRefusal, "the key file %s is refused: %s", path,
                              kivRefusedFileReason(path, error, why, sizeof why));
            return ECF_ACCESS_DENIED;
        }
        struct flock lock {};
        lock.l_type = readOnly ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;  // the whole file, however long
        if (fcntl(f, F_SETLK, &lock) != 0) {
            int e = errno;
            close(f);
            return e == EAGAIN || e == EACCES ? ECF_FILE_LOCK : ECF_ACCESS_DENIED;
        }
        struct stat held {}, now {};
        if (fstat(f, &held) == 0 && stat(path, &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            *fd = f;
            return 0;
        }
        close(f);
    }
    return ECF_FILE_LOCK;
}

// Claims the key file for a program that starts: the lock of the file now
// at the name first, so that a program of the same unique name that runs
// and holds it keeps its key file and its queue (ECF_FILE_LOCK: the start
// fails as for any queue in use).  Only while that lock is held is a key
// file of this user's own that its group or others could open made afresh
// (kivMakeKeyFile renames a new 0600 file over the name) and the new file
// locked: a starter of the same name that locks the new file first wins,
// and this one then finds it held.  A key file of this user's at 0600 is
// emptied through the locked descriptor; root's is taken as it is.
static EcfErrorCode kivClaimKeyFile(const char* path, const char* dir, int* fd) {
    keyFileRefusal[0] = 0;
    if (ossSafeFolderCheck(dir, keyFileRefusal, sizeof keyFileRefusal) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ECF_FILE_DOESNT_EXIST : ECF_ACCESS_DENIED;
    int held = -1;
    EcfErrorCode rc = kivLockKeyFile(path, dir, &held);
    if (rc != 0) return rc;
    struct stat f {};
    if (fstat(held, &f) != 0) {
        close(held);
        return ECF_ACCESS_DENIED;
    }
    if (f.st_uid != geteuid()) {
        *fd = held;
        return 0;
    }
    if ((f.st_mode & 07777) == 0600) {
        if (ftruncate(held, 0) != 0) {
            close(held);
            return ECF_ACCESS_DENIED;
        }
        *fd = held;
        return 0;
    }
    rc = kivMakeKeyFile(path, dir);
    int fresh = -1;
    if (rc == 0) rc = kivLockKeyFile(path, dir, &fresh);
    // The old file's lock is given up only now (another inode than the new
    // file's: closing it leaves the new file's lock held).
    close(held);
    if (rc == 0) *fd = fresh;
    return rc;
}

// True when fd is the key file now at path.
static bool holdsKeyFile(int fd, const char* path) {
    struct stat held {}, now {};
    return fd >= 0 && fstat(fd, &held) == 0 && lstat(path, &now) == 0 &&
           held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

// The key file's name while the program holds its lock, so that the
// program's end removes it without composing it (that end may come in a
// signal handler: kivEnvEndKeyFile).  Empty while no lock is held.
static char heldKeyFile[4096];

void kivEnvEndKeyFile() noexcept {
    kivEnv* e = pKivEnv;
    if (e == nullptr || e->keyLockFd < 0 || heldKeyFile[0] == '\0') return;
    // A queue that is still there stays with its key file: the next start
    // takes them over as left-overs.  Only a key file whose queue a
    // recovery destroyed names nothing.
    if (e->rcvQueue != nullptr) return;
    // Only this user's own file that the lock is held on (a key file of
    // root that the start accepted stays for root's programs).  The lock
    // goes with the process, after the name: a start that comes between
    // makes a file of its own.
    struct stat held {};
    if (fstat(e->keyLockFd, &held) == 0 && held.st_uid == geteuid() &&
        holdsKeyFile(e->keyLockFd, heldKeyFile))
        (void)unlink(heldKeyFile);
    heldKeyFile[0] = '\0';
}

// The receive queue's clean-up when the main thread recovers (a program
// error, a signal taken at rest): the queue goes (erOSSIPCQdestroy).  The
// key file and its lock stay for as long as the program lives: the unique
// name stays claimed, so that no second start under it runs beside this
// one (its commands would reach the newcomer).  The program's end removes
// the file: the stop (delEnvIpcQRcvHdl), or the end of the main thread
// without it (kivEnvEndKeyFile), as after the fourth recovery.  The
// recovery frees the record.
static void destroyReceiveQueue(void* env) {
    auto* e = static_cast<kivEnv*>(env);
    e->queueRes = nullptr;
    if (e->rcvQueue == nullptr) return;
    erOSSIPCQdestroy(&e->rcvQueue);
}

int kivEnv::setEnvIpcQRcvHdl() {
    kivTrcScope trc(kComp, 16);
    if (rcvQueue == nullptr) {
        queueRes = addRcvyRes(destroyReceiveQueue, this);
        rcvQueue = new (std::nothrow) OSSHIPCQueue();
        if (rcvQueue == nullptr) {
            if (queueRes) {
                ordListDeChain(queueRes);
                delete queueRes;
                queueRes = nullptr;
            }
            return trc.result(1003);
        }
    }
    char key[4096];
    keyPath(key, sizeof key);
    if (pKivParm && pKivParm->parmCount > 1 && pKivParm->rows[1].type == PT_BOOLEAN &&
        pKivParm->isParm(1))
        std::printf("keyPath to contruct IPC = %s\n", key);
    const char* idText = nullptr;
    EcfErrorCode c = 0;
    if (holdsKeyFile(keyLockFd, key)) {
        // The program already holds its key file's lock: the file is emptied
        // through the locked descriptor, as opening and closing it anew would
        // give the lock up.
        // (A key file of root is left as it is, as when it is made.)
        struct stat f {};
        if (fstat(keyLockFd, &f) != 0 || (f.st_uid == geteuid() && ftruncate(keyLockFd, 0) != 0))
            c = ECF_ACCESS_DENIED;
    } else {
        if (keyLockFd >= 0) {
            // The key file was removed or replaced: its lock is of no use.
            close(keyLockFd);
            keyLockFd = -1;
        }
        // A running program with this unique name holds the key file's
        // lock: its queue is live and is not taken over (the start fails
        // below with the lock as the cause), nor its key file made afresh.
        // A program that ended without its clean-up left no lock, so its
        // queue is taken over as a left-over.
        c = kivClaimKeyFile(key, tmpDir, &keyLockFd);
    }
    if (keyLockFd >= 0) std::snprintf(heldKeyFile, sizeof heldKeyFile, "%s", key);
    OSSIPCQueResID id{};
    if (c == 0) {
        OSSIPCGetResIDParam req{};
        req.version = OSS_PARAM_VERSION;
        req.keyPath = key;
        req.projectID = OSS_IPC_PROJECT_QUEUE;
        id.version = OSS_PARAM_VERSION;
        c = ossIPCGetQueResID(&req, &id);
    }
    if (c == 0) {
        char text[64];
        _trc_OSSIPCQueResID_String(id, text, sizeof text);
        std::free(queueIdText);
        queueIdText = strdup(text);
        idText = queueIdText;
        rcvKey = static_cast<int32_t>(id.ids[0]);
        if (rcvQueue->attach(&id) == 0) {
            // A queue of this user left by an earlier run.
            ML_MsgToLog(592, "Kivenv:setEnvIpcQRcvHdl", 0, nullptr, nullptr, 1, idText);
            c = rcvQueue->destroy();
            if (c == 0)
                ML_MsgToLog(595, "Kivenv:delEnvIpcQRcvHdl", 0, nullptr, nullptr, 1, idText);
        }
    }
    if (c == 0) {
        OSSIPCQueueCreateParam cp{};
        cp.version = OSS_PARAM_VERSION;
        cp.resID = id;
        cp.maxMessageSize = OSS_IPC_MAX_MESSAGE;
        cp.permissions = KIV_IPC_QUEUE_PERMISSIONS;
        c = rcvQueue->create(&cp);
        if (c == 0) {
            ML_MsgToLog(594, "Kivenv:setEnvIpcQRcvHdl", 0, nullptr, nullptr, 1, idText);
            return trc.result(0);
        }
    }
    delete rcvQueue;
    rcvQueue = nullptr;
    char b[16];
    std::snprintf(b, sizeof b, "%d", static_cast<int>(c));
    // A refused key file or folder is named with the reason, not a code.
    const char* why = kivKeyFileRefusal()[0] ? kivKeyFileRefusal() : ecfErrorGetDescription(c);
    ML_MsgToLog(596, "Kivenv:setEnvIpcQRcvHdl", 0, nullptr, nullptr, 3,
                queueIdText ? queueIdText : "[NOT SET]", key, why);
    ML_MsgToLog(589, "Kivenv:setEnvIpcQRcvHdl", 1, nullptr, nullptr, 2, b, "OSSHIPCQueue:create");
    ML_MsgToLog(507, "Kivenv:setEnvIpcQRcvHdl", 1, nullptr, nullptr, 0);
    return trc.result(804);
}

void kivEnv::delEnvIpcQRcvHdl() {
    kivTrcScope trc(kComp, 17);
    char key[4096];
    keyPath(key, sizeof key);
    if (rcvQueue == nullptr) {
        // The queue went with a recovery of the main thread; the key file
        // and its lock stayed for the program's life, and go now.
        if (holdsKeyFile(keyLockFd, key)) (void)ossSafeRemoveVetted(key, nullptr, 0);
        if (keyLockFd >= 0) {
            close(keyLockFd);
            keyLockFd = -1;
        }
        heldKeyFile[0] = '\0';
        return;
    }
    rcvQueue->destroy();
    if (queueRes) {
        ordListDeChain(queueRes);
        delete queueRes;
        queueRes = nullptr;
    }
    delete rcvQueue;
    // Only the key file this program made or took over and still holds the
    // lock of is removed: one removed or replaced at the name meanwhile may
    // now be another program's of the same unique name, which keeps it.
    // (And only this user's own: a key file of root that the start accepted
    // stays for root's programs.)
    if (holdsKeyFile(keyLockFd, key)) (void)ossSafeRemoveVetted(key, nullptr, 0);
    // The lock goes with the key file: a later start finds no owner.
    if (keyLockFd >= 0) {
        close(keyLockFd);
        keyLockFd = -1;
    }
    heldKeyFile[0] = '\0';
    rcvQueue = nullptr;
    ML_MsgToLog(595, "Kivenv:delEnvIpcQRcvHdl", 0, nullptr, nullptr, 1,
                queueIdText ? queueIdText : "[NOT SET]");
    // The program ends: its trace is detached as the trace command's stop
    // would have it, so that "off" frees a segment no program holds and
    // "kill" finds it detached.
    trcDetach();
}

void kivEnv::print() {
    kivOwnWriteScope ownWrite;
    int failed = 0;
    char name[11];
    std::memcpy(name, rib.programName, 10);
    name[10] = 0;
    char prefix[162];
    std::memcpy(prefix, rib.uniqueName, 161);
    prefix[161] = 0;
    if (std::printf("kivEnv::print environment globals are\n") < 0) failed = errno;
    if (std::printf("  Program is %s %d.%d.%d\n", name, rib.version, rib.release, rib.modification) < 0) failed = errno;
    if (std::printf("  NamePrefix is %s\n", prefix) < 0) failed = errno;
    if (std::printf("  IpcQId is %d\n", rcvQueue ? msgget(static_cast<key_t>(rcvKey), 0) : -1) < 0) failed = errno;
    if (std::printf("  InstPath is %s\n", instPath) < 0) failed = errno;
    if (std::fflush(stdout) != 0) failed = errno;
    ownWrite.failedWith(failed);
}
