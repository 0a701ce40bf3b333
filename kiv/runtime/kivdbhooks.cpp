// kivdbhooks.cpp - points the database-access layer's report hooks at the
// runtime's message entry points and debug parameter.  createMsgLogger
// installs them, so a program that creates no logger (the load utility)
// keeps the defaults, under which the layer reports nothing.
#include "kivdbhooks.h"

#include "kivdbreport.h"
#include "kivmsg.h"
#include "kivparm.h"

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

}  // namespace

void kivInstallDbReportHooks() {
    kivDbReportHooks h;
    h.msgToLog = msgToLog;
    h.dbMsg = dbMsg;
    h.trcBackMsg = ML_TrcBackMsg;
    h.debugOn = debugOn;
    h.freeText = freeText;
    kivDbSetReportHooks(h);
}
