// kivprobe.h - package and server probes, and the acknowledgement of a
// signal row: how the runtime's packages were bound, the architecture
// level a control table records, the XML white-space session setting, and
// the update of a received signal's row with bounded retries.
//
// Every name that goes into a statement text is written as a delimited
// identifier (between double quotes, inner double quotes doubled); an
// empty name or one over 128 characters is refused with 6005 after message
// 8999 naming the operation, before any statement runs.
#ifndef KIV_CATALOG_KIVPROBE_H
#define KIV_CATALOG_KIVPROBE_H

#include <cstddef>

#include "kivlsn.h"
#include "kivquery.h"
#include "kivtypes.h"

// Writes name as a delimited identifier into out (size bytes).  0; or 6005
// after message 8999 (function) when name is null, empty or over 128
// characters, or does not fit.
int kivQryDelimitName(char* out, size_t size, const char* name, size_t length, const char* function);

// Reads column of SYSCAT.PACKAGES for the package "<at most 5 characters
// of pkgPrefix>140" into value (empty text for a null column).  0; 414
// when no such package (value unchanged, no message); 6005 for a refused
// column name or no connection; otherwise the statement manager's code
// after the database message.  A warning is reported and gives 0 with
// value unchanged.
int getPkgBoundOptionAsVarchar(const char* column, const char* pkgPrefix, var128& value);

// Reads INSERT_BUF of the package pkgName (at most 128 characters) on the
// caller's statement handle; insertBuffered is true exactly for 'Y'.
// Results as getPkgBoundOptionAsVarchar.
int getInsBufVal4Package(sqlStmtHandle*& handle, const char* pkgName, KIVBOOL& insertBuffered);

// Reads ARCH_LEVEL of the control table (in the control-table schema) into
// the four bytes of archLevel, which are zeroed first.  0 after the commit;
// 414 for an empty table and other fetch failures after the database
// message "FETCH" (no commit); 6005 for a refused name or no connection; a
// failing commit's code.
int getParmsArchLevel(char* archLevel, const char* table);

// Sets the implicit XML parse option to keep white space on mgr, for a
// server of letter 'D' and version 9 or later only (0 otherwise, nothing
// run).  602 without mgr; otherwise execDDL's result, with message 8999
// naming the SQLCODE when the statement reports one.
int setXMLParsePreserveWS(sqlStmtMgr* mgr, kivDbRIB& rib);

// A received signal as its acknowledgement reads it.
struct sigRecvd {
    snapLSN signalLsn;     // the log sequence number to record
    char signalTime[26];   // the signal's time stamp, identifying its row
};

// Sets SIGNAL_STATE to *state and SIGNAL_LSN to the signal's LSN in the
// row of signalTable (control-table schema) whose SIGNAL_TIME is the
// signal's, and commits.  A locked row is retried up to ten times, each
// after "deadlock during EXECUTE", a rollback and 2001 ms shown as REST
// (a thread in DBWAIT stays DBWAIT).  0 (also when no row matched); 915
// after message 542 when the eleventh attempt is locked too; 928 for a
// lost connection, 902 for other failures (database message "UPDATE", no
// commit); 6005 for a refused table name, a server letter other than 'D',
// 'Z' and 'O', or no connection; a failing commit's code.
int commitSignal(const sigRecvd* signal, const var128& signalTable, const char* state);

#endif
