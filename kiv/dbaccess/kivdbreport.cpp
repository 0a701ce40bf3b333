// kivdbreport.cpp - the report hooks of the database-access layer and their
// defaults (no logger, no trace, debug off).
#include "kivdbreport.h"

#include <vector>

namespace {

// Process-wide; written at start-up only (see the header).
kivDbReportHooks gHooks;

}  // namespace

// Merges instead of replacing: an empty hook leaves the installed one in place. Setting only dbMsg
// and later only debugOn leaves both active, so a hook can be removed only through
// kivDbResetReportHooks.
void kivDbSetReportHooks(const kivDbReportHooks& hooks) {
    if (hooks.msgToLog) gHooks.msgToLog = hooks.msgToLog;
    if (hooks.dbMsg) gHooks.dbMsg = hooks.dbMsg;
    if (hooks.trcBackMsg) gHooks.trcBackMsg = hooks.trcBackMsg;
    if (hooks.trcEntry) gHooks.trcEntry = hooks.trcEntry;
    if (hooks.trcExit) gHooks.trcExit = hooks.trcExit;
    if (hooks.trcData) gHooks.trcData = hooks.trcData;
    if (hooks.debugOn) gHooks.debugOn = hooks.debugOn;
    if (hooks.freeText) gHooks.freeText = hooks.freeText;
    if (hooks.trcDataObjects) gHooks.trcDataObjects = hooks.trcDataObjects;
    if (hooks.trcExitNoValue) gHooks.trcExitNoValue = hooks.trcExitNoValue;
}

void kivDbResetReportHooks() { gHooks = kivDbReportHooks{}; }

void kivDbMsgToLog(int msgNo, const char* function, int whereTo,
                   std::initializer_list<const char*> values) {
    // Leaving here avoids building the array when nobody receives it.
    if (!gHooks.msgToLog)
        return;
    // The array lives only until this function returns, so a hook must not keep the pointer to it.
    std::vector<const char*> v(values);
    gHooks.msgToLog(msgNo, function, whereTo, static_cast<int>(v.size()), v.data());
}

void kivDbSqlMsg(const char* function, const char* context, const char* operation,
                 const struct sqlca* ca, int whereTo) {
    if (gHooks.dbMsg)
        gHooks.dbMsg(function, context, operation, ca, whereTo);
}

void kivDbTrcBack(const char* function, const char* callee, int code, const char* text) {
    if (gHooks.trcBackMsg)
        gHooks.trcBackMsg(function, callee, code, text);
}

unsigned kivDbTrcEntry(uint16_t component, uint16_t function) {
    // Without a hook the caller gets 0.
    return gHooks.trcEntry ? gHooks.trcEntry(component, function) : 0;
}

void kivDbTrcExit(uint16_t component, uint16_t function, int code) {
    if (gHooks.trcExit)
        gHooks.trcExit(component, function, code);
}

void kivDbTrcData(uint16_t component, uint16_t function, const char* label, const char* text,
                  size_t length) {
    if (gHooks.trcData)
        gHooks.trcData(component, function, label, text, length);
}

// The hook is asked on each call, so a change in its answer takes effect at once; without a hook
// debug is off.
bool kivDbDebug() { return gHooks.debugOn && gHooks.debugOn(); }

void kivDbFreeText(const char* function, int whereTo, const char* text) {
    if (gHooks.freeText)
        gHooks.freeText(function, whereTo, text);
}

void kivDbTrcData2(uint16_t component, uint16_t function, const char* label, uint16_t level,
                   const kivTrcObject& a, const kivTrcObject& b) {
    if (gHooks.trcDataObjects) {
        // The hook takes one contiguous array, so the separate objects are copied into it. The
        // count passed below must match its size, and the array is gone after the call.
        const kivTrcObject objects[2] = {a, b};
        gHooks.trcDataObjects(component, function, label, level, 2, objects);
    }
}

void kivDbTrcData3(uint16_t component, uint16_t function, const char* label, uint16_t level,
                   const kivTrcObject& a, const kivTrcObject& b, const kivTrcObject& c) {
    if (gHooks.trcDataObjects) {
        // As in kivDbTrcData2, with three objects and a count of 3.
        const kivTrcObject objects[3] = {a, b, c};
        gHooks.trcDataObjects(component, function, label, level, 3, objects);
    }
}

void kivDbTrcExitNoValue(uint16_t component, uint16_t function) {
    // This hook is independent of trcExit: if only trcExit is installed, exits without a value go
    // unreported.
    if (gHooks.trcExitNoValue)
        gHooks.trcExitNoValue(component, function);
}
