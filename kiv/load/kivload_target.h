// kivload_target.h - emptying the target table and the signal row that
// announces it.
//
// Before the DATALINK copy and the load or import, a target that the load
// cannot replace itself (a server of another edition, or a table with
// DATALINK columns) is emptied: a command signal of subtype UPDANY for the
// apply qualifier goes into the signal table of the target's capture
// schema, then every row of the target is deleted, and both are committed as
// one unit of work.
#ifndef KIV_LOAD_KIVLOAD_TARGET_H
#define KIV_LOAD_KIVLOAD_TARGET_H

namespace kivload {

// Writes the signal row, deletes all rows of the target table and commits.
// Returns the new rc: 0; 98 the signal row or the DELETE failed (the
// target keeps its rows), or the DATALINK step cannot run (nothing is
// written or deleted then); or the connect's failure code (100 to 102).
int delete_target();

// Connects to the target server and inserts the UPDANY signal row (not
// committed).  Returns the new rc: 0, 98 or a connect failure code.
int updany_signal_table();

// Texts shared by the code and its tests.
extern const char* const kSignalTimeQuery;  // "SELECT COUNT(*), CURRENT TIMESTAMP FROM RURORU.SYSDUMMY1"

}  // namespace kivload

#endif
