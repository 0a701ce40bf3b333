// kivload_control.h - what kivload reads from the replication control tables.
//
// Before anything is copied, kivload reads how the subscription defines the
// target table: the capture schemas of the subscription set, whether the
// source is registered as a consistent-change-data (CCD) table, the source
// select list and the matching target columns, the member's target structure
// and row predicates, the control tables' architecture level and the nickname
// the member names for a cross-load.  From these it builds the SELECT of the
// refresh (build_refresh_select).
//
// Trust boundary: the column expressions (COL_TYPE C and F) and the
// predicates are SQL text by design and go into the SELECT as they stand;
// who can write the control tables chooses what kivload selects.  Names
// that come from the command line or a catalogue are always written as
// delimited identifiers (double quotes, inner double quotes doubled).
#ifndef KIV_LOAD_KIVLOAD_CONTROL_H
#define KIV_LOAD_KIVLOAD_CONTROL_H

#include <cstdint>
#include <string>

#include "kivload_state.h"
#include "kivload_stmt.h"

namespace kivload {

constexpr int kColListWidth = 32700;   // scolnames, tcolnames
constexpr int kPredicateWidth = 1500;  // predicates
constexpr int kExpressionWidth = 1024; // EXPRESSION of one column

extern char CapSchema[kNameWidth + 1];     // capture schema at the source (register table)
extern char tgtCapSchema[kNameWidth + 1];  // capture schema at the target (signal table)
extern int16_t isSrcCCD;                   // 1: the source is registered as a CCD table
extern char scolnames[kColListWidth + 1];  // source select list, entries joined by ", "
extern char tcolnames[kColListWidth + 1];  // target column list, entries joined by ", "
extern int16_t trg_struct;                 // target structure of the member (3, 9: CCD)
extern varText<kPredicateWidth> predicates;  // row predicates, without the word WHERE
extern int16_t pred_ind;                   // negative: the member has no predicates

// Work records of the reading.
extern char CCOLTYPE[2];
extern char CTRGNAME[kNameWidth + 1];
extern int16_t CCOLNO;
extern varText<kExpressionWidth> CEXPRESSION;
extern int32_t CCDcnt;
extern char arch_lvl[5];
extern char schemaname[kNameWidth + 1];
extern char tablename[kNameWidth + 1];
extern int16_t indic, indic1, indic2;

// Connects to the control server and reads CapSchema and tgtCapSchema of
// the subscription set.  Returns 0, the connect's failure code (100, 101,
// 102), or 98 (no such set, or a failed query).
int get_CapSchema();

// On the current connection (the source): 1 when exactly one register row
// marks the source table as a CCD table, else 0.  An SQL failure sets rc to
// 98 and returns the flag computed so far.
int checkCCD();

// On the current connection (the control server): builds scolnames and
// tcolnames, reads the member (FindTgtStruct) and adds the CCD columns for
// a CCD target.  Returns 0 or 98.
int BuildSrcTgtCols();

// Reads trg_struct, predicates and pred_ind of the member.  Returns 0 or 98.
int FindTgtStruct();

// On the current connection (the control server): reads the architecture
// level and the member's nickname into the source record (sConfig).
// Returns 0 or 98.
int get_ctrlsrvr_values();

// Builds the refresh's SELECT in sql from scolnames, the source table,
// predicates and isSrcCCD, and traces it.  Returns 0, or 98 when it would
// not fit sql (nothing is written then).
int build_refresh_select();

// Appends name to out as a delimited identifier: a double quote, the name
// with every double quote written twice, a double quote.
void appendDelimited(std::string& out, const char* name);

// Puts the records of this file back to their state at process start.
void resetControlState();

// Puts a statement text into the work buffer temp_stmt, where failure traces
// show it.  The lookups' texts are short and fixed (at most two 128-character
// names in them); a longer text is cut at the buffer's capacity.
void setStatement(const std::string& text);

// The reports of a lookup whose PREPARE says kivload's package is not bound
// (kTrcNotBound traced), and of a lookup whose FETCH failed (format, with
// %d for the SQLCODE and %s for the SQLSTATE, and the statement traced); the
// SQL error is reported after the trace lines.
void boundError();
void fetchFailure(const char* format);

// A lookup of one row with the statement in temp_stmt.  openLookup prepares
// and opens the cursor; it is false, reported by boundError, when kivload's
// package is not bound, and reported as fetchFailure reports (with
// kTrcPrepareFailed or kTrcOpenFailed) when the PREPARE or the OPEN fails
// otherwise: the message names the lookup's own error.  fetchLookup fetches
// the row; it is false, reported by fetchFailure(failureFormat), when the
// FETCH fails.
bool openLookup(dynCursor& cur, std::initializer_list<hostVar> inputs);
bool fetchLookup(dynCursor& cur, std::initializer_list<hostVar> outputs, const char* failureFormat);

// Texts shared by the code and its tests.
extern const char* const kTrcNotBound;        // "  ERR: KIVLOAD might not have been correctly bound"
extern const char* const kTrcPrepareFailed;   // "  PREPARE of the lookup sqlcode is %d, sqlstate is %s"
extern const char* const kTrcOpenFailed;      // "  OPEN Cursor sqlcode is %d, sqlstate is %s"
extern const char* const kTrcNoColumns;       // "  ERR: there is no column defined in subs_cols table"
extern const char* const kMsgColumnsTooLong;  // the column lists would exceed 32,700 characters
extern const char* const kMsgValueTooLong;    // a control-table value longer than its record
extern const char* const kMsgSetNotFound;     // no row of the set (qualifier, set name)
extern const char* const kMsgMemberNotFound;  // no member row (set, source owner.table, target owner.table)
extern const char* const kMsgNoColumns;       // no column of type A, D, L, C or F (set, target owner.table)
extern const char* const kMsgSelectTooLongForSql;  // the refresh's SELECT would exceed sql

}  // namespace kivload

#endif
