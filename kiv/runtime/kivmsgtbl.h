// kivmsgtbl.h - the message table writer's process-wide pieces that other
// files and the tests reach: the check of a table name's parts and the
// clock of the reconnect throttle.
#ifndef KIV_RUNTIME_KIVMSGTBL_H
#define KIV_RUNTIME_KIVMSGTBL_H

// True when name is an ordinary identifier (a letter, then letters, digits
// and underscores) or a well-formed delimited identifier (quoteCheck's
// rules).  The name is not changed.  Null or empty names are refused.
bool kivMsgTblNamePartOk(const char* name);

// The seconds clock of the writer's 60-second reconnect throttle.  The
// program uses the system clock; a test may install its own clock (null
// restores the system clock).
typedef long (*kivMsgTblClock)();
void kivSetMsgTblClock(kivMsgTblClock clock);

// Seconds that must pass after a failed reconnect before the writer tries
// again.
constexpr long kMsgTblReconnectWait = 60;

#endif
