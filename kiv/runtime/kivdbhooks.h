// kivdbhooks.h - the runtime's side of the database-access report hooks.
#ifndef KIV_RUNTIME_KIVDBHOOKS_H
#define KIV_RUNTIME_KIVDBHOOKS_H

// Routes the database-access layer's messages to ML_MsgToLog, ML_DbMsg and
// ML_TrcBackMsg and its debug switch to parameter 1.  Called by
// createMsgLogger; process-wide, before other threads run.
void kivInstallDbReportHooks();

#endif
