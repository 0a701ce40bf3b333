// kivproc.cpp - stored-procedure description.
#include "kivproc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivtrace.h"
#include "kivtrcrec.h"
#include "kivutil.h"

namespace {

// len and dat are used as a pair for "%.*s": a null value prints as empty text, and a length
// beyond the capacity N is cut to N. The explicit length matters because the data need not end
// with a zero byte.
template <int N>
int len(const kivVarChar<N>* v) {
    return v == nullptr ? 0 : v->length > N ? N : v->length;
}
template <int N>
const char* dat(const kivVarChar<N>* v) {
    return v == nullptr ? "" : v->data;
}

void msg7584(const char* function, const var132* sub, const var48* q, const var128* report,
             const var128* owner, const var128* name) {
    // The buffers hold the longest values uncut: proc needs 128 + 128 characters plus 5 for quotes
    // and the dot, 261 in all, and a terminator.
    char s[140], r[60], rep[140], proc[270];
    std::snprintf(s, sizeof s, "%.*s", len(sub), dat(sub));
    std::snprintf(r, sizeof r, "%.*s", len(q), dat(q));
    std::snprintf(rep, sizeof rep, "%.*s", len(report), dat(report));
    std::snprintf(proc, sizeof proc, "'%.*s'.'%.*s'", len(owner), dat(owner), len(name), dat(name));
    ML_MsgToLog(7584, function, 1, nullptr, nullptr, 4, s, r, rep, proc);
}

}  // namespace

// Works in three queries, each feeding the next: the subscription's column counts give the
// expected number of parameters, that number picks one specific name among the procedure's
// versions, and the specific name selects the parameter rows. The outputs are set only after the
// last row has been read, so on every failure *out and *modes keep the caller's values. Nothing is
// committed here; the caller's unit of work stays open.
int descStoredProc(const var48* recvQueue, const var128* reportName, const var132* subName,
                   const var128* targetOwner, const var128* targetName, decodeBase** out,
                   int** modes, short numCols) {
    static const char* function = "descStoredProc";
    kivTrcScope trc(10, 13);
    kivQryTraceNames(10, 13, kQryTrcBasic, "tabname numCols", targetOwner, targetName, &numCols);
    // The lengths are checked before the values are copied and bound below. The trace call above
    // can run earlier because kivQryTraceNames caps the lengths itself.
    if (int lrc = kivQryCheckLengths(function, targetOwner, targetName, reportName, subName, recvQueue))
        return trc.result(lrc);
    kivQryConn qc;
    int rc = qc.find(function);
    if (rc != 0) return trc.result(rc);
    const char letter = qc.letter();
    if (letter != 'D' && letter != 'Z') {
        char text[120];
        std::snprintf(text, sizeof text,
                      "Stored procedure targets are not supported on a server of type '%c'.",
                      letter ? letter : ' ');
        ML_MsgToLog(-1, function, 0, text, nullptr, 0);
        return trc.result(6005);
    }
    const bool z = letter == 'Z';
    const char* catalogue = z ? "RURORU.SYSPARMS" : "SYSCAT.PROCPARMS";
    // Local copies give every marker a valid buffer: a null argument stays a zero-length value
    // instead of a null pointer in the descriptor.
    var128 owner{}, name{}, report{};
    var132 sub{};
    var48 q{};
    if (targetOwner) owner = *targetOwner;
    if (targetName) name = *targetName;
    if (subName) sub = *subName;
    if (recvQueue) q = *recvQueue;
    if (reportName) report = *reportName;

    // The number of parameters the subscription asks for.
    char schema[600];
    kivQryQuotedSchema(schema, sizeof schema);
    char text[1000];
    // Adds the number of all target columns to the number of key columns, so a key column counts
    // twice: once for itself and once for its before-image parameter. Both subqueries take the
    // same four markers in the same order.
    int n = std::snprintf(
        text, sizeof text,
        "SELECT (SELECT COUNT(*) FROM \"%s\".HOZBRAX_TRG_COLS R1, \"%s\".HOZBRAX_TARGETS R2 WHERE "
        "R1.SUBNAME = R2.SUBNAME AND R1.RECVQ = R2.RECVQ AND R2.TARGET_NAME = ? AND R2.TARGET_OWNER "
        "= ? AND R2.SUBNAME = ? AND R2.RECVQ = ?) + (SELECT COUNT(*) FROM \"%s\".HOZBRAX_TRG_COLS R1, "
        "\"%s\".HOZBRAX_TARGETS R2 WHERE R1.SUBNAME = R2.SUBNAME AND R1.RECVQ = R2.RECVQ AND "
        "R2.TARGET_NAME = ? AND R2.TARGET_OWNER = ? AND R2.SUBNAME = ? AND R2.RECVQ = ? AND "
        "R1.IS_KEY = 'Y') FROM RURORU.SYSDUMMY1",
        schema, schema, schema, schema);
    // The schema goes in four times, so 128 characters of it already take 512 of the 1000 bytes. A
    // cut statement is refused rather than run.
    if (n < 0 || n >= static_cast<int>(sizeof text)) {
        ML_MsgToLog(-1, function, 0, "statement text too long for the apply schema", nullptr, 0);
        return trc.result(6005);
    }
    snapDA countIn(8, kivDaCode(448, 128), kivDaCode(448, 128), kivDaCode(448, 132), kivDaCode(448, 48),
                   kivDaCode(448, 128), kivDaCode(448, 128), kivDaCode(448, 132), kivDaCode(448, 48));
    snapDA countOut(1, kivDaCode(497, 4));
    if (countIn.da == nullptr || countOut.da == nullptr) return trc.result(801);
    void* cv[] = {&name, &owner, &sub, &q};
    // Markers 0 to 3 and 4 to 7 take the same four variables, hence i % 4; the order of cv must
    // follow the markers in the text and the types given to countIn.
    for (int i = 0; i < 8; ++i) kivQryBind(countIn.da, i, cv[i % 4]);
    int32_t sum = 0;
    int16_t sumInd = 0;
    kivQryBind(countOut.da, 0, &sum, &sumInd);
    sqlStmtHandle* countHandle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    rc = qc.mgr->execFetchOne(text, &countHandle, info, *countOut.da, countIn.da, 3);
    if (rc == 915) return trc.result(rc);
    if (rc != 0 && rc != 414) {
        qc.dbMsg(function, catalogue, "FETCHONE", info);
        return trc.result(rc);
    }
    // A sum of 0 means the subscription has no columns for this target, so there is no count to
    // match against the catalogue.
    if (rc == 414 || sumInd < 0 || sum == 0) {
        msg7584(function, &sub, &q, &report, &owner, &name);
        return trc.result(906);
    }
    // Four parameters come on top of the column ones. With 5 columns of which 2 are keys, sum is 7
    // and the wanted version has 11 parameters.
    const int want = sum + 4;

    // The specific name with that many parameters.
    std::snprintf(text, sizeof text, "%s",
                  z ? "SELECT COUNT(*) AS NUM, SPECIFICNAME FROM RURORU.SYSPARMS WHERE NAME= ? AND SCHEMA= ? GROUP BY SPECIFICNAME"
                    : "SELECT COUNT(*) AS NUM, SPECIFICNAME FROM     SYSCAT.PROCPARMS WHERE    PROCNAME = ? AND PROCSCHEMA = ? GROUP BY SPECIFICNAME");
    snapDA nameIn(2, kivDaCode(448, 128), kivDaCode(448, 128));
    snapDA specOut(2, kivDaCode(496, 4), kivDaCode(449, 128));
    if (nameIn.da == nullptr || specOut.da == nullptr) return trc.result(801);
    int32_t num = 0;
    var128 specific{};
    int16_t specInd = 0;
    kivQryBind(nameIn.da, 0, &name);
    kivQryBind(nameIn.da, 1, &owner);
    kivQryBind(specOut.da, 0, &num);
    kivQryBind(specOut.da, 1, &specific, &specInd);
    sqlStmtHandle* specHandle = nullptr;
    int rows = 0;
    // Reads one row for each version of the procedure and stops at the first whose parameter count
    // fits. If 11 are wanted and the versions have 9 and 11, the second row ends the loop with
    // rows at 2, specific set and the cursor still open; if none fits, the loop ends with 414.
    for (;;) {
        info.reset();
        rc = qc.mgr->execFetch(text, &specHandle, info, *specOut.da, nameIn.da, 0, 3);
        if (rc != 0) break;
        ++rows;
        if (num == want) break;
    }
    if (rc != 0) {
        if (rc == 414) {
            // Exactly one version with another count points to a mismatch in the column table, so
            // the text names that table. With no version, or several that all differ, no single
            // one can be blamed and the general message is used.
            if (rows == 1) {
                char free[500];
                std::snprintf(free, sizeof free,
                              "Parameters of stored procedure '%.*s'.'%.*s' do not match entries in "
                              "HOZBRAX_TRG_COLS table. Check all before_image parameters (with X prefix) "
                              "have IS_KEY set to 'Y' in HOZBRAX_TRG_COLS table.",
                              len(&owner), owner.data, len(&name), name.data);
                ML_MsgToLog(-1, function, 0, free, nullptr, 0);
            } else {
                msg7584(function, &sub, &q, &report, &owner, &name);
            }
            return trc.result(906);
        }
        if (rc != 915) qc.dbMsg(function, catalogue, "FETCH", info);
        return trc.result(rc);
    }
    // From here on the specific-name cursor is open.
    auto closeSpec = [&] {
        // Every return between here and the end of the parameter loop has to call this first, or
        // the cursor stays open.
        qc.cancel(&specHandle);
    };
    size_t modeBytes = sizeof(int) * static_cast<size_t>(want);
    // Zero bytes equal KIV_PARM_IN, so an entry starts as an input parameter. The C allocator is
    // required because the caller releases the array with free().
    int* modeArray = static_cast<int*>(std::calloc(1, modeBytes));
    if (modeArray == nullptr) {
        char size[32];
        std::snprintf(size, sizeof size, "%lu", static_cast<unsigned long>(modeBytes));
        ML_MsgToLog(543, function, 1, "malloc for parmMode", nullptr, 2, size, "int array");
        closeSpec();
        return trc.result(801);
    }
    decodeBase* desc = kivNewDecodeBase(want, function);
    if (desc == nullptr) {
        std::free(modeArray);
        closeSpec();
        return trc.result(801);
    }

    // The parameters in ORDINAL order.
    std::snprintf(text, sizeof text, "%s",
                  z ? "SELECT ORDINAL, PARMNAME, TYPENAME, LENGTH, ROWTYPE, SUBTYPE FROM RURORU.SYSPARMS WHERE SCHEMA = ? AND SPECIFICNAME = ? ORDER BY ORDINAL "
                    : "SELECT ORDINAL, PARMNAME, TYPENAME, LENGTH, PARM_MODE, CODEPAGE FROM SYSCAT.PROCPARMS WHERE PROCSCHEMA = ? AND SPECIFICNAME = ? ORDER BY ORDINAL ");
    snapDA parmIn(2, kivDaCode(448, 128), kivDaCode(448, 128));
    snapDA parmOut;
    // The last two columns differ by server: single characters on 'Z', a varying text and an
    // integer on 'D'. The bindings of entries 4 and 5 below choose by the same flag and must stay
    // in step with these types.
    if (z)
        parmOut.initialize(6, kivDaCode(496, 4), kivDaCode(448, 128), kivDaCode(448, 128),
                           kivDaCode(496, 4), kivDaCode(452, 1), kivDaCode(452, 1));
    else
        parmOut.initialize(6, kivDaCode(496, 4), kivDaCode(448, 128), kivDaCode(448, 128),
                           kivDaCode(496, 4), kivDaCode(448, 10), kivDaCode(496, 4));
    if (parmIn.da == nullptr || parmOut.da == nullptr) {
        std::free(modeArray);
        std::free(desc);
        closeSpec();
        return trc.result(801);
    }
    int32_t ordinal = 0, length = 0, codepage = 0;
    var128 parmName{}, typeName{};
    // Has the layout of a varying-length column of type 448 with 10 bytes: a two-byte length
    // followed by the data.
    struct {
        uint16_t length;
        char data[10];
    } mode{};
    char rowType = 0, subType = 0;
    kivQryBind(parmIn.da, 0, &owner);
    kivQryBind(parmIn.da, 1, &specific);
    kivQryBind(parmOut.da, 0, &ordinal);
    kivQryBind(parmOut.da, 1, &parmName);
    kivQryBind(parmOut.da, 2, &typeName);
    kivQryBind(parmOut.da, 3, &length);
    kivQryBind(parmOut.da, 4, z ? static_cast<void*>(&rowType) : static_cast<void*>(&mode));
    kivQryBind(parmOut.da, 5, z ? static_cast<void*>(&subType) : static_cast<void*>(&codepage));
    sqlStmtHandle* parmHandle = nullptr;
    int i = 0;
    for (;;) {
        info.reset();
        rc = qc.mgr->execFetch(text, &parmHandle, info, *parmOut.da, parmIn.da, 0, 3);
        if (rc != 0) break;
        // Both arrays have want entries, so further rows are read but not stored. Fetching goes on
        // because the loop ends only on a nonzero code, normally 414.
        if (i >= want) continue;  // at most n rows are described
        decodeBaseCol& e = desc->cols[i];
        e.sqltype = kivTypeOfName(typeName.data, static_cast<size_t>(len(&typeName)));
        e.length = length;
        e.codepage = z ? 0 : codepage;
        // Only a usable length replaces the name; otherwise the entry keeps the one
        // kivNewDecodeBase gave it.
        if (parmName.length >= 1 && parmName.length <= 128) e.name = parmName;
        int m = KIV_PARM_IN;
        if (!z) {
            // The fetched mode has no terminator, so a view limited to 10 bytes is compared as a
            // whole.
            std::string_view pm(mode.data, mode.length > 10 ? 10 : mode.length);
            m = pm == "INOUT" ? KIV_PARM_INOUT : pm == "OUT" ? KIV_PARM_OUT : KIV_PARM_IN;
        }
        modeArray[i] = m;
        ++i;
    }
    // Closing before rc is examined covers success and failure alike. It does not disturb the
    // message below, because cancel works on its own information block and info still describes
    // the failed fetch.
    closeSpec();
    // 414 is the regular end of the rows; any other code drops both allocations before returning.
    if (rc != 414) {
        if (rc != 915) qc.dbMsg(function, catalogue, "FETCH", info);
        std::free(modeArray);
        std::free(desc);
        return trc.result(rc);
    }
    *out = desc;
    *modes = modeArray;
    if (trcEnabled(10, 13) & kQryTrcBasic)
        _trcData(10, 13, "describe decodeBase", kQryTrcBasic, 1, 0, static_cast<int>(decodeBaseSize(want)), desc);
    return trc.result(0);
}
