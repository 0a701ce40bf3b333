// UpdSteps.cpp - application of the catalogue updater's statement tables.
//
// Organised in the order the driver runs the steps: the existence query,
// the national-character check, routines, routine options and modules,
// views, and last the dictionary views that no step calls.  Each walk
// stops at its table's NOMORE row.
#include "UpdSteps.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "UpdSql.h"
#include "ossString.h"
#include "zurenv.h"

namespace {

// Brings the database catalogue up to date by walking constant statement tables. For each row it
// handles, a step normally asks whether the object exists, runs the row's statement, accepts a
// short list of SQLCODEs, and then issues grants or revokes that depend on the earlier existence
// answer. A failure is logged, printed and returned at once in the routine, module and view steps,
// leaving the remaining rows unprocessed. All statements share updSqlca, so each failure is
// reported before the next statement runs.
constexpr size_t kQuerySize = 512;
constexpr size_t kModuleQuerySize = 1024;
constexpr size_t kGrantSize = 512;
constexpr size_t kGranteeSize = 100;
constexpr size_t kMessageSize = 1024;

// Compares text, not addresses, so the schema of every row reached must be non-null, the end row
// included.
bool isEnd(const char* schema) { return std::strcmp(schema, kEndOfTable) == 0; }
bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
// The underscore in a prefix is an ordinary character here, unlike in an SQL LIKE pattern: WLM_
// matches WLM_X but not WLMX.
bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Formats a message into a local buffer and hands it to dumpMessage.
template <typename... Args>
void message(int sqlcaFlag, int probe, const char* format, Args... args) {
    // The buffer size bounds the formatted text, so long names or values cannot write past it.
    char text[kMessageSize];
    ossSnprintf(text, sizeof text, format, args...);
    dumpMessage(text, sqlcaFlag, probe, true);
}

// Runs a grant or revoke; a negative SQLCODE fails it (a warning does
// not), reported with the message, the SQLCA and the statement record.
int grant(const char* stmt, const char* failure, const char* schema, const char* name, int probe,
          int stmtProbe) {
    // Zero and positive codes both count as success and come back as 0, so callers need only test
    // for a non-zero result.
    int32_t code = sqlExecuteImmediate(stmt);
    if (code >= 0) return 0;
    message(1, probe, failure, schema, name);
    logStatement(stmt, stmtProbe);
    return code;
}

// The monitoring views that PUBLIC may not read unless a grantor other
// than the system granted it.
const char* const viewName[] = {
    "MON_BP_UTILIZATION", "MON_TBSP_UTILIZATION", "MON_LOCKWAITS", "MON_PKG_CACHE_SUMMARY",
    "MON_CURRENT_SQL", "MON_CURRENT_UOW", "MON_SERVICE_SUBCLASS_SUMMARY", "MON_WORKLOAD_SUMMARY",
    "MON_CONNECTION_SUMMARY", "MON_DB_SUMMARY",
};

// Matches the schema and the view name exactly, including case; a view of the same name in another
// schema is not restricted.
bool isRestrictedView(const char* schema, const char* view) {
    if (!same(schema, "RURORUADM")) return false;
    for (const char* name : viewName)
        if (same(view, name)) return true;
    return false;
}

}  // namespace

int checkObjectExist(char const* schema, char const* name, char* stmt, bool* exists) {
    static const QueryStages kStages = {
        {"Failed to prepare statement", "Failed to open cursor", "Failed to fetch count", "Failed to close the cursor"},
        {2265, 2275, 2286, 2296}};
    (void)schema;
    (void)name;
    *exists = false;
    updSqlca.sqlcode = 0;
    int32_t count = 0;
    // The failing code is read from updSqlca, which queryOneInteger leaves holding the failed
    // stage even after it has closed the cursor. Such a code can be positive, so callers test for
    // non-zero rather than negative.
    if (!queryOneInteger(kSectionCount, stmt, &count, kStages)) return updSqlca.sqlcode;
    *exists = count != 0;
    return 0;
}

int checkNationalCharacterTypes() {
    // Finding such a type only produces a message and the loop goes on, so one run can report all
    // three names and still return 0.
    for (const char* type : {"NCHAR", "NVARCHAR", "NCLOB"}) {
        char stmt[kQuerySize];
        ossSnprintf(stmt, sizeof stmt, "SELECT COUNT(*) FROM RURORU.SYSDATATYPES WHERE NAME = '%s'", type);
        bool exists = false;
        int rc = checkObjectExist("RURORU", type, stmt, &exists);
        if (rc != 0) {
            // Passes 0 for the SQLCA flag because the failing query stage has already logged the
            // SQLCA; this message only adds which type was being checked.
            message(0, 2761, "Error checking existence of type : %s", type);
            return rc;
        }
        if (exists)
            message(0, 2775,
                    "User defined type \"%s\" found!\n  This type name collides with the built-in type \"%s\".\n"
                    "  It is recommended to either remove/rename this type or \n  to disable national character "
                    "support with: \n  zurset ZUR_NCHAR_SUPPORT=false",
                    type, type);
    }
    return 0;
}

// Grants fall into two groups. The PUBLIC grant is for routines that this run newly created, while
// the role grants below are issued again on every run, also when the create ended in -454 or -456.
// An upgrade therefore refreshes the roles' rights without giving PUBLIC back a right that was
// taken away.
int addSysRoutines(int restrict) {
    static const char kFailure[] = "Error granting EXECUTE on system routine : %s.%s";
    for (const SystemObjectRow* row = system_routines; !isEnd(row->schema); ++row) {
        char stmt[kQuerySize];
        ossSnprintf(stmt, sizeof stmt,
                    "SELECT COUNT(*) FROM RURORU.SYSROUTINES WHERE               ROUTINESCHEMA = '%s' AND "
                    "SPECIFICNAME = '%s'",
                    row->schema, row->name);
        bool exists = false;
        // Must come before the create: afterwards the routine would be found in either case and no
        // longer be recognised as new.
        int rc = checkObjectExist(row->schema, row->name, stmt, &exists);
        if (rc != 0) {
            message(0, 1048, "Error checking existence of system routine : %s.%s", row->schema, row->name);
            return rc;
        }
        int32_t code = sqlExecuteImmediate(row->statement);
        // These two negative codes let the walk go on to the role grants; any other non-zero code,
        // a warning included, ends the step.
        if (code != 0 && code != -454 && code != -456) {
            message(1, 1064, "Error creating system routine : %s.%s", row->schema, row->name);
            logStatement(row->statement, 1071);
            return code;
        }
        char text[kGrantSize];
        // With restrict 1, a new flag 1 routine in SYSFUN still gets the PUBLIC grant, but one in
        // SYSPROC does not. With restrict 0 the schema makes no difference.
        if (code == 0 && !exists && row->flag == 1 &&
            (restrict == 0 || same(row->schema, "SYSFUN") || same(row->schema, "RURORU") ||
             same(row->schema, "RURORUINTERNAL"))) {
            ossSnprintf(text, sizeof text, " GRANT EXECUTE ON SPECIFIC %s %s.%s TO PUBLIC WITH GRANT OPTION",
                        row->kind, row->schema, row->name);
            if ((rc = grant(text, kFailure, row->schema, row->name, 1108, 1115)) != 0) return rc;
        }
        // A row of another kind has had its statement run but gets no role grants.
        if (!same(row->kind, "PROCEDURE") && !same(row->kind, "FUNCTION") && !same(row->kind, "METHOD")) continue;
        bool sysproc = same(row->schema, "SYSPROC");
        // The audit routines are granted to the security administrator's role and, for two of
        // them, to a matching privilege role. The continue at the end of this block keeps them
        // away from the DBADM and SQLADM grant that other routines receive.
        if (sysproc && (same(row->name, "AUDIT_ARCHIVE_TF") || same(row->name, "AUDIT_ARCHIVE_SP") ||
                        same(row->name, "AUDIT_DELIM_EXTRACT") || same(row->name, "AUDIT_LIST_LOGS"))) {
            // The longest list, the one for AUDIT_LIST_LOGS, takes 59 characters and so fits with
            // its terminator.
            char grantees[kGranteeSize];
            if (same(row->name, "AUDIT_ARCHIVE_TF"))
                ossSnprintf(grantees, sizeof grantees, "ROLE %s, ROLE %s", "SYSROLE_AUTH_SECADM",
                            "SYSROLE_PRIV_AUDIT_ARCHIVE");
            else if (same(row->name, "AUDIT_LIST_LOGS"))
                ossSnprintf(grantees, sizeof grantees, "ROLE %s, ROLE %s", "SYSROLE_AUTH_SECADM",
                            "SYSROLE_PRIV_AUDIT_LIST_LOGS");
            else
                ossSnprintf(grantees, sizeof grantees, "ROLE %s", "SYSROLE_AUTH_SECADM");
            ossSnprintf(text, sizeof text, " GRANT EXECUTE ON SPECIFIC %s %s.%s TO %s", row->kind, row->schema,
                        row->name, grantees);
            if ((rc = grant(text, kFailure, row->schema, row->name, 1177, 1184)) != 0) return rc;
            continue;
        }
        ossSnprintf(text, sizeof text,
                    " GRANT EXECUTE ON SPECIFIC %s %s.%s TO ROLE SYSROLE_AUTH_DBADM, ROLE SYSROLE_AUTH_SQLADM",
                    row->kind, row->schema, row->name);
        if ((rc = grant(text, kFailure, row->schema, row->name, 1210, 1217)) != 0) return rc;
        // Comes on top of the DBADM and SQLADM grant. The schema test matters: a WLM_ or EXPLAIN_
        // name outside SYSPROC gets no additional role.
        if (sysproc && startsWith(row->name, "WLM_")) {
            ossSnprintf(text, sizeof text, " GRANT EXECUTE ON SPECIFIC %s %s.%s TO ROLE SYSROLE_AUTH_WLMADM",
                        row->kind, row->schema, row->name);
            if ((rc = grant(text, kFailure, row->schema, row->name, 1245, 1252)) != 0) return rc;
        } else if (sysproc && startsWith(row->name, "EXPLAIN_")) {
            ossSnprintf(text, sizeof text, " GRANT EXECUTE ON SPECIFIC %s %s.%s TO ROLE SYSROLE_AUTH_EXPLAIN",
                        row->kind, row->schema, row->name);
            if ((rc = grant(text, kFailure, row->schema, row->name, 1277, 1284)) != 0) return rc;
        }
    }
    return 0;
}

void setRoutineOpts(char const* text) {
    if (text == nullptr) return;
    sqlo_static_data* data = sqlo_get_static_data_reentrant();
    if (data == nullptr) return;
    size_t length = std::strlen(text);
    // Cuts a long text to leave one byte for the terminator. An empty text has length 0, so only
    // the terminator is written and the stored options are cleared.
    if (length > sizeof data->routineOptions - 1) length = sizeof data->routineOptions - 1;
    std::memcpy(data->routineOptions, text, length);
    data->routineOptions[length] = '\0';
}

// Rows run in table order, and three sorts are told apart: SPECIAL rows change settings, MODULE
// rows create a module and may grant on it, and the remaining kinds are only executed. Unlike
// routines, a module that already existed gets no grants at all, not even those to the roles.
int addSysModules(int restrict) {
    static const char kFailure[] = "Error granting EXECUTE on system module : %s.%s";
    for (const SystemObjectRow* row = system_modules; !isEnd(row->schema); ++row) {
        char stmt[kModuleQuerySize];
        ossSnprintf(stmt, sizeof stmt,
                    "SELECT COUNT(*) FROM RURORU.SYSMODULES WHERE               MODULESCHEMA = '%s' AND "
                    "MODULENAME = '%s'",
                    row->schema, row->name);
        bool exists = false;
        int rc = checkObjectExist(row->schema, row->name, stmt, &exists);
        if (rc != 0) {
            message(0, 1362, "Error checking existence of system module : %s.%s", row->schema, row->name);
            return rc;
        }
        // Has to be tested before the execute below, because the statement of a SPECIAL row is an
        // options text and not SQL. A SPECIAL row with another name is skipped without a message.
        if (same(row->kind, "SPECIAL")) {
            if (same(row->name, "SET_ROUTINE_OPTS")) setRoutineOpts(row->statement);
            continue;
        }
        int32_t code = sqlExecuteImmediate(row->statement);
        // Accepts -601 as well as the two codes accepted for routines, so a repeated run can pass
        // over these rows.
        if (code != 0 && code != -601 && code != -454 && code != -456) {
            message(1, 1391, "Error creating system module : %s.%s", row->schema, row->name);
            logStatement(row->statement, 1398, code);
            return code;
        }
        // Only a module that was absent and was created with code 0 goes on to the grants; a
        // member row stops here even when it is new.
        if (!same(row->kind, "MODULE") || code != 0 || exists) continue;
        char text[kGrantSize];
        // The schemas that keep the PUBLIC grant under a non-zero restrict differ from those for
        // routines: RURORUADM is included here and RURORUINTERNAL is not.
        if (row->flag == 1 && (restrict == 0 || same(row->schema, "RURORUADM") || same(row->schema, "SYSFUN") ||
                               same(row->schema, "RURORU"))) {
            ossSnprintf(text, sizeof text, " GRANT EXECUTE ON %s %s.%s TO PUBLIC WITH GRANT OPTION", row->kind,
                        row->schema, row->name);
            if ((rc = grant(text, kFailure, row->schema, row->name, 1439, 1446)) != 0) return rc;
        }
        ossSnprintf(text, sizeof text, " GRANT EXECUTE ON %s %s.%s TO ROLE SYSROLE_AUTH_DBADM, ROLE SYSROLE_AUTH_SQLADM",
                    row->kind, row->schema, row->name);
        if ((rc = grant(text, kFailure, row->schema, row->name, 1468, 1475)) != 0) return rc;
    }
    return 0;
}

// Handles each row in a fixed order: existence, create, the revoke for a restricted view, the
// alias for DUAL, and last the PUBLIC grant. The existence answer is taken first because the final
// grant is meant for views that were not there before.
int addSysViews(const sysview* table, int restrict) {
    for (const sysview* row = table; !isEnd(row->schema); ++row) {
        char stmt[kQuerySize];
        ossSnprintf(stmt, sizeof stmt,
                    "SELECT COUNT(*) FROM RURORU.SYSTABLES WHERE               CREATOR = '%s' AND NAME = '%s'",
                    row->schema, row->view);
        bool exists = false;
        int rc = checkObjectExist(row->schema, row->view, stmt, &exists);
        if (rc != 0) {
            message(0, 1598, "Error checking existence of system view : %s.%s", row->schema, row->view);
            return rc;
        }
        int32_t code = sqlExecuteImmediate(row->statement);
        // 347 is the one positive code accepted here; another warning ends the step as an error
        // would.
        if (code != 0 && code != 347 && code != -601) {
            message(1, 1615, "Error creating system view : %s.%s %d", row->schema, row->view, code);
            logStatement(row->statement, 1622);
            return code;
        }
        bool listed = isRestrictedView(row->schema, row->view);
        // Reuses the buffer, since the first query has already run. It counts PUBLIC's
        // authorisations that come from a grantor other than RURORU, so a deliberate grant by
        // someone else can be told from the system's own.
        ossSnprintf(stmt, sizeof stmt,
                    "SELECT COUNT(*) FROM RURORU.SYSTABAUTH WHERE TCREATOR = '%s' AND TTNAME = '%s' AND GRANTEE = "
                    "'PUBLIC' AND GRANTOR <> 'RURORU' ",
                    row->schema, row->view);
        bool grantedByOther = false;
        if ((rc = checkObjectExist(row->schema, row->view, stmt, &grantedByOther)) != 0) {
            message(1, 1639, "Error checking whether system view %s.%s is restricted", row->schema, row->view);
            return rc;
        }
        // If RURORU alone granted MON_DB_SUMMARY to PUBLIC, the count is 0 and the right is
        // revoked. If another grantor did so too, the count is at least 1 and the view is left as
        // it is.
        if (listed && !grantedByOther) {
            char text[kGrantSize];
            ossSnprintf(text, sizeof text, "REVOKE SELECT ON %s.%s FROM PUBLIC", row->schema, row->view);
            code = sqlExecuteImmediate(text);
            // Accepted without a message. Moving on skips nothing for this view, because a
            // restricted view is neither DUAL nor eligible for the PUBLIC grant below.
            if (code == -556) continue;
            if (code != 0) {
                message(1, 1660, "Error revoking SELECT on system view : %s.%s", row->schema, row->view);
                logStatement(text, 1667);
                return code;
            }
        }
        // Waits until the row's own statement has been accepted, since the alias refers to
        // RURORU.DUAL.
        if (same(row->schema, "RURORU") && same(row->view, "DUAL")) {
            static const char kAlias[] = "CREATE PUBLIC ALIAS DUAL FOR TABLE RURORU.DUAL";
            // sizeof also counts the terminator, hence the subtraction of 1.
            static_assert(sizeof kAlias - 1 == 46, "the alias statement record holds 46 characters");
            code = sqlExecuteImmediate(kAlias);
            if (code != 0 && code != 347 && code != -601) {
                dumpMessage("Error creating public alias for RURORU.DUAL", 1, 1693, true);
                logStatement(kAlias, 1700);
                return code;
            }
        }
        // A restricted view is left out even when it is new; otherwise this grant would undo the
        // revoke above. SYSSTAT views also get UPDATE.
        if (restrict == 0 && !exists && !listed) {
            char text[kGrantSize];
            ossSnprintf(text, sizeof text,
                        same(row->schema, "SYSSTAT") ? "GRANT SELECT, UPDATE ON %s.%s TO PUBLIC"
                                                     : "GRANT SELECT ON %s.%s TO PUBLIC",
                        row->schema, row->view);
            if ((rc = grant(text, "Error granting SELECT on system view : %s.%s", row->schema, row->view, 1752,
                            1759)) != 0)
                return rc;
        }
    }
    return 0;
}

namespace {

// True when the compatibility vector asks for the dictionary views: "ORA"
// in any case, or a hexadecimal value of at most 8 digits with bit 0x400.
bool dictionaryViewsWanted() {
    char* value = nullptr;
    sqloGetEnvInternal(579, &value);
    if (value == nullptr || value[0] == '\0') return false;
    std::string vector = value;
    // Tested before the hexadecimal path, where the letters O and R would be rejected as digits.
    // The casts keep toupper within its valid argument range for characters above 127.
    if (vector.size() == 3 && std::toupper(static_cast<unsigned char>(vector[0])) == 'O' &&
        std::toupper(static_cast<unsigned char>(vector[1])) == 'R' &&
        std::toupper(static_cast<unsigned char>(vector[2])) == 'A')
        return true;
    // Must precede the padding: 8 minus a larger size would wrap round to a huge unsigned count.
    if (vector.size() > 8) {
        message(0, 1881, "Compatibility vector %s is invalid", vector.c_str());
        return false;
    }
    // Left padding keeps the value: 400 becomes 00000400, giving the bytes 00 00 04 00 and the
    // bits 0x400, so the views are wanted. 3FF becomes 000003FF, which lacks that bit.
    std::string digits = std::string(8 - vector.size(), '0') + vector;
    unsigned char bytes[4] = {};
    if (sqlv_hexchars2hex(digits.c_str(), bytes) != 0) {
        message(0, 1873, "Compatibility vector %s is invalid", vector.c_str());
        return false;
    }
    // Each byte is widened to 32 unsigned bits before shifting; as a promoted int, a first byte of
    // 0x80 or more would overflow when shifted by 24.
    uint32_t bits = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    return (bits & 0x400u) != 0;
}

// The format must take two strings and then an integer, in that order. The SQLCA is logged each
// time, so this has to be called straight after the failing statement.
void dictionaryMessage(int probe, const char* format, const char* schema, const char* view, int code) {
    char text[kMessageSize];
    ossSnprintf(text, sizeof text, format, schema, view, code);
    dumpMessage(text, 1, probe, true);
}

}  // namespace

int createOraViews(int) {
    if (!dictionaryViewsWanted()) return 0;
    int result = 0;
    for (const OraDictionaryViewRow* row = oraDictionaryViews; !isEnd(row->schema); ++row) {
        if (!same(row->view, "ALL_CATALOG") && !same(row->view, "ALL_SYNONYMS") && !same(row->view, "ALL_OBJECTS") &&
            !same(row->view, "ALL_PROCEDURES"))
            continue;
        char schema[129], view[129];
        ossSnprintf(schema, sizeof schema, "%s", row->schema);
        ossSnprintf(view, sizeof view, "%s", row->view);
        char stmt[kQuerySize];
        ossSnprintf(stmt, sizeof stmt,
                    "SELECT COUNT(*) FROM RURORU.SYSTABLES WHERE                   CREATOR = '%s' AND NAME = '%s'",
                    schema, view);
        bool exists = false;
        int rc = checkObjectExist(schema, view, stmt, &exists);
        result = rc;
        // A view that is absent is not created here; only one already in the catalogue is
        // replaced.
        if (rc != 0 || !exists) continue;
        int32_t code = sqlExecuteImmediate(row->statement);
        // A warning is recorded and the row carries on to its comment and synonym, -601 skips
        // both, and any other negative code ends the walk.
        if (code > 0) {
            dictionaryMessage(1981, "Warning creating dictionary view : %s.%s %d", schema, view, code);
            logStatement(row->statement, 1987);
        } else if (code == -601) {
            continue;
        } else if (code < 0) {
            dictionaryMessage(1958, "Error creating dictionary view : %s.%s %d", schema, view, code);
            // Errors in this walk are logged at level 2, while its warnings keep the default level
            // 3.
            logStatement(row->statement, 1966, 0, 2);
            return code;
        }
        // SYNONYM is a marker and not a statement, so it must not reach the execute below; such a
        // row needs no further public synonym either.
        if (same(row->comment, "SYNONYM")) continue;
        code = sqlExecuteImmediate(row->comment);
        if (code < 0) {
            dictionaryMessage(2012, "Error adding a comment for dictionary view: %s.%s %d", schema, view, code);
            logStatement(row->comment, 2019, 0, 2);
            return code;
        }
        if (code > 0) {
            dictionaryMessage(2034, "Warning adding a comment for dictionary view: %s.%s %d", schema, view, code);
            logStatement(row->comment, 2040);
        }
        char synonym[kQuerySize];
        ossSnprintf(synonym, sizeof synonym, "CREATE OR REPLACE PUBLIC SYNONYM %s FOR %s.%s ", view, schema, view);
        // OR REPLACE lets this run again over an existing synonym. A positive code is accepted
        // without a record, unlike in the two statements before.
        code = sqlExecuteImmediate(synonym);
        if (code < 0) {
            dictionaryMessage(2072, "Error creating a public synonym for dictionary view: %s.%s %d", schema, view,
                              code);
            logStatement(synonym, 2079, 0, 2);
            return code;
        }
    }
    return result;
}
