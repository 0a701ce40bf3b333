// kivzursqcall.h - the statement manager's embedded-SQL call sequences and
// the reports its operations share (internal to the statement manager).
#ifndef KIV_DBACCESS_KIVZURSQCALL_H
#define KIV_DBACCESS_KIVZURSQCALL_H

#include <cstdint>

#include "kivmodules.h"
#include "kivsqlstmt.h"
#include "zursql.h"

namespace kivzursq {

// Trace component of the statement manager and its function numbers.
constexpr uint16_t kTrc = 39;
constexpr uint16_t kFnExecFetch = 12;
constexpr uint16_t kFnCancelFetch = 13;
constexpr uint16_t kFnExecFetchOne = 14;
constexpr uint16_t kFnExecDML = 15;
constexpr uint16_t kFnExecDDL = 16;
constexpr uint16_t kFnExecDeleteWithCursor = 17;
constexpr uint16_t kFnGetDeleteWithCurStmt = 18;
constexpr uint16_t kFnPrepStmt = 19;
constexpr uint16_t kFnValidateStmt = 20;

// Message numbers.
constexpr int kMsgBadArgument = 569;
constexpr int kMsgBadSlot = 8037;

// Sections of slot n.
inline uint16_t plainSection(int n) { return static_cast<uint16_t>(n + 1); }
inline uint16_t holdSection(int n) { return static_cast<uint16_t>(n + 101); }
inline uint16_t deleteSection(int n) { return static_cast<uint16_t>(n + 201); }

// One call sequence under package KIV2Q140: the input and output SQLDAs
// (either may be null) and the call; the outcome is in ca.  Inline: every
// row of a fetch loop passes here.
inline void call(uint16_t callType, uint16_t section, sqlda* in, sqlda* out, sqlca& ca) {
    // The module's program records, looked up once.
    static const sqla_program_id* const programId = kivModuleProgramId(kivModule::zursq);
    static const sqla_rtinfo* const runtimeInfo = kivModuleRuntimeInfo(kivModule::zursq);
    sqlastrt(programId, runtimeInfo, &ca);
    if (in) sqlausda(SQLA_INPUT_DA, in, nullptr);
    if (out) sqlausda(SQLA_OUTPUT_DA, out, nullptr);
    sqlacall(callType, section, in ? SQLA_INPUT_DA : 0, out ? SQLA_OUTPUT_DA : 0, nullptr);
    sqlastop(nullptr);
}
// PREPARE of length bytes of text into section.
void prepare(uint16_t section, const char* text, uint16_t length, sqlca& ca);

// Message 569 with one value, or 8037 with the slot id.
void badArgument(const char* function, const char* value);
void badSlot(const char* function, int id);
// A slot id outside 0 to 99.
inline bool slotIdBad(int id) { return id < 0 || id >= kSqlStmtSlots; }

// -913 whose message tokens begin with "80": retried at once.
bool lockTimeoutRetryable(const sqlca& ca);

// With the debug switch on: the client's message text on standard error,
// then the input SQLDA (when given) and the output SQLDA (when given) on
// standard output.
void debugFailure(sqlca& ca, const sqlda* inDA, const sqlda* outDA);

}  // namespace kivzursq

#endif
