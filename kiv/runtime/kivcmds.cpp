// kivcmds.cpp - the command engine of the main thread.
#include "kivcmds.h"

#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kivdbconn.h"
#include "kivenv.h"
#include "kivipc.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivrecovery.h"
#include "kivthread.h"
#include "kivtrace.h"
#include "kivtrcrec.h"
#include "kivtrcres.h"
#include "ossIPC.h"
#include "ossParam.h"
#include "ossTime.h"

namespace {

// Runs the main thread's loop that receives command messages from a queue, hands them to the
// threads interested in them, acts on them and answers the sender. cmdsEngine holds the state of
// one run in an Engine object and lets its checks follow each pass, looking at the database, the
// threads' health and signals. A stop has two stages: stopping is set first and the loop goes on,
// so that threads can end, and leave then ends the loop. Messages with a sender's pid must pass
// kivIpcSenderTrusted, while those with pid 0 go to the threads without an action or answer by the
// engine. The return code is put together after the loop from the database status, loop errors and
// thread health.
constexpr uint16_t kComp = 19;
const char* const kFn = "cmdsEngine";

// Whole seconds of the UTC clock. stopStart and the test of the stop wait both use it, so the two
// can be subtracted.
long nowSeconds() {
    OSSTime t{};
    ossTimeGetUTC(&t);
    return static_cast<long>(t.seconds);
}

// Compares the beginning only: a program called applyX counts as "apply" too.
bool programBegins(const char* what) {
    return std::strncmp(pKivEnv->rib.programName, what, std::strlen(what)) == 0;
}

// Falls back to the number as text, for example "14", when there is no name table, the code lies
// outside it or the row has no name.
std::string commandName(int code) {
    kivParmClass* t = pKivParm ? pKivParm->commandNames : nullptr;
    const char* n = t && code >= 0 && code < t->parmCount ? t->getName(code) : nullptr;
    return n ? std::string(n) : std::to_string(code);
}

// Parameter 34 counts as set when it is a STRING row with a text or a true
// BOOLEAN.
bool parm34Set() {
    if (pKivParm == nullptr || pKivParm->parmCount <= 34) return false;
    int t = pKivParm->getType(34);
    if (t == PT_STRING) {
        const char* s = pKivParm->getString(34);
        return s && *s;
    }
    return t == PT_BOOLEAN && pKivParm->getBool(34);
}

// The engine's state for one call.
struct Engine {
    // May be null: stopSequence and handOff then do nothing with threads, and the counts in
    // replies are 0.
    OrdList* threads;
    int mode;
    // Once true it stays true for the run, and checks no longer asks for the database status.
    bool stopping = false;
    // Start of the stop wait in seconds, meaningful once stopping is true.
    long stopStart = 0;
    long stopWait;
    // Remembers that the database was seen down during the run, so the end returns 929 even if it
    // is back by then.
    bool dbUnavailable = false;
    // Written by chkThreadHealth and used for the return code when the loop itself had no error.
    int health = 0;
    // True during a run of failed receives, so that the failure is reported once and not at every
    // pass.
    bool recvFailing = false;
    // Asks for the loop to end at the close of checks, without waiting for the threads.
    bool exitFlag = false;
    int loopRc = 0;
    bool leave = false;
    uint32_t pid;
    // Answer to the message in hand, or null for none. It is allocated by createReplyMsg and freed
    // by process after sending; act must free it and set it to null when filling it fails.
    char* reply = nullptr;

    void globalSignalReport() {
        char text[256];
        std::snprintf(text, sizeof text,
                      "A global signal was received by \"%s\". Stop cmdsEngine(), stop all "
                      "threads and exit.",
                      pML ? pML->appName() : "");
        ML_MsgToLog(-1, kFn, 0, text, nullptr, 0);
        // The flag is cleared so that a signal is reported once. The stop itself must therefore be
        // started by the caller, as nothing will show the signal at the next pass.
        EHstop = 0;
    }

    // Puts a command element at the tail of the thread's command list (the
    // administrative list for a thread without one); false after message
    // 543 when it cannot be allocated.
    bool giveElement(kivThread* t, int code, int32_t subInfo, int32_t responseId,
                     const char* text, size_t length) {
        // The nothrow form gives null instead of an exception, which would otherwise leave
        // stopSequence or handOff with the thread list still locked.
        auto* q = new (std::nothrow) MsgQe(code, subInfo, responseId, text, length);
        if (q == nullptr) {
            ML_MsgToLog(543, kFn, 1, nullptr, nullptr, 2, std::to_string(sizeof(MsgQe)).c_str(),
                        "MsgQe");
            exitFlag = true;
            return false;
        }
        (t->ownList ? t->ownList : &adminITCqueue)->putTail(q);
        return true;
    }

    // Hands a stop element to every thread that has not stopped.
    void stopSequence() {
        // The time is taken before the list is looked at, so the stop wait runs even if there are
        // no threads or the lock fails.
        stopStart = nowSeconds();
        stopping = true;
        if (threads == nullptr) return;
        if (threads->lock() != 0) {
            ML_TrcBackMsg(kFn, "OrdList::lock", 1001, nullptr);
            loopRc = 1001;
            leave = true;
            return;
        }
        // The list stays locked while it is walked, so that no thread enters or leaves it under
        // the loop.
        for (OrdListEntry* e = threads->browseHead(); e; e = browsePrev(e)) {
            auto* t = static_cast<kivThread*>(e);
            if (t->state == TS_STOP) continue;
            // Leaves the loop but not the method, because the list must still be unlocked.
            if (!giveElement(t, 14, 0, 0, "", 0)) break;
        }
        if (threads->unlock() != 0) {
            ML_TrcBackMsg(kFn, "OrdList::unlock", 1001, nullptr);
            loopRc = 1001;
            leave = true;
        }
    }

    // Queues the command for each thread that wants this code. Unlike in stopSequence, a failed
    // lock does not end the engine: it is traced and the threads miss this one command.
    void handOff(const kivIpcSendMsg* m, uint32_t bytes) {
        if (threads == nullptr) return;
        if (threads->lock() != 0) {
            ML_TrcBackMsg(kFn, "OrdList::lock", 1001, nullptr);
            return;
        }
        int code = static_cast<int>(m->code);
        for (OrdListEntry* e = threads->browseHead(); e; e = browsePrev(e)) {
            auto* t = static_cast<kivThread*>(e);
            // The range is tested before interestedInCmd is asked. A code too large for an int
            // turns negative in the cast and is refused here as well.
            if (code < 0 || code > 63 || !t->interestedInCmd(code)) continue;
            // With a sender the payload is passed on in full length, as it may hold zero bytes.
            // Without one it is taken as text: "abc" in a payload of 100 bytes gives a length of
            // 3, not 100.
            size_t len = m->pid != 0 ? bytes : strnlen(m->payload, bytes);
            giveElement(t, code, static_cast<int32_t>(m->subInfo), static_cast<int32_t>(m->pid),
                        m->payload, len);
        }
        if (threads->unlock() != 0) ML_TrcBackMsg(kFn, "OrdList::unlock", 1001, nullptr);
    }

    // A change request: only a changeable row inside the table changes.
    void changeParm(const kivIpcSendMsg* m, uint32_t bytes) {
        // The payload need not be terminated, so the search for its end is bounded by the bytes
        // received.
        std::string value(m->payload, strnlen(m->payload, bytes));
        int index = static_cast<int>(m->subInfo);
        // The order of the tests matters: the row may be read only after the index is known to lie
        // inside the table.
        if (pKivParm == nullptr || index < 0 || index >= pKivParm->parmCount ||
            !pKivParm->rows[index].changeable) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "The change request for parameter index %d is refused: the parameter "
                          "cannot be changed.",
                          index);
            ML_MsgToLog(-1, kFn, 1, text, nullptr, 0);
            return;
        }
        switch (pKivParm->getType(index)) {
        case PT_BOOLEAN: {
            std::string up = value;
            for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            bool yes = up == "Y" || up == "YES", no = up == "N" || up == "NO";
            // For a program beginning with "varered", parameter 18 cannot be switched on while
            // parameter 34 is set. Switching it off is still possible. A text that is neither yes
            // nor no changes nothing.
            if (yes && index == 18 && programBegins("varered") && parm34Set())
                ML_MsgToLog(9011, kFn, 1, nullptr, nullptr, 0);
            else if (yes || no)
                pKivParm->setParmBool(index, yes ? 1 : 0, PO_CHGPARMS);
            break;
        }
        case PT_INTEGER: {
            const char* s = value.c_str();
            char* end = nullptr;
            errno = 0;
            long v = std::strtol(s, &end, 10);
            // The entire text must be one number that fits 32 bits. 42 is taken; 5x, an empty text
            // and 3000000000 are not. strtol would skip leading blanks, so they are tested for
            // separately. If the test fails, the old value stays.
            bool whole = *s && end && *end == 0 && errno == 0 && v >= INT32_MIN && v <= INT32_MAX &&
                         !std::isspace(static_cast<unsigned char>(*s));
            if (whole) pKivParm->setParm(index, static_cast<int>(v), PO_CHGPARMS);
            break;
        }
        case PT_STRING:
            pKivParm->setParm(index, value.c_str(), PO_CHGPARMS);
            break;
        default:
            break;
        }
    }

    // Finds the sender's own reply queue by its pid: sender 4711 is answered on the key ending in
    // .IPC.CMD4711. If the queue cannot be reached, the reply is given up after the messages;
    // process frees it in either case.
    void sendReply(uint32_t senderPid) {
        auto* r = reinterpret_cast<kivIpcSendMsg*>(reply);
        char prefix[162];
        kivIpcUniquePrefix(prefix, sizeof prefix);
        char key[4400];
        std::snprintf(key, sizeof key, "%s%s.IPC.CMD%d", kivIpcTmpDir(), prefix,
                      static_cast<int>(senderPid));
        OSSIPCQueResID id;
        OSSHIPCQueue q;
        // Stands in the message when no queue id could be formed from the key.
        char idText[64] = "UNKNOWN";
        unsigned int c = 0;
        if (kivIpcQueueId(key, &id, &c)) {
            _trc_OSSIPCQueResID_String(id, idText, sizeof idText);
            // attach accepts only a queue that the program's own user created.
            c = q.attach(&id);
        }
        if (c != 0) {
            ML_MsgToLog(597, kFn, 0, nullptr, nullptr, 3, idText, key, ecfErrorGetDescription(c));
            ML_MsgToLog(506, kFn, 1, nullptr, nullptr, 1, kivIpcProgramName(prefix, true));
            return;
        }
        // A reply longer than one message (a query of long values) goes in
        // parts, as a worker thread's does.
        int rc = kivIpcPutReply(q, r, &c);
        if (rc == 1003) {
            ML_MsgToLog(543, kFn, 1, nullptr, nullptr, 2, "4096", "IPC message");
        } else if (rc != 0) {
            ML_MsgToLog(508, kFn, 1, nullptr, nullptr, 0);
            ML_TrcBackMsg(kFn, "OSSHIPCQueue::put", 805, ecfErrorGetDescription(c));
        }
        q.detach();
    }

    // Carries out the engine's own part of a command, after handOff has served the threads.
    // Whatever is left in reply is sent by process; a null reply means that the sender gets no
    // answer from here.
    void act(const kivIpcSendMsg* m, uint32_t bytes) {
        int code = static_cast<int>(m->code);
        switch (code) {
        case 10: {
            char prefix[162];
            kivIpcUniquePrefix(prefix, sizeof prefix);
            trcAttach(kivIpcTmpDir(), prefix[0] ? prefix : nullptr, &pKivEnv->rib,
                      pKivEnv->moduleList(), 0);
            // An answer is made for subInfo 0 only; other values just attach the trace.
            if (m->subInfo == 0) createReplyMsg(&reply, KIV_IPC_HEADER, 10, pid);
            break;
        }
        case 14:
            // A repeated stop command must not restart the clock, or the stop wait could be
            // extended again and again. The threads have already received the command through
            // handOff, so stopSequence is not called.
            if (!stopping) {
                stopStart = nowSeconds();
                stopping = true;
            }
            ML_MsgToLog(522, kFn, 0, nullptr, nullptr, 1, commandName(14).c_str());
            createReplyMsg(&reply, KIV_IPC_HEADER, 14, pid);
            break;
        case 15: {
            int n = threads ? threads->count() : 0;
            // The room grows with the number of threads: 3 threads need 76 + 20 * 3 = 136 bytes.
            if (createReplyMsg(&reply, 76 + 20ul * n, 15, pid) != 0) break;
            auto* block = reinterpret_cast<kivTSI*>(reply + KIV_IPC_HEADER);
            // The count that the room was computed from is entered before recState fills the
            // block.
            block->count = n;
            int r = recState(threads, block);
            if (r != 0) {
                ML_TrcBackMsg(kFn, "recState", r, nullptr);
                // A block that could not be filled is not sent, and null keeps process from
                // sending or freeing it again.
                std::free(reply);
                reply = nullptr;
            }
            break;
        }
        case 17: {
            if (pKivParm == nullptr) break;
            // The table is asked for its size first, so that setQueryMsg has enough room behind
            // the header.
            if (createReplyMsg(&reply, KIV_IPC_HEADER + pKivParm->getQueryMsgSize(), 17, pid) != 0)
                break;
            int r = pKivParm->setQueryMsg(reply + KIV_IPC_HEADER);
            if (r != 0) {
                ML_TrcBackMsg(kFn, "setQueryMsg", r, nullptr);
                std::free(reply);
                reply = nullptr;
            }
            break;
        }
        case 20:
            changeParm(m, bytes);
            if (createReplyMsg(&reply, m->size, 20, pid) == 0) {
                // The answer is the request itself, sent back whether or not the value was
                // changed. The copy also covers the header made by createReplyMsg, so the engine's
                // own pid has to be entered again afterwards.
                std::memcpy(reply, m, m->size);
                reinterpret_cast<kivIpcSendMsg*>(reply)->pid = pid;
            }
            break;
        case 59:
            if (createReplyMsg(&reply, KIV_IPC_HEADER + sizeof(kivSISize), 59, pid) == 0) {
                kivSISize s{};
                // The text has 11 characters, so 12 bytes include its terminator.
                std::memcpy(s.eyeCatcher, "kivSISize: ", 12);
                s.threads = static_cast<uint32_t>(threads ? threads->count() : 0);
                std::memcpy(reply + KIV_IPC_HEADER, &s, sizeof s);
            }
            break;
        // For these codes the engine neither acts nor answers; handOff has already passed them to
        // the interested threads.
        case 60:
        case 61:
        case 62:
            break;
        default:
            // Any other code is acknowledged with a bare header that repeats it.
            createReplyMsg(&reply, KIV_IPC_HEADER, code, pid);
            break;
        }
    }

    void process(const kivIpcSendMsg* m, uint32_t length) {
        // The length must be at least KIV_IPC_HEADER, or the unsigned subtraction would wrap to a
        // huge number. cmdsEngine calls this method only after kivIpcCheckMsg has accepted the
        // message.
        uint32_t bytes = length - KIV_IPC_HEADER;
        if (trcEnabled(kComp, 1) & 2u)
            _trcData(kComp, 1, "Got IPC Message", 2, 6, 16, 4, &m->kind, 16, 4, &m->size, 16, 4,
                     &m->code, 16, 4, &m->subInfo, 16, 4, &m->pid, 16, 4, &m->reserved);
        if (m->kind != 1) {
            ML_MsgToLog(509, kFn, 1, nullptr, nullptr, 0);
            return;
        }
        if (m->code == 0) {
            ML_MsgToLog(511, kFn, 1, nullptr, nullptr, 0);
            return;
        }
        // The claimed sender must be the one the kernel recorded.
        if (m->pid != 0 && !kivIpcSenderTrusted(pKivEnv->rcvKey, m->pid)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "A command message with code %u claiming process %u was not sent by "
                          "that process of this user; it is dropped.",
                          m->code, m->pid);
            ML_MsgToLog(-1, kFn, 1, text, nullptr, 0);
            return;
        }
        // The threads get the command before the engine acts, so a stop has reached their lists by
        // the time the sender is answered.
        handOff(m, bytes);
        if (m->pid == 0) return;
        act(m, bytes);
        if (reply) {
            sendReply(m->pid);
            std::free(reply);
            reply = nullptr;
        }
    }

    // Decides after each pass whether to begin a stop or to leave. The order counts: the database
    // and signals come first, then thread health, then the stop wait, and last exitFlag, which any
    // of the earlier steps may have set.
    void checks() {
        if (!stopping) {
            int status = checkDBStatus(mainThread, mode, nullptr);
            // These three codes count as the database being down. Another nonzero status, such as
            // 6005 for no connection, does not start a stop.
            bool down = status == 907 || status == 928 || status == 929;
            if (mode == 0 && down) {
                dbUnavailable = true;
                if (EHstop) globalSignalReport();
                stopSequence();
            } else if (mode == 2 && down) {
                dbUnavailable = true;
                if (EHstop) globalSignalReport();
                stopSequence();
            } else {
                // Modes 1 and 2 end here when the database can be used: mode 1 waits for status 0,
                // while mode 2 accepts any status that does not count as down. Mode 1 with the
                // database down just goes on to the next pass.
                if ((mode == 1 && status == 0) || mode == 2) {
                    pKivEnv->dbUnavailable = 0;
                    exitFlag = true;
                }
                if (EHstop) {
                    globalSignalReport();
                    stopSequence();
                }
            }
            if (leave) return;
        }
        if (mode == 0) {
            // Taken after the status part, so a stop begun a moment ago counts as already running
            // and the threads do not get a second stop element.
            bool was = stopping;
            int r = chkThreadHealth(threads, stopping, &health);
            if (r == 0) {
            } else if (r == 415 && programBegins("varered")) {
                const char* s34 = pKivParm && pKivParm->parmCount > 34 ? pKivParm->getString(34)
                                                                       : nullptr;
                bool quiet = (s34 == nullptr || *s34 == 0) &&
                             !(pKivParm && pKivParm->parmCount > 18 && pKivParm->getBool(18));
                if (!quiet && !was) stopSequence();
            } else if (r == 2007) {
                exitFlag = true;
            } else if (!was) {
                stopSequence();
            }
            if (leave) return;
        }
        // More than stopWait whole seconds must have passed: with a wait of 60, a difference of 60
        // still waits and 61 leaves.
        if (stopping && nowSeconds() - stopStart > stopWait) {
            bool applies = true;
            if (programBegins("apply")) {
                int s = getThreadState(threads, "WorkerThread");
                // An "apply" program is not left in the middle of work: after the wait has run
                // out, the loop goes on until WorkerThread is in one of these two states.
                applies = s == TS_REST || s == TS_DBWAIT;
            }
            if (applies) leave = true;
        }
        if (exitFlag) leave = true;
    }
};

}  // namespace

// Returns false whenever one of its lookups fails, and process then drops the message. A pid of 0
// or above 0x7FFFFFFF cannot be a process number and is refused before any system call.
bool kivIpcSenderTrusted(int queueKey, uint32_t pid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) return false;
    int qid = msgget(static_cast<key_t>(queueKey), 0);
    if (qid < 0) return false;
    msqid_ds ds{};
    if (msgctl(qid, IPC_STAT, &ds) != 0) return false;
    // With the queue emptied by this receive, the kernel's last sender is
    // the sender of this message.
    if (ds.msg_qnum == 0 && static_cast<uint32_t>(ds.msg_lspid) != pid) return false;
    // A command process creates its reply queue before it sends: the queue
    // of the claimed process must exist, made by the program's own user
    // (attach accepts no other).
    char prefix[162];
    kivIpcUniquePrefix(prefix, sizeof prefix);
    char key[4400];
    // Must be formed in the same way as the key in sendReply, since it names the queue that the
    // answer will go to.
    std::snprintf(key, sizeof key, "%s%s.IPC.CMD%u", kivIpcTmpDir(), prefix, pid);
    OSSIPCQueResID id;
    unsigned int c = 0;
    if (!kivIpcQueueId(key, &id, &c)) return false;
    OSSHIPCQueue q;
    if (q.attach(&id) != 0) return false;
    q.detach();
    return true;
}

// Allocates a zeroed message and fills its header; the payload is left to the caller, who must
// free the block. A size below the header's is raised to it. On failure *reply is null and 1003 is
// returned, so callers can test either one. An older block in *reply is not freed.
int createReplyMsg(char** reply, unsigned long size, int code, long pid) {
    if (size < KIV_IPC_HEADER) size = KIV_IPC_HEADER;
    auto* r = static_cast<char*>(std::calloc(1, size));
    *reply = r;
    if (r == nullptr) {
        ML_MsgToLog(543, "createReplyMsg", 1, nullptr, nullptr, 2, std::to_string(size).c_str(),
                    "IPC message");
        return 1003;
    }
    auto* m = reinterpret_cast<kivIpcSendMsg*>(r);
    std::memcpy(m->eyeCatcher, "IPC:", 4);
    m->kind = 1;
    m->size = static_cast<uint32_t>(size);
    m->code = static_cast<uint32_t>(code);
    m->pid = static_cast<uint32_t>(pid);
    m->partCount = 1;
    return 0;
}

// Returns 0 or a status code, where errors in getting a connection share the range with the
// database's own codes. An "apply" program in mode 0 is not asked at all and gets 0, so its engine
// does not stop over the database. statusText may be null, as in the call from checks.
int checkDBStatus(kivThread& thread, int mode, char* statusText) {
    if (programBegins("apply") && mode == 0) return 0;
    if (kivThread::usingOldConnections()) return queryZURStatus(statusText, &thread.ctxRecord);
    // The thread's current connection is preferred, and its control connection is the fallback.
    dbConn* c = thread.getCurDbConn();
    if (c == nullptr) c = thread.getThrdCtlConn();
    if (c == nullptr) {
        ML_TrcBackMsg("checkDBStatus", "findDbConn", 6005, nullptr);
        return 6005;
    }
    // Connects on demand, so a failed connect gives the status directly: if connect returns 929,
    // checks treats the database as down.
    if (!c->connected) {
        int r = thread.connect(c, pKivEnv);
        if (r != 0) return r;
    }
    return c->dbQueryStatus(statusText);
}

// Must run on the main thread, whose connection serves the status queries. The stopping argument
// is output only: it tells the caller whether a stop had begun when the loop ended.
int cmdsEngine(OrdList* threads, int mode, KIVBOOL& stopping) {
    kivTrcScope trc(kComp, 1);
    Engine e;
    e.threads = threads;
    e.mode = mode;
    e.pid = static_cast<uint32_t>(getpid());
    e.stopWait = programBegins("varered") ? kivIpcWaits.stopWaitLongSec : kivIpcWaits.stopWaitSec;
    // Gives message 534 a text even if the status query writes none.
    char statusText[64] = "UNDETERMINED";
    // Mode 1 sets up the receive queue itself if there is none yet. The other modes need it to
    // exist already and otherwise end with 804.
    if (mode == 1 && pKivEnv->rcvQueue == nullptr) pKivEnv->setEnvIpcQRcvHdl();
    if (pKivEnv->rcvQueue == nullptr) {
        ML_TrcBackMsg(kFn, "getEnvIpcQRcvHdl", 804, nullptr);
        e.loopRc = 804;
    } else {
        auto* buffer = static_cast<kivIpcSendMsg*>(std::calloc(1, sizeof(kivIpcSendMsg)));
        while (!e.leave && buffer) {
            // Each pass begins at a point safe to leave: a signal recorded
            // during the last one goes to the recovery from here.
            kivLeaveIfSignalled();
            trcCheckStatus();
            OSSHIPCQueue* q = pKivEnv->rcvQueue;
            if (!q->hasMessage()) {
                auto end = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(kivIpcWaits.enginePassMs);
                // Waits in steps of 100 until a message arrives or the pass time is over, serving
                // the message object meanwhile. The steady clock keeps changes of the system time
                // from stretching the pass, and checks gets its turn even when no commands come
                // in.
                do {
                    if (pML)
                        pML->procOneFromMsgQ(100);
                    else
                        ossSleep(100);
                    kivLeaveIfSignalled();
                } while (std::chrono::steady_clock::now() < end && !q->hasMessage());
            } else {
                unsigned long length = 0;
                // A message of a wrong size, or too long for the buffer (taken
                // off the queue all the same), counts as a failed receive.
                unsigned int c = q->get(buffer, KIV_IPC_MAX_MESSAGE, &length, 200);
                bool good = c == 0 && kivIpcCheckMsg(buffer, length) == 0;
                if (!good) {
                    if (!e.recvFailing) {
                        e.recvFailing = true;
                        ML_MsgToLog(525, kFn, 1, nullptr, nullptr, 0);
                        // With c == 0 the queue worked but the message had a wrong form, so a code
                        // for that is traced in its place.
                        ML_TrcBackMsg(kFn, "OSSHIPCQueue::get", 816,
                                      ecfErrorGetDescription(c ? c : ECF_QUE_INVALID_MSG_TYPE));
                    }
                } else {
                    // The first good message after a run of failures ends it with message 517 and
                    // arms message 525 again.
                    if (e.recvFailing) {
                        e.recvFailing = false;
                        ML_MsgToLog(517, "Kivccp", 1, nullptr, nullptr, 0);
                    }
                    e.process(buffer, static_cast<uint32_t>(length));
                }
            }
            e.checks();
        }
        std::free(buffer);
    }
    int rc;
    // Asked once more after the loop, this time with a text for the message. Status 907 is not
    // tested below, but one seen by checks in mode 0 or 2 has set e.dbUnavailable.
    int status = checkDBStatus(mainThread, mode, statusText);
    if (status == 928 || status == 929 || pKivEnv->dbUnavailable || e.dbUnavailable) {
        if (mode == 0)
            ML_MsgToLog(534, kFn, 1, nullptr, nullptr, 2,
                        pKivParm ? pKivParm->getString(0) : "", statusText);
        rc = 929;
    } else {
        // A loop error goes before thread health: loopRc 1001 with health 952 returns 1001. Health
        // 2011 is not passed on, so with loopRc 0 it returns 0.
        rc = e.loopRc;
        if (rc == 0 && e.health != 2011) rc = e.health;
    }
    if (e.health == 952)
        ML_MsgToLog(534, kFn, 1, nullptr, nullptr, 2, pKivParm ? pKivParm->getString(0) : "",
                    "the transaction-recovery service of the platform is not available");
    // Mode 2 leaves the receive queue in place.
    if (mode == 0 || mode == 1) pKivEnv->delEnvIpcQRcvHdl();
    stopping = e.stopping ? 1 : 0;
    return trc.result(rc);
}
