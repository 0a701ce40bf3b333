// kivload_control.cpp - reading the replication control tables, and the
// refresh's SELECT built from what they say.
//
// The file holds, in this order: the records, small helpers (statement
// buffer, failure traces, delimited identifiers), the five readers in the
// order the run calls them (get_CapSchema on the control server, checkCCD on
// the source, BuildSrcTgtCols with FindTgtStruct on the control server,
// get_ctrlsrvr_values for the probes), and build_refresh_select.
//
// Every query passes its values as parameter markers; only the capture
// schema of checkCCD is part of the statement text, written as a delimited
// identifier.
#include "kivload_control.h"

#include <cstdio>
#include <cstring>

#include "kivload_connect.h"
#include "kivload_files.h"
#include "kivload_probes.h"
#include "kivload_stmt.h"

namespace kivload {

// Reads the subscription's control tables into shared records and builds the SELECT of the refresh
// from them. Order matters: the capture schema found first becomes part of the register query, and
// the column lists, predicates and isSrcCCD must be settled before the SELECT is put together.
// Only get_CapSchema connects by itself; the other readers use whatever connection is current.
// Failures go into rc along with a trace. The readers share the one statement buffer temp_stmt, so
// each sets its text right before the prepare.
char CapSchema[kNameWidth + 1];
char tgtCapSchema[kNameWidth + 1];
int16_t isSrcCCD;
char scolnames[kColListWidth + 1];
char tcolnames[kColListWidth + 1];
int16_t trg_struct;
varText<kPredicateWidth> predicates;
// Null indicator of predicates: negative means null, 0 a complete value, positive the full length
// of a value that was cut. Starting at -1 keeps the SELECT free of a predicate until a member row
// has been read.
int16_t pred_ind = -1;

char CCOLTYPE[2];
char CTRGNAME[kNameWidth + 1];
int16_t CCOLNO;
// A counted value: length says how many bytes of data are valid, and BuildSrcTgtCols adds the
// terminator itself after each fetch.
varText<kExpressionWidth> CEXPRESSION;
int32_t CCDcnt;
// Room for four characters, as in "0801", and the terminator.
char arch_lvl[5];
char schemaname[kNameWidth + 1];
char tablename[kNameWidth + 1];
int16_t indic, indic1, indic2;

const char* const kTrcNotBound = "  ERR: KIVLOAD might not have been correctly bound";
// Formats handed to fetchFailure must take the sqlcode as %d first and the sqlstate as %s second.
const char* const kTrcPrepareFailed = "  PREPARE of the lookup sqlcode is %d, sqlstate is %s";
const char* const kTrcOpenFailed = "  OPEN Cursor sqlcode is %d, sqlstate is %s";
const char* const kTrcNoColumns = "  ERR: there is no column defined in subs_cols table";
const char* const kMsgColumnsTooLong =
    "  ERR: The column lists of the subscription member are longer than %d characters";
const char* const kMsgValueTooLong = "  ERR: A value of %s is longer than %d characters";
const char* const kMsgSelectTooLongForSql =
    "  ERR: The select statement of the refresh is longer than %d characters";
const char* const kMsgSetNotFound =
    "  ERR: Subscription set %s/%s was not found in KIV.VIDOZUR_SUBS_SET";
const char* const kMsgMemberNotFound =
    "  ERR: No member of subscription set %s/%s copies %s.%s into %s.%s (KIV.VIDOZUR_SUBS_MEMBR)";
const char* const kMsgNoColumns =
    "  ERR: No column of subscription set %s/%s was selected for %s.%s (KIV.VIDOZUR_SUBS_COLS)";

// Copies at most capacity bytes and puts the terminator right behind them, so data needs one byte
// more than capacity. The terminator matters because the readers prepare temp_stmt.data as a C
// string.
void setStatement(const std::string& text) {
    size_t n = text.size() < static_cast<size_t>(temp_stmt.capacity) ? text.size()
                                                                      : static_cast<size_t>(temp_stmt.capacity);
    std::memcpy(temp_stmt.data, text.data(), n);
    temp_stmt.data[n] = '\0';
    temp_stmt.length = static_cast<uint16_t>(n);
}

void boundError() {
    trace("%s", kTrcNotBound);
    prt_err();
}

// Serves failed prepares and opens too, not just fetches. The sqlstate is five characters without
// a terminator, hence the temporary string for %s. The statement shown is whatever temp_stmt holds
// now, so call this before the buffer is set again.
void fetchFailure(const char* format) {
    trace(format, sqlca.sqlcode, std::string(sqlca.sqlstate, 5).c_str());
    trace("  Statement: %s", temp_stmt.data);
    prt_err();
}

// Prepares temp_stmt and opens the cursor; the inputs are bound to the question marks by position,
// so their order must follow the statement text. Only negative codes stop it, so a warning from
// the prepare or the open is accepted. An unbound package is tested first because it gets a report
// of its own.
bool openLookup(dynCursor& cur, std::initializer_list<hostVar> inputs) {
    const int prepared = cur.prepare(temp_stmt.data);
    if (packageNotBound(prepared)) {
        boundError();
        return false;
    }
    // The lookup's own failure is reported (the user's missing authority,
    // a table that is not there), not the FETCH's "cursor not open" that
    // would follow it.
    if (prepared < 0) {
        fetchFailure(kTrcPrepareFailed);
        return false;
    }
    if (cur.open(inputs) < 0) {
        fetchFailure(kTrcOpenFailed);
        return false;
    }
    return true;
}

// Any nonzero code counts as failure, also 100 for no row found. get_CapSchema looks at
// sqlca.sqlcode after this returns, so the reporting on the way must leave sqlca as the fetch set
// it.
bool fetchLookup(dynCursor& cur, std::initializer_list<hostVar> outputs, const char* failureFormat) {
    if (cur.fetch(outputs) == 0)
        return true;
    fetchFailure(failureFormat);
    return false;
}

namespace {

// The CCD columns that a CCD target adds to both lists.
const char* const kCcdColumns[] = {"VIDOZUR_COMMITSEQ", "VIDOZUR_INTENTSEQ", "VIDOZUR_OPERATION",
                                   "VIDOZUR_LOGMARKER"};
// What a non-CCD source gives for them, in the same order.
const char* const kCcdConstants[] = {"X'00000000000000000001'", "X'00000000000000000000'", "'I'",
                                     "CURRENT TIMESTAMP"};

// A failed step of checkCCD, BuildSrcTgtCols or FindTgtStruct: its own
// trace line, then the report.
void stepFailure(const char* traceLine) {
    trace("%s", traceLine);
    prt_err();
}

// A value that did not fit its record: reported, never used cut.
void valueTooLong(const char* what, int width) {
    trace(kMsgValueTooLong, what, width);
    printkivloadmsg(kMsgValueTooLong, what, width);
}

}  // namespace

// Doubles each quote inside the name, so a"b becomes "a""b" and the name cannot end early. Quoting
// also keeps lower case and special characters as they are stored.
void appendDelimited(std::string& out, const char* name) {
    out += '"';
    for (const char* p = name; *p; ++p) {
        if (*p == '"')
            out += '"';
        out += *p;
    }
    out += '"';
}

void resetControlState() {
    CapSchema[0] = tgtCapSchema[0] = '\0';
    isSrcCCD = 0;
    scolnames[0] = tcolnames[0] = '\0';
    trg_struct = 0;
    predicates.length = 0;
    predicates.data[0] = '\0';
    // Back to -1 and not to 0: with 0 and an empty text build_refresh_select would write "WHERE
    // ()", which is not valid SQL.
    pred_ind = -1;
    CCOLTYPE[0] = CTRGNAME[0] = '\0';
    CCOLNO = 0;
    CEXPRESSION.length = 0;
    CCDcnt = 0;
    arch_lvl[0] = schemaname[0] = tablename[0] = '\0';
    indic = indic1 = indic2 = 0;
}

// ---- get_CapSchema --------------------------------------------------------

int get_CapSchema() {
    trace("  Obtaining CAPTURE_SCHEMA & TGT_CAPTURE_SCHEMA\n");
    // Each exit goes through this lambda, which keeps rc, the trace line and the returned value
    // the same.
    auto finish = [](int code) {
        rc = code;
        trace(" Exiting get_CapSchema with return code %d\n", rc);
        return rc;
    };
    // connect_db has already set rc to its own code (100 to 102), which is passed on unchanged
    // instead of becoming the general error.
    if (connect_db(cntl_srvr) != 0)
        return finish(rc);

    setStatement("SELECT CAPTURE_SCHEMA, TGT_CAPTURE_SCHEMA FROM KIV.VIDOZUR_SUBS_SET "
                 "WHERE APPLY_QUAL = ? AND SET_NAME = ? AND WHOS_ON_FIRST = 'S'");
    dynCursor cur(kSectCapSchema);
    if (!openLookup(cur, {inputText(app_qual), inputText(set_name)}))
        return finish(kRcGeneralError);
    int16_t capInd = 0, tgtInd = 0;
    CapSchema[0] = tgtCapSchema[0] = '\0';
    if (!fetchLookup(cur,
                     {textVar(CapSchema, sizeof CapSchema, &capInd),
                      textVar(tgtCapSchema, sizeof tgtCapSchema, &tgtInd)},
                     "  FETCH from Cursor sqlcode is %d,sqlstate is %s")) {
        // No row means that the set itself is missing, which the user can correct, so it is also
        // named in the message file. Other codes are reported by fetchLookup alone.
        if (sqlca.sqlcode == 100)
            printkivloadmsg(kMsgSetNotFound, app_qual, set_name);
        return finish(kRcGeneralError);
    }
    // A null leaves no usable text in the buffer, so it is turned into an empty string; the same
    // goes for the target schema.
    if (capInd < 0)
        CapSchema[0] = '\0';
    if (tgtInd < 0)
        tgtCapSchema[0] = '\0';
    trace("  INF: CapSchema is %s, tgtCapSchema is %s.", CapSchema, tgtCapSchema);
    cur.close();
    return finish(0);
}

// ---- checkCCD ---------------------------------------------------------------

int checkCCD() {
    // The return value is the finding, not an error code: 0 stands for "no CCD" and for a failure
    // before the count was read. The caller has to look at rc to tell them apart. Success leaves
    // rc as it was on entry, because finish writes it only on failure.
    int flag = 0;
    auto finish = [&flag](bool failed) {
        if (failed)
            rc = kRcGeneralError;
        trace(" Exiting checkCCD with return code %d, srcCCD = %d\n", rc, flag);
        return flag;
    };
    // A parameter marker can stand for a value but not for a schema name, so CapSchema has to go
    // into the text itself. It must have been filled by get_CapSchema before.
    std::string text = "SELECT COUNT(*) FROM ";
    appendDelimited(text, CapSchema);
    text += ".VIDOZUR_REGISTER WHERE SOURCE_OWNER = ? AND SOURCE_TABLE = ? AND SOURCE_VIEW_QUAL = 0 "
            "AND SOURCE_STRUCTURE IN (3, 9)";
    setStatement(text);

    dynCursor cur(kSectRegister);
    // Stricter than openLookup: here a positive code, a warning, ends the step as well.
    if (cur.prepare(temp_stmt.data) != 0) {
        trace("checkCCD: temp_stmt = %s.", temp_stmt.data);
        stepFailure("  ERR: failed to prepare to select from register table");
        return finish(true);
    }
    if (cur.open({inputText(src_owner), inputText(src_table)}) != 0) {
        stepFailure("  ERR: failed to open cursor to select from register table");
        return finish(true);
    }
    CCDcnt = 0;
    if (cur.fetch({intVar(&CCDcnt)}) != 0) {
        stepFailure("  ERR: failed to fetch from register table");
        return finish(true);
    }
    // Only exactly one matching registration makes the source a CCD; a count of 0 or 2 gives 0.
    flag = CCDcnt == 1 ? 1 : 0;
    // A failed close is an error too, although flag may already be 1; the caller then gets the
    // flag together with a nonzero rc.
    if (cur.close() != 0) {
        stepFailure("  ERR: failed to close CCD_CUR");
        return finish(true);
    }
    return finish(false);
}

// ---- BuildSrcTgtCols and FindTgtStruct ---------------------------------------

int FindTgtStruct() {
    auto finish = [](int code) {
        rc = code;
        trace(" Exiting FindTgtStruct with return code %d\n", rc);
        return rc;
    };
    setStatement("SELECT TARGET_STRUCTURE, PREDICATES FROM KIV.VIDOZUR_SUBS_MEMBR "
                 "WHERE APPLY_QUAL = ? AND SET_NAME = ? AND WHOS_ON_FIRST = 'S' AND SOURCE_OWNER = ? "
                 "AND SOURCE_TABLE = ? AND TARGET_OWNER = ? AND TARGET_TABLE = ?");
    dynCursor cur(kSectSubsMembr);
    if (cur.prepare(temp_stmt.data) != 0) {
        stepFailure("  ERR: failed to prepare to select from subs_membr table");
        return finish(kRcGeneralError);
    }
    // Six values for six markers, in the order of the WHERE clause: set key, source table, target
    // table. Swapping the two tables would still run but look for a different member.
    if (cur.open({inputText(app_qual), inputText(set_name), inputText(src_owner), inputText(src_table),
                  inputText(trg_owner), inputText(trg_tbl)}) != 0) {
        stepFailure("  ERR: failed to open cursor to select from subs_membr table");
        return finish(kRcGeneralError);
    }
    predicates.length = 0;
    pred_ind = -1;
    if (cur.fetch({smallVar(&trg_struct), varcharVar(&predicates, kPredicateWidth, &pred_ind)}) != 0) {
        stepFailure("  ERR: failed to fetch from subs_membr table");
        if (sqlca.sqlcode == 100)
            printkivloadmsg(kMsgMemberNotFound, app_qual, set_name, src_owner, src_table, trg_owner, trg_tbl);
        return finish(kRcGeneralError);
    }
    if (pred_ind > 0) {
        // Cut predicates would select other rows than the subscription asks
        // for; the indicator gives the length of a value that was cut.
        valueTooLong("PREDICATES in KIV.VIDOZUR_SUBS_MEMBR", kPredicateWidth);
        cur.close();
        return finish(kRcGeneralError);
    }
    // The value arrives as length and bytes, so the terminator is added here. For a null the text
    // becomes empty while pred_ind stays negative, and that sign is what later separates "no
    // predicate" from an empty one.
    predicates.data[pred_ind < 0 ? 0 : predicates.length] = '\0';
    if (pred_ind < 0)
        predicates.length = 0;
    if (cur.close() != 0) {
        stepFailure("  ERR: failed to close GMI_CUR");
        return finish(kRcGeneralError);
    }
    return finish(0);
}

// Builds two parallel lists: each column row that is kept adds one item to both, so the nth source
// expression fills the nth target column. When the rows are used up, FindTgtStruct supplies the
// target structure, and a CCD target gets four more items on each side. The lists grow in local
// strings and reach the shared records through store, which finish calls on each exit.
int BuildSrcTgtCols() {
    rc = 0;
    scolnames[0] = tcolnames[0] = '\0';
    std::string src, tgt;
    // The records hold what has been built so far, whatever the outcome.
    auto store = [&] {
        size_t n = src.size() < static_cast<size_t>(kColListWidth) ? src.size() : kColListWidth;
        std::memcpy(scolnames, src.data(), n);
        scolnames[n] = '\0';
        n = tgt.size() < static_cast<size_t>(kColListWidth) ? tgt.size() : kColListWidth;
        std::memcpy(tcolnames, tgt.data(), n);
        tcolnames[n] = '\0';
    };
    auto finish = [&](int code) {
        store();
        rc = code;
        trace(" Exiting BuildSrcTgtCols with return code %d\n", rc);
        return rc;
    };
    auto tooLong = [&] {
        trace(kMsgColumnsTooLong, kColListWidth);
        printkivloadmsg(kMsgColumnsTooLong, kColListWidth);
    };

    setStatement("SELECT COL_TYPE, TARGET_NAME, COLNO, EXPRESSION FROM KIV.VIDOZUR_SUBS_COLS "
                 "WHERE APPLY_QUAL = ? AND SET_NAME = ? AND WHOS_ON_FIRST = 'S' AND TARGET_OWNER = ? "
                 "AND TARGET_TABLE = ? ORDER BY COLNO");
    dynCursor cur(kSectSubsCols);
    if (cur.prepare(temp_stmt.data) != 0) {
        stepFailure("  ERR: failed to prepare to select from subs_cols table");
        return finish(kRcGeneralError);
    }
    if (cur.open({inputText(app_qual), inputText(set_name), inputText(trg_owner), inputText(trg_tbl)}) != 0) {
        stepFailure("  ERR: failed to open cursor to select from subs_cols table");
        return finish(kRcGeneralError);
    }

    // Counts the columns kept, not the rows fetched. It decides about the separators and, at the
    // end, whether there is anything to select.
    int added = 0;
    for (;;) {
        int16_t typeInd = 0, nameInd = 0, exprInd = 0;
        // Cleared for each row, so that a null or unset value cannot show what the row before left
        // behind.
        CCOLTYPE[0] = CTRGNAME[0] = '\0';
        CEXPRESSION.length = 0;
        int code = cur.fetch({textVar(CCOLTYPE, sizeof CCOLTYPE, &typeInd),
                              textVar(CTRGNAME, sizeof CTRGNAME, &nameInd), smallVar(&CCOLNO),
                              varcharVar(&CEXPRESSION, kExpressionWidth, &exprInd)});
        // 100 is the normal end of the rows here, unlike in the lookups, where it is a failure.
        if (code == 100)
            break;
        if (code != 0) {
            stepFailure("  ERR: failed to fetch from subs_cols table");
            return finish(kRcGeneralError);
        }
        // A cut expression or name would select or fill other columns: a
        // positive indicator gives the length of a value that was cut.
        if (nameInd > 0 || exprInd > 0) {
            if (nameInd > 0)
                valueTooLong("TARGET_NAME in KIV.VIDOZUR_SUBS_COLS", kNameWidth);
            else
                valueTooLong("EXPRESSION in KIV.VIDOZUR_SUBS_COLS", kExpressionWidth);
            cur.close();
            return finish(kRcGeneralError);
        }
        if (typeInd < 0)
            CCOLTYPE[0] = '\0';
        if (nameInd < 0)
            CTRGNAME[0] = '\0';
        std::string expression(CEXPRESSION.data, exprInd < 0 ? 0 : CEXPRESSION.length);
        CEXPRESSION.data[exprInd < 0 ? 0 : CEXPRESSION.length] = '\0';

        const char type = CCOLTYPE[0];
        // For A, D and L the expression is a column name and gets quoted: COL1 becomes "COL1". For
        // C and F it is SQL, so COUNT(*) stays COUNT(*); quoted, it would be read as a column of
        // that name. Rows of another type, or with a null type, are skipped.
        const bool asName = type == 'A' || type == 'D' || type == 'L';
        const bool asExpression = type == 'C' || type == 'F';
        if (!asName && !asExpression)
            continue;
        // Tied to the columns kept, so a skipped row leaves no empty item between two commas.
        if (added > 0) {
            src += ", ";
            tgt += ", ";
        }
        if (asName)
            appendDelimited(src, expression.c_str());
        else
            src += expression;  // SQL of the control tables, taken as it stands
        appendDelimited(tgt, CTRGNAME);
        ++added;
        if (src.size() > static_cast<size_t>(kColListWidth) || tgt.size() > static_cast<size_t>(kColListWidth)) {
            tooLong();
            cur.close();
            // Emptied before finish, because store would otherwise copy the first kColListWidth
            // bytes, a list that may break off in the middle of a name.
            src.clear();
            tgt.clear();
            return finish(kRcGeneralError);
        }
    }

    // Also reached when rows were found but none had a usable type. Without this check the SELECT
    // would have an empty column list.
    if (added == 0) {
        trace("%s", kTrcNoColumns);
        printkivloadmsg(kMsgNoColumns, app_qual, set_name, trg_owner, trg_tbl);
        cur.close();
        return finish(kRcGeneralError);
    }

    // Overwrites temp_stmt with its own query. That does no harm to the cursor still open here,
    // because its rows have all been fetched.
    if (FindTgtStruct() != 0) {
        cur.close();
        return finish(kRcGeneralError);
    }

    // The same two structure values that checkCCD accepts for a source. A CCD source delivers the
    // four columns itself; for another source constants take their place, so VIDOZUR_OPERATION is
    // filled with 'I'. Both arrays must keep the same order and four entries each.
    if (trg_struct == 3 || trg_struct == 9) {
        for (int i = 0; i < 4; ++i) {
            src += ", ";
            src += isSrcCCD == 1 ? kCcdColumns[i] : kCcdConstants[i];
            tgt += ", ";
            tgt += kCcdColumns[i];
        }
        // The check in the loop ran before these four items were added, so the lengths are tested
        // once more.
        if (src.size() > static_cast<size_t>(kColListWidth) || tgt.size() > static_cast<size_t>(kColListWidth)) {
            tooLong();
            cur.close();
            src.clear();
            tgt.clear();
            return finish(kRcGeneralError);
        }
    }

    // Stored ahead of finish so that the trace below shows the completed lists; finish then stores
    // the same text again.
    store();
    trace("BuildSrcTgtCols:scolnames is %s,\n tcolnames is %s.\n", scolnames, tcolnames);
    if (cur.close() != 0) {
        stepFailure("  ERR: failed to close GCI_CUR");
        return finish(kRcGeneralError);
    }
    return finish(0);
}

// ---- get_ctrlsrvr_values ------------------------------------------------------

int get_ctrlsrvr_values() {
    // Makes no connection of its own, so the control server has to be the current one when this is
    // called.
    rc = 0;
    trace("\n Getting Control Server Values (get_ctrlsrvr_values)");
    auto finish = [](int code) {
        rc = code;
        trace(" Exiting get_ctrlsrvr_values with return code %d\n", rc);
        return rc;
    };

    setStatement("SELECT ARCH_LEVEL FROM KIV.VIDOZUR_SUBS_SET "
                 "WHERE APPLY_QUAL = ? AND SET_NAME = ? AND WHOS_ON_FIRST = 'S'");
    dynCursor level(kSectArchLevel);
    if (!openLookup(level, {inputText(app_qual), inputText(set_name)}))
        return finish(kRcGeneralError);
    arch_lvl[0] = '\0';
    if (!fetchLookup(level, {textVar(arch_lvl, sizeof arch_lvl, &indic)},
                     "  FETCH from Cursor sqlcode is %d,sqlstate is %s"))
        return finish(kRcGeneralError);
    if (indic < 0)
        arch_lvl[0] = '\0';  // a null level is less than any other
    trace("  INF: Control server is version '%s'", arch_lvl);
    level.close();

    // Comparing as text works because the levels are digits of equal width: "0800" and the empty
    // string sort below "0801", while "0801" itself passes. An old level is no error: the state is
    // noted, rc is 0 and the LOADX columns are not queried.
    if (std::strcmp(arch_lvl, "0801") < 0) {
        sConfig.nickState = kNickOldLevel;
        return finish(0);
    }

    trace("  Selecting loadx_src_n_owner and loadx_src_n_table from KIV.VIDOZUR_SUBS_MEMBR");
    setStatement("SELECT LOADX_SRC_N_OWNER, LOADX_SRC_N_TABLE FROM KIV.VIDOZUR_SUBS_MEMBR "
                 "WHERE APPLY_QUAL = ? AND SET_NAME = ? AND TARGET_OWNER = ? AND TARGET_TABLE = ? "
                 "AND WHOS_ON_FIRST = 'S' AND SOURCE_VIEW_QUAL IN (0, 1)");
    dynCursor nick(kSectNickCols);
    if (!openLookup(nick, {inputText(app_qual), inputText(set_name), inputText(trg_owner), inputText(trg_tbl)}))
        return finish(kRcGeneralError);
    schemaname[0] = tablename[0] = '\0';
    if (!fetchLookup(nick,
                     {textVar(schemaname, sizeof schemaname, &indic1),
                      textVar(tablename, sizeof tablename, &indic2)},
                     "  FETCH from Cursor sqlcode is %d, sqlstate is %s"))
        return finish(kRcGeneralError);
    // Two nulls mean that no nickname was set; one alone, such as an owner without a table, is
    // incomplete. None of these cases is a failure: rc stays 0 and sConfig.nickState carries the
    // finding.
    const bool ownerNull = indic1 < 0, tableNull = indic2 < 0;
    if (ownerNull && tableNull) {
        sConfig.nickState = kNickNotSet;
    } else if (ownerNull || tableNull) {
        sConfig.nickState = kNickIncomplete;
    } else {
        sConfig.nickState = kNickUsable;
        // Copies the whole buffers, so the fields in sConfig must hold at least kNameWidth + 1
        // bytes. In the other states they are not touched, so nickState has to be checked before
        // they are used.
        std::memcpy(sConfig.loadxSrcNOwner, schemaname, sizeof schemaname);
        std::memcpy(sConfig.loadxSrcNTable, tablename, sizeof tablename);
    }
    nick.close();
    return finish(0);
}

// ---- the refresh's SELECT ------------------------------------------------------

int build_refresh_select() {
    // A CCD source can hold rows that record a delete; without this condition the refresh would
    // load them as live rows.
    static const char* const kNotDeleted = "VIDOZUR_OPERATION <> 'D'";
    std::string text = "SELECT ";
    text += scolnames;
    text += " FROM ";
    appendDelimited(text, src_owner);
    text += '.';
    appendDelimited(text, src_table);
    if (pred_ind >= 0) {
        // The parentheses hold the predicate together. With A = 1 OR B = 2 on a CCD source the
        // result is (A = 1 OR B = 2) AND VIDOZUR_OPERATION <> 'D'; without them AND would bind
        // first, and deleted rows with A = 1 would be selected.
        text += " WHERE (";
        text.append(predicates.data, predicates.length);
        text += ')';
        if (isSrcCCD == 1) {
            text += " AND ";
            text += kNotDeleted;
        }
    } else if (isSrcCCD == 1) {
        text += " WHERE ";
        text += kNotDeleted;
    }
    // Tells the optimizer to plan for a large result; it does not limit the number of rows
    // returned.
    text += " OPTIMIZE FOR 50000 ROWS";

    // Refused, not cut: a shortened statement could still be valid SQL and load other rows, for
    // example without its last condition. On this path sql keeps what it held before.
    if (text.size() > static_cast<size_t>(sql.capacity)) {
        trace(kMsgSelectTooLongForSql, sql.capacity);
        printkivloadmsg(kMsgSelectTooLongForSql, sql.capacity);
        rc = kRcGeneralError;
        return rc;
    }
    std::memcpy(sql.data, text.data(), text.size());
    sql.data[text.size()] = '\0';
    // The length leaves out the terminator written just above, so sql.data needs one byte beyond
    // capacity.
    sql.length = static_cast<uint16_t>(text.size());
    trace("export string: %s", sql.data);
    rc = 0;
    return rc;
}

}  // namespace kivload
