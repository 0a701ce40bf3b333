// UpdSql.h - the catalogue updater's package, its statement call sequences
// and its diagnostic-log records.
//
// All SQL of zurupdv97 runs through the one package NULLID.ZURUPDV, whose
// bind file zurupdv97.bnd carries the same consistency token as the
// program identifier here.  Its sections:
//   1  EXECUTE IMMEDIATE of a statement text;
//   2  a cursor over a prepared SELECT COUNT(*), fetched into one INTEGER;
//   3  cursor FETCH_FIXPAK over the prepared level query;
//   4  a cursor over the prepared highest-version query;
//   5  the prepared version-row insert (INTEGER, 32-character text).
// The call sequences are written by hand; each leaves its outcome in the
// one SQLCA of the program, updSqlca.
#ifndef ZUR_CATUPDATE_UPDSQL_H
#define ZUR_CATUPDATE_UPDSQL_H

#include <cstdint>

#include "sqlca.h"

// The one communication area of the program, shared by the driver and the
// steps; one thread, for the life of the process.
extern struct sqlca updSqlca;

enum UpdSection : uint16_t {
    kSectionExecute = 1,
    kSectionCount = 2,
    kSectionLevel = 3,
    kSectionMaxVersion = 4,
    kSectionInsertVersion = 5,
};

// Diagnostic-log item types of the records.
inline constexpr uint32_t kItemText = 6;
inline constexpr uint32_t kItemStatement = 7;
inline constexpr uint32_t kItemSqlca = 0x18000002u;

// Writes the text record with probe; prints "MESSAGE: %s\n" when print is
// true; writes the SQLCA record with the same probe when sqlcaFlag is
// non-zero.
void dumpMessage(char* text, int sqlcaFlag, int probe, bool print);
// The same for a constant text.
void dumpMessage(const char* text, int sqlcaFlag, int probe, bool print);
// Writes a text record with probe that is never printed, with a return code.
void logText(const char* text, int probe, int64_t returnCode = 0);
// Writes the record of a failing statement (item type 7) at level.
void logStatement(const char* text, int probe, int64_t returnCode = 0, uint32_t level = 3);

// Each runs one call sequence and returns the SQLCODE it left in updSqlca.
// EXECUTE IMMEDIATE of text in section 1.
int32_t sqlExecuteImmediate(const char* text);
// PREPARE of text (copied into a 32000-byte buffer) into section.
int32_t sqlPrepare(UpdSection section, const char* text);
int32_t sqlOpen(UpdSection section);
// FETCH of one INTEGER column into *value; with indicator, a null value
// sets *indicator to -1 instead of failing.
int32_t sqlFetchInteger(UpdSection section, int32_t* value, int16_t* indicator = nullptr);
int32_t sqlClose(UpdSection section);
// EXECUTE of section 5 with the version number and the build-level text.
int32_t sqlExecuteVersionInsert(int32_t version, const char* buildLevel);
int32_t sqlCommit();

// The failure messages and probes of a one-integer query's stages:
// prepare, open, fetch, close.
struct QueryStages {
    const char* messages[4];
    int probes[4];
};
// Runs text as a cursor in section: prepare, open, fetch one INTEGER into
// *value (with indicator, a null sets it to -1), close.  True on success;
// otherwise the failing stage's message is logged and printed with the
// SQLCA, a cursor left open by a failed fetch is closed quietly, updSqlca
// keeps the failing call's outcome, *value is unchanged, and the answer is
// false.
bool queryOneInteger(UpdSection section, const char* text, int32_t* value, const QueryStages& stages,
                     int16_t* indicator = nullptr);
int32_t sqlRollback();

#endif
