// kivdbreport.h - where the database-access layer reports: numbered messages,
// SQL failure messages, trace-backs, the function trace and the debug switch.
//
// The database-access code reports every failure where it happens, through
// the replication runtime's message logger and trace.  The runtime installs
// its entry points here when it creates its logger and trace
// (kivDbSetReportHooks); a program that creates neither (the load utility)
// keeps the defaults, under which messages are skipped, the trace is off
// (every level mask is 0) and the debug switch reads false.  Results of the
// database-access operations never depend on the hooks.
//
// The hooks are process-wide: they are set once at start-up, before any
// thread other than the main thread runs, and only read afterwards, so they
// carry no lock.
#ifndef KIV_DBACCESS_KIVDBREPORT_H
#define KIV_DBACCESS_KIVDBREPORT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct sqlca;

// One object of a trace data record: type 2 a 2-byte integer, 3 a text of
// the given length, 6 a byte string.
struct kivTrcObject {
    uint16_t type;
    uint16_t length;
    const void* data;
};
constexpr uint16_t kTrcObjText = 3;
constexpr uint16_t kTrcObjBytes = 6;

struct kivDbReportHooks {
    // ML_MsgToLog: message msgNo for function, to destination whereTo, with
    // count text values.
    void (*msgToLog)(int msgNo, const char* function, int whereTo, int count,
                     const char* const* values) = nullptr;
    // ML_DbMsg: message 552 from an SQLCA (context and operation as given).
    void (*dbMsg)(const char* function, const char* context, const char* operation,
                  const struct sqlca* ca, int whereTo) = nullptr;
    // ML_TrcBackMsg: message 589 naming the failed callee and its code,
    // and the text (when given) as free text.
    void (*trcBackMsg)(const char* function, const char* callee, int code,
                       const char* text) = nullptr;
    // _trcEntry: the level mask of (component, function); 0 when off.
    unsigned (*trcEntry)(uint16_t component, uint16_t function) = nullptr;
    // _trcExit with kind 1 (the return code).
    void (*trcExit)(uint16_t component, uint16_t function, int code) = nullptr;
    // _trcData1 with one text object.
    void (*trcData)(uint16_t component, uint16_t function, const char* label,
                    const char* text, size_t length) = nullptr;
    // kivParmClass::isParm(1): the debug parameter.
    bool (*debugOn)() = nullptr;
    // ML_MsgToLog with message number -1: the text as free-text message 8999.
    void (*freeText)(const char* function, int whereTo, const char* text) = nullptr;
    // _trcData2 and _trcData3: a data record of count (2 or 3) objects at
    // the given level.
    void (*trcDataObjects)(uint16_t component, uint16_t function, const char* label,
                           uint16_t level, int count, const struct kivTrcObject* objects) = nullptr;
    // _trcExit with kind 0 (no value).
    void (*trcExitNoValue)(uint16_t component, uint16_t function) = nullptr;
};

// Installs the hooks (a null member keeps the default for that entry).
void kivDbSetReportHooks(const kivDbReportHooks& hooks);
// Back to the defaults.
void kivDbResetReportHooks();

// The calls the database-access code makes.
void kivDbMsgToLog(int msgNo, const char* function, int whereTo,
                   std::initializer_list<const char*> values);
void kivDbSqlMsg(const char* function, const char* context, const char* operation,
                 const struct sqlca* ca, int whereTo);
void kivDbTrcBack(const char* function, const char* callee, int code, const char* text);
unsigned kivDbTrcEntry(uint16_t component, uint16_t function);
void kivDbTrcExit(uint16_t component, uint16_t function, int code);
void kivDbTrcData(uint16_t component, uint16_t function, const char* label, const char* text,
                  size_t length);
bool kivDbDebug();
void kivDbFreeText(const char* function, int whereTo, const char* text);
void kivDbTrcData2(uint16_t component, uint16_t function, const char* label, uint16_t level,
                   const kivTrcObject& a, const kivTrcObject& b);
void kivDbTrcData3(uint16_t component, uint16_t function, const char* label, uint16_t level,
                   const kivTrcObject& a, const kivTrcObject& b, const kivTrcObject& c);
void kivDbTrcExitNoValue(uint16_t component, uint16_t function);

// Trace level bits of a mask returned at entry.
constexpr unsigned kTrcLevelExit = 0x1;     // write the exit record
constexpr unsigned kTrcLevelBindData = 0x4; // the bind's data records
constexpr unsigned kTrcLevelSqlData = 0x10; // the statement manager's data records

#endif
