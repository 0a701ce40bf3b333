// kivmsg.h - the message logger of the replication runtime: kivMessage (one
// message), msgLogger (composition from extension strings only) and
// msgLoggerU (with the message catalogue and the message table), the ML_
// entry points that work on the process's logger pML.
//
// A message is a number and up to nine text values.  Composition puts the
// identification values of the number's range in front of the caller's
// values, trims the values to fit, takes the text from the catalogue, an
// extension string or the built-in warning 553, and replaces the tokens.
// The severity letter after the id in the text chooses the destinations.
// With no logger (pML null) every ML_ entry point does nothing.
#ifndef KIV_RUNTIME_KIVMSG_H
#define KIV_RUNTIME_KIVMSG_H

#include <cstdint>
#include <cstdio>

#include "kivqueue.h"
#include "kivtypes.h"
#include "ossTime.h"

struct sqlca;
struct sqlda;

typedef uint32_t mlAppID;
constexpr int ML_APP_IDS = 18;
// Short display names of the programs by application id; row 0 is "@A".
extern const char* const msgCallerValue[ML_APP_IDS];

// msgDestination bits.
enum msgDestination : uint16_t {
    MD_BY_SEVERITY = 1,
    MD_STDOUT = 2,
    MD_STDOUT_VERBOSE = 4,
    MD_LOG = 8,
    MD_DBTABLE = 16,
    MD_CONSOLE = 32,
    MD_GENHDR = 0x100,
};

// A caller's buffer for a composed text: capacity, then room for capacity+1
// characters.
struct msgdesc_t {
    int16_t capacity;
    char text[1];
};

// Extra integers handed through to the message (-1 = none).
struct mlExtraParms {
    int32_t extra1 = -1;
    int32_t extra2 = -1;
};

// Extension record of ML_MsgToLog.
struct msgExtParms {
    msgdesc_t* buffer = nullptr;     // compose-only target
    KIVBOOL composeOnly = 0;         // set: compose into buffer, issue nothing
    const sqlca* ca = nullptr;       // not read by the logger
    int32_t extra1 = -1;
    int32_t extra2 = -1;
};

// Text sources of a composed message.
enum : uint32_t { TS_NONE = 0, TS_CATALOGUE = 1, TS_EXTENSION = 2, TS_OVERRIDE = 3 };

constexpr int KIV_MSG_VALUES = 9;
constexpr int KIV_MSG_TEXTROOM = 1161;  // all values together

class kivMessage : public OrdListItem {
public:
    // Fills the fields, reads the clock, formats the time text and allocates
    // the text buffer (capacity 0 means 1024); a failed allocation sets
    // error 801.
    kivMessage(int number, const char* function, const char* thread, const mlExtraParms* extra,
               int capacity, uint16_t destinations);
    // Frees the text and the value copies.
    ~kivMessage();
    kivMessage(const kivMessage&) = delete;
    kivMessage& operator=(const kivMessage&) = delete;

    // Appends a copy of v (null is "*"); nothing at 9 values or on error.
    void appendValue(const char* v);
    // Inserts a copy of v (null is "*") as value 1; the ninth value drops.
    void insertValue(const char* v);
    // Shortens the longest values so that all of them hold about 1161
    // characters; a value is never shortened below empty.
    void trimValuesToFit();
    // Replaces the tokens $1..$9 in ascending order, each once.
    void replaceTokens();

    uint64_t valueLength[KIV_MSG_VALUES];
    char* values[KIV_MSG_VALUES];
    int16_t valueCount;
    char severity;
    uint16_t doneBits;
    uint16_t destinations;
    int32_t number;
    int32_t numberRequested;
    int32_t extra[2];
    uint32_t textSource;
    char* text;
    int32_t capacity;
    char function[31];
    char thread[16];
    OSSTime created;
    char timeText[27];
    int32_t error;

    // Sets the text from a C text, cut to the capacity.
    void setText(const char* s);
};

class kivParmClass;

class msgLogger {
public:
    msgLogger(mlAppID app, KIVBOOL queueing);
    // The logger lives for the process; there is no virtual destructor.

    virtual void disableAndFlush();
    virtual void reEnable(const char* function);
    virtual void setMsgOutLog(const char* directory, const char* file);
    // Each part is cut to 128 characters and must be an ordinary or a
    // well-formed delimited identifier; otherwise the table name is cleared
    // (no table output) and message 8999 says why.
    virtual void setDBTblName(const char* schema, const char* table);
    virtual int clearLogFile();
    virtual int openLog();
    virtual int kivCatGets(int number, int capacity, char* text);
    virtual int writeKivLog(char* line, int length);
    virtual void writeStderr(kivMessage* m);
    virtual void setDestBits(kivMessage* m);
    virtual void putMsgToStdout(kivMessage* m);
    virtual void putMsgToKivLog(kivMessage* m);
    virtual void putMsgForGenHdr(kivMessage* m);
    virtual void putMsgToDbTbl(kivMessage* m);
    virtual void putMsgToConsole(kivMessage* m);
    virtual void composeCtlgPath();
    virtual const char* getThreadName();
    virtual const char* getQmgr();
    virtual void composeDbMsg(char* buffer, int size, const char* object, const char* request,
                              const sqlca* ca, const char* extra, int, const char* statement,
                              const sqlda* da);
    virtual void composeKivMsg(kivMessage* m);

    // Builds, composes and issues one message.
    void putKivMsg(int number, uint16_t destinations, const char* function, const char* thread,
                   const char* v1, const char* v2, const char* v3, const char* v4,
                   const char* v5, const char* v6, const char* v7, const char* v8,
                   const char* v9, mlExtraParms* extra);
    void putKivMsg(int number, uint16_t destinations, const char* function, const char* thread,
                   int extraValue, const char* v1, const char* v2, const char* v3,
                   const char* v4, const char* v5, const char* v6, const char* v7,
                   const char* v8, const char* v9, mlExtraParms* extra);
    // Composes without issuing into buffer (capacity 0 means 1024); returns
    // buffer, empty when the message could not be built.
    char* getKivMsg(int number, const char* function, const char* thread, char* buffer,
                    int capacity, const char* v1, const char* v2, const char* v3,
                    const char* v4, const char* v5, const char* v6, const char* v7,
                    const char* v8, const char* v9);
    // The two above with only the first count values (0 to 9): the message
    // holds count values, so that tokens beyond them show "*".  The free
    // text of ML_MsgToLog(-1, ...) is issued this way with one value.
    void putKivMsgValues(int number, uint16_t destinations, const char* function,
                         const char* thread, const char* const* values, int count,
                         mlExtraParms* extra);
    char* getKivMsgValues(int number, const char* function, const char* thread, char* buffer,
                          int capacity, const char* const* values, int count);
    void putDbMsg(uint16_t destinations, const char* function, const char* thread,
                  const char* object, const char* request, const sqlca* ca,
                  const char* statement, int, const char*, const sqlda*);
    void putZqMsg(uint16_t destinations, const char* function, const char* thread,
                  const char* call, int reason, const char* object, const char* text,
                  KIVBOOL checkConnection);
    // Issues one queued message, waiting at most waitMs; 0 when none came,
    // else the number still queued.
    int procOneFromMsgQ(long waitMs);

    // Extension strings (not copied: the caller keeps them alive).  1 when
    // added, 0 when refused (not "KIVnnnn", number outside 1..9998, already
    // registered, no storage).
    int addMsgCatExtensionString(const char* s);
    // Adds a null-terminated list; returns how many were added.
    int addMsgCatExtensions(const char** list);
    // 1 when an extension for number exists (and with capacity > 0 sets the
    // message's text), else 0.
    int getExtensionMsg(int number, int capacity, kivMessage* m);
    void insertKivValues(kivMessage* m, const char* const* values, int count,
                         KIVBOOL identificationOnly);
    void setMsgType(kivMessage* m);

    // The logger's standard-output flag (parameter 4 mirrors into it).
    void setStdoutFlag(uint32_t on) { stdoutFlag = on; }
    uint32_t getStdoutFlag() const { return stdoutFlag; }
    void setQualifier(const char* q);
    const char* qualifierText() const { return qualifier; }
    const char* logPath() const { return logPath_; }
    const char* appName() const;
    KIVBOOL isQueueing() const { return queueing; }
    Queue& queue() { return queue_; }

protected:
    void queueOrIssueMsg(kivMessage* m);
    void issueAndDeleteMsg(kivMessage* m, bool force);
    void build553(kivMessage* m);
    // The "application" : "qualifier" : "thread" identification text.
    void idText(char* out, size_t size, const char* thread);

    uint16_t severityMask[4];  // I, W, E, D
    char openMode[4];
    FILE* logFile = nullptr;
    uint32_t catFailReported = 0;
    uint32_t logFailReported = 0;
    char logPath_[4097];
    char catalogueName[4097];
    uint32_t appId;
    char tableName[258];
    char qualifier[129];
    uint32_t stdoutFlag = 0;
    Queue queue_;
    uint32_t msg433Written = 0;
    uint32_t suspended = 0;
    KIVBOOL queueing;
    uint32_t enabled = 1;
    struct ExtNode {
        ExtNode* next;
        const char* s;
    };
    ExtNode* buckets[100];
    // Why the log path's folder was refused when setMsgOutLog named it ("" when
    // it was accepted): no log file is opened there.  A folder missing when
    // named is no refusal yet: it may be made before the first message.
    char logFolderRefusal_[640] = {};
    // Opens the log file (fmode as fopen's) in its folder as vetted at the
    // open: the folder's walk ends on a descriptor and the file is made or
    // opened inside it, so the folder the file lies in is the folder vetted
    // whatever its name holds meanwhile; a folder missing then gets no log
    // file.  NULL with errno, and why (size bytes) holding the folder's
    // refusal when it is the folder that is refused or missing ("" else).
    FILE* openLogFile(const char* fmode, char* why, size_t size);
};

class msgLoggerU : public msgLogger {
public:
    msgLoggerU(mlAppID app, KIVBOOL queueing);
    void putMsgToDbTbl(kivMessage* m) override;
    void composeCtlgPath() override;
    const char* getThreadName() override;
    const char* getQmgr() override;
    void composeKivMsg(kivMessage* m) override;
    // Writes one message row into the message table through the calling
    // thread's connection and commits it; failures go to the log file only
    // and lose the row.  Always returns 0.
    virtual int writeDbRec(kivMessage* m);

private:
    bool catalogueText(kivMessage* m);
};

// The process's logger; null until the program stores its own.
extern msgLogger* pML;

// Allocates a msgLoggerU (catalogue "zurkiv.mo", masks 28, 26, 26, 8);
// null when out of storage.  Does not store it in pML.
msgLogger* createMsgLogger(mlAppID app, KIVBOOL queueing);

// Entry points (all do nothing while pML is null; a compose-only call then
// leaves an empty text in the caller's buffer).
void ML_MsgToLog(int number, const char* function, whereTo where, const char* freeText,
                 msgExtParms* ext, int count, ...);
void ML_GetIssueMsg(int number, const char* function, whereTo where, msgdesc_t* desc, int,
                    const char* v1 = nullptr, const char* v2 = nullptr, const char* v3 = nullptr,
                    const char* v4 = nullptr, const char* v5 = nullptr, const char* v6 = nullptr,
                    const char* v7 = nullptr, const char* v8 = nullptr, const char* v9 = nullptr);
void ML_GetMsg(int number, msgdesc_t* desc, int, const char* v1 = nullptr,
               const char* v2 = nullptr, const char* v3 = nullptr, const char* v4 = nullptr,
               const char* v5 = nullptr, const char* v6 = nullptr, const char* v7 = nullptr,
               const char* v8 = nullptr, const char* v9 = nullptr);
void ML_TrcBackMsg(const char* function, const char* callee, int code, const char* text);
void ML_DbMsg(const char* function, const char* object, const char* request, const sqlca* ca,
              const char* statement, msgExtParms* ext, whereTo where, int, const char*,
              const sqlda*);
void ML_ZqMsg(const char* function, const char* call, int reason, const char* object,
              const char* text, KIVBOOL checkConnection);

#endif
