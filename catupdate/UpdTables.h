// UpdTables.h - the statement tables of the catalogue updater.
//
// The tables are constant and live for the whole run.  UpdTables.cpp is
// generated at build time by gen_tables.py from the row lists in data/;
// every walked table ends with a row whose schema is "NOMORE", and a walk
// stops at the first such row without reading past it.
#ifndef ZUR_CATUPDATE_UPDTABLES_H
#define ZUR_CATUPDATE_UPDTABLES_H

// One routine, module or module member.  flag 1: a new object gets EXECUTE
// for PUBLIC; kind is PROCEDURE, FUNCTION or METHOD for routines, and
// MODULE, FUNCTION, PROCEDURE, TYPE, VARIABLE, CONDITION or SPECIAL in the
// module table; name is a routine's specific name, a member's specific
// name (module, underscore, suffix) or SET_ROUTINE_OPTS; statement is the
// definition (for a SPECIAL row the routine-options text).
struct SystemObjectRow {
    int flag;
    const char* kind;
    const char* schema;
    const char* name;
    const char* statement;
};

// One view of the catalogue.
struct sysview {
    const char* schema;
    const char* view;
    const char* statement;
};

// One dictionary view: flag 1 for the views meant for PUBLIC; statement a
// CREATE OR REPLACE VIEW or CREATE PUBLIC SYNONYM; comment a COMMENT ON
// TABLE statement, or "SYNONYM" for the synonym rows.
struct OraDictionaryViewRow {
    int flag;
    const char* schema;
    const char* view;
    const char* statement;
    const char* comment;
};

// The schema of every table's end row.
inline constexpr const char kEndOfTable[] = "NOMORE";

extern const SystemObjectRow system_routines[];
extern const sysview sysViewsBasedOnUdfsStmt[];
extern const SystemObjectRow system_modules[];
extern const sysview sysViewsStmt[];
extern const OraDictionaryViewRow oraDictionaryViews[];

#endif
