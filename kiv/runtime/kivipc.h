// kivipc.h - the command messages between a command program and a running
// replication program: the message header, the raw result of the command
// client, the inter-thread command element MsgQe, the client cmdAPIFunc with
// its entry points KIVCmdFunc and KIVMonFunc, and the worker threads' reply
// sender KIVResponseFunc.
//
// A running program receives on the queue named by "<tmpdir><prefix>.IPC";
// a command process receives its replies on "<tmpdir><prefix>.IPC.CMD<pid>"
// (project number 48).  Every message is at most 4096 bytes: a 44-byte
// header and up to 4052 payload bytes; a longer reply travels in parts.
#ifndef KIV_RUNTIME_KIVIPC_H
#define KIV_RUNTIME_KIVIPC_H

#include <cstddef>
#include <cstdint>

#include "kivmsg.h"
#include "ordlist.h"

class OSSHIPCQueue;
struct OSSIPCQueResID;

constexpr uint32_t KIV_IPC_HEADER = 44;
constexpr uint32_t KIV_IPC_MAX_MESSAGE = 4096;
constexpr uint32_t KIV_IPC_MAX_PAYLOAD = KIV_IPC_MAX_MESSAGE - KIV_IPC_HEADER;  // 4052
// The longest request text: the text and its NUL fill one message.
constexpr uint32_t KIV_IPC_MAX_TEXT = KIV_IPC_MAX_PAYLOAD - 1;                 // 4051
// The longest payload a reply in parts can declare: the sender's whole reply
// is one message whose size field (32 bits) covers the header too.
constexpr uint32_t KIV_IPC_MAX_REPLY = UINT32_MAX - KIV_IPC_HEADER;

// One message on a queue (host byte order).
struct kivIpcSendMsg {
    char eyeCatcher[8];      // "IPC:" and NUL bytes
    uint32_t kind;           // always 1
    uint32_t size;           // header and payload of this message
    uint32_t code;           // command code
    uint32_t subInfo;        // parameter index of command 20; no-reply flag of 10
    uint32_t pid;            // sender; 0: no reply wanted
    uint32_t reserved;       // 0
    uint32_t partCount;      // replies: 1, or n in each part of a split reply
    uint32_t partNumber;     // 1..n in a split reply, else 0
    uint32_t payloadLength;  // whole payload of a split reply, else 0
    char payload[KIV_IPC_MAX_PAYLOAD];
};
static_assert(offsetof(kivIpcSendMsg, kind) == 8 && offsetof(kivIpcSendMsg, size) == 12 &&
                  offsetof(kivIpcSendMsg, code) == 16 && offsetof(kivIpcSendMsg, subInfo) == 20 &&
                  offsetof(kivIpcSendMsg, pid) == 24 && offsetof(kivIpcSendMsg, reserved) == 28 &&
                  offsetof(kivIpcSendMsg, partCount) == 32 &&
                  offsetof(kivIpcSendMsg, partNumber) == 36 &&
                  offsetof(kivIpcSendMsg, payloadLength) == 40 &&
                  offsetof(kivIpcSendMsg, payload) == KIV_IPC_HEADER &&
                  sizeof(kivIpcSendMsg) == KIV_IPC_MAX_MESSAGE,
              "command message header");

// The client's raw result: responder, payload bytes, then the payloads of
// all replies in arrival order.  Released by the caller with free().
struct kivIpcRecvMsg {
    uint32_t pid;
    uint32_t length;
    char data[1];
};
static_assert(offsetof(kivIpcRecvMsg, data) == 8, "raw result header");

// Size information, the payload of the reply to command 59.
struct kivSISize {
    char eyeCatcher[12];  // "kivSISize: " and its NUL
    uint32_t threads;
};
static_assert(sizeof(kivSISize) == 16, "size information");

// A command handed by the engine to a thread through its command list.  The
// thread that takes it off the list deletes it.
class MsgQe : public OrdListEntry {
public:
    MsgQe(int32_t code, int32_t subInfo, int32_t responseId, const char* text, size_t length);
    void print();
    void setObject(void* object) { object_ = object; }
    void* object() const { return object_; }
    int32_t QeFunc;
    int32_t QeSubFunc;
    int32_t QeSubFuncInfo;
    int32_t QeResponseId;  // requesting process, 0 when no reply is possible
    char QeString[4096];   // the request's payload, NUL-terminated
private:
    void* object_ = nullptr;
};

// The waits of the command messages.  The shipped values are those below;
// only test programs change them.
struct kivIpcWaitTimes {
    uint32_t clientSleepMs = 2001;  // between attach attempts and reply polls
    uint32_t enginePassMs = 2000;   // logger draining of an idle engine pass
    uint32_t stopWaitSec = 8;       // the engine's stop wait
    uint32_t stopWaitLongSec = 180; // the same for the "varered" program
    // The client's whole wait for its replies, from the start of the
    // request: the base (the attach attempts and fifteen sleeps) and, for
    // each 64 KB (65,536 bytes) of reply payload that has arrived, the time
    // added for it.  What a reply declares adds nothing: a sender must keep
    // sending at a rate for the client to keep waiting, and a sender that
    // trickles its parts ends the request with 824 once the bound of what
    // it sent has passed.
    uint32_t replyBoundBaseMs = 38000;
    uint32_t replyBoundMsPer64K = 1000;
};
extern kivIpcWaitTimes kivIpcWaits;

// The temporary directory of the environment, settled (TMPDIR or "/tmp/",
// ending in "/"), and the environment's unique prefix ("" when blank).
const char* kivIpcTmpDir();
void kivIpcUniquePrefix(char* out, size_t size);

// The resource id of the queue named by keyPath (project number 48); true,
// or false with the failure's code in *code.
bool kivIpcQueueId(const char* keyPath, OSSIPCQueResID* id, unsigned int* code);

// The display name of a program by the text after the last "." of its
// prefix ("CAP" gives "Capture", or "Capture Commands" for its command
// program; ...); "*" for any other text.
const char* kivIpcProgramName(const char* prefix, bool commands);

// Stamps the header (eye-catcher, kind 1, own pid, reserved 0) and puts the
// message with its total size.  0, or 503 with the queue's code in *ossRc.
int sendIPCMsg(OSSHIPCQueue& queue, kivIpcSendMsg* msg, unsigned int* ossRc);

// Attaches queue to the existing queue of keyPath; up to 5 attempts, 2001
// ms apart.  idText receives the resource id as text (malloc'ed, or null).
// 0, or 815 with the last code in *ossRc.
int KIVAttachIPCQ(OSSHIPCQueue& queue, char*& idText, const char* keyPath, unsigned int* ossRc);

// Puts a reply on queue with sendIPCMsg: as one message when its payload
// fits, else in parts of up to 4052 payload bytes, each with the part count,
// its number and the whole payload's length.  msg is a complete message
// whose size covers header and payload (it may be longer than one message).
// 0; 805 when a put failed (the queue's code in *ossRc); 1003 without
// memory for a part.
int kivIpcPutReply(OSSHIPCQueue& queue, kivIpcSendMsg* msg, unsigned int* ossRc);

// A thread's reply to the command process pid; msg is a complete message
// whose size covers header and payload (a longer payload than one message
// is sent in parts).  0, 815, 805 or 1003.
int KIVResponseFunc(int pid, kivIpcSendMsg* msg);

// Sends one command to the program with that prefix and handles its
// replies: printed or issued as messages when reply is null, else returned
// raw in *reply.  messages non-null: every message is composed into it.
// 0, 502-refused texts give 805, 804, 805, 815, 816, 817, 824, 825, 1003.
int cmdAPIFunc(char* prefix, unsigned int code, char* text, kivIpcRecvMsg** reply,
               msgdesc_t* messages);
// The COMMAND given on the command line to the program of the own prefix.
int KIVCmdFunc();
// Status request to the program whose prefix is a "." b.
int KIVMonFunc(char* a, char* b, msgdesc_t* messages);

// Checks a received message against the bytes received: 0 when its header
// is complete and its size field is the length received, else -1.
int kivIpcCheckMsg(const void* data, size_t length);

// The number of entries of a thread status block received as payload of
// length bytes, or -1 when the block's count runs past the bytes received.
int kivIpcStatusEntries(const void* payload, size_t length);

// Collects the parts of one logical reply.  add() takes one received
// message (already checked with kivIpcCheckMsg); 1 when the reply is
// complete (payload() then holds all of it), 0 when more parts are due, -1
// for a part that does not fit the reply begun or a first part whose
// declared length no sender can declare, -2 when the room for the reply
// cannot be allocated (the collector is reset after -1 and -2).  Every
// length is checked in 64 bits before it sizes the room or a copy.  The
// room grows as parts arrive (at most twice the bytes received, and never
// past the declared length and its NUL): what a first part declares
// reserves nothing by itself.
class kivIpcReplyAssembler {
public:
    kivIpcReplyAssembler() = default;
    ~kivIpcReplyAssembler();
    kivIpcReplyAssembler(const kivIpcReplyAssembler&) = delete;
    kivIpcReplyAssembler& operator=(const kivIpcReplyAssembler&) = delete;
    int add(const kivIpcSendMsg* msg);
    const char* payload() const { return data_; }
    uint32_t length() const { return length_; }
    uint32_t code() const { return code_; }
    uint32_t subInfo() const { return subInfo_; }
    uint32_t pid() const { return pid_; }
    // True while a reply in parts has begun and more of its parts are due.
    bool partsDue() const { return parts_ != 0; }
    // The payload length that the reply in parts begun declares (0 when none).
    uint32_t declared() const { return expected_; }
    // The bytes that the room of the last add() that returned -2 asked for.
    uint64_t refusedRoom() const { return refusedRoom_; }
    // The bytes of room held for the reply begun.
    uint64_t room() const { return room_; }
    void reset();

private:
    // Grows the room to hold need bytes; false (refusedRoom_ set) when it
    // cannot be had.
    bool reserve(uint64_t need);
    char* data_ = nullptr;
    uint64_t room_ = 0;
    uint32_t length_ = 0;    // bytes received so far
    uint32_t expected_ = 0;  // whole payload of a split reply
    uint32_t parts_ = 0;     // part count of the reply begun, 0 when none
    uint32_t next_ = 0;      // next part number
    uint32_t code_ = 0, subInfo_ = 0, pid_ = 0;
    uint64_t refusedRoom_ = 0;
};

// Appends the complete reply of r to the raw result *reply (allocated, or
// grown, with room for the payloads so far and a NUL); false, with *reply
// unchanged, when the result cannot be allocated or its length would not
// fit its 32-bit length field.
bool kivIpcAppendRaw(kivIpcRecvMsg** reply, const kivIpcReplyAssembler& r);

#endif
