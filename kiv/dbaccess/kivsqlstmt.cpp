// kivsqlstmt.cpp - the statement manager's slot pool, preparation, text
// check, status record, package-set switch and shared call sequences.
//
// Divisions: the call sequences and shared reports (kivzursqcall.h); the
// status record and slot description; construction and the slot lookup;
// preparation and the text check; the
// package-set switch and the client message print.
#include "kivsqlstmt.h"

#include <cstring>
#include <string>

#include "kivdbreport.h"
#include "kivmodules.h"
#include "kivzursqcall.h"
#include "ossString.h"
#include "zursql.h"

namespace kivzursq {

// Leaves the outcome in ca alone, so a caller must read ca.sqlcode. The text travels with its
// length and needs no terminator, which is why prepStmt can pass its host variable as it stands.
void prepare(uint16_t section, const char* text, uint16_t length, sqlca& ca) {
    sqlastrt(kivModuleProgramId(kivModule::zursq), kivModuleRuntimeInfo(kivModule::zursq), &ca);
    sqlastls(length, text, nullptr);
    sqlacall(SQLA_PREPARE, section, 0, 0, nullptr);
    sqlastop(nullptr);
}

void badArgument(const char* function, const char* value) {
    kivDbMsgToLog(kMsgBadArgument, function, 0, {value});
}

void badSlot(const char* function, int id) {
    const std::string v = std::to_string(id);
    kivDbMsgToLog(kMsgBadSlot, function, 0, {v.c_str()});
}

// The token length is tested before the two bytes are read, so leftovers in sqlerrmc cannot look
// like reason "80". A -911 does not qualify even with that reason: it has already rolled the
// transaction back, so repeating one statement would not restore the work before it.
bool lockTimeoutRetryable(const sqlca& ca) {
    return ca.sqlcode == -913 && ca.sqlerrml >= 2 && ca.sqlerrmc[0] == '8' && ca.sqlerrmc[1] == '0';
}

void debugFailure(sqlca& ca, const sqlda* inDA, const sqlda* outDA) {
    if (!kivDbDebug()) return;
    prn_sql_err(&ca);
    if (inDA) sqlStmtMgr::printSqlda(stdout, "INPUTDA", *inDA);
    if (outDA) sqlStmtMgr::printSqlda(stdout, "OUTPUTDA", *outDA);
}

}  // namespace kivzursq

using namespace kivzursq;

// ---- status record and slot description ---------------------------------

void zurSqlStmtMgr::setSqlStmtInfo(sqlStmtInfoStruct& info, const sqlca& ca, int rowCount) {
    info.sqlcode = ca.sqlcode;
    // The length comes from the SQLCA and is clamped at both ends: a negative value would turn
    // into a huge size_t in memcpy, and a large one would read past sqlerrmc. With sqlerrml 19,
    // bytes 0 to 18 are copied and tokens[19] ends the text.
    int n = ca.sqlerrml;
    if (n < 0) n = 0;
    if (n > static_cast<int>(sizeof ca.sqlerrmc)) n = sizeof ca.sqlerrmc;
    std::memcpy(info.tokens, ca.sqlerrmc, static_cast<size_t>(n));
    info.tokens[n] = '\0';
    info.sqlca = ca;
    info.rowCount = rowCount;
}

int sqlStmtHandle::toString(unsigned size, char* buf, const char* state) const {
    // Reads through owner, so owner must be null or the address of a handle variable that still
    // exists.
    const unsigned long held = owner ? reinterpret_cast<uintptr_t>(*owner) : 0;
    if (!state) state = (owner && *owner == this) ? "OK" : "STALE";
    return ossSnprintf(buf, size,
                       "handle this=0x%016lx owner=0x%016lx=>0x%016lx id=%d, sqlmgr=0x%016lx state='%s'",
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)),
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(owner)), held, id,
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(sqlmgr)), state);
}

// ---- construction and slot lookup ----------------------------------------

zurSqlStmtMgr::zurSqlStmtMgr(dbConn* connection) : conn(connection) {
    // Chains the slots in index order, so on a new manager the first misses take slots 0, 1, 2 and
    // so on.
    for (int i = 0; i < kSqlStmtSlots; ++i) {
        handles[i].next = i + 1 < kSqlStmtSlots ? &handles[i + 1] : nullptr;
        handles[i].prev = i > 0 ? &handles[i - 1] : nullptr;
        handles[i].id = i;
        // With no owner a slot cannot be a hit, since isHit compares owner with the address of a
        // real variable.
        handles[i].owner = nullptr;
        handles[i].sqlmgr = this;
        cached[i] = cachedZurSqlStmt{0, 0};
    }
    lruHead = &handles[0];
    lruTail = &handles[kSqlStmtSlots - 1];
    self = this;
    for (sqlStmtHandle*& h : lobSubstrHandles)
        h = nullptr;
    stmtText_.length = 0;
}

// A hit needs both directions to agree: the variable points at a slot, and that slot names the
// variable as its owner. When another variable takes the slot over, the first one still points
// there but fails the owner test and is treated as a miss. A null variable fails the range test.
bool zurSqlStmtMgr::isHit(sqlStmtHandle** handleVar) const {
    // Compared as addresses only: a pointer outside this manager's slots is
    // never dereferenced.
    const uintptr_t p = reinterpret_cast<uintptr_t>(*handleVar);
    const uintptr_t base = reinterpret_cast<uintptr_t>(&handles[0]);
    // The remainder test rejects addresses inside the array that are not the start of a slot. With
    // a 40-byte slot, base+80 is slot 2, while base+84 is refused.
    if (p < base || p >= base + sizeof handles || (p - base) % sizeof(sqlStmtHandle) != 0)
        return false;
    const sqlStmtHandle& slot = handles[(p - base) / sizeof(sqlStmtHandle)];
    return slot.sqlmgr == this && slot.owner == handleVar;
}

// Makes the caller's slot (a hit) or the least recently used one (a miss,
// which the caller's variable then owns) the most recently used.
sqlStmtHandle* zurSqlStmtMgr::lookupSlot(sqlStmtHandle** handleVar) {
    sqlStmtHandle* slot = isHit(handleVar) ? *handleVar : lruHead;
    // A slot that is already the tail stays in place. Any other slot has a successor, so
    // slot->next can be used below without a null test.
    if (slot != lruTail) {
        // Unlinks the slot, then appends it. With the order 0, 1, 2, a hit on 1 gives 0, 2, 1; a
        // miss takes 0, moves lruHead to 1 and gives 1, 2, 0.
        if (slot->prev) slot->prev->next = slot->next;
        else lruHead = slot->next;
        slot->next->prev = slot->prev;
        slot->prev = lruTail;
        slot->next = nullptr;
        lruTail->next = slot;
        lruTail = slot;
    }
    return slot;
}

int zurSqlStmtMgr::getPreparedStmt(const char* text, sqlStmtHandle** handleVar,
                                   sqlStmtInfoStruct& info, KIVBOOL force, KIVBOOL withHold) {
    // Must be evaluated before the owner and the variable are written below; after that every call
    // would look like a hit.
    const bool hit = isHit(handleVar);
    sqlStmtHandle* slot = lookupSlot(handleVar);
    // Overwriting the owner is also what evicts the former statement: its variable no longer
    // passes isHit and will prepare again on its next use.
    slot->owner = handleVar;
    *handleVar = slot;
    if (slotIdBad(slot->id)) {
        badSlot("zurSqlStmtMgr::getPreparedStmt", slot->id);
        return 6005;
    }
    // On this path text and withHold are not looked at and info is left as the caller passed it.
    if (hit && !force) return 0;
    // The slot's state belonged to its former preparation; prepStmt records the new hold choice.
    cached[slot->id] = cachedZurSqlStmt{0, 0};
    const int rc = prepStmt(text, handleVar, info, withHold, 0);
    // The slot keeps its owner, but a null variable cannot hit it, so the next call takes the slot
    // at lruHead and prepares afresh.
    if (rc != 0) *handleVar = nullptr;
    return rc;
}

// ---- preparation and the text check ---------------------------------------

int zurSqlStmtMgr::prepStmt(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                            KIVBOOL withHold, KIVBOOL isDeleteWhere) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnPrepStmt);
    info.reset();
    int result = 0;
    const size_t textLength = std::strlen(text);
    const sqlStmtHandle* slot = *handleVar;
    // Exactly 20,000 bytes still fit, because the host variable carries a length and no
    // terminator. The limit also keeps the cast to uint16_t below from losing bits.
    if (textLength > static_cast<size_t>(kSqlStmtTextMax)) {
        // The host variable holds 20,000 bytes; a longer text is refused,
        // never prepared cut short.
        badArgument("zurSqlStmtMgr::prepStmt", "SQLMGR: Statement text longer than 20000 bytes.");
        result = 6005;
    } else {
        std::memcpy(stmtText_.data, text, textLength);
        stmtText_.length = static_cast<uint16_t>(textLength);
        if (mask & kTrcLevelSqlData) {
            char desc[256], flags[256];
            slot->toString(sizeof desc, desc, "PREPARED");
            ossSnprintf(flags, sizeof flags, "withHold=%s, isDeleteWhere=%s", withHold ? "Y" : "N",
                        isDeleteWhere ? "Y" : "N");
            kivDbTrcData3(kTrc, kFnPrepStmt, "PREPARE SQL", kTrcLevelSqlData,
                          {kTrcObjText, sizeof desc, desc},
                          {kTrcObjBytes, stmtText_.length, stmtText_.data},
                          {kTrcObjText, sizeof flags, flags});
        }
        if (slotIdBad(slot->id)) {
            badSlot("zurSqlStmtMgr::prepStmt", slot->id);
            result = 6005;
        }
    }
    if (result == 0) {
        const int n = slot->id;
        // The positioned DELETE shares the slot with its held cursor, so preparing it must not
        // overwrite the hold choice recorded for the SELECT.
        if (!isDeleteWhere) cached[n].withHold = withHold ? 1 : 0;
        // isDeleteWhere takes precedence over withHold. Slot 7 uses section 8 plain, 108 with hold
        // and 208 for the DELETE.
        const uint16_t section = isDeleteWhere ? deleteSection(n) : withHold ? holdSection(n) : plainSection(n);
        sqlca ca;
        prepare(section, stmtText_.data, stmtText_.length, ca);
        if (ca.sqlcode != 0) {
            const bool debug = kivDbDebug();
            // The copied text has no terminator, hence the print with an explicit length. Standard
            // output is flushed before prn_sql_err writes to standard error, so the statement
            // appears ahead of its message.
            auto printFailure = [&](const char* head) {
                if (!debug) return;
                std::printf("[zurSqlStmtMgr::prepStmt] %s \n\n***\n%.*s\n***\n", head,
                            static_cast<int>(stmtText_.length), stmtText_.data);
                std::fflush(stdout);
                prn_sql_err(&ca);
            };
            // Both codes give 915 whatever their reason; nothing is retried here, so repeating the
            // request is left to the caller.
            if (ca.sqlcode == -913 || ca.sqlcode == -911) {
                result = 915;
                if (debug) {
                    std::printf("[zurSqlStmtMgr::prepStmt] WARNING: lock timeout during PREPARE sqlcode = %d, stmt = %s\n",
                                ca.sqlcode, text);
                    std::fflush(stdout);
                }
            } else if (lostDbConn(ca.sqlcode)) {
                result = 928;
                printFailure("Statement preparation failed!");
            } else if (ca.sqlcode == 437) {
                // The result stays 0, because +437 only warns of a possibly weaker access plan and
                // the statement can be executed. Any other warning falls into the last branch and
                // gives 903.
                printFailure("Warning, SQL437 on prepare!");
            } else {
                result = 903;
                printFailure("Statement preparation failed!");
            }
            // Runs for +437 too, so a caller can get 0 with a nonzero SQLCODE in info. After
            // SQLCODE 0 info keeps its reset state.
            setSqlStmtInfo(info, ca, 0);
        }
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnPrepStmt, result);
    return result;
}

int zurSqlStmtMgr::validateStmt(char* text, sqlStmtInfoStruct& info, int) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnValidateStmt);
    int result;
    if (!text) {
        badArgument("zurSqlStmtMgr::validateStmt", "SQLMGR: Statement text not specified.");
        result = 6005;
    } else {
        // Needed although prepStmt resets info as well: getPreparedStmt can return for a bad slot
        // id before it reaches prepStmt.
        info.reset();
        // A null variable is a certain miss, so the text is prepared without force. The check
        // costs a slot: the statement that held lruHead must be prepared again when next used.
        sqlStmtHandle* own = nullptr;
        result = getPreparedStmt(text, &own, info, 0, 0);
        // The slot keeps the address of `own`, which ends here: no later
        // call hits that slot, and it is taken again at lruHead.
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnValidateStmt, result);
    return result;
}

// Only these negative codes match. The lock codes -911 and -913 are not among them, so they are
// classed separately by prepStmt.
KIVBOOL zurSqlStmtMgr::lostDbConn(int sqlcode) {
    switch (sqlcode) {
        case -30081: case -30080: case -1336: case -1224: case -1024:
        case -924: case -923: case -918: case -900:
            return 1;
        default:
            return 0;
    }
}

// ---- package-set switch and the client message print ------------------------

int switchCurrentPackageSet(const char* name) {
    sqlca ca;
    sqlastrt(kivModuleProgramId(kivModule::zursq), kivModuleRuntimeInfo(kivModule::zursq), &ca);
    // The host variables live until the SET has run: the client reads them
    // at sqlacall, not at sqlasetdata.
    struct {
        uint16_t length;
        char data[30];
    } var;
    char empty[1] = {'\0'};
    if (name) {
        // The length is measured on the copy, after the cut, so it cannot exceed the data: a name
        // of 35 characters is sent as 29.
        ossSnprintf(var.data, sizeof var.data, "%s", name);
        var.length = static_cast<uint16_t>(std::strlen(var.data));
        // A VARCHAR host variable is a two-byte length followed by the data, so the address of the
        // whole struct is passed, not that of data.
        sqla_setdata_list entry{&var, nullptr, SQL_TYP_VARCHAR, 30};
        sqlaaloc(SQLA_INPUT_DA, 1, 40, nullptr);
        sqlasetdata(SQLA_INPUT_DA, 0, 1, &entry, nullptr, nullptr);
    } else {
        sqla_setdata_list entry{empty, nullptr, SQL_TYP_CSTR, 1};
        sqlaaloc(SQLA_INPUT_DA, 1, 41, nullptr);
        sqlasetdata(SQLA_INPUT_DA, 0, 1, &entry, nullptr, nullptr);
    }
    sqlacall(SQLA_SET, 0, SQLA_INPUT_DA, 0, nullptr);
    sqlastop(nullptr);
    // Warnings are reported as well as errors. The message shows the name as the caller gave it,
    // before any cut.
    if (ca.sqlcode != 0) {
        char text[128];
        ossSnprintf(text, sizeof text, "Statement SET CURRENT PACKAGESET = '%s' failed with SQLCODE %d.",
                    name ? name : "", ca.sqlcode);
        kivDbFreeText("switchCurrentPackageSet", 0, text);
    }
    return 0;
}

int prn_sql_err(struct sqlca* ca) {
    char text[1024];
    // Message lines are wrapped at 120 characters. A negative result means text holds no message,
    // so only the code is printed.
    const int rc = sqlaintp_api(text, sizeof text, 120, "zursql.mo", ca);
    if (rc < 0) return std::fprintf(stderr, "sqlaintp return code = %d\n", rc);
    return std::fprintf(stderr, "%s\n", text);
}
