// kivstoredparm.h - the stored parameter defaults of the long-running
// replication programs: the one row of the monitor, apply or capture
// parameters table stored into the program's parameter table with origin
// 1 (the table's values), so that command-line values and later changes
// keep their precedence; and the catalogue probe for one column.
//
// The readers keep their statement handles (and the capture reader its
// texts) for the process: one thread at a time calls them.
#ifndef KIV_CATALOG_KIVSTOREDPARM_H
#define KIV_CATALOG_KIVSTOREDPARM_H

#include "kivquery.h"

// Reads KIV.VIDOZUR_MONPARMS for the monitor qualifier (parameter 2).
// 0 after the commit; 414 after the commit when the qualifier has no row;
// 0 without a message when the table does not exist; 2002 after 558 for
// more than one row, after a setter's refusal (trace-back "setParm", no
// commit); 6005 after 8999 for a qualifier over 18 characters (nothing
// run); a failing query's code after the database message; the lookup's
// or the commit's code.
int getMONPARMS();

// Reads KIV.VIDOZUR_APPPARMS for the apply qualifier (parameter 2), with
// MONITOR_ENABLED and MONITOR_INTERVAL when the table has them.  Parameter
// 34 is set false with origin 1 whenever that flag is absent, null or the
// qualifier has no row.  Results as getMONPARMS, except 0 for no row and
// 2002 after 541 for a SPILLFILE other than DISK.
int getAPPPARMS();

// Reads the one row of VIDOZUR_CAPPARMS in the capture schema (parameter
// 2).  Results as getMONPARMS, except: 0 for no row; 2002 after message 31
// for more than one row; a missing table or another count failure is
// reported and gives 905 (928 for a lost connection); 2002 after 541 for a
// STARTMODE other than WARMSI, WARMSA, WARMNS and COLD.
int getCAPPARMS();

// Whether the catalogue has the column in schema.table (each compared as
// given).  rc is 0 when the catalogue answered (found or not), otherwise
// the failing code (after the trace-back or the database message "FETCHONE").
bool isColInTable(const var128& column, const var128& schema, const var128& table, int& rc);

#endif
