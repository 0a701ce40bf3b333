// kivload_loadtype.cpp - checking or choosing the load type.
//
// The file holds, in this order: the nickname report (both wordings), the
// rewrite of the SELECT for a cross-load from a nickname, the checks of the
// given types 3, 4 and 5, the default choice for "NULL", and runapplychecks,
// which runs the probes and then one of them.
//
// All message texts are the program's own and are written byte for byte as
// the apply program's users know them, spelling included.
#include "kivload_loadtype.h"

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>

#include "kivload_control.h"
#include "kivload_files.h"

namespace kivload {

namespace {

// Checks the load type given by the apply program, or chooses one when it is "NULL", and readies
// the SELECT for a cross-load. runapplychecks probes the servers first, because all decisions rest
// on the source and target settings, and then calls one check or set_default_loadxtype. If the
// cross-load needs a nickname, alterstmnt puts it into the global sql in place of the source
// table. Every step hands back a code: 0 to go on, kRcAlternateRefresh to leave the refresh to the
// apply program, other values for errors. Trace and message file get separate wordings.
void msgLines(std::initializer_list<const char*> lines) {
    for (const char* line : lines)
        printkivloadmsg("%s", line);
}

// The lines are passed as data for "%s", so a percent sign in one of them is printed and not taken
// as a format.
void traceLines(std::initializer_list<const char*> lines) {
    for (const char* line : lines)
        trace("%s", line);
}

// strncpy leaves out the terminator when the source fills the space, so the last byte is set
// explicitly.
void setLoadType(const char* type) {
    std::strncpy(loadx_type, type, sizeof loadx_type - 1);
    loadx_type[sizeof loadx_type - 1] = '\0';
}

// ---- the nickname report -----------------------------------------------------

// The report that the server mapping of the nickname lacks the option
// CONCURRENT_ACCESS_RESOLUTION='W', as a warning or an error (kind "INF" or
// "ERR" in the trace, "WRN" or "ERR" in the message file).
void traceNoCar(const char* kind) {
    trace("  %s: Cannot use Crossloader because the option ", kind);
    traceLines({"       CONCURRENT_ACCESS_RESOLUTION='W' was not set for the ",
                "       server mapping for this nickname"});
}

void msgNoCar(const char* kind) {
    printkivloadmsg("  %s: Crossloader could be appropriate for this environment ", kind);
    msgLines({"       but server option CONCURRENT_ACCESS_RESOLUTION='W' ",
              "       was not set for the server mapping for this nickname."});
}

// Used while the type is still open, so the wording warns and does not refuse. The trace names
// each cause separately, while the message file has one common text for a nickname that is not set
// and one that is incomplete; hence two switches over the same state.
void nickWarning(int16_t state) {
    switch (state) {
    case kNickNotSet:
        traceLines({"  INF: Cannot use Crossloader because loadx_src_n_owner and loadx_src_n_table are not set"});
        break;
    case kNickIncomplete:
        traceLines({"  INF: Cannot use Crossloader because both,loadx_src_n_owner and loadx_src_n_table need to be "
                    "set (incomplete nickname)"});
        break;
    case kNickOldLevel:
        traceLines({"  INF: Cannot use Crossloader because control table version is earlier than version 8.1 and",
                    "       loadx_src_n_owner and loadx_src_n_table don't exist there.",
                    "       Use the Migration Utility to add these columns"});
        break;
    case kNickNoCAR:
        traceNoCar("INF");
        break;
    default:
        break;
    }
    switch (state) {
    case kNickOldLevel:
        msgLines({"  WRN: Crossloader could be appropriate for this environment, but",
                  "       will not be used, because control table version is earlier than version 0801  and",
                  "       loadx_src_n_owner and loadx_src_n_table don't exist in KIV.VIDOZUR_SUBS_MEMBR",
                  "       Use the Migration Utility to add these columns."});
        break;
    case kNickNoCAR:
        msgNoCar("WRN");
        break;
    // Takes in kNickNotSet and kNickIncomplete, whose remedy is the same: create a nickname and
    // enter both its parts.
    default:
        msgLines({"  WRN: Crossloader could be appropriate for this environment, but",
                  "       will not be used, because of a non existing or incorrect nickname in the control",
                  "       table KIV.VIDOZUR_SUBS_MEMBR",
                  "       Create a nickname for the source table in the target database",
                  "       and insert this name (loadx_src_n_owner and loadx_src_n_table) in the "
                  "KIV.VIDOZUR_SUBS_MEMBR"});
        break;
    }
}

// Built like nickWarning, but for a type 3 given by the user, where no other type is tried and the
// run ends. The two switches again serve trace and message file.
void nickError(int16_t state) {
    switch (state) {
    case kNickNotSet:
        traceLines({"  ERR: Cannot use crossloader because loadx_src_n_owner and loadx_src_n_table are not set in "
                    "KIV.VIDOZUR_SUBS_MEMBR"});
        break;
    case kNickIncomplete:
        traceLines({"  ERR: Cannot use crossloader because either loadx_src_n_owner or loadx_src_n_table is not set "
                    "(incomplete nickname)"});
        break;
    case kNickOldLevel:
        traceLines({"  ERR: Cannot use Crossloader because control table version is earlier than 0801 and",
                    "       loadx_src_n_owner and loadx_src_n_table can not exist in KIV.VIDOZUR_SUBS_MEMBR",
                    "       Use the Migration Utility to add these columns"});
        break;
    case kNickNoCAR:
        traceNoCar("ERR");
        break;
    default:
        break;
    }
    switch (state) {
    case kNickOldLevel:
        msgLines({"  ERR: Cannot use the crossloader because control tables are earlier than version '0801' - no "
                  "nickname selection possible"});
        break;
    case kNickNoCAR:
        msgNoCar("ERR");
        msgLines({"       Alter the server option to be able to use crossloader."});
        break;
    // A missing and an incomplete nickname end here together; the trace above has told them apart.
    default:
        msgLines({"  ERR: Cannot use crossloader because of incorrect or not set",
                  "       loadx_src_n_owner and loadx_src_n_table in control table KIV.VIDOZUR_SUBS_MEMBR",
                  "       Create a nickname for the source table in the target database",
                  "       and insert this name in the KIV.VIDOZUR_SUBS_MEMBR"});
        break;
    }
}

// ---- the top-level FROM clause ------------------------------------------------

bool identChar(char c) {
    // Sets the word borders for findTopLevelFrom and the reach of an ordinary name in
    // skipIdentifier. Because _ and $ belong to a name, DATE_FROM and FROM$1 do not count as the
    // keyword.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@';
}

// Past a quoted part that starts at s[i] (a string literal or a delimited
// identifier; a doubled quote stays inside).  Returns the index after the
// closing quote, or the end of the text.
size_t skipQuoted(const std::string& s, size_t i) {
    const char quote = s[i++];
    while (i < s.size()) {
        if (s[i] == quote) {
            // A pair of quotes is jumped as a whole. For 'it''s' starting at index 0, the pair at
            // 3 and 4 is passed over, the quote at 6 closes, and 7 is returned.
            if (i + 1 < s.size() && s[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return i;
}

// The index of the FROM keyword of the top level (a whole word outside
// brackets, string literals and delimited identifiers), or npos.
size_t findTopLevelFrom(const std::string& s) {
    // Returns the first match: 9 for "SELECT A FROM S.T". In "SELECT EXTRACT(YEAR FROM D) FROM
    // S.T" the first FROM lies at depth 1 and is passed over.
    int depth = 0;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            // Quoted parts are jumped before anything else is tested, so a bracket inside a
            // literal cannot upset the depth.
            i = skipQuoted(s, i);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // The length test comes before the characters are compared, so the loop below cannot
            // run past the end. Both neighbours are tested because FROM must stand alone as a
            // word; the start and the end of the text count as borders.
            --depth;
        } else if (depth == 0 && (i == 0 || !identChar(s[i - 1])) && i + 4 <= s.size() &&
                   (i + 4 == s.size() || !identChar(s[i + 4]))) {
            bool match = true;
            for (size_t k = 0; k < 4 && match; ++k)
                match = std::toupper(static_cast<unsigned char>(s[i + k])) == "FROM"[k];
            if (match)
                return i;
        }
        ++i;
    }
    return std::string::npos;
}

// Accepts tabs and line breaks as well as spaces, unlike the lexer of this utility, which knows
// spaces only.
size_t skipSpace(const std::string& s, size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

// Past one identifier at s[i] (delimited or ordinary); i itself when there
// is none.
size_t skipIdentifier(const std::string& s, size_t i) {
    if (i < s.size() && s[i] == '"') {
        size_t end = skipQuoted(s, i);
        // skipQuoted returns the end of the text when no closing quote is found, so the last
        // character has to be looked at: "ABC without its closing quote gives i. The test against
        // i + 1 keeps a lone opening quote from passing as its own closing one.
        return end > i + 1 && s[end - 1] == '"' ? end : i;
    }
    size_t end = i;
    while (end < s.size() && identChar(s[end]))
        ++end;
    return end;
}

}  // namespace

// Changes only the first table after the top-level FROM and leaves select untouched when it
// returns false. The names are pasted in as they are, so the caller must have delimited them. With
// "N" and "K", SELECT A FROM S.T WHERE B=1 becomes SELECT A FROM "N"."K" WHERE B=1.
bool replaceTopLevelFromTable(std::string& select, const std::string& owner, const std::string& table) {
    size_t from = findTopLevelFrom(select);
    if (from == std::string::npos)
        return false;
    size_t ownerStart = skipSpace(select, from + 4);
    size_t ownerEnd = skipIdentifier(select, ownerStart);
    // No progress means no identifier, for instance when a bracket opens a nested select after
    // FROM.
    if (ownerEnd == ownerStart)
        return false;
    size_t dot = skipSpace(select, ownerEnd);
    // A table without an owner is refused, since the text to replace must have both parts.
    if (dot >= select.size() || select[dot] != '.')
        return false;
    size_t tableStart = skipSpace(select, dot + 1);
    size_t tableEnd = skipIdentifier(select, tableStart);
    if (tableEnd == tableStart)
        return false;
    // The range runs from the start of the owner to the end of the table, so blanks around the dot
    // disappear with it. The text behind the table moves along unchanged.
    select.replace(ownerStart, tableEnd - ownerStart, owner + "." + table);
    return true;
}

// The type as it stands decides the tone: "NULL" can still fall back on another type and gets a
// warning, 3 cannot and gets an error. It must therefore run before setLoadType overwrites
// loadx_type. For other types nothing is reported.
void traceselnickresult() {
    if (loadx_type[0] == 'N')
        nickWarning(sConfig.nickState);
    else if (loadx_type[0] == '3')
        nickError(sConfig.nickState);
}

// Both callers make sure first that the nickname is usable. The change is made in a separate
// string and copied back only when it succeeded and fits, so sql keeps the old statement on
// failure. The code is returned and not put into rc here.
int alterstmnt() {
    const repl_srvr_config& src = *psrcConfig;
    trace("\n Modifying the select stmnt to use loadx_src_n_owner ");
    trace(" and loadx_src_n_table (alterstmnt)");
    trace(" loadx_src_n_owner: \"%s\"", src.loadxSrcNOwner);
    trace(" loadx_src_n_table: \"%s\"", src.loadxSrcNTable);

    std::string owner, table;
    // The names are delimited at this point because replaceTopLevelFromTable inserts them without
    // any change.
    appendDelimited(owner, src.loadxSrcNOwner);
    appendDelimited(table, src.loadxSrcNTable);
    // Taken by length, so the statement does not depend on a terminator.
    std::string text(sql.data, sql.length);
    if (!replaceTopLevelFromTable(text, owner, table)) {
        printkivloadmsg("  ERR: Could not modify the select statement to use a nickname");
        trace("  ERR: Lexing failed. rc: %d \n", -1);
        trace("  ERR: alterstmnt failed");
        return kRcGeneralError;
    }
    if (text.size() > static_cast<size_t>(sql.capacity)) {
        // Never a cut statement: the run ends instead.
        printkivloadmsg("  ERR: Could not modify the select statement to use a nickname");
        trace(kMsgSelectTooLongForSql, sql.capacity);
        trace("  ERR: alterstmnt failed");
        return kRcGeneralError;
    }
    std::memcpy(sql.data, text.data(), text.size());
    // The terminator lets the trace print the statement with %s; sql.length does not count it.
    sql.data[text.size()] = '\0';
    sql.length = static_cast<uint16_t>(text.size());
    trace("  INF: Modified Statement is: %s", sql.data);
    trace(" Exiting alterstmnt with return code %d \n", 0);
    return 0;
}

// ---- the given types ------------------------------------------------------------

namespace {

// The cursor runs on the target connection and fills a real table there, so the target has to be
// local and must not be a nickname. This is tested first, before the statement can be changed.
int checkCrossLoad() {
    const repl_srvr_config& src = *psrcConfig;
    const repl_srvr_config& tgt = *ptrgtConfig;
    if (!tgt.local || tgt.nickname) {
        trace("  ERR: Invalid loadx_type");
        msgLines({"  ERR: User has set loadx_type to 3(crossload) but ",
                  "       this loadx_type is invalid for this environment"});
        return kRcInvalidLoadType;
    }
    // A local source is read by the SELECT as it stands, without a nickname.
    if (src.local)
        return 0;
    // The code of alterstmnt becomes the result, so a statement that cannot be rewritten ends the
    // check with an error.
    if (src.nickState == kNickUsable)
        return alterstmnt();
    traceselnickresult();
    return kRcNicknameUnusable;
}

// Tests the target table first, then the way to a remote target, then the source. The first
// obstacle found decides both message and code: kRcLoadNotAllowed is kept for the target table,
// the later tests give kRcInvalidLoadType.
int checkExportLoad() {
    const repl_srvr_config& src = *psrcConfig;
    const repl_srvr_config& tgt = *ptrgtConfig;
    if (!tgt.sameProduct || tgt.version < 8 || tgt.multinode || tgt.nickname) {
        trace("  ERR: Cannot use load because the target table is multinode or not ZUR for Linux, Unix, Windows of "
              "at least version 8");
        msgLines({"  ERR: User has set loadx_type to 4 (export/load) but",
                  "       this loadx_type is invalid for this target table"});
        return kRcLoadNotAllowed;
    }
    if (!tgt.local) {
        // A remote target needs a push load, which cannot carry LOB files.
        int code = checkiflobs();
        if (code != 0)
            return code;
        // push_load is read only after checkiflobs has returned without an error. A value of 0
        // refuses the type, because the user asked for a load and nothing else is put in its
        // place.
        if (push_load == 0) {
            trace("  ERR: Cannot use a push load because the source table is a table that contains LOBs");
            msgLines({"  ERR: User has set loadx_type to 4 (export/load) but",
                      "       this loadx_type is invalid for this environment,",
                      "       because the source table contains LOBs"});
            return kRcInvalidLoadType;
        }
    }
    // The version counts only for a source of the same product; a source of another product passes
    // this test.
    if (src.sameProduct && src.version < 8) {
        traceLines({"  ERR: Couldn't use load because the source table is earlier than version 8 ",
                    "       (ZUR FEP for UNIX, Windows, Linux)"});
        msgLines({"  ERR: User has set loadx_type to 4 (export/load) but",
                  "       this loadx_type is invalid for this environment,",
                  "       because the export utility is not  allowed for this sourcetable"});
        return kRcInvalidLoadType;
    }
    return 0;
}

// Asks less than the check for type 4: a remote target, several nodes or a nickname do not matter
// here. Only versions below 8 of the same product are refused, with a code of its own for the
// target.
int checkExportImport() {
    const repl_srvr_config& src = *psrcConfig;
    const repl_srvr_config& tgt = *ptrgtConfig;
    if (tgt.sameProduct && tgt.version < 8) {
        trace("  ERR: Cannot use import because the target table is not supported for an import");
        msgLines({"  ERR: User has set loadx_type to 5 (export/import)",
                  "       but this loadx_type is invalid for this target table"});
        return kRcImportNotAllowed;
    }
    if (src.sameProduct && src.version < 8) {
        trace("  ERR: Cannot use import because the source table is not supported for export.");
        msgLines({"  ERR: User has set loadx_type to 5 (export/import)",
                  "       but this loadx_type is invalid for this environment"});
        return kRcInvalidLoadType;
    }
    return 0;
}

// The default choice: the load type to set ("3", "4", "5"), or nullptr with
// result 1 or an error code.
const char* chooseDefault(const repl_srvr_config& src, const repl_srvr_config& tgt, int& result) {
    // A nullptr always goes with a result other than 0, and a type always with 0;
    // set_default_loadxtype relies on this. The rows are tried in order, and each may count on the
    // earlier ones having returned.
    result = 0;
    const bool srcOld = src.sameProduct && src.version < 8;
    // Comes first, so that all later rows deal with a real target table.
    if (tgt.nickname) {                                        // row 1
        trace("  WRN: No utility support for federated target tables");
        result = kRcAlternateRefresh;
        return nullptr;
    }
    if (tgt.local) {                                           // rows 2 to 11
        // With both sides local the cursor needs no nickname, so the SELECT stays as it is.
        if (src.local)
            return "3";
        if (src.nickState == kNickUsable) {
            // A failed rewrite is passed on as an error; the choice does not fall back to type 4
            // or 5.
            result = alterstmnt();
            return result == 0 ? "3" : nullptr;
        }
        // loadx_type still says "NULL" here, so this writes the warning and the choice goes on.
        traceselnickresult();
        // Without a cross-load the data would have to be exported, which is not done for a
        // nickname or for a source below version 8.
        if (src.nickname || srcOld) {
            result = kRcAlternateRefresh;
            return nullptr;
        }
        // Several nodes rule out the load, as they do in checkExportLoad, so the import takes
        // over.
        return tgt.multinode ? "5" : "4";
    }
    if (tgt.sameProduct && tgt.version >= 8 && !tgt.multinode) {  // rows 12, 13
        if (src.sameProduct && (src.nickname || src.version < 8)) {
            result = kRcAlternateRefresh;
            return nullptr;
        }
        // Asked only for a remote target, where the load would have to be a push load. An error of
        // the probe ends the choice.
        result = checkiflobs();
        if (result != 0)
            return nullptr;
        // A source with LOBs leaves push_load at 0, and the type becomes 5 instead of being
        // refused as it is for a given type 4.
        return push_load == 1 ? "4" : "5";
    }
    if (tgt.sameProduct && tgt.version < 8) {                   // row 14
        result = kRcAlternateRefresh;
        return nullptr;
    }
    // What is left here is a remote target that has several nodes or belongs to another product.
    // Only the source can still rule out the import.
    if (src.sameProduct && (src.version < 8 || src.nickname)) {  // row 15
        result = kRcAlternateRefresh;
        return nullptr;
    }
    return "5";                                                   // row 16
}

}  // namespace

// loadx_type is overwritten only when a type was found; otherwise it stays "NULL". Errors get no
// message of their own here, as runapplychecks writes the closing one for every code.
int set_default_loadxtype(repl_srvr_config* src, repl_srvr_config* tgt) {
    rc = 0;
    trace("\n Setting the default loadxtype (set_default_loadxtype)");
    int result = 0;
    const char* type = chooseDefault(*src, *tgt, result);
    if (type != nullptr) {
        setLoadType(type);
        if (type[0] == '3')
            printkivloadmsg("  INF: KIVLOAD has set loadx_type to 3 (crossload)");
        else if (type[0] == '4')
            printkivloadmsg("  INF: KIVLOAD has set loadx_type to 4 (export/load)");
        else
            printkivloadmsg("  INF: KIVLOAD has set loadx_type to 5 (export/import)");
        trace(" Exiting set_default_loadxtype, loadx_type was set to: %s\n", loadx_type);
    } else if (result == kRcAlternateRefresh) {
        printkivloadmsg("  WRN: KIVLOAD is passing return code 1 for an alternate full refresh to Apply");
        trace(" Exiting set_default_loadxtype with return code 1 for an alternate full refresh to Apply\n");
    }
    rc = result;
    return rc;
}

// Keeps the outcome in result until one branch has run and only then stores it in rc. The closing
// messages depend on rc alone, so a new type needs just a branch that sets result.
int runapplychecks() {
    rc = 0;
    trace(" *** ");
    trace(" Starting the Applychecks (runapplychecks):");
    trace(" Passed loadx_type is: %s", loadx_type);
    printkivloadmsg(" Verifying input parameter loadx_type: %s", loadx_type);

    // Has to come before the type is looked at, because the checks use psrcConfig and ptrgtConfig
    // without testing them for null. If the probe fails, its code is the result and the type is
    // not examined.
    int result = probe_servers();
    if (result == 0) {
        // The whole text is compared, so "34" is refused and not taken for 3. The copy also keeps
        // the given type, since set_default_loadxtype may change loadx_type.
        const std::string type = loadx_type;
        if (type == "NULL") {
            printkivloadmsg("  INF: Apply passed load_type NULL, so need to determine default loadx_type");
            result = set_default_loadxtype(psrcConfig, ptrgtConfig);
        } else if (type == "1") {
            trace("  WRN: loadx_type was set to 1 but Apply should not call KIVLOAD in this case");
            // Type 1 is not treated as an error: the refresh goes back to the apply program.
            result = kRcAlternateRefresh;
        } else if (type == "2") {
            traceLines({"  ERR: No user code provided ", "       You must recompile the kivload exit for loadx_type 2"});
            msgLines({"  ERR: Could not verify loadx_type 2", "       User has set loadxtype 2 but no logic provided"});
            result = kRcLoadType2;
        } else if (type == "3") {
            result = checkCrossLoad();
        } else if (type == "4") {
            result = checkExportLoad();
        } else if (type == "5") {
            result = checkExportImport();
        } else {
            trace("  ERR: Valid loadx_types are only NULL,1,2,3,4,5");
            printkivloadmsg("  ERR: Valid loadx_types are only NULL,1,2,3,4,5");
            result = kRcInvalidLoadType;
        }
    }
    rc = result;

    if (rc == 0) {
        // Reads loadx_type again and not the copy, so a 3 chosen by default is reported just like
        // one that was given.
        if (loadx_type[0] == '3' && psrcConfig->nickState == kNickUsable) {
            printkivloadmsg("  INF: A nickname, set in KIV.VIDOZUR_SUBS_MEMBR will be used for crossload");
            printkivloadmsg("  -- LOADX_SRC_N_OWNER: %s", psrcConfig->loadxSrcNOwner);
            printkivloadmsg("  -- LOADX_SRC_N_TABLE: %s", psrcConfig->loadxSrcNTable);
        }
        printkivloadmsg(" The loadx_type has been successfully verified\n");
        trace(" Exiting runapplychecks successfully - loadx_type is %s", loadx_type);
    } else if (rc == kRcAlternateRefresh) {
        printkivloadmsg(" Kivload will exit with return code 1 for an ALTERNATE FULL REFRESH\n");
        trace(" Exiting runapplychecks with return code %d for an ALTERNATE FULL REFRESH", rc);
    } else {
        printkivloadmsg(" An error occurred when verifying the passed loadx_type\n");
        trace(" Exiting runapplychecks unsuccessfully with return code %d", rc);
    }
    trace(" *** \n");
    return rc;
}

}  // namespace kivload
