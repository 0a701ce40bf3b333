// kivload_loadimp.h - filling the target: the action text, the load from
// the IXF file or from a cursor, and the import.
//
// The last step of a full refresh runs on the target connection: load type
// 3 loads from a cursor over the program's SELECT (the cross-load), load
// type 4 loads the export's IXF file, load type 5 imports it.  Progress and
// the row counts go to the message file.
#ifndef KIV_LOAD_KIVLOAD_LOADIMP_H
#define KIV_LOAD_KIVLOAD_LOADIMP_H

namespace kivload {

// Builds the action text in sql_repl: "REPLACE INTO " when the target
// replaces its rows itself (first pass, no DATALINK columns, a table of
// this product's edition that is no nickname), otherwise "INSERT INTO ";
// then the target owner and table as delimited identifiers and the target
// column list in parentheses.  Returns the new rc: 0, or 98 when the text
// would not fit sql_repl (nothing is built then).
int build_action_text();

// Loads the target (load types 3 and 4).  Returns the new rc: 0; 109 the
// load from the IXF file failed; 110 the load from a cursor failed; 98 the
// copy target path or the data file name is longer than its entry holds
// (the utility is not called).
int invoke_LOAD();

// Imports the IXF file into the target (load type 5).  Returns the new rc:
// 0 or 107.
int invoke_IMPORT();

// Texts shared by the code and its tests.
extern const char* const kMsgActionTooLong;   // the action text does not fit sql_repl
extern const char* const kMsgCopyPathRefused;  // followed by "       " and the folder's refusal
extern const char* const kMsgCopyPathTooLong; // the copy target path is too long
extern const char* const kMsgDataFileTooLong; // the data file name is too long

}  // namespace kivload

#endif
