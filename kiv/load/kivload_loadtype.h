// kivload_loadtype.h - how kivload copies the table: the load-type choice.
//
// The caller passes a load type: "NULL" leaves the choice to kivload, "1"
// to "5" name one.  kivload carries out 3 (a LOAD of the target from a
// cursor over the refresh's SELECT), 4 (export to an IXF file, then LOAD)
// and 5 (export, then IMPORT).  The checks here test a given type against
// the two server records of the probes, or choose one, or end the run with 1
// (the caller refreshes the table itself) or an error code.  For a cross-load
// whose source is not in the target database the SELECT is rewritten to read
// from the nickname that the subscription member names.
#ifndef KIV_LOAD_KIVLOAD_LOADTYPE_H
#define KIV_LOAD_KIVLOAD_LOADTYPE_H

#include "kivload_probes.h"

namespace kivload {

// Exit codes of the checks.
constexpr int kRcLoadType2 = 106;        // load type 2 was given
constexpr int kRcInvalidLoadType = 111;  // not valid, or not possible here
constexpr int kRcNicknameUnusable = 112; // type 3: the source nickname cannot be used
constexpr int kRcLoadNotAllowed = 113;   // type 4: the target does not allow it
constexpr int kRcImportNotAllowed = 114; // type 5: the target does not allow it

// Runs the probes, then checks or chooses the load type.  Returns (and
// leaves in rc) 0 with loadx_type "3", "4" or "5"; 1 for an alternate full
// refresh; or 98, 106, 111, 112, 113, 114 or a connect failure code.  May
// rewrite sql to read from the member's nickname.
int runapplychecks();

// The choice for "NULL": returns 0 with loadx_type set, 1, or the code of a
// failed rewrite or of checkiflobs.
int set_default_loadxtype(repl_srvr_config* src, repl_srvr_config* tgt);

// Writes why the member's nickname cannot serve a cross-load, from the
// source record's nickState: the warning wording while the default choice
// runs (loadx_type begins with "N"), the error wording for a given type 3,
// nothing otherwise.
void traceselnickresult();

// Rewrites sql to read from the nickname of the source record instead of the
// source table: the table reference of the top-level FROM clause is
// replaced; nothing else of the text changes (literals, and expressions that
// hold the word FROM, stay as they are).  Returns 0, or 98 when sql has no
// top-level FROM followed by a two-part table name, or the result would not
// fit sql (sql is then unchanged).
int alterstmnt();

// The rewrite itself, on a text: replaces the two-part table name after the
// top-level FROM keyword of select with owner.table (given as they are to be
// written).  Returns false when select has no such FROM clause.
bool replaceTopLevelFromTable(std::string& select, const std::string& owner, const std::string& table);

}  // namespace kivload

#endif
