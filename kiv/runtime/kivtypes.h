// kivtypes.h - the small shared types of the replication runtime: the boolean
// word, the destination selector of the message calls and the result codes
// that several components share.
#ifndef KIV_RUNTIME_KIVTYPES_H
#define KIV_RUNTIME_KIVTYPES_H

#include <cstdint>

typedef int32_t KIVBOOL;

// Destination selector of ML_MsgToLog, ML_GetIssueMsg and ML_DbMsg:
// 0 the log (and standard output while verbose), 1 by the message's
// severity, 2 by severity plus standard output and the console.
typedef int whereTo;

// Result codes shared by the runtime's components.
enum kivResult : int {
    KIV_OK = 0,
    KIV_RC_NOSTORAGE = 801,
    KIV_RC_LOCKFAIL = 1001,
    KIV_RC_NOTOWNER = 1005,
    KIV_RC_BADVALUE = 2002,
    KIV_RC_NODBNAME = 2003,
    KIV_RC_BUFFER = 6005,
};

#endif
