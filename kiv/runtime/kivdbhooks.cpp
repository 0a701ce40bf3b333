// kivdbhooks.cpp - points the database-access layer's report hooks at the
// runtime's message entry points and debug parameter.  createMsgLogger
// installs them, so a program that creates no logger (the load utility)
// keeps the defaults, under which the layer reports nothing.
#include "kivdbhooks.h"

#include "kivdbreport.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivtrace.h"
#include "kivtrcrec.h"

namespace {

void msgToLog(int msgNo, const char* function, int where, int count, const char* const* v) {
    const char* p[KIV_MSG_VALUES];
    int n = count < 0 ? 0 : count > KIV_MSG_VALUES ? KIV_MSG_VALUES : count;
    for (int k = 0; k < KIV_MSG_VALUES; ++k) p[k] = k < n ? v[k] : " ";
    ML_MsgToLog(msgNo, function, where, nullptr, nullptr, n, p[0], p[1], p[2], p[3], p[4], p[5],
                p[6], p[7], p[8]);
}

void dbMsg(const char* function, const char* context, const char* operation, const sqlca* ca,
           int where) {
    ML_DbMsg(function, context, operation, ca, nullptr, nullptr, where, 0, nullptr, nullptr);
}

void freeText(const char* function, int where, const char* text) {
    ML_MsgToLog(-1, function, where, text, nullptr, 0);
}

// The debug parameter; false without a parameter table.
bool debugOn() { return pKivParm != nullptr && pKivParm->isParm(1) != 0; }

// The trace points of the database-access layer, recorded by the runtime's
// recorder; each first makes the inline enable test.
unsigned trcEntry(uint16_t component, uint16_t function) {
    unsigned mask = trcEnabled(component, function);
    return mask & 1u ? _trcEntry(component, function) : mask;
}

void trcExit(uint16_t component, uint16_t function, int code) {
    if (trcEnabled(component, function) & 1u)
        _trcExit(component, function, 1, static_cast<uint16_t>(code), code, nullptr);
}

void trcExitNoValue(uint16_t component, uint16_t function) {
    if (trcEnabled(component, function) & 1u) _trcExit(component, function, 0, 0, 0, nullptr);
}

// A text as one type-3 object at the basic data level.
void trcData(uint16_t component, uint16_t function, const char* label, const char* text,
             size_t length) {
    if (trcEnabled(component, function) & 2u)
        _trcData(component, function, label, 2, 1, 3, static_cast<int>(length > 0xFFFF ? 0xFFFF : length),
                 text);
}

void trcDataObjects(uint16_t component, uint16_t function, const char* label, uint16_t level,
                    int count, const kivTrcObject* o) {
    if (!(trcEnabled(component, function) & level) || count < 2) return;
    if (count == 2)
        _trcData(component, function, label, level, 2, o[0].type, o[0].length, o[0].data,
                 o[1].type, o[1].length, o[1].data);
    else
        _trcData(component, function, label, level, 3, o[0].type, o[0].length, o[0].data,
                 o[1].type, o[1].length, o[1].data, o[2].type, o[2].length, o[2].data);
}

}  // namespace

void kivInstallDbReportHooks() {
    kivDbReportHooks h;
    h.msgToLog = msgToLog;
    h.dbMsg = dbMsg;
    h.trcBackMsg = ML_TrcBackMsg;
    h.debugOn = debugOn;
    h.freeText = freeText;
    h.trcEntry = trcEntry;
    h.trcExit = trcExit;
    h.trcExitNoValue = trcExitNoValue;
    h.trcData = trcData;
    h.trcDataObjects = trcDataObjects;
    kivDbSetReportHooks(h);
}
