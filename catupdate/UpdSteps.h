// UpdSteps.h - the steps of the catalogue updater that apply its statement
// tables: the national-character check, routines, modules with their
// routine options, views, and the dictionary views that nothing calls.
//
// Every statement runs through the package of UpdSql.h (existence queries
// in section 2, everything else in section 1); every message is a
// diagnostic-log record.  None of these operations commits: the driver
// commits or rolls back after each step, so a step is all or nothing.
#ifndef ZUR_CATUPDATE_UPDSTEPS_H
#define ZUR_CATUPDATE_UPDSTEPS_H

#include "UpdTables.h"

// Runs the SELECT COUNT(*) text stmt; schema and name serve only the
// caller's messages.  Returns 0 and sets *exists to whether the count is
// non-zero, or returns the failing SQLCODE (its stage message printed with
// the SQLCA).
int checkObjectExist(char const* schema, char const* name, char* stmt, bool* exists);

// Warns about user types named NCHAR, NVARCHAR or NCLOB.  Returns 0, or the
// SQLCODE of a failing existence query.
int checkNationalCharacterTypes();

// Creates the system routines with their grants; restrict is the database's
// RESTRICT_ACCESS value.  Returns 0 or the first unaccepted SQLCODE.
int addSysRoutines(int restrict);

// Creates the system modules and their members with their grants, setting
// the routine options that the table's SPECIAL rows give.  Returns 0 or the
// first unaccepted SQLCODE.
int addSysModules(int restrict);

// Creates the views of table with their grants and revokes.  Returns 0 or
// the first unaccepted SQLCODE.
int addSysViews(const sysview* table, int restrict);

// Sets the connection's routine options to text (at most 1023 characters);
// an empty text clears them, a null text changes nothing.
void setRoutineOpts(char const* text);

// Replaces the four dictionary views that the compatibility vector (registry
// value 579) asks for, with their comments and public synonyms; the argument
// has no effect.  Returns 0 or a failing SQLCODE.  The driver does not call
// it.
int createOraViews(int unused);

#endif
