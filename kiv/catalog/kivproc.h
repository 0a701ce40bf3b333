// kivproc.h - the description of a stored procedure that stands as a
// subscription's target: its parameters as a table description and their
// directions.
#ifndef KIV_CATALOG_KIVPROC_H
#define KIV_CATALOG_KIVPROC_H

#include "kivdesc.h"
#include "kivquery.h"

// Parameter directions of the mode array.
enum kivParmMode : int { KIV_PARM_IN = 0, KIV_PARM_OUT = 1, KIV_PARM_INOUT = 2 };

// Describes the version of procedure targetOwner.targetName whose
// parameter count is the subscription's columns plus its key columns plus
// 4.  0 with *out (numCols entries in ORDINAL order: type, length, code page
// on 'D', name) and *modes (one direction a parameter; a mode other than
// IN, OUT, INOUT, and every parameter on 'Z', is IN) handed to the caller,
// who frees both with free().  On failure nothing is handed out: 906 after
// message 7584 (no subscription columns, or no matching version and not
// exactly one), or after the free-text message about the before-image
// parameters (the one version has another count); 915 without a message;
// 801 after message 543; 6005 for a server other than 'D' and 'Z' (after a
// free-text message naming its letter) or no connection; otherwise the
// statement manager's code after the database message.
int descStoredProc(const var48* recvQueue, const var128* reportName, const var132* subName,
                   const var128* targetOwner, const var128* targetName, decodeBase** out,
                   int** modes, short numCols);

#endif
