// kivipc.cpp - command messages, the command client, the worker threads'
// reply sender and the inter-thread command element.
#include "kivipc.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kivenv.h"
#include "kivparm.h"
#include "kivrecovery.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "kivtrace.h"
#include "kivtrcres.h"
#include "ossIPC.h"
#include "ossParam.h"
#include "ossSafeOpen.h"
#include "ossTime.h"

kivIpcWaitTimes kivIpcWaits;

namespace {

constexpr uint16_t kComp = 17;

// Sleeps ms with the calling thread shown as resting (not while it waits
// for the database).
void restingSleep(uint32_t ms) {
    if (kivThread* t = findThread())
        t->restFor(ms);
    else
        ossSleep(ms);
}

// Issues the message, or composes it into messages when that is given.
template <typename... V>
void say(msgdesc_t* messages, int number, const char* function, whereTo where, V... values) {
    msgExtParms ext;
    msgExtParms* e = nullptr;
    if (messages) {
        ext.buffer = messages;
        ext.composeOnly = 1;
        e = &ext;
    }
    ML_MsgToLog(number, function, where, nullptr, e, static_cast<int>(sizeof...(V)), values...);
}

// Name of a row of a table, or the index in decimal without the table.
std::string rowName(kivParmClass* table, int index) {
    const char* n =
        table && index >= 0 && index < table->parmCount ? table->getName(index) : nullptr;
    return n ? std::string(n) : std::to_string(index);
}

}  // namespace

bool kivIpcQueueId(const char* keyPath, OSSIPCQueResID* id, unsigned int* code) {
    OSSIPCGetResIDParam req{};
    req.version = OSS_PARAM_VERSION;
    req.keyPath = keyPath;
    req.projectID = OSS_IPC_PROJECT_QUEUE;
    *id = OSSIPCQueResID{};
    id->version = OSS_PARAM_VERSION;
    *code = ossIPCGetQueResID(&req, id);
    return *code == 0;
}

const char* kivIpcProgramName(const char* prefix, bool commands) {
    static const char* const kNames[][3] = {{"CAP", "Capture", "Capture Commands"},
                                            {"APP", "Apply", "Apply Commands"},
                                            {"SEDGE", "Sedge", "Sedge Commands"},
                                            {"MARL", "Marl", "Marl Commands"},
                                            {"MON", "Monitor", "Monitor Commands"}};
    const char* dot = prefix ? std::strrchr(prefix, '.') : nullptr;
    const char* last = dot ? dot + 1 : prefix;
    if (last != nullptr)
        for (const auto& n : kNames)
            if (std::strcmp(last, n[0]) == 0) return n[commands ? 2 : 1];
    return "*";
}

namespace {

char* idTextOf(const OSSIPCQueResID& id) {
    char text[64];
    _trc_OSSIPCQueResID_String(id, text, sizeof text);
    return strdup(text);
}

void dropRes(recoveryRes*& res) {
    if (res) {
        ordListDeChain(res);
        delete res;
        res = nullptr;
    }
}

}  // namespace

const char* kivIpcTmpDir() {
    // Building the receive queue's key path settles an empty directory.
    char scratch[4400];
    pKivEnv->keyPath(scratch, sizeof scratch);
    size_t n = std::strlen(pKivEnv->tmpDir);
    if (n > 0 && pKivEnv->tmpDir[n - 1] != '/' && n + 1 < sizeof pKivEnv->tmpDir) {
        pKivEnv->tmpDir[n] = '/';
        pKivEnv->tmpDir[n + 1] = 0;
    }
    return pKivEnv->tmpDir;
}

void kivIpcUniquePrefix(char* out, size_t size) {
    char name[162];
    std::memcpy(name, pKivEnv->rib.uniqueName, 161);
    name[161] = 0;
    std::snprintf(out, size, "%s", name[0] == ' ' ? "" : name);
}

MsgQe::MsgQe(int32_t code, int32_t subInfo, int32_t responseId, const char* text, size_t length)
    : QeFunc(code), QeSubFunc(subInfo), QeSubFuncInfo(0), QeResponseId(responseId) {
    std::memset(eyeCatcher, 0, sizeof eyeCatcher);
    std::memcpy(eyeCatcher, "ITC:", 4);
    size = sizeof(MsgQe);
    if (length >= sizeof QeString) length = sizeof QeString - 1;
    if (text && length) std::memcpy(QeString, text, length);
    QeString[length] = 0;
}

void MsgQe::print() {
    std::printf("MsgQe:print entered w/ QE %.*lX\n", 16, reinterpret_cast<unsigned long>(this));
    std::printf(" QE Addr=%.*lX", 16, reinterpret_cast<unsigned long>(this));
    std::printf(" EyeCatcher=%s", eyeCatcher);
    std::printf(" Size=%d\n", static_cast<int>(size));
    std::printf(" prevElement=%.*lX", 16, reinterpret_cast<unsigned long>(olePrev));
    std::printf(" nextElement=%.*lX\n", 16, reinterpret_cast<unsigned long>(oleNext));
    std::printf(" QeFunc=%d", QeFunc);
    std::printf(" QeSubFunc=%d", QeSubFunc);
    std::printf(" QeSubFuncInfo=%d", QeSubFuncInfo);
    std::printf(" QeResponseId=%d\n", QeResponseId);
    std::printf(" QeString=%s\n", QeString);
    std::printf("MsgQe:print exit for QE %.*lX\n", 16, reinterpret_cast<unsigned long>(this));
    std::fflush(stdout);
}

int kivIpcCheckMsg(const void* data, size_t length) {
    if (data == nullptr || length < KIV_IPC_HEADER || length > KIV_IPC_MAX_MESSAGE) return -1;
    uint32_t size;
    std::memcpy(&size, static_cast<const char*>(data) + 12, 4);
    return size == length ? 0 : -1;
}

int kivIpcStatusEntries(const void* payload, size_t length) {
    if (payload == nullptr || length < 12) return -1;
    int32_t count;
    std::memcpy(&count, static_cast<const char*>(payload) + 8, 4);
    size_t room = (length - 12) / sizeof(kivTSIEntry);
    return count < 0 || static_cast<size_t>(count) > room ? -1 : count;
}

kivIpcReplyAssembler::~kivIpcReplyAssembler() { std::free(data_); }

void kivIpcReplyAssembler::reset() {
    std::free(data_);
    data_ = nullptr;
    room_ = 0;
    length_ = expected_ = parts_ = next_ = 0;
}

bool kivIpcReplyAssembler::reserve(uint64_t need) {
    if (need <= room_) return true;
    // Grown as the parts arrive, twice the room at a time up to the whole
    // declared reply: a sender's declared length never reserves room by
    // itself.
    uint64_t want = room_ * 2 > need ? room_ * 2 : need;
    if (want > uint64_t{expected_} + 1 && need <= uint64_t{expected_} + 1) want = uint64_t{expected_} + 1;
    if (static_cast<size_t>(want) != want) {
        refusedRoom_ = want;
        return false;
    }
    auto* grown = static_cast<char*>(std::realloc(data_, static_cast<size_t>(want)));
    if (grown == nullptr) {
        refusedRoom_ = want;
        return false;
    }
    data_ = grown;
    room_ = want;
    return true;
}

int kivIpcReplyAssembler::add(const kivIpcSendMsg* msg) {
    // A part that cannot be a message is refused even when its size field
    // was not checked against the bytes received.
    if (msg->size < KIV_IPC_HEADER || msg->size > KIV_IPC_MAX_MESSAGE) {
        reset();
        return -1;
    }
    const uint32_t bytes = msg->size - KIV_IPC_HEADER;  // at most 4052
    if (parts_ == 0) {
        reset();
        code_ = msg->code;
        subInfo_ = msg->subInfo;
        pid_ = msg->pid;
        if (msg->partCount <= 1) {
            data_ = static_cast<char*>(std::malloc(size_t{bytes} + 1));
            if (data_ == nullptr) {
                refusedRoom_ = size_t{bytes} + 1;
                return -2;
            }
            std::memcpy(data_, msg->payload, bytes);
            data_[bytes] = 0;
            length_ = bytes;
            return 1;
        }
        // The first part of a split reply: the payload length bounds all
        // parts, each part but the last is full, and no sender can declare
        // more than its one message's size field covers.  Counted in 64 bits,
        // so that nothing wraps.  The room grows with the parts received.
        const uint64_t declared = msg->payloadLength;
        const uint64_t count = msg->partCount;
        if (msg->partNumber != 1 || declared <= KIV_IPC_MAX_PAYLOAD ||
            declared > KIV_IPC_MAX_REPLY || count * KIV_IPC_MAX_PAYLOAD < declared ||
            (count - 1) * KIV_IPC_MAX_PAYLOAD >= declared)
            return -1;
        parts_ = msg->partCount;
        expected_ = msg->payloadLength;
        next_ = 1;
    } else if (msg->partCount != parts_ || msg->payloadLength != expected_ ||
               msg->code != code_) {
        reset();
        return -1;
    }
    // length_ < expected_ while parts are due: the last part brings the rest.
    const uint32_t want = next_ < parts_ ? KIV_IPC_MAX_PAYLOAD : expected_ - length_;
    if (msg->partNumber != next_ || bytes != want ||
        static_cast<uint64_t>(length_) + bytes > expected_) {
        reset();
        return -1;
    }
    if (!reserve(uint64_t{length_} + bytes + 1)) {
        const uint64_t refused = refusedRoom_;
        reset();
        refusedRoom_ = refused;
        return -2;
    }
    std::memcpy(data_ + length_, msg->payload, bytes);
    length_ += bytes;
    if (next_++ < parts_) return 0;
    data_[length_] = 0;
    parts_ = 0;
    return 1;
}

bool kivIpcAppendRaw(kivIpcRecvMsg** reply, const kivIpcReplyAssembler& r) {
    const uint64_t have = *reply ? (*reply)->length : 0;
    const uint64_t total = have + r.length();
    if (total > UINT32_MAX) return false;
    auto* grown = static_cast<kivIpcRecvMsg*>(
        std::realloc(*reply, offsetof(kivIpcRecvMsg, data) + static_cast<size_t>(total) + 1));
    if (grown == nullptr) return false;
    grown->pid = r.pid();
    grown->length = static_cast<uint32_t>(total);
    std::memcpy(grown->data + have, r.payload(), r.length());
    grown->data[total] = 0;
    *reply = grown;
    return true;
}

int sendIPCMsg(OSSHIPCQueue& queue, kivIpcSendMsg* msg, unsigned int* ossRc) {
    kivTrcScope trc(kComp, 2);
    std::memset(msg->eyeCatcher, 0, sizeof msg->eyeCatcher);
    std::memcpy(msg->eyeCatcher, "IPC:", 4);
    msg->kind = 1;
    msg->pid = static_cast<uint32_t>(getpid());
    msg->reserved = 0;
    unsigned int c = queue.put(msg, msg->size);
    if (ossRc) *ossRc = c;
    return trc.result(c == 0 ? 0 : 503);
}

int KIVAttachIPCQ(OSSHIPCQueue& queue, char*& idText, const char* keyPath, unsigned int* ossRc) {
    *ossRc = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        OSSIPCQueResID id;
        unsigned int c = 0;
        if (kivIpcQueueId(keyPath, &id, &c)) {
            std::free(idText);
            idText = idTextOf(id);
            c = queue.attach(&id);
        }
        *ossRc = c;
        if (c == 0) return 0;
        if (attempt < 5) restingSleep(kivIpcWaits.clientSleepMs);
    }
    return 815;
}

int kivIpcPutReply(OSSHIPCQueue& queue, kivIpcSendMsg* msg, unsigned int* ossRc) {
    *ossRc = 0;
    uint32_t total = msg->size < KIV_IPC_HEADER ? KIV_IPC_HEADER : msg->size;
    uint32_t p = total - KIV_IPC_HEADER;
    if (p <= KIV_IPC_MAX_PAYLOAD) {
        msg->size = total;
        msg->partCount = 1;
        return sendIPCMsg(queue, msg, ossRc) == 0 ? 0 : 805;
    }
    // Split: every part but the last carries a full payload; all carry the
    // part count, their number and the whole payload's length.
    auto* part = static_cast<kivIpcSendMsg*>(std::malloc(KIV_IPC_MAX_MESSAGE));
    if (part == nullptr) return 1003;
    // Rounded up without p + 4051, which could wrap.
    uint32_t n = p / KIV_IPC_MAX_PAYLOAD + (p % KIV_IPC_MAX_PAYLOAD != 0 ? 1 : 0);
    const char* payload = reinterpret_cast<const char*>(msg) + KIV_IPC_HEADER;
    int rc = 0;
    for (uint32_t k = 1; k <= n && rc == 0; ++k) {
        uint32_t from = (k - 1) * KIV_IPC_MAX_PAYLOAD;
        uint32_t bytes = k < n ? KIV_IPC_MAX_PAYLOAD : p - from;
        std::memcpy(part, msg, KIV_IPC_HEADER);
        std::memcpy(part->payload, payload + from, bytes);
        part->size = KIV_IPC_HEADER + bytes;
        part->partCount = n;
        part->partNumber = k;
        part->payloadLength = p;
        if (sendIPCMsg(queue, part, ossRc) != 0) rc = 805;
        // Between two parts, a point safe to leave: a stop signal recorded
        // while a part waited for room ends the reply here.
        kivLeaveIfSignalled();
    }
    std::free(part);
    return rc;
}

int KIVResponseFunc(int pid, kivIpcSendMsg* msg) {
    const char* fn = "KIVResponseFunc";
    char prefix[162];
    kivIpcUniquePrefix(prefix, sizeof prefix);
    char key[4400];
    std::snprintf(key, sizeof key, "%s%s.IPC.CMD%d", kivIpcTmpDir(), prefix, pid);
    // The handle and the cell that holds it are on the heap: a recovery's
    // clean-up runs after the jump has left this frame, reads the cell and
    // frees the handle (erOSSIPCQdetach).
    auto* cell = new (std::nothrow) OSSHIPCQueue*(nullptr);
    if (cell != nullptr) *cell = new (std::nothrow) OSSHIPCQueue();
    if (cell == nullptr || *cell == nullptr) {
        delete cell;
        return 1003;
    }
    OSSHIPCQueue& queue = **cell;
    char* idText = nullptr;
    unsigned int c = 0;
    if (KIVAttachIPCQ(queue, idText, key, &c) != 0 || c != 0) {
        delete *cell;
        delete cell;
        std::free(idText);
        return 815;
    }
    ML_MsgToLog(592, fn, 0, nullptr, nullptr, 1, idText ? idText : "UNKNOWN");
    recoveryRes* res = addRcvyRes(erOSSIPCQdetach, cell);
    int rc = kivIpcPutReply(queue, msg, &c);
    if (rc == 1003) ML_MsgToLog(543, fn, 1, nullptr, nullptr, 2, "4096", "IPC message");
    if (rc == 805) {
        ML_MsgToLog(508, fn, 1, nullptr, nullptr, 0);
        ML_TrcBackMsg(fn, "OSSHIPCQueue::put", 805, ecfErrorGetDescription(c));
    }
    queue.detach();
    dropRes(res);
    delete *cell;
    delete cell;
    std::free(idText);
    return rc;
}

namespace {

// The signals that end a command-line client besides those its recovery
// takes anyway (the global set, which holds every ending signal that was at
// its default action when the program armed its first thread, and the
// program errors): every other signal that ends a program and can be
// caught (the recovery's ending set) that is at its default action when
// the request begins (a program that armed its thread before it set the
// action back to the default): a closed terminal, SIGPIPE sent to the
// client, the quit key, an alarm or a timer, a limit of the process, the
// real-time signals.  While a request holds its queues and key file, each
// of them goes to the recovery like a stop signal, so that the request's
// clean-ups run; the previous actions come back when the request ends, by
// either road.  The system's SIGPIPE or SIGXFSZ for a write of the
// client's own (its output into a pipe whose reader is gone, `... | head
// -1`) ends nothing: the runtime's writes hold it off (kivOwnWriteScope),
// the write fails, and the request goes on; one that comes here is sent.

// The thread whose request caught the signals (process-wide: one request
// per process at a time, as the reply queue is named by the process id).
std::atomic<pthread_t> clientThread{};

// A signal for the request goes to its thread's recovery, wherever the
// system delivered it.
void clientSignalHandler(int sig, siginfo_t* info, void* context) {
    if (pthread_equal(pthread_self(), clientThread.load()))
        signalHandler(sig, info, context);
    else
        pthread_kill(clientThread.load(), sig);
}

struct ClientSignals {
    struct sigaction saved[NSIG];
    bool caught[NSIG];
};

// Puts back the actions that catchClientSignals replaced and frees the
// record (also a recovery's clean-up).
void restoreClientSignals(void* record) {
    auto* r = static_cast<ClientSignals*>(record);
    if (r == nullptr) return;
    for (int sig = 1; sig < NSIG; ++sig)
        if (r->caught[sig]) sigaction(sig, &r->saved[sig], nullptr);
    delete r;
}

// Sends the ending signals that are at their default action to the calling
// thread's recovery; null when the thread has no recovery to go to.
ClientSignals* catchClientSignals() {
    if (findRcvyMgr() == nullptr) return nullptr;
    auto* r = new (std::nothrow) ClientSignals{};
    if (r == nullptr) return nullptr;
    clientThread.store(pthread_self());
    struct sigaction sa {};
    sa.sa_sigaction = clientSignalHandler;
    sa.sa_mask = recoveryMgr::erEndingSigSet;
    sa.sa_flags = SA_SIGINFO;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&recoveryMgr::erEndingSigSet, sig) != 1) continue;
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        if (sigaction(sig, &sa, &r->saved[sig]) == 0) r->caught[sig] = true;
    }
    return r;
}

// One request of the client: the queues, texts and key file it holds, all
// released by the destructor (the client's clean-up step).  The request
// and its queue handles are on the heap: a recovery's clean-ups run after
// the jump has left the client's frame; they read the cells and the key
// path here and free the handles (erOSSIPCQdetach, erOSSIPCQdestroy).
struct ClientRequest {
    ClientRequest(OSSHIPCQueue* sendHandle, OSSHIPCQueue* replyHandle)
        : send(*sendHandle), reply(*replyHandle), sendCell(sendHandle), replyCell(replyHandle) {}
    ClientRequest(const ClientRequest&) = delete;
    ClientRequest& operator=(const ClientRequest&) = delete;
    OSSHIPCQueue& send;
    OSSHIPCQueue& reply;
    OSSHIPCQueue* sendCell;
    OSSHIPCQueue* replyCell;
    recoveryRes* sendRes = nullptr;
    recoveryRes* replyRes = nullptr;
    recoveryRes* keyRes = nullptr;
    char* sendId = nullptr;
    char* replyId = nullptr;
    bool replyCreated = false;
    bool keyCreated = false;
    char replyKey[4420] = {};
    ClientSignals* signals = nullptr;
    recoveryRes* signalsRes = nullptr;
    ~ClientRequest() {
        if (send.isAttached()) send.detach();
        dropRes(sendRes);
        if (replyCreated) reply.destroy();
        dropRes(replyRes);
        dropRes(keyRes);
        delete sendCell;
        delete replyCell;
        std::free(sendId);
        std::free(replyId);
        if (keyCreated) (void)ossSafeRemoveVetted(replyKey, nullptr, 0);
        dropRes(signalsRes);
        restoreClientSignals(signals);
    }
};

// A recovery's clean-up of the request's reply key file.
void removeReplyKey(void* path) { (void)ossSafeRemoveVetted(static_cast<const char*>(path), nullptr, 0); }


// The request text of the message that carries it, refused when it is
// longer than one message holds: message 502, false.
bool textFits(const char* text, const std::string& name, msgdesc_t* messages) {
    size_t n = std::strlen(text);
    if (n <= KIV_IPC_MAX_TEXT) return true;
    // The message shows the text's beginning: the whole text would leave no
    // room in the message for the length, the name and the limit.
    std::string shown(text, 64);
    shown += "...";
    say(messages, 502, "cmdAPIFunc", 2, shown.c_str(), std::to_string(n).c_str(), name.c_str(),
        std::to_string(KIV_IPC_MAX_TEXT).c_str());
    return false;
}

// Prints or reports one complete reply; 0 or 817.
int showReply(const kivIpcReplyAssembler& r, msgdesc_t* messages) {
    const char* fn = "cmdAPIFunc";
    switch (r.code()) {
    case 15: {
        int count = kivIpcStatusEntries(r.payload(), r.length());
        if (count < 0) {
            ML_TrcBackMsg(fn, "printState", 817, nullptr);
            return 817;
        }
        auto* block = static_cast<kivTSI*>(std::calloc(1, 12 + sizeof(kivTSIEntry) * (count + 1)));
        if (block == nullptr) return 1003;
        std::memcpy(block, r.payload(), 12 + sizeof(kivTSIEntry) * count);
        for (int k = 0; k < count; ++k) block->entries[k].name[15] = 0;
        int rc = printState(block);
        std::free(block);
        if (rc != 0) {
            ML_TrcBackMsg(fn, "printState", 817, nullptr);
            return 817;
        }
        return 0;
    }
    case 17:
        if (pKivParm == nullptr || pKivParm->getQueryMsg(r.payload(), r.length()) != 0) {
            ML_TrcBackMsg(fn, "getQueryMsg", 817, nullptr);
            return 817;
        }
        return 0;
    case 20: {
        std::string value(r.payload(), strnlen(r.payload(), r.length()));
        say(messages, 523, fn, 2,
            rowName(pKivParm ? pKivParm->targetParms : nullptr, static_cast<int>(r.subInfo()))
                .c_str(),
            value.c_str());
        return 0;
    }
    default:
        say(messages, 522, fn, 2,
            rowName(pKivParm ? pKivParm->commandNames : nullptr, static_cast<int>(r.code()))
                .c_str());
        return 0;
    }
}

}  // namespace

namespace {
int cmdRequest(char* prefix, unsigned int code, char* text, kivIpcRecvMsg** reply,
               msgdesc_t* messages);
}  // namespace

int cmdAPIFunc(char* prefix, unsigned int code, char* text, kivIpcRecvMsg** reply,
               msgdesc_t* messages) {
    // A signal recorded before the request, or during it away from its
    // safe points and after its last one, ends the client here, its queues
    // and key file already released, through the same recovery.
    kivLeaveIfSignalled();
    int rc = cmdRequest(prefix, code, text, reply, messages);
    kivLeaveIfSignalled();
    return rc;
}

namespace {

// The request of cmdAPIFunc.  Its rests are points safe to leave, and a
// signal recorded meanwhile is taken at the top of each pass of the wait.
int cmdRequest(char* prefix, unsigned int code, char* text, kivIpcRecvMsg** reply,
               msgdesc_t* messages) {
    kivTrcScope trc(kComp, 1);
    const auto begun = std::chrono::steady_clock::now();
    const char* fn = "cmdAPIFunc";
    int icode = static_cast<int>(code);
    if (reply) *reply = nullptr;
    const char* pre = prefix && prefix[0] != ' ' ? prefix : "";
    char key[4400];
    std::snprintf(key, sizeof key, "%s%s.IPC", kivIpcTmpDir(), pre);

    // Texts that one message cannot hold are refused before anything is
    // sent or set up.
    bool hasText = text != nullptr && text != kivParmEmptyText && text[0] != 0;
    if (icode == 20 && pKivParm) {
        for (int k = 0; k < pKivParm->pendingCount; ++k)
            if (!textFits(pKivParm->pending[k].text,
                          rowName(pKivParm->targetParms, pKivParm->pending[k].index), messages))
                return trc.result(805);
    } else if (icode != -1 && hasText &&
               !textFits(text, rowName(pKivParm ? pKivParm->commandNames : nullptr, icode),
                         messages)) {
        return trc.result(805);
    }

    auto* sendHandle = new (std::nothrow) OSSHIPCQueue();
    auto* replyHandle = new (std::nothrow) OSSHIPCQueue();
    if (sendHandle == nullptr || replyHandle == nullptr) {
        delete sendHandle;
        delete replyHandle;
        return trc.result(1003);
    }
    std::unique_ptr<ClientRequest> request(new (std::nothrow)
                                               ClientRequest(sendHandle, replyHandle));
    if (request == nullptr) {
        delete sendHandle;
        delete replyHandle;
        return trc.result(1003);
    }
    ClientRequest& q = *request;
    q.signals = catchClientSignals();
    if (q.signals) q.signalsRes = addRcvyRes(restoreClientSignals, q.signals);
    kivLeaveIfSignalled();
    unsigned int c = 0;
    if (KIVAttachIPCQ(q.send, q.sendId, key, &c) != 0) {
        say(messages, 506, fn, 1, kivIpcProgramName(pre, false));
        if (c != 0)
            say(messages, 597, fn, 0, q.sendId ? q.sendId : "UNKNOWN", key,
                ecfErrorGetDescription(c));
        return trc.result(icode == 15 && messages == nullptr ? 0 : 815);
    }
    say(messages, 592, fn, 0, q.sendId ? q.sendId : "UNKNOWN");
    q.sendRes = addRcvyRes(erOSSIPCQdetach, &q.sendCell);
    kivLeaveIfSignalled();

    std::snprintf(q.replyKey, sizeof q.replyKey, "%s.CMD%d", key, static_cast<int>(getpid()));
    // Registered before the file is made, so that a recovery on the way
    // removes it too.
    q.keyRes = addRcvyRes(removeReplyKey, q.replyKey);
    q.keyCreated = kivMakeKeyFile(q.replyKey, kivIpcTmpDir()) == 0;
    if (!q.keyCreated) dropRes(q.keyRes);
    OSSIPCQueResID rid;
    bool ok = kivIpcQueueId(q.replyKey, &rid, &c);
    if (ok) {
        q.replyId = idTextOf(rid);
        // A reply queue of this user left by an earlier process of the same id.
        if (q.reply.attach(&rid) == 0) q.reply.destroy();
        OSSIPCQueueCreateParam cp{};
        cp.version = OSS_PARAM_VERSION;
        cp.resID = rid;
        cp.maxMessageSize = KIV_IPC_MAX_MESSAGE;
        cp.permissions = KIV_IPC_QUEUE_PERMISSIONS;
        c = q.reply.create(&cp);
        ok = c == 0;
    }
    if (!ok) {
        // A key file refused says what is at its name (another user's file
        // planted there, a link, a FIFO) or why its folder is refused.
        const char* refusal = q.keyCreated ? "" : kivKeyFileRefusal();
        say(messages, 596, fn, 0, q.replyId ? q.replyId : "UNKNOWN", q.replyKey,
            refusal[0] ? refusal : ecfErrorGetDescription(c));
        say(messages, 507, fn, 2);
        return trc.result(804);
    }
    q.replyCreated = true;
    say(messages, 594, fn, 0, q.replyId);
    q.replyRes = addRcvyRes(erOSSIPCQdestroy, &q.replyCell);
    kivLeaveIfSignalled();

    auto* msg = static_cast<kivIpcSendMsg*>(std::calloc(1, sizeof(kivIpcSendMsg)));
    if (msg == nullptr) return trc.result(1003);
    int expected = 0;
    int rc = 0;
    auto put = [&](uint32_t cmd, uint32_t sub, const char* payload) {
        std::memset(msg, 0, KIV_IPC_HEADER);
        msg->code = cmd;
        msg->subInfo = sub;
        msg->size = KIV_IPC_HEADER;
        if (payload) {
            size_t n = std::strlen(payload);
            std::memcpy(msg->payload, payload, n + 1);
            msg->size = static_cast<uint32_t>(KIV_IPC_HEADER + n + 1);
        }
        if (sendIPCMsg(q.send, msg, &c) == 0) return true;
        say(messages, 508, fn, 2);
        if (c != 0)
            say(messages, 601, fn, 0, q.sendId ? q.sendId : "UNKNOWN", q.replyKey,
                ecfErrorGetDescription(c));
        rc = 805;
        return false;
    };
    if (icode == 20) {
        int n = pKivParm ? pKivParm->pendingCount : 0;
        for (int k = 0; k < n && rc == 0; ++k)
            if (put(20, static_cast<uint32_t>(pKivParm->pending[k].index),
                    pKivParm->pending[k].text))
                ++expected;
    } else if (icode != -1) {
        if (put(code, 0, hasText ? text : nullptr)) expected = 1;
    }
    if (rc != 0 || expected == 0) {
        std::free(msg);
        return trc.result(rc);
    }

    // The replies: at most 15 idle waits in all.  Before a reply begins the
    // client sleeps between looks at the queue.  Once a reply in parts has
    // begun, the sender is putting its parts as fast as the queue takes
    // them (the queue holds only a few), so the client reads on at once and
    // waits for the next part on the queue itself; a wait of the same
    // length as the sleep in which no part comes counts as an idle one.
    // The whole request is bounded as well: a sender that keeps putting
    // parts, each a little less than a sleep apart, would otherwise hold the
    // client as long as its declared part count lasts.  The bound is the
    // base (about 38 seconds, for the first part) and a share for each 64 KB
    // of payload that has arrived, so that a long reply sent at the queue's
    // pace still arrives whole while a sender that trickles its parts keeps
    // the client only as long as what it actually sent earns.
    kivIpcReplyAssembler parts;
    int idle = 0;
    uint64_t received = 0;  // payload bytes received in all replies so far
    auto deadline = [&] {
        uint64_t ms = kivIpcWaits.replyBoundBaseMs +
                      received * kivIpcWaits.replyBoundMsPer64K / 65536;
        return begun + std::chrono::milliseconds(ms);
    };
    // Milliseconds left of the bound, at most cap; 0 once it has passed.
    auto left = [&](uint32_t cap) -> int {
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline() - std::chrono::steady_clock::now())
                        .count();
        return rest <= 0 ? 0 : static_cast<int>(rest < cap ? rest : cap);
    };
    auto timedOut = [&] {
        say(messages, 510, fn, 2);
        rc = 824;
    };
    while (expected > 0 && rc == 0) {
        kivLeaveIfSignalled();
        bool midReply = parts.partsDue();
        int wait = left(midReply ? kivIpcWaits.clientSleepMs : 200);
        if (wait == 0) {
            timedOut();
        } else if (midReply || q.reply.hasMessage()) {
            unsigned long length = 0;
            c = q.reply.get(msg, KIV_IPC_MAX_MESSAGE, &length, wait);
            if (midReply && c == ECF_TIMEOUT) {
                // A wait cut short by the bound is not an idle one: the
                // bound ends the request on the next pass.
                if (wait == static_cast<int>(kivIpcWaits.clientSleepMs) && ++idle > 15) timedOut();
                continue;
            }
            if (c == 0 && kivIpcCheckMsg(msg, length) != 0) c = ECF_QUE_INVALID_MSG_TYPE;
            if (c != 0) {
                say(messages, 525, fn, 2);
                say(messages, 602, fn, 0, q.replyId ? q.replyId : "UNKNOWN", q.replyKey,
                    ecfErrorGetDescription(c));
                rc = 816;
                break;
            }
            if (msg->kind != 1) {
                rc = 825;
                break;
            }
            int got = parts.add(msg);
            if (got >= 0) received += msg->size - KIV_IPC_HEADER;
            if (got == -2) {
                say(messages, 543, fn, 1, std::to_string(parts.refusedRoom()).c_str(),
                    "IPC reply");
                rc = 1003;
                break;
            }
            if (got < 0) {
                // A part that does not belong to the reply begun, or a first
                // part declaring a length that no sender can declare.
                say(messages, 525, fn, 2);
                rc = 816;
                break;
            }
            if (got == 0) continue;
            --expected;
            if (reply) {
                if (!kivIpcAppendRaw(reply, parts)) {
                    say(messages, 543, fn, 1,
                        std::to_string(uint64_t{(*reply ? (*reply)->length : 0u)} +
                                       parts.length() + offsetof(kivIpcRecvMsg, data) + 1)
                            .c_str(),
                        "IPC reply");
                    rc = 1003;
                }
            } else {
                rc = showReply(parts, messages);
            }
            parts.reset();
        } else if (++idle > 15) {
            timedOut();
        } else {
            restingSleep(static_cast<uint32_t>(left(kivIpcWaits.clientSleepMs)));
        }
    }
    std::free(msg);
    return trc.result(rc);
}

}  // namespace

int KIVCmdFunc() {
    int code = -1;
    char* text = nullptr;
    if (pKivParm)
        for (int k = 0; k < pKivParm->parmCount; ++k)
            if (pKivParm->rows[k].type == PT_COMMAND && pKivParm->rows[k].boolValue == 1) {
                code = k;
                text = pKivParm->rows[k].strValue;
            }
    char prefix[162];
    kivIpcUniquePrefix(prefix, sizeof prefix);
    return cmdAPIFunc(prefix, static_cast<unsigned int>(code), text, nullptr, nullptr);
}

int KIVMonFunc(char* a, char* b, msgdesc_t* messages) {
    std::string prefix = std::string(a ? a : "") + "." + (b ? b : "");
    return cmdAPIFunc(prefix.data(), 15, nullptr, nullptr, messages);
}
