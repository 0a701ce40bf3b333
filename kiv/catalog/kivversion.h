// kivversion.h - the version control tables: every definition a source
// table has had (HOZBRAX_TABVERSION, one row per column in
// HOZBRAX_COLVERSION), keyed by the log position where it took effect, and
// the pruning of the partition history (HOZBRAX_PART_HIST).  The tables
// live in the control-table schema (string parameter 2).
//
// Results: 0 success; 431 no version row; 801 no memory (message 543); 902
// a failed INSERT, UPDATE or DELETE; 915 deadlock or timeout (message 8016);
// 928 connection lost; 6005 no connection or manager; otherwise the
// statement manager's code.  A failed insert or delete also prints the
// SQLCA to standard error.
#ifndef KIV_CATALOG_KIVVERSION_H
#define KIV_CATALOG_KIVVERSION_H

#include "kivdesc.h"
#include "kivlsn.h"
#include "kivquery.h"
#include "kivtypes.h"

// The caller's description of one source table, as far as these operations
// read it.
struct baseTable {
    var128 sourceOwner;
    var128 sourceName;
    tableID tableId;
    decodeBase* columns;
};

// One TABVERSION row and one COLVERSION row per column (POSITION 0 up);
// commits when commit is nonzero.
int insertIntoVersionTable(const snapLSN& lsn, const baseTable& table, int commit);
// Deletes every version of owner.name (no rows: 0); no commit.
int deleteTableFromVersionTable(const var128& owner, const var128& name);
// Deletes one version of the table; no commit.
int deleteVersionFromVersionTable(const baseTable& table, int version);
// The highest LSN of that version; 431 when it has none.
int getVersionLSN(const var128& owner, const var128& name, int version, snapLSN& lsn);
// The version with the highest LSN, and that LSN; 431 when none.
int getVersionAndVersionLSN(const var128& owner, const var128& name, int& version, snapLSN& lsn);
// The description of a version (-1: the latest) rebuilt from the column
// rows, with its version and table identity.  A row whose CODEPAGE or
// SCALE is null is repaired from the live catalogue; when the live
// description is missing or lacks that column: 602 after message 589
// naming "descWubTable", nothing updated.  *out is freed by the caller.
int descFromVersionTable(const var128& owner, const var128& name, int version, int& versionOut,
                         tableID& id, decodeBase** out);
// Deletes the partition-history rows older than the retention (INTEGER
// parameter 25, minutes) but the newest old row of each table, 500 rows per
// commit; message 567 per table with deletions (to the message table only
// unless verbose or debug).
int prunePartHistTable(KIVBOOL verbose);

#endif
