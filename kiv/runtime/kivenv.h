// kivenv.h - kivEnv, the one per-process record of a replication program's
// surroundings: instance path, temporary directory, log path, the
// run-information block with the name prefix, the module list and the
// command receive queue.  myKivEnv is built at load; pKivEnv points at it.
// The main thread fills it during start-up; afterwards every thread reads
// it without a lock.
#ifndef KIV_RUNTIME_KIVENV_H
#define KIV_RUNTIME_KIVENV_H

#include <cstddef>
#include <cstdint>

class OSSHIPCQueue;
struct recoveryRes;

// The run-information block (copied whole into the trace header).
struct kivExtRIB {
    char programName[10];
    int16_t version, release, modification;
    char reserved1;
    char uniqueName[161];
    char archLevel[4];
    char hostJob[9];
    char fixLevel[8];
    char baseFixLevel[33];
    int16_t dbVersion, dbRelease, dbModification;  // 232: the database part
    char dbMode;
    char instanceName[9];
    char groupAttachName[5];
    char dbName[17];
    char dbType;
    char nodeName[9];
    char authId[9];
    char serverType[17];
    char dbPlatform;
    char reserved2;
    uint16_t applCodePage;
    uint16_t partition;
    uint16_t catalogPartition;
    uint16_t numPartitions;
    char reserved3[4];
    uint64_t partitionListWord;
    uint16_t serverCodePage;
    char reserved4[54];
};
static_assert(sizeof(kivExtRIB) == 384 && offsetof(kivExtRIB, uniqueName) == 17 &&
                  offsetof(kivExtRIB, archLevel) == 178 && offsetof(kivExtRIB, dbVersion) == 232 &&
                  offsetof(kivExtRIB, serverType) == 289 && offsetof(kivExtRIB, applCodePage) == 308 &&
                  offsetof(kivExtRIB, partitionListWord) == 320 &&
                  offsetof(kivExtRIB, serverCodePage) == 328,
              "run-information block layout of the trace header");

// One module record of the module list (44 bytes).
struct kivModule {
    char file[14];
    char level[9];
    char built[21];
};
static_assert(sizeof(kivModule) == 44, "module record");

// The caller's part of the module list.
struct modList {
    uint16_t count;
    const kivModule* const* modules;
};

constexpr int KIV_BUILTIN_MODULES = 21;

class kivEnv {
public:
    kivEnv();
    ~kivEnv();
    kivEnv(const kivEnv&) = delete;
    kivEnv& operator=(const kivEnv&) = delete;

    // Instance path from the client library; 0 or 923 (the path still ends
    // in "/").
    int setEnvInstPath();
    // Log settings of database parameter 0; 0, 900 (configuration read
    // failed) or 2003 (the database keeps no logs for recovery).
    int checkLogRetainSetting();
    // The name prefix into the unique-name field; getUniquePrefix's result.
    int setEnvNamePrefix(const char* program);
    // Builds the module list: the 21 built-in records, then the caller's.
    void setEnvModServ(const modList* list);
    // Creates the command receive queue; 0, 1003 or 804.
    int setEnvIpcQRcvHdl();
    // Destroys the receive queue and removes its key file.
    void delEnvIpcQRcvHdl();
    void print();

    // The key path "<tmpdir><unique name>.IPC" (the temporary directory is
    // settled first).
    void keyPath(char* out, size_t size);
    const unsigned char* moduleList() const { return modules; }
    size_t moduleListSize() const;

    OSSHIPCQueue* rcvQueue;
    char* queueIdText;
    recoveryRes* queueRes;
    char instPath[4096];
    char tmpDir[4096];
    char logPath[4096];
    int32_t dbUnavailable;  // set by the database layer, cleared by the command engine
    kivExtRIB rib;
    unsigned char* modules;
    uint64_t reserved;
    int32_t rcvKey = 0;  // the receive queue's System V key
    // Descriptor of the key file, held with an exclusive lock from the
    // queue's creation until its removal, so that a second start under the
    // same unique name can tell a running owner (lock held) from a queue
    // left by a program that ended without its clean-up (lock gone with the
    // process); -1 while no lock is held.
    int keyLockFd = -1;
};

// The permissions of every queue the runtime's programs make: the
// program's receive queue, a command client's reply queue, the trace
// command's sender queue.  The user's alone: the services attach only a
// queue that this user made and owns, so group bits would serve only
// another user, who could take the user's commands, answer them or send the
// program commands of its own.
constexpr uint32_t KIV_IPC_QUEUE_PERMISSIONS = 0600;

// Creates a key file empty without following a symbolic link, never
// truncating a file of another user; dir is the folder it lies in, which
// others may not write to without the sticky bit.  0 or the catalogue code.
// The folder is vetted by ossSafeFolderCheck.
uint32_t kivMakeKeyFile(const char* path, const char* dir);

// Why kivMakeKeyFile last refused a key file or its folder ("the folder ...
// is refused: ..." or "the key file ... is refused: ..."), or "" when its
// last call made the file.
const char* kivKeyFileRefusal();

// Why the safe open refused path with errno error, for a message: "it is a
// symbolic link", "it is not a regular file (...)", "it is a file of
// another user (uid N)", "it is a file with more than one name", or
// strerror's text for an error that is no refusal.  Written into text.
const char* kivRefusedFileReason(const char* path, int error, char* text, size_t size);

extern kivEnv myKivEnv;
extern kivEnv* pKivEnv;
// The program ends without its stop (the main thread's end, the end after
// its last recovery, a program error that no recovery can follow): removes
// the key file whose lock the program holds, if it is this user's and its
// queue is gone (a recovery of the main thread destroyed it; a queue still
// there is left with its key file, for the next start to take over); the
// lock goes with the process.  System calls only (usable in a signal
// handler).
void kivEnvEndKeyFile() noexcept;

#endif
