// kivigncrit.cpp - ignore-transaction criteria and their trace table.
#include "kivigncrit.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivtrace.h"
#include "kivutil.h"

// Loads ignore-transaction patterns into a linked list and records ignored transactions in a trace
// table. The loader validates its SELECT to learn which columns exist, then fetches row by row,
// turns the names into patterns through takePattern and sorts each row's three elements with this
// comparison. Match types are small numbers, so the subtraction cannot overflow: an exact element
// (0) against an empty one (3) gives -3 and comes first. After sorting, an element's position no
// longer tells its column; only its reserved field does.
extern "C" int compareCriteriaElements(const void* a, const void* b) {
    return static_cast<const ignTranElement*>(a)->kind - static_cast<const ignTranElement*>(b)->kind;
}

namespace {

// Reads next before freeing the node, which cannot be read afterwards. The pattern texts lie
// inside the row, so one free per row is enough.
void freeList(ignTranCriteria** list) {
    ignTranCriteria* r = *list;
    while (r != nullptr) {
        ignTranCriteria* n = r->next;
        std::free(r);
        r = n;
    }
    *list = nullptr;
}

// Takes a fetched CHAR(width) value up to its first blank and normalises
// it; the element's match type afterwards.
int takePattern(ignTranCriteria* row, int column, const char* value, int width) {
    ignTranElement& e = row->elements[column];
    int n = 0;
    while (n < width && value[n] != ' ' && value[n] != 0) ++n;
    // n is at most width, and the widest column has 128 characters, so the terminator fits the
    // 129-character text. "ABC%" padded with blanks to 128 gives n = 4 and the pattern "ABC%".
    std::memcpy(row->patterns[column], value, static_cast<size_t>(n));
    row->patterns[column][n] = 0;
    e.pattern = row->patterns[column];
    // The pattern pointer and a start value for the match type must be in place first, as the
    // preprocessing is given nothing but the element.
    e.kind = 0;
    preprocessWildCardPattern(&e);
    return e.kind;
}

}  // namespace

int readIgnTransCriteria(ignTranCriteria** list) {
    static const char* function = "readIgnTransCriteria";
    kivTrcScope trc(6, 45);
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    char table[600];
    kivQryCtlTable(table, sizeof table, "HOZBRAX_IGNTRAN");
    char text[1000];
    std::snprintf(text, sizeof text, "SELECT AUTHID, AUTHTOKEN, PLANNAME, IGNTRANTRC FROM %s", table);
    bool fourColumns = true;
    {
        sqlStmtInfoStruct info;
        info.reset();
        int vrc = q.mgr->validateStmt(text, info, 3);
        if (vrc != 0) {
            // An undefined column (-206 or 904) means a table without IGNTRANTRC, so the SELECT is
            // rebuilt with three columns. An undefined table (-204 or 942) means there are no
            // criteria: 0 is returned and *list stays as it was.
            if (info.sqlcode == -206 || info.sqlcode == 904) {
                fourColumns = false;
                std::snprintf(text, sizeof text, "SELECT AUTHID, AUTHTOKEN, PLANNAME FROM %s", table);
            } else if (info.sqlcode == -204 || info.sqlcode == 942) {
                return trc.result(0);
            } else {
                return trc.result(vrc);
            }
        }
    }
    if (kivQryDebug()) std::printf("\n readIgnTransCriteria: sqlstr = %s\n", text);
    char authId[128], authToken[30], planName[8], trcFlag = 'Y';
    int16_t indId = -1, indToken = -1, indPlan = -1, indTrc = -1;
    // The descriptor has to match the SELECT list column for column. Type 453 is the nullable form
    // of CHAR: values come blank-padded without a terminator, and a null shows only in its
    // indicator.
    snapDA out;
    if (fourColumns)
        out.initialize(4, kivDaCode(453, 128), kivDaCode(453, 30), kivDaCode(453, 8), kivDaCode(453, 1));
    else
        out.initialize(3, kivDaCode(453, 128), kivDaCode(453, 30), kivDaCode(453, 8));
    if (out.da == nullptr) return trc.result(801);
    kivQryBind(out.da, 0, authId, &indId);
    kivQryBind(out.da, 1, authToken, &indToken);
    kivQryBind(out.da, 2, planName, &indPlan);
    if (fourColumns) kivQryBind(out.da, 3, &trcFlag, &indTrc);
    sqlStmtHandle* handle = nullptr;
    bool open = false;
    for (;;) {
        sqlStmtInfoStruct info;
        info.reset();
        // Cleared before each fetch so that no indicator of the previous row can pass for one of
        // this row. With three columns indTrc stays -1.
        indId = indToken = indPlan = indTrc = -1;
        rc = q.mgr->execFetch(text, &handle, info, *out.da, nullptr, 0, 3);
        if (rc == 414) {
            rc = 0;
            break;
        }
        if (rc != 0) {
            // The table can still turn out to be missing after the validation passed; that also
            // counts as the end of the criteria, not as a failure.
            if (rc == 903 && info.sqlcode == -204) {
                rc = 0;
            } else if (rc == 903) {
                q.dbMsg(function, "HOZBRAX_IGNTRAN", "PREP", info);
            } else if (rc == 915) {
                ML_MsgToLog(-1, function, 0, "deadlock on FETCH", nullptr, 0);
            } else {
                q.dbMsg(function, "HOZBRAX_IGNTRAN", "FETCH", info);
            }
            if (open) q.cancel(&handle);
            break;
        }
        open = true;
        auto* row = static_cast<ignTranCriteria*>(std::calloc(1, sizeof(ignTranCriteria)));
        if (row == nullptr) {
            char size[32];
            std::snprintf(size, sizeof size, "%zu", sizeof(ignTranCriteria));
            ML_MsgToLog(543, function, 1, nullptr, nullptr, 2, size, "ignTranCriteria");
            q.cancel(&handle);
            rc = 801;
            break;
        }
        // Until a column delivers a pattern, its element counts as empty and points at the zeroed
        // text from calloc, so null columns need no further handling.
        for (int k = 0; k < 3; ++k) {
            row->elements[k].reserved = k;
            row->elements[k].kind = IGN_NO_PATTERN;
            row->elements[k].pattern = row->patterns[k];
        }
        struct Column {
            int16_t ind;
            const char* value;
            int width;
            const char* name;
        } columns[3] = {{indId, authId, 128, "AUTHID"},
                        {indToken, authToken, 30, "AUTHTOKEN"},
                        {indPlan, planName, 8, "PLANNAME"}};
        bool everything = false;
        // This runs before the null AUTHID is looked at: a row without AUTHID but with PLANNAME
        // '%' still ends the read with 6061.
        for (int k = 0; k < 3 && !everything; ++k) {
            if (columns[k].ind < 0) continue;
            if (takePattern(row, k, columns[k].value, columns[k].width) == IGN_MATCH_ALL) {
                ML_MsgToLog(643, function, 1, nullptr, nullptr, 2, "%", columns[k].name);
                everything = true;
                break;
            }
            if (k > 0) {
                // Only the authorization id selects transactions.
                row->patterns[k][0] = 0;
                row->elements[k].kind = IGN_NO_PATTERN;
                ML_MsgToLog(644, function, 1, nullptr, nullptr, 1, columns[k].name);
            }
        }
        if (everything) {
            // The row is not linked yet, so freeList would not reach it. freeList also releases
            // rows that were in *list before this call.
            std::free(row);
            freeList(list);
            q.cancel(&handle);
            rc = 6061;
            break;
        }
        if (indId < 0) {
            std::free(row);
            continue;
        }
        // The cast keeps a negative char out of toupper, which is undefined for it. A stored 'n'
        // becomes 'N'; a null gives 'Y'.
        row->igntranTrc = fourColumns && indTrc >= 0
                              ? static_cast<char>(std::toupper(static_cast<unsigned char>(trcFlag)))
                              : 'Y';
        // Inserting at the head reverses the order: rows fetched as A, B, C are listed as C, B, A,
        // ahead of earlier entries.
        row->next = *list;
        *list = row;
        ML_MsgToLog(635, function, 2, nullptr, nullptr, 3, row->patterns[0], row->patterns[1], row->patterns[2]);
        if (kivQryDebug())
            std::printf("\n readIgnTransCriteria() processed one criteria row:\n authID=\"%s\",\n authToken=\"%s\",\n "
                        "planName=\"%s\", \n igntranTrc=\"%c\"\n",
                        row->patterns[0], row->patterns[1], row->patterns[2], row->igntranTrc);
        // Only the elements move, not the texts, so their pattern pointers stay valid.
        std::qsort(row->elements, 3, sizeof(ignTranElement), compareCriteriaElements);
    }
    return trc.result(rc);
}

int traceIgnTrans(const transID* tid, const var128* authId, const var128* authToken, const var128* planName,
                  const snapLSN* commitLsn) {
    static const char* function = "traceIgnTrans";
    kivTrcScope trc(6, 48);
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    char table[600];
    kivQryCtlTable(table, sizeof table, "HOZBRAX_IGNTRANTRC");
    char text[1000];
    // The two forms differ in parameter markers and in the spelling of the current time. Both take
    // five parameters in the same order, which the bindings 0 to 4 below depend on; the time is
    // set by the database.
    if (kivQryIsOtherVendor(q.dbc))
        std::snprintf(text, sizeof text,
                      "INSERT INTO %s (IGNTRAN_TIME, AUTHID, AUTHTOKEN, PLANNAME, TRANSID, COMMITLSN) "
                      "VALUES(CURRENT_TIMESTAMP, :1, :2, :3, :4, :5)",
                      table);
    else
        std::snprintf(text, sizeof text,
                      "INSERT INTO %s (IGNTRAN_TIME, AUTHID, AUTHTOKEN, PLANNAME, TRANSID, COMMITLSN) "
                      "VALUES(CURRENT TIMESTAMP, ?, ?, ?, ?, ?)",
                      table);
    if (kivQryDebug()) std::printf("\n traceIgnTrans sqlstr = %s\n", text);
    char id[128], token[30], plan[8];
    std::memset(id, ' ', sizeof id);
    std::memset(token, ' ', sizeof token);
    std::memset(plan, ' ', sizeof plan);
    // Cuts a longer value to the column width and leaves the blanks behind a shorter one: a
    // 12-character token keeps 18 trailing blanks. An absent value leaves the field blank.
    auto overlay = [](char* dst, int width, const var128* v) {
        if (v == nullptr) return;
        int n = v->length > width ? width : v->length;
        std::memcpy(dst, v->data, static_cast<size_t>(n));
    };
    overlay(id, 128, authId);
    overlay(token, 30, authToken);
    overlay(plan, 8, planName);
    // The indicator, not the blank buffer, makes an absent token or plan name null. The
    // authorization id is bound without one, so an absent id is stored as blanks.
    int16_t indToken = authToken == nullptr ? -1 : 0;
    int16_t indPlan = planName == nullptr ? -1 : 0;
    transID t = *tid;
    snapLSN l = *commitLsn;
    snapDA in(5, kivDaCode(452, 128), kivDaCode(453, 30), kivDaCode(453, 8), kivDaCode(452, 10),
              kivDaCode(452, 10));
    if (in.da == nullptr) return trc.result(801);
    kivQryBind(in.da, 0, id);
    kivQryBind(in.da, 1, token, &indToken);
    kivQryBind(in.da, 2, plan, &indPlan);
    kivQryBind(in.da, 3, t.bytes);
    kivQryBind(in.da, 4, l.bytes);
    // The transaction and LSN travel as binary data, without conversion.
    in.da->sqldaid[5] = '+';
    for (int v = 3; v < 5; ++v) {
        in.da->sqlvar[v].sqlname.length = 8;
        std::memset(in.da->sqlvar[v].sqlname.data, 0, 8);
    }
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    rc = q.mgr->execDML(text, &handle, info, in.da, 3);
    if (rc != 0) {
        if (kivQryDebug()) std::printf("traceIgnTrans execute error= %d\n", static_cast<int>(info.sqlcode));
        q.dbMsg(function, "HOZBRAX_IGNTRANTRC", "INSERT", info);
    }
    // Ends the transaction after a failed insert too. If both fail, the commit's code replaces the
    // insert's.
    int crc = q.commit();
    if (crc != 0) rc = crc;
    return trc.result(rc);
}
