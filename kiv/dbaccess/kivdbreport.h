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

// Trace level bits of a mask returned at entry.
constexpr unsigned kTrcLevelExit = 0x1;     // write the exit record
constexpr unsigned kTrcLevelBindData = 0x4; // the bind's data records

#endif
