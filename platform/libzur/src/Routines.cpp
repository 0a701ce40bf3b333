// Routines.cpp - routines, modules, roles and public aliases in the
// catalogue, and the privileges on them.
//
// Divisions: grantees; the definition of a routine (parameters, RETURNS,
// the clauses a catalogue definition carries, the body) and its record;
// CREATE FUNCTION/PROCEDURE; modules (CREATE MODULE, ALTER MODULE PUBLISH
// or ADD); roles and public aliases; CALL; GRANT and REVOKE of EXECUTE,
// DBADM and roles; DROP of routines, modules, roles and aliases; the
// dispatcher.  Every statement changes the catalogue
// in the caller's unit of work.
//
// The engine keeps the definitions and runs the SQL bodies it can: a
// procedure of INSERT, UPDATE and DELETE statements with IN parameters, a
// scalar function whose body is RETURN expression (inlined where it is
// called).  A CALL of another recorded procedure answers -444 (no body the
// engine can run), one of an unknown procedure -440.
#include <cstring>

#include "CatalogSql.h"
#include "zurenv.h"

namespace zur {

namespace {

// The test looks at the token's kind alone, and keywords are Ident tokens too. A loop that must
// stop at a keyword has to test the word itself, as grantRole does with TO and FROM.
bool isName(const Token& t) { return t.kind == Tok::Ident || t.kind == Tok::Delim; }

bool roleExists(Connection& c, const std::string& role) {
    int64_t n = 0;
    run(c, "SELECT COUNT(*) FROM \"RURORU.SYSROLES\" WHERE ROLENAME = ?", {role}, &n);
    return n > 0;
}

// Skips a parenthesised group at t[i] (if any).
void skipGroup(const std::vector<Token>& t, size_t& i) {
    // Without an opening parenthesis i stays where it is, so a caller can call this
    // unconditionally, as readAnyType does after a type's name.
    if (!t[i].punct("(")) return;
    // The first token is the opening parenthesis, so depth is 1 after one step and the group ends
    // where it falls back to 0: for ( 5 , ( 2 ) ) it runs 1, 2, 1, 0. On return i is the token
    // after the group. A group that is not closed leaves i at the End token, which the callers
    // test for.
    for (int depth = 0; t[i].kind != Tok::End; ++i) {
        if (t[i].punct("(")) ++depth;
        else if (t[i].punct(")") && --depth == 0) { ++i; return; }
    }
}

// ---- routine definitions ------------------------------------------------------

struct Parm {
    // mode stays empty for a function's parameters and for result columns, and name is empty for
    // the result of a plain RETURNS type. recordRoutine stores null for either when it is empty.
    std::string name, type, mode;
    int64_t length = 0;
    int scale = 0;
};

// readRoutine fills this both from a new CREATE or ALTER MODULE statement and, through
// recordedDefinition, from the text kept in the catalogue. results holds one unnamed entry for a
// scalar function, and the columns for RETURNS TABLE or RETURNS ROW.
struct RoutineDef {
    char type = 'F';           // 'F' function, 'P' procedure, 'M' method
    std::string schema, name, specific, language = "SQL", externalName, body;
    // readRoutine also sets 'R' here, for RETURNS ROW ( ... ). Procedures and methods keep ' '.
    char functionType = ' ';   // functions: 'S' scalar, 'T' table
    // The last step of readRoutine derives this from the clauses it met. The catalogue also has
    // rows of origin 'B', the engine's own routines, which readRoutine does not produce.
    char origin = 'Q';         // 'E' external, 'Q' SQL body, 'U' no body yet (a published prototype)
    std::vector<Parm> parms, results;
    // Only the type names go in, joined by commas: (A VARCHAR(10), B CLOB(5)) gives
    // "VARCHAR,CLOB". Definitions that differ only in a length or scale therefore have the same
    // signature. The text is stored as PARM_SIGNATURE and compared as a string, so
    // readRoutineTargets has to build its own in exactly this form.
    std::string signature() const {
        std::string s;
        for (const auto& p : parms) s += (s.empty() ? "" : ",") + p.type;
        return s;
    }
};

// A data type at t[i]: a built-in one by its catalogue name, anything
// else (a user type, ROW, CURSOR, ...) by its written name.  A string type
// of a length beyond its bounds is refused with e set (-604), as a column
// of it is.
bool readAnyType(const std::vector<Token>& t, size_t& i, Parm& p, SqlError& refused) {
    SqlError e;
    // The attempt at a built-in type runs on a copy of the index, so that when it fails the
    // written name is read from the same token.
    size_t k = i;
    if (readDataType(t, k, p.type, p.length, p.scale, e)) { i = k; return true; }
    // Only -604 ends the attempt. Any other failure just means that the type is not a built-in
    // one, and it is then read as a name. Callers tell the two failures apart by this code: with
    // -604 they keep the error, otherwise they answer a syntax error.
    if (e.sqlcode == -604) { refused = e; return false; }
    if (!isName(t[i])) return false;
    p.type = t[i].text;
    ++i;
    // A user type may be qualified; the schema and a dot then become part of the type's name, and
    // so of the signature. The group skipped after it covers forms such as ROW ( ... ), whose
    // contents are not kept.
    if (t[i].punct(".") && isName(t[i + 1])) { p.type += "." + t[i + 1].text; i += 2; }
    skipGroup(t, i);
    return true;
}

// "( [IN|OUT|INOUT] name type [DEFAULT ...], ... )" at t[i].
bool readParms(const std::vector<Token>& t, size_t& i, std::vector<Parm>& out, bool modes, SqlError& e) {
    if (!t[i].punct("(")) { e = syntaxAt(t[i]); return false; }
    ++i;
    while (!t[i].punct(")")) {
        Parm p;
        // IN, OUT and INOUT count as a mode only in a procedure's list and only when another name
        // follows. In a function's list or a result column list such a word is read as the name
        // itself.
        if (modes && (t[i].is("IN") || t[i].is("OUT") || t[i].is("INOUT")) && isName(t[i + 1]) &&
            !t[i + 1].punct(",") && !t[i + 1].punct(")")) {
            p.mode = t[i].text;
            ++i;
        }
        if (!isName(t[i])) { e = syntaxAt(t[i]); return false; }
        p.name = t[i].text;
        ++i;
        if (!readAnyType(t, i, p, e)) { if (e.sqlcode != -604) e = syntaxAt(t[i]); return false; }
        // DEFAULT values and AS LOCATOR and the like up to the next parameter
        while (t[i].kind != Tok::End && !t[i].punct(",") && !t[i].punct(")")) {
            // A parenthesised group is skipped whole, so that a comma within it, as in DEFAULT
            // COALESCE(A, B), does not end the parameter.
            if (t[i].punct("(")) skipGroup(t, i);
            else ++i;
        }
        if (t[i].kind == Tok::End) { e = syntaxAt(t[i]); return false; }
        // A procedure's parameter without a mode is an IN parameter. The mode is written out
        // because call() runs a procedure only when the mode of each parameter is exactly "IN".
        if (p.mode.empty() && modes) p.mode = "IN";
        out.push_back(p);
        if (t[i].punct(",")) ++i;
    }
    ++i;
    return true;
}

// Where an SQL body begins: a compound statement, RETURN, a label, or one
// SQL statement.
bool bodyStarts(const std::vector<Token>& t, size_t i) {
    static const char* words[] = {"BEGIN", "RETURN", "SELECT", "VALUES", "INSERT", "UPDATE", "DELETE", "CALL", "WITH"};
    for (const char* w : words)
        if (t[i].is(w) && !(t[i].is("WITH") && t[i + 1].is("RETURN"))) return true;
    // A label is a plain name followed by a colon. WITH RETURN is excluded above because it
    // belongs to a clause and does not open a query.
    return t[i].kind == Tok::Ident && t[i + 1].punct(":");
}

// The definition after CREATE [OR REPLACE] or after ALTER MODULE m
// PUBLISH|ADD, at t[i] = FUNCTION|PROCEDURE|METHOD.
bool readRoutine(Connection& c, const std::string& text, const std::vector<Token>& t, size_t i,
                 const std::string& defaultSchema, bool inModule, RoutineDef& r, SqlError& e) {
    r.type = t[i].is("PROCEDURE") ? 'P' : t[i].is("METHOD") ? 'M' : 'F';
    ++i;
    // Inside a module the routine has a single name and takes the module's schema. Outside one the
    // name may be qualified, and the connection's current schema fills in where it is not.
    if (inModule) {
        if (!isName(t[i])) { e = syntaxAt(t[i]); return false; }
        r.schema = defaultSchema;
        r.name = t[i++].text;
    } else if (!readQualifiedName(t, i, c.schema, r.schema, r.name)) {
        e = syntaxAt(t[i]);
        return false;
    }
    // The parameter list is optional, and modes are read for procedures only.
    if (t[i].punct("(") && !readParms(t, i, r.parms, r.type == 'P', e)) return false;
    r.functionType = r.type == 'F' ? 'S' : ' ';
    bool external = false, hasBody = false;
    // Clauses may come in any order, and words without a branch are passed over one by one. The
    // order of the tests matters: a body takes everything up to the end of the statement, so it is
    // tested first, and EXTERNAL ACTION is tested before EXTERNAL, because the latter marks the
    // routine as external.
    while (t[i].kind != Tok::End) {
        if (bodyStarts(t, i)) {
            r.body = joinTokensSource(text, t, i, endIndex(t));
            hasBody = true;
            break;
        }
        if (t[i].is("RETURNS")) {
            ++i;
            if (t[i].is("TABLE") && t[i + 1].punct("(")) {
                // This steps over TABLE, so that readParms finds the opening parenthesis it
                // requires at t[i].
                ++i;
                if (!readParms(t, i, r.results, false, e)) return false;
                r.functionType = 'T';
            } else if (t[i].is("ROW") && t[i + 1].punct("(")) {
                ++i;
                if (!readParms(t, i, r.results, false, e)) return false;
                // ROW results are recorded like a table's columns, with row type 'R' in SYSPARMS,
                // but resolveRecordedTableFunction looks only for function type 'T'.
                r.functionType = 'R';
            } else {
                // A plain RETURNS type becomes one result without a name. recordRoutine writes it
                // with row type 'C'.
                Parm p;
                p.name = "";
                if (!readAnyType(t, i, p, e)) { if (e.sqlcode != -604) e = syntaxAt(t[i]); return false; }
                r.results.push_back(p);
            }
        } else if (t[i].is("SPECIFIC") && isName(t[i + 1])) {
            r.specific = t[i + 1].text;
            i += 2;
        } else if (t[i].is("LANGUAGE") && isName(t[i + 1])) {
            r.language = t[i + 1].text;
            i += 2;
        } else if (t[i].is("EXTERNAL") && t[i + 1].is("ACTION")) {
            i += 2;  // [NO] EXTERNAL ACTION
        } else if (t[i].is("EXTERNAL")) {
            external = true;
            ++i;
            if (t[i].is("NAME")) {
                ++i;
                // The external name may be a string literal, whose value is taken, or a bare word,
                // whose token text is taken.
                if (t[i].kind == Tok::String) r.externalName = stringValue(t[i]);
                else r.externalName = t[i].text;
                ++i;
            }
        } else if (t[i].punct("(")) {
            // Words inside parentheses must not be read as clauses or as the start of a body, so
            // the whole group is passed over.
            skipGroup(t, i);
        } else {
            ++i;  // PARAMETER STYLE, DETERMINISTIC, FENCED, READS SQL DATA, ...
        }
    }
    // The || is evaluated before the conditional operators. EXTERNAL gives 'E' even with a body,
    // and so does a language other than SQL without one. An SQL routine is 'Q' with a body and 'U'
    // without; LANGUAGE is "SQL" unless the statement names another. alterModule later replaces a
    // 'U', and call() and inlineSqlFunctions run only 'Q'.
    r.origin = external || (r.language != "SQL" && !hasBody) ? 'E' : hasBody ? 'Q' : 'U';
    return true;
}

// -454 when a routine of the same kind, name and parameter types exists
// (for procedures: the same number of parameters) in the same module;
// -456 when the specific name exists in the schema.
SqlError checkDuplicate(Connection& c, const RoutineDef& r, int64_t moduleId, int64_t* existingId = nullptr,
                        char* existingOrigin = nullptr) {
    sqlite3_stmt* st = nullptr;
    // A routine outside a module has a null ROUTINEMODULEID, which the query turns into -1, the id
    // that createRoutine passes. Module ids start at 1, so -1 cannot meet a real module.
    sqlite3_prepare_v2(c.db,
                       "SELECT ROUTINE_ID, ORIGIN, PARM_SIGNATURE, PARM_COUNT FROM \"RURORU.SYSROUTINES\" "
                       "WHERE ROUTINESCHEMA = ? AND ROUTINENAME = ? AND ROUTINETYPE = ? AND "
                       "COALESCE(ROUTINEMODULEID, -1) = ?",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, r.schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
    char type[2] = {r.type, 0};
    sqlite3_bind_text(st, 3, type, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, moduleId);
    std::string sig = r.signature();
    SqlError e;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        // P(A INTEGER) and P(B CLOB) are duplicates as procedures, since both have one parameter.
        // As functions they differ, because "INTEGER" and "CLOB" are different signatures.
        bool same = r.type == 'P' ? sqlite3_column_int(st, 3) == static_cast<int>(r.parms.size()) : sig == (s ? s : "");
        if (same) {
            // The id and origin of the row found are handed back only together with -454.
            // createRoutine needs the id to replace the routine, alterModule the id and origin to
            // complete a prototype.
            if (existingId) *existingId = sqlite3_column_int64(st, 0);
            if (existingOrigin) {
                const char* o = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                *existingOrigin = o ? o[0] : ' ';
            }
            e = SqlError{-454, tokenJoin({r.name, sig})};
            break;
        }
    }
    sqlite3_finalize(st);
    // After -454 the specific name is not looked at, so a caller that goes on despite that code
    // must compare it itself, as createRoutine does for OR REPLACE.
    if (e.sqlcode || r.specific.empty()) return e;
    int64_t n = 0;
    // Specific names are unique in the schema across its modules: the query has no condition on
    // the module. SYSPARMS and SYSROUTINEAUTH are addressed by schema and specific name alone, and
    // two routines sharing both would share those rows.
    run(c, "SELECT COUNT(*) FROM \"RURORU.SYSROUTINES\" WHERE ROUTINESCHEMA = ? AND SPECIFICNAME = ?", {r.schema, r.specific}, &n);
    if (n) return SqlError{-456, r.schema + "." + r.specific};
    return {};
}

// Records a routine with its parameters and result columns, the calling
// thread's routine options and a routine id unique with its module id.
SqlError recordRoutine(Connection& c, RoutineDef& r, int64_t moduleId, const std::string& moduleName, bool published,
                       const std::string& text) {
    int64_t id = 0;
    run(c, "SELECT COALESCE(MAX(ROUTINE_ID), 0) + 1 FROM \"RURORU.SYSROUTINES\"", {}, &id);
    // A routine without a SPECIFIC clause gets a name made from its id: id 42 gives
    // "SQL0000000042". It is written back into r because the parameter rows below need it, and
    // alterModule uses it for the module's object row afterwards.
    if (r.specific.empty()) {
        char b[32];
        std::snprintf(b, sizeof b, "SQL%010lld", static_cast<long long>(id));
        r.specific = b;
    }
    const char* options = sqlo_get_static_data_reentrant()->routineOptions;
    // strnlen bounds the copy by the size of the field, so options that fill it to the last byte
    // need no terminating zero.
    std::string opts(options, strnlen(options, sizeof sqlo_get_static_data_reentrant()->routineOptions));
    SqlError e = run(c,
                     "INSERT INTO \"RURORU.SYSROUTINES\" (ROUTINESCHEMA, ROUTINENAME, SPECIFICNAME, ROUTINETYPE, "
                     "ROUTINEMODULEID, ROUTINEMODULENAME, ROUTINE_ID, FUNCTIONTYPE, PARM_COUNT, PARM_SIGNATURE, LANGUAGE, "
                     "ORIGIN, EXTERNAL_NAME, PUBLISHED, OWNER, CREATE_TIME, COMPILE_OPTIONS, TEXT) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {r.schema, r.name, r.specific, std::string(1, r.type), moduleId < 0 ? Arg(nullptr) : Arg(moduleId),
                      moduleName.empty() ? Arg(nullptr) : Arg(moduleName), id, std::string(1, r.functionType),
                      static_cast<int>(r.parms.size()), r.signature(), r.language, std::string(1, r.origin),
                      r.externalName.empty() ? Arg(nullptr) : Arg(r.externalName), published ? "Y" : "N", c.authid,
                      nowStamp(), opts, text});
    if (e.sqlcode) return e;
    // Writes one SYSPARMS row. An empty name or mode and a negative module id become null, so the
    // columns tell a missing value from a written one.
    auto parm = [&](const Parm& p, int ordinal, const char* rowType) {
        return run(c,
                   "INSERT INTO \"RURORU.SYSPARMS\" (SCHEMA, NAME, SPECIFICNAME, ORDINAL, PARMNAME, TYPENAME, LENGTH, "
                   "SCALE, ROWTYPE, PARM_MODE, CODEPAGE, ROUTINEMODULEID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {r.schema, r.name, r.specific, ordinal, p.name.empty() ? Arg(nullptr) : Arg(p.name), p.type, p.length,
                    p.scale, rowType, p.mode.empty() ? Arg(nullptr) : Arg(p.mode),
                    p.type == "VARCHAR" || p.type == "CHARACTER" || p.type == "CLOB" ? 1208 : 0,
                    moduleId < 0 ? Arg(nullptr) : Arg(moduleId)});
    };
    // Ordinals start at 1 for the parameters and again at 1 for the results; the row type keeps
    // them apart. A function of two parameters that returns a table of two columns gets P1, P2, R1
    // and R2. Both loops stop at the first row that fails, and its error is returned.
    for (size_t k = 0; k < r.parms.size() && !e.sqlcode; ++k) e = parm(r.parms[k], static_cast<int>(k + 1), "P");
    for (size_t k = 0; k < r.results.size() && !e.sqlcode; ++k)
        e = parm(r.results[k], static_cast<int>(k + 1), r.functionType == 'S' ? "C" : "R");
    return e;
}

// CREATE [OR REPLACE] FUNCTION|PROCEDURE: OR REPLACE replaces the routine
// of the same signature (its privileges stay) instead of answering -454.
SqlError createRoutine(Connection& c, const std::string& text, const std::vector<Token>& t, size_t i, bool replace) {
    RoutineDef r;
    SqlError e;
    if (!readRoutine(c, text, t, i, c.schema, false, r, e)) return e;
    int64_t existing = -1;
    // The -1 limits the search to routines outside modules. An error other than -454, or -454
    // without OR REPLACE, is returned before anything is changed.
    e = checkDuplicate(c, r, -1, &existing);
    if (e.sqlcode == -454 && replace) {
        std::string specific;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c.db, "SELECT SPECIFICNAME FROM \"RURORU.SYSROUTINES\" WHERE ROUTINE_ID = ?", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, existing);
        if (sqlite3_step(st) == SQLITE_ROW) specific = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        // The replaced routine keeps its specific name, because SYSROUTINEAUTH finds a routine's
        // privileges by it. A statement that names a different one is therefore refused.
        if (!r.specific.empty() && r.specific != specific) return SqlError{-456, r.schema + "." + r.specific};
        r.specific = specific;
        // The routine and its parameter rows are deleted and then written anew by recordRoutine,
        // while the rows of SYSROUTINEAUTH are left in place. For a procedure the match was on the
        // number of parameters, so the new parameters may have other types than the old ones.
        if ((e = run(c, "DELETE FROM \"RURORU.SYSROUTINES\" WHERE ROUTINE_ID = ?", {existing})).sqlcode ||
            (e = run(c, "DELETE FROM \"RURORU.SYSPARMS\" WHERE SCHEMA = ? AND SPECIFICNAME = ?", {r.schema, specific})).sqlcode)
            return e;
    } else if (e.sqlcode) {
        return e;
    }
    return recordRoutine(c, r, -1, "", true, text);
}

// ---- modules -------------------------------------------------------------------

bool moduleId(Connection& c, const std::string& schema, const std::string& name, int64_t& id) {
    // Ids are given out from 1 upwards, so an id that is still -1 after the query means that there
    // is no such module.
    id = -1;
    run(c, "SELECT MODULEID FROM \"RURORU.SYSMODULES\" WHERE MODULESCHEMA = ? AND MODULENAME = ?", {schema, name}, &id);
    return id >= 0;
}

SqlError createModule(Connection& c, const std::vector<Token>& t, size_t i) {
    std::string schema, name;
    if (!readQualifiedName(t, i, c.schema, schema, name)) return syntaxAt(t[i]);
    if (t[i].kind != Tok::End) return syntaxAt(t[i]);
    int64_t id;
    if (moduleId(c, schema, name, id)) return SqlError{-601, schema + "." + name};
    run(c, "SELECT COALESCE(MAX(MODULEID), 0) + 1 FROM \"RURORU.SYSMODULES\"", {}, &id);
    // Creating a module also creates its schema where that is new. OR IGNORE leaves the row of an
    // existing schema, and so its owner, as it is.
    SqlError e = run(c, "INSERT OR IGNORE INTO \"RURORU.SYSSCHEMATA\" (SCHEMANAME, OWNER, CREATE_TIME) VALUES (?, ?, ?)",
                     {schema, c.authid, nowStamp()});
    if (e.sqlcode) return e;
    return run(c,
               "INSERT INTO \"RURORU.SYSMODULES\" (MODULESCHEMA, MODULENAME, MODULEID, MODULETYPE, OWNER, CREATE_TIME) "
               "VALUES (?, ?, ?, 'M', ?, ?)",
               {schema, name, id, c.authid, nowStamp()});
}

// ALTER MODULE m PUBLISH|ADD FUNCTION|PROCEDURE|TYPE|VARIABLE|CONDITION ...
SqlError alterModule(Connection& c, const std::string& text, const std::vector<Token>& t) {
    size_t i = 2;
    std::string schema, name;
    if (!readQualifiedName(t, i, c.schema, schema, name)) return syntaxAt(t[i]);
    int64_t mid;
    if (!moduleId(c, schema, name, mid)) return SqlError{-204, schema + "." + name};
    if (!t[i].is("PUBLISH") && !t[i].is("ADD")) return syntaxAt(t[i]);
    const bool publish = t[i].is("PUBLISH");
    ++i;
    const std::string kind = t[i].text;
    SqlError e;
    if (kind == "FUNCTION" || kind == "PROCEDURE") {
        RoutineDef r;
        // i stands on FUNCTION or PROCEDURE here, as readRoutine expects. The routine is read as a
        // member of the module: an unqualified name in the module's schema, whatever the current
        // schema is.
        if (!readRoutine(c, text, t, i, schema, true, r, e)) return e;
        int64_t existing = -1;
        char origin = ' ';
        e = checkDuplicate(c, r, mid, &existing, &origin);
        // A published prototype is completed by a later statement that has a body or is external.
        // Only the origin, language, external name and text change; the row keeps its id, specific
        // name, PUBLISHED flag and parameter rows, so privileges already granted still apply. A
        // second prototype of the same routine, or a second body, answers -454.
        if (e.sqlcode == -454 && origin == 'U' && r.origin != 'U') {
            // The body of a routine whose prototype was published earlier.
            return run(c,
                       "UPDATE \"RURORU.SYSROUTINES\" SET ORIGIN = ?, LANGUAGE = ?, EXTERNAL_NAME = ?, TEXT = ? "
                       "WHERE ROUTINE_ID = ?",
                       {std::string(1, r.origin), r.language, r.externalName.empty() ? Arg(nullptr) : Arg(r.externalName),
                        text, existing});
        }
        if (e.sqlcode) return e;
        // The routine's record comes before the module's object row, because recordRoutine may
        // first have to make up the specific name that the object row stores.
        if ((e = recordRoutine(c, r, mid, name, publish, text)).sqlcode) return e;
        return run(c,
                   "INSERT INTO \"RURORU.SYSMODULEOBJECTS\" (OBJECTSCHEMA, OBJECTMODULENAME, OBJECTNAME, OBJECTTYPE, "
                   "PUBLISHED, SPECIFICNAME, TEXT) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {schema, name, r.name, kind, publish ? "Y" : "N", r.specific, text});
    }
    // Types, variables and conditions are kept as a name and the statement's text, and what
    // follows the name is not parsed here. The object type is part of the check for duplicates, so
    // a TYPE and a VARIABLE of one module may have the same name.
    if (kind != "TYPE" && kind != "VARIABLE" && kind != "CONDITION") return syntaxAt(t[i]);
    ++i;
    if (!isName(t[i])) return syntaxAt(t[i]);
    const std::string object = t[i].text;
    int64_t n = 0;
    run(c,
        "SELECT COUNT(*) FROM \"RURORU.SYSMODULEOBJECTS\" WHERE OBJECTSCHEMA = ? AND OBJECTMODULENAME = ? AND "
        "OBJECTNAME = ? AND OBJECTTYPE = ?",
        {schema, name, object, kind}, &n);
    if (n) return SqlError{-601, schema + "." + name + "." + object};
    return run(c,
               "INSERT INTO \"RURORU.SYSMODULEOBJECTS\" (OBJECTSCHEMA, OBJECTMODULENAME, OBJECTNAME, OBJECTTYPE, "
               "PUBLISHED, SPECIFICNAME, TEXT) VALUES (?, ?, ?, ?, ?, NULL, ?)",
               {schema, name, object, kind, publish ? "Y" : "N", text});
}

// ---- roles and public aliases -----------------------------------------------

SqlError createRole(Connection& c, const std::vector<Token>& t) {
    // When the statement ends after ROLE, t[2] is the End token and there is no t[3] to read. The
    // order of the two tests and the choice of the token to report both avoid reading it.
    if (!isName(t[2]) || t[3].kind != Tok::End) return syntaxAt(t[t[2].kind == Tok::End ? 2 : 3]);
    if (roleExists(c, t[2].text)) return SqlError{-601, t[2].text};
    int64_t id = 0;
    run(c, "SELECT COALESCE(MAX(ROLEID), 0) + 1 FROM \"RURORU.SYSROLES\"", {}, &id);
    return run(c, "INSERT INTO \"RURORU.SYSROLES\" (ROLENAME, ROLEID, CREATE_TIME) VALUES (?, ?, ?)", {t[2].text, id, nowStamp()});
}

// CREATE PUBLIC ALIAS name FOR [TABLE] [schema.]table, CREATE [OR REPLACE]
// PUBLIC SYNONYM name FOR [schema.]table: a row of schema SYSPUBLIC, type
// 'A', naming its table.
SqlError createPublicAlias(Connection& c, const std::vector<Token>& t, size_t i, bool replace) {
    if (!isName(t[i])) return syntaxAt(t[i]);
    const std::string name = t[i++].text;
    if (!t[i].is("FOR")) return syntaxAt(t[i]);
    ++i;
    // TABLE is a keyword here only when a name follows. In FOR TABLE.X a dot follows, so TABLE is
    // the schema, and in FOR TABLE alone it is the table's name.
    if (t[i].is("TABLE") && isName(t[i + 1])) ++i;
    std::string schema, table;
    if (!readQualifiedName(t, i, c.schema, schema, table)) return syntaxAt(t[i]);
    if (t[i].kind != Tok::End) return syntaxAt(t[i]);
    int64_t n = 0;
    run(c, "SELECT COUNT(*) FROM \"RURORU.SYSTABLES\" WHERE CREATOR = 'SYSPUBLIC' AND NAME = ?", {name}, &n);
    if (n && !replace) return SqlError{-601, "SYSPUBLIC." + name};
    // Replacing an alias only points the existing row at another table; its owner and creation
    // time stay.
    if (n)
        return run(c, "UPDATE \"RURORU.SYSTABLES\" SET BASE_TABSCHEMA = ?, BASE_TABNAME = ? WHERE CREATOR = 'SYSPUBLIC' AND NAME = ?",
                   {schema, table, name});
    return run(c,
               "INSERT INTO \"RURORU.SYSTABLES\" (NAME, CREATOR, TYPE, OWNER, COLCOUNT, CTIME, BASE_TABSCHEMA, BASE_TABNAME) "
               "VALUES (?, 'SYSPUBLIC', 'A', ?, 0, ?, ?, ?)",
               {name, c.authid, nowStamp(), schema, table});
}

// ---- CALL ----------------------------------------------------------------------

// The recorded definition of routine schema.specific, read again from its
// statement text.
bool recordedDefinition(Connection& c, const std::string& schema, const std::string& specific, RoutineDef& r) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.db, "SELECT TEXT FROM \"RURORU.SYSROUTINES\" WHERE ROUTINESCHEMA = ? AND SPECIFICNAME = ?", -1,
                       &st, nullptr);
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, specific.c_str(), -1, SQLITE_TRANSIENT);
    std::string text;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    std::vector<Token> t;
    size_t bad = 0;
    // An empty text stands for a missing row as well as for a null TEXT column; in both cases
    // there is no definition to read.
    if (text.empty() || !tokenize(text, t, bad)) return false;
    size_t i = 0;
    bool inModule = false;
    if (t[0].is("ALTER") && t[1].is("MODULE")) {
        inModule = true;
        // The recorded text of a module's routine is the whole ALTER MODULE statement, so the scan
        // goes to the word after PUBLISH or ADD, where readRoutine begins.
        for (i = 2; t[i].kind != Tok::End && !t[i].is("PUBLISH") && !t[i].is("ADD"); ++i) {}
        ++i;
    } else {
        // readRoutine must start at FUNCTION or PROCEDURE: token 1 after CREATE, token 3 after
        // CREATE OR REPLACE.
        i = t[1].is("OR") && t[2].is("REPLACE") ? 3 : 1;
    }
    SqlError e;
    // Outside a module an unqualified name is completed with the current schema of this
    // connection, which need not be the one at creation. The callers therefore use the schema from
    // the catalogue row and take only parameters and body from r.
    return readRoutine(c, text, t, i, schema, inModule, r, e);
}

// The arguments of a call at t[i] = "(": their source texts.
bool readArguments(const std::string& text, const std::vector<Token>& t, size_t& i, std::vector<std::string>& out) {
    // No parenthesis at all means no arguments and is a success, which allows CALL P without a
    // list.
    if (!t[i].punct("(")) return true;
    const size_t end = endIndex(t);
    if (end > 0 && t[end - 1].pos >= text.size()) return false;  // tokens of another text
    ++i;
    if (t[i].punct(")")) { ++i; return true; }
    size_t from = i;
    // depth counts the parentheses opened inside the list, so only a comma or closing parenthesis
    // at depth 0 ends an argument: (A, F(B, C)) gives "A" and "F(B, C)". An empty argument, as in
    // (A, ), and a list that is not closed give false.
    for (int depth = 0; t[i].kind != Tok::End; ++i) {
        if (t[i].punct("(")) ++depth;
        else if (t[i].punct(")") && depth > 0) --depth;
        else if (depth == 0 && (t[i].punct(",") || t[i].punct(")"))) {
            if (from == i) return false;
            out.push_back(joinTokensSource(text, t, from, i));
            if (t[i].punct(")")) { ++i; return true; }
            from = i + 1;
        }
    }
    return false;
}

// text with each unqualified name of a parameter replaced by its argument
// in parentheses (not after a ".", not before a "." and not in the column
// list of an INSERT).
std::string substituteParameters(const std::string& text, const std::vector<Parm>& parms,
                                 const std::vector<std::string>& args) {
    std::vector<Token> t;
    size_t bad = 0;
    // A text that cannot be tokenized is returned unchanged.
    if (!tokenize(text, t, bad)) return text;
    std::string out;
    bool insertColumns = false;
    int depth = 0;
    for (size_t k = 0; t[k].kind != Tok::End; ++k) {
        // Each piece runs from its token to the start of the next one, so the blanks between
        // tokens are kept and the pieces joined together give the statement again.
        size_t next = t[k + 1].kind == Tok::End ? text.size() : t[k + 1].pos;
        std::string piece = text.substr(t[k].pos, next - t[k].pos);
        if (t[k].punct("(")) {
            ++depth;
            // The column list is recognised by the tokens before its parenthesis: INTO T ( or INTO
            // S . T (, where INTO stands two or four tokens back. Its names are columns even when
            // a parameter is called the same. The next closing parenthesis ends it, since a column
            // list does not nest, and names in the VALUES list are replaced again.
            if (k >= 2 && (isName(t[k - 1])) && (t[k - 2].is("INTO") || (k >= 4 && t[k - 2].punct(".") && t[k - 4].is("INTO"))))
                insertColumns = true;
        } else if (t[k].punct(")")) {
            --depth;
            insertColumns = false;
        }
        // A delimited name is not an Ident token, so a quoted name stays a column even when a
        // parameter has the same name.
        if (t[k].kind == Tok::Ident && !insertColumns && !(k > 0 && t[k - 1].punct(".")) && !t[k + 1].punct(".")) {
            for (size_t p = 0; p < parms.size() && p < args.size(); ++p)
                if (upper(parms[p].name) == t[k].text) {
                    // The parentheses keep the argument together: X * 2 with the argument 1 + 2
                    // becomes (1 + 2) * 2, which is 6 and not 5. The rest of the piece, the blanks
                    // after the name, is kept. The inserted text is not scanned again, so a name
                    // inside an argument is not taken for a parameter.
                    piece = "(" + args[p] + ")" + piece.substr(t[k].text.size());
                    break;
                }
        }
        out += piece;
    }
    (void)depth;
    return out;
}

// The statements of a procedure body that the engine runs: one INSERT,
// UPDATE or DELETE, or BEGIN [ATOMIC] ... END of them separated by ";".
// False for anything else (declarations, assignments, control
// statements).
bool bodyStatements(const std::string& body, std::vector<std::string>& out) {
    std::vector<Token> t;
    size_t bad = 0;
    if (!tokenize(body, t, bad)) return false;
    size_t end = endIndex(t);
    while (end > 0 && t[end - 1].punct(";")) --end;
    size_t from = 0, to = end;
    // A compound body must have END as its last token once trailing semicolons are dropped. The
    // range from..to then covers what lies between BEGIN [ATOMIC] and END.
    if (t[0].is("BEGIN")) {
        if (end < 2 || !t[end - 1].is("END")) return false;
        from = t[1].is("ATOMIC") ? 2 : 1;
        to = end - 1;
    }
    size_t start = from;
    int depth = 0;
    // The loop also visits k == to, which acts as a last separator and completes a final statement
    // that has no semicolon after it.
    for (size_t k = from; k <= to; ++k) {
        if (k < to && t[k].punct("(")) ++depth;
        else if (k < to && t[k].punct(")")) --depth;
        // Only a semicolon outside parentheses separates statements. An empty statement, between
        // two semicolons or after the last one, is passed over by the next test.
        if (k < to && !(depth == 0 && t[k].punct(";"))) continue;
        if (k > start) {
            if (!t[start].is("INSERT") && !t[start].is("UPDATE") && !t[start].is("DELETE")) return false;
            // The statement's text ends where the separator begins, at the end of the body for a
            // lone statement, or at END in a compound one. For DELETE FROM T; the slice still
            // holds the semicolon, which the loop below takes off together with trailing blanks.
            size_t b = t[k].kind == Tok::End || k == end ? body.size() : t[k].pos;
            if (k == to && to != end) b = t[to].pos;
            std::string stmt = body.substr(t[start].pos, b - t[start].pos);
            while (!stmt.empty() && (std::isspace(static_cast<unsigned char>(stmt.back())) || stmt.back() == ';'))
                stmt.pop_back();
            out.push_back(stmt);
        }
        start = k + 1;
    }
    return true;
}

// CALL [schema.]name [(arguments)]: a procedure with an SQL body of
// INSERT, UPDATE and DELETE statements and IN parameters runs them, its
// parameters standing for the arguments; any other recorded procedure
// answers -444, an unknown one -440.
SqlError call(Connection& c, const std::string& text, const std::vector<Token>& t) {
    size_t i = 1;
    std::string schema, name;
    // The default schema is empty here, unlike in the DDL statements: an unqualified procedure
    // name is looked for in all schemas, through the condition ? = '' of the query.
    if (!readQualifiedName(t, i, "", schema, name)) return syntaxAt(t[i]);
    std::vector<std::string> args;
    if (!readArguments(text, t, i, args) || t[i].kind != Tok::End) return syntaxAt(t[i]);
    sqlite3_stmt* st = nullptr;
    // Only the first row is read, so the order chooses the procedure: PARM_COUNT = ? is 1 or 0,
    // which puts one with the right number of parameters first, and the lowest id decides among
    // equals. With P of one and of three parameters, a call with three arguments gets the second.
    sqlite3_prepare_v2(c.db,
                       "SELECT SPECIFICNAME, COALESCE(EXTERNAL_NAME, ''), ROUTINESCHEMA, ORIGIN, PARM_COUNT "
                       "FROM \"RURORU.SYSROUTINES\" WHERE ROUTINENAME = ? "
                       "AND ROUTINETYPE = 'P' AND (? = '' OR ROUTINESCHEMA = ?) ORDER BY PARM_COUNT = ? DESC, ROUTINE_ID",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 4, static_cast<int>(args.size()));
    // The answer starts as -440, unknown, and becomes -444, recorded but not runnable, once a row
    // is found. That -444 stays in e as the result of each check below that finds the body
    // unsuitable.
    SqlError e{-440, tokenJoin({name, "PROCEDURE"})};
    std::string rschema, specific, origin;
    int parmCount = -1;
    if (sqlite3_step(st) == SQLITE_ROW) {
        specific = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        e = SqlError{-444, tokenJoin({specific, reinterpret_cast<const char*>(sqlite3_column_text(st, 1))})};
        rschema = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        const char* o = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        origin = o ? o : "";
        parmCount = sqlite3_column_int(st, 4);
    }
    sqlite3_finalize(st);
    if (e.sqlcode != -444) return e;
    // The query prefers the right number of parameters but also returns a procedure with another
    // number, which is answered like an unknown name.
    if (parmCount != static_cast<int>(args.size())) return SqlError{-440, tokenJoin({name, "PROCEDURE"})};
    RoutineDef r;
    std::vector<std::string> statements;
    // The whole body is parsed, and the modes are checked, before the first statement runs, so a
    // procedure with one unsupported statement changes nothing.
    if (origin != "Q" || !recordedDefinition(c, rschema, specific, r) || !bodyStatements(r.body, statements)) return e;
    for (const Parm& p : r.parms)
        if (p.mode != "IN") return e;
    for (const std::string& s : statements) {
        int rows = 0;
        SqlError se = execText(c, substituteParameters(s, r.parms, args), &rows);
        // Only negative codes are errors and end the call; after a positive code the next
        // statement still runs.
        if (se.sqlcode < 0) return se;
    }
    return {};
}

// ---- GRANT and REVOKE ------------------------------------------------------------

// One privilege row of an authorization table, found by `where` with the
// key arguments: a grant inserts it unless it is held (a repeated grant
// changes nothing), a revoke deletes it or answers -556 with notHeld.
SqlError changePrivilege(Connection& c, bool grant, const std::string& table, const std::string& where,
                         const std::vector<Arg>& key, const std::string& columns, const std::vector<Arg>& values,
                         const std::string& notHeld) {
    int64_t n = 0;
    // quoteIdent is needed because a catalogue table's name, such as RURORU.SYSDBAUTH, is one
    // identifier with a dot in it and not a schema and a table.
    SqlError e = run(c, "SELECT COUNT(*) FROM " + quoteIdent(table) + " WHERE " + where, key, &n);
    if (e.sqlcode) return e;
    if (grant) {
        if (n) return {};
        std::string marks;
        // One mark is made for each value: three values give "?, ?, ?". The values must come in
        // the order of the names in columns.
        for (size_t k = 0; k < values.size(); ++k) marks += k ? ", ?" : "?";
        return run(c, "INSERT INTO " + quoteIdent(table) + " (" + columns + ") VALUES (" + marks + ")", values);
    }
    if (!n) return SqlError{-556, notHeld};
    return run(c, "DELETE FROM " + quoteIdent(table) + " WHERE " + where, key);
}

// schema and specific together are the key by which SYSPARMS and SYSROUTINEAUTH know the routine,
// so later steps need no second look at its name or parameter types.
struct RoutineRef {
    std::string schema, specific;
    char type;
    bool builtIn;  // ORIGIN 'B': a routine of the engine itself
};

// The routines that ON [SPECIFIC] FUNCTION|PROCEDURE|METHOD ... names.
bool readRoutineTargets(Connection& c, const std::vector<Token>& t, size_t& i, std::vector<RoutineRef>& out, SqlError& e,
                        bool outsideModules = false) {
    bool specific = false;
    if (t[i].is("SPECIFIC")) { specific = true; ++i; }
    char type = t[i].is("PROCEDURE") ? 'P' : t[i].is("METHOD") ? 'M' : 'F';
    ++i;
    std::string schema, name;
    // S.* means all routines of the given kind in schema S. It cannot be combined with SPECIFIC or
    // a list of types.
    if (!specific && isName(t[i]) && t[i + 1].punct(".") && t[i + 2].punct("*")) {
        schema = t[i].text;
        i += 3;
        name = "*";
    } else if (!readQualifiedName(t, i, c.schema, schema, name)) {
        e = syntaxAt(t[i]);
        return false;
    }
    std::string sig;
    // Kept apart from sig because an empty list is not a missing one: F() asks for the F without
    // parameters, while F alone accepts one with parameters, provided that there is just one F.
    bool withSig = false;
    if (!specific && t[i].punct("(")) {
        withSig = true;
        ++i;
        while (!t[i].punct(")") && t[i].kind != Tok::End) {
            Parm p;
            if (!readAnyType(t, i, p, e)) { if (e.sqlcode != -604) e = syntaxAt(t[i]); return false; }
            sig += (sig.empty() ? "" : ",") + p.type;
            if (t[i].punct(",")) ++i;
        }
        ++i;
    }
    if (type == 'M' && t[i].is("FOR")) i += 2;  // METHOD name FOR type
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT SPECIFICNAME, PARM_SIGNATURE, ORIGIN FROM \"RURORU.SYSROUTINES\" WHERE ROUTINESCHEMA = ? AND ROUTINETYPE = ?";
    if (outsideModules) sql += " AND ROUTINEMODULEID IS NULL";
    // The third placeholder is either the specific name or the routine's name. For "*" there is
    // none, and the third bind below is left out to match.
    if (specific) sql += " AND SPECIFICNAME = ?";
    else if (name != "*") sql += " AND ROUTINENAME = ?";
    sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr);
    char ty[2] = {type, 0};
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, ty, -1, SQLITE_TRANSIENT);
    if (name != "*") sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        if (withSig && sig != (s ? s : "")) continue;
        const char* origin = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        out.push_back({schema, reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), type,
                       origin && origin[0] == 'B'});
    }
    sqlite3_finalize(st);
    // The number of rows found decides the answer, so out must be empty on entry: none is -204,
    // and several for a plain name is -476. With SPECIFIC, a type list or "*" the count is not
    // questioned.
    if (out.empty()) { e = SqlError{-204, schema + "." + name}; return false; }
    if (!specific && !withSig && name != "*" && out.size() > 1) { e = SqlError{-476, schema + "." + name}; return false; }
    return true;
}

// GRANT|REVOKE EXECUTE ON routines or a module.
SqlError grantExecute(Connection& c, const std::vector<Token>& t, bool grant) {
    size_t i = 3;  // after EXECUTE ON
    std::vector<RoutineRef> routines;
    std::string mschema, mname;
    int64_t mid = -1;
    SqlError e;
    const bool module = t[i].is("MODULE");
    if (module) {
        ++i;
        if (!readQualifiedName(t, i, c.schema, mschema, mname)) return syntaxAt(t[i]);
        if (!moduleId(c, mschema, mname, mid)) return SqlError{-204, mschema + "." + mname};
    } else if (!readRoutineTargets(c, t, i, routines, e)) {
        return e;
    }
    // The whole statement is parsed, down to its last token, before the first row is changed. A
    // syntax error or an unknown role among the grantees thus leaves the authorization tables as
    // they were.
    if (!t[i].is(grant ? "TO" : "FROM")) return syntaxAt(t[i]);
    ++i;
    std::vector<Grantee> grantees;
    if (!readGrantees(c, t, i, grantees, e)) return e;
    bool grantOption = false;
    if (grant && t[i].is("WITH") && t[i + 1].is("GRANT") && t[i + 2].is("OPTION")) { grantOption = true; i += 3; }
    if (!grant && t[i].is("RESTRICT")) ++i;
    if (t[i].kind != Tok::End) return syntaxAt(t[i]);
    // "G" records the privilege together with the right to grant it on, "Y" the privilege alone.
    const char* auth = grantOption ? "G" : "Y";
    for (const Grantee& g : grantees) {
        const std::string type(1, g.type);
        // A module gets one row of its own in SYSMODULEAUTH; its routines are not listed one by
        // one. For routines there is a row for each pair of grantee and routine, so S.* with 5
        // routines and 2 grantees makes up to 10 rows.
        if (module) {
            e = changePrivilege(c, grant, "RURORU.SYSMODULEAUTH", "GRANTEE = ? AND GRANTEETYPE = ? AND MODULEID = ?",
                                {g.name, type, mid}, "GRANTOR, GRANTEE, GRANTEETYPE, MODULESCHEMA, MODULENAME, MODULEID, EXECUTEAUTH",
                                {c.authid, g.name, type, mschema, mname, mid, auth},
                                tokenJoin({g.name, "EXECUTE", mschema + "." + mname}));
            if (e.sqlcode) return e;
            continue;
        }
        for (const RoutineRef& r : routines) {
            e = changePrivilege(c, grant, "RURORU.SYSROUTINEAUTH",
                                "GRANTEE = ? AND GRANTEETYPE = ? AND SCHEMA = ? AND SPECIFICNAME = ?",
                                {g.name, type, r.schema, r.specific},
                                "GRANTOR, GRANTEE, GRANTEETYPE, SCHEMA, SPECIFICNAME, ROUTINETYPE, EXECUTEAUTH",
                                {c.authid, g.name, type, r.schema, r.specific, std::string(1, r.type), auth},
                                tokenJoin({g.name, "EXECUTE", r.schema + "." + r.specific}));
            if (e.sqlcode) return e;
        }
    }
    return {};
}

// GRANT DBADM [WITH|WITHOUT ...] ON DATABASE TO ...; REVOKE DBADM ON DATABASE FROM ...
SqlError grantDbadm(Connection& c, const std::vector<Token>& t, bool grant) {
    size_t i = 2;
    while (t[i].kind != Tok::End && !t[i].is("ON")) ++i;  // WITH|WITHOUT DATAACCESS|ACCESSCTRL
    if (!t[i].is("ON") || !t[i + 1].is("DATABASE") || !t[i + 2].is(grant ? "TO" : "FROM")) return syntaxAt(t[i]);
    i += 3;
    std::vector<Grantee> grantees;
    SqlError e;
    if (!readGrantees(c, t, i, grantees, e)) return e;
    if (t[i].kind != Tok::End) return syntaxAt(t[i]);
    for (const Grantee& g : grantees) {
        const std::string type(1, g.type);
        // DBADMAUTH = 'Y' is part of the key, so a row of the grantee in this table without that
        // authority does not count as holding DBADM, and a revoke does not delete it.
        e = changePrivilege(c, grant, "RURORU.SYSDBAUTH", "GRANTEE = ? AND GRANTEETYPE = ? AND DBADMAUTH = 'Y'",
                            {g.name, type}, "GRANTOR, GRANTEE, GRANTEETYPE, DBADMAUTH", {c.authid, g.name, type, "Y"},
                            tokenJoin({g.name, "DBADM", c.dbname}));
        if (e.sqlcode) return e;
    }
    return {};
}

// GRANT ROLE r, ... TO ... [WITH ADMIN OPTION]; REVOKE [ADMIN OPTION FOR] ROLE r, ... FROM ...
SqlError grantRole(Connection& c, const std::vector<Token>& t, bool grant) {
    size_t i = 1;
    if (!grant && t[i].is("ADMIN") && t[i + 1].is("OPTION") && t[i + 2].is("FOR")) i += 3;
    ++i;  // ROLE
    std::vector<std::string> roles;
    // TO and FROM pass isName like other words, so the loop has to test for the one that ends the
    // list. A role that does not exist is refused here, before any row changes.
    while (isName(t[i]) && !t[i].is(grant ? "TO" : "FROM")) {
        if (!roleExists(c, t[i].text)) return SqlError{-204, t[i].text};
        roles.push_back(t[i++].text);
        if (t[i].punct(",")) ++i;
    }
    if (roles.empty() || !t[i].is(grant ? "TO" : "FROM")) return syntaxAt(t[i]);
    ++i;
    std::vector<Grantee> grantees;
    SqlError e;
    if (!readGrantees(c, t, i, grantees, e)) return e;
    bool admin = false;
    if (grant && t[i].is("WITH") && t[i + 1].is("ADMIN") && t[i + 2].is("OPTION")) { admin = true; i += 3; }
    if (!grant && t[i].is("BY") && t[i + 1].is("ALL")) i += 2;
    if (t[i].kind != Tok::End) return syntaxAt(t[i]);
    // Each role is combined with each grantee: 2 roles and 3 grantees are 6 changes. The first
    // that fails ends the statement.
    for (const std::string& role : roles)
        for (const Grantee& g : grantees) {
            const std::string type(1, g.type);
            e = changePrivilege(c, grant, "RURORU.SYSROLEAUTH", "GRANTEE = ? AND GRANTEETYPE = ? AND ROLENAME = ?",
                                {g.name, type, role}, "GRANTOR, GRANTEE, GRANTEETYPE, ROLENAME, ADMIN",
                                {c.authid, g.name, type, role, admin ? "Y" : "N"}, tokenJoin({g.name, "ROLE", role}));
            if (e.sqlcode) return e;
        }
    return {};
}


// ---- DROP ------------------------------------------------------------------------

// The catalogue rows of one routine: its record, parameters, result columns
// and privileges.
SqlError forgetRoutine(Connection& c, const std::string& schema, const std::string& specific) {
    SqlError e;
    if ((e = run(c, "DELETE FROM \"RURORU.SYSROUTINES\" WHERE ROUTINESCHEMA = ? AND SPECIFICNAME = ?", {schema, specific})).sqlcode ||
        (e = run(c, "DELETE FROM \"RURORU.SYSPARMS\" WHERE SCHEMA = ? AND SPECIFICNAME = ?", {schema, specific})).sqlcode)
        return e;
    return run(c, "DELETE FROM \"RURORU.SYSROUTINEAUTH\" WHERE SCHEMA = ? AND SPECIFICNAME = ?", {schema, specific});
}

// DROP [SPECIFIC] FUNCTION|PROCEDURE|METHOD name [(types)] [RESTRICT]: one
// routine outside a module (a name of several without types is -476, none
// -204; a built-in one -607).
SqlError dropRoutine(Connection& c, const std::vector<Token>& t) {
    size_t i = 1;
    std::vector<RoutineRef> routines;
    SqlError e;
    // A DROP names one routine: schema.* is not a name here.
    if (!t[i].is("SPECIFIC") && t[i + 2].punct(".") && t[i + 3].punct("*")) return syntaxAt(t[i + 3]);
    // The last argument limits the search to routines outside modules; a module's routines go with
    // DROP MODULE.
    if (!readRoutineTargets(c, t, i, routines, e, true)) return e;
    if (t[i].is("RESTRICT")) ++i;
    if (t[i].kind != Tok::End) return syntaxAt(t[i]);
    // Built-in routines are looked for before the first deletion, so a refused DROP leaves the
    // catalogue unchanged.
    for (const RoutineRef& r : routines)
        if (r.builtIn) return SqlError{-607, "DROP"};
    for (const RoutineRef& r : routines)
        if ((e = forgetRoutine(c, r.schema, r.specific)).sqlcode) return e;
    return {};
}

// DROP MODULE m: the module, its objects, its routines and the privileges
// on them.
SqlError dropModule(Connection& c, const std::vector<Token>& t) {
    size_t i = 2;
    std::string schema, name;
    if (!readQualifiedName(t, i, c.schema, schema, name)) return syntaxAt(t[i]);
    if (t[i].kind != Tok::End) return syntaxAt(t[i]);
    int64_t mid;
    if (!moduleId(c, schema, name, mid)) return SqlError{-204, schema + "." + name};
    SqlError e;
    // The privileges must go first. SYSROUTINEAUTH is matched to the module through the rows of
    // SYSROUTINES, and once those are deleted nothing would tell which privileges belonged to it.
    if ((e = run(c, "DELETE FROM \"RURORU.SYSROUTINEAUTH\" WHERE EXISTS (SELECT 1 FROM \"RURORU.SYSROUTINES\" R WHERE "
                    "R.ROUTINEMODULEID = ? AND R.ROUTINESCHEMA = \"RURORU.SYSROUTINEAUTH\".SCHEMA AND "
                    "R.SPECIFICNAME = \"RURORU.SYSROUTINEAUTH\".SPECIFICNAME)",
                 {mid})).sqlcode ||
        (e = run(c, "DELETE FROM \"RURORU.SYSPARMS\" WHERE ROUTINEMODULEID = ?", {mid})).sqlcode ||
        (e = run(c, "DELETE FROM \"RURORU.SYSROUTINES\" WHERE ROUTINEMODULEID = ?", {mid})).sqlcode ||
        (e = run(c, "DELETE FROM \"RURORU.SYSMODULEOBJECTS\" WHERE OBJECTSCHEMA = ? AND OBJECTMODULENAME = ?",
                 {schema, name})).sqlcode ||
        (e = run(c, "DELETE FROM \"RURORU.SYSMODULEAUTH\" WHERE MODULEID = ?", {mid})).sqlcode)
        return e;
    return run(c, "DELETE FROM \"RURORU.SYSMODULES\" WHERE MODULEID = ?", {mid});
}

// DROP ROLE r: the role, its grants to others and everything granted to it
// (a system role is -607).
SqlError dropRole(Connection& c, const std::vector<Token>& t) {
    if (!isName(t[2]) || t[3].kind != Tok::End) return syntaxAt(t[t[2].kind == Tok::End ? 2 : 3]);
    const std::string role = t[2].text;
    if (!roleExists(c, role)) return SqlError{-204, role};
    // The test comes after the look-up, so a name with this prefix that does not exist is -204 and
    // not -607.
    if (role.rfind("SYSROLE_", 0) == 0) return SqlError{-607, "DROP ROLE"};
    SqlError e;
    static const char* const held[] = {"RURORU.SYSROLEAUTH", "RURORU.SYSDBAUTH", "RURORU.SYSTABAUTH",
                                       "RURORU.SYSROUTINEAUTH", "RURORU.SYSMODULEAUTH"};
    // These are the rows in which the role is the grantee. GRANTEETYPE = 'R' spares a user or
    // group of the same name.
    for (const char* table : held)
        if ((e = run(c, "DELETE FROM " + quoteIdent(table) + " WHERE GRANTEE = ? AND GRANTEETYPE = 'R'", {role})).sqlcode)
            return e;
    // SYSROLEAUTH is visited a second time because a role can stand on both sides of it: above as
    // the receiver of other roles, here as the role given to others.
    if ((e = run(c, "DELETE FROM \"RURORU.SYSROLEAUTH\" WHERE ROLENAME = ?", {role})).sqlcode) return e;
    return run(c, "DELETE FROM \"RURORU.SYSROLES\" WHERE ROLENAME = ?", {role});
}

// DROP PUBLIC ALIAS|SYNONYM name, DROP ALIAS|SYNONYM [schema.]name: the
// alias's row (type 'A'); its table stays.
SqlError dropAlias(Connection& c, const std::vector<Token>& t) {
    size_t i = 1;
    const bool isPublic = t[i].is("PUBLIC");
    if (isPublic) ++i;
    // Steps over ALIAS or SYNONYM, which routineDdl has already checked.
    ++i;  // ALIAS|SYNONYM
    std::string schema, name;
    if (isPublic) {
        if (!isName(t[i])) return syntaxAt(t[i]);
        schema = "SYSPUBLIC";
        name = t[i++].text;
    } else if (!readQualifiedName(t, i, c.schema, schema, name)) {
        return syntaxAt(t[i]);
    }
    if (t[i].kind != Tok::End) return syntaxAt(t[i]);
    int64_t n = 0;
    // The type is tested before anything is deleted, so DROP ALIAS with the name of a table
    // answers -204. The deletion from SYSTABAUTH below has no such test and would otherwise remove
    // that table's privileges.
    run(c, "SELECT COUNT(*) FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ? AND TYPE = 'A'", {schema, name}, &n);
    if (!n) return SqlError{-204, schema + "." + name};
    SqlError e = run(c, "DELETE FROM \"RURORU.SYSTABAUTH\" WHERE TCREATOR = ? AND TTNAME = ?", {schema, name});
    if (e.sqlcode) return e;
    return run(c, "DELETE FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ? AND TYPE = 'A'", {schema, name});
}

}  // namespace

// Gives a query to stand in for a recorded table function, chosen by name and number of arguments,
// with the lowest routine id first. The query has the function's column names, so a statement
// using it can be prepared, and it fails with the routine's name when it runs. sql is set only
// when the result is true; ctx must point to the Connection.
bool resolveRecordedTableFunction(void* ctx, const std::string& schema, const std::string& name, int args,
                                  std::string& sql) {
    auto& c = *static_cast<Connection*>(ctx);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db,
                           "SELECT ROUTINESCHEMA, SPECIFICNAME, COALESCE(EXTERNAL_NAME, '') FROM \"RURORU.SYSROUTINES\" "
                           "WHERE ROUTINENAME = ? AND ROUTINETYPE = 'F' AND FUNCTIONTYPE = 'T' AND PARM_COUNT = ? "
                           "AND ORIGIN <> 'B' AND (? = '' OR ROUTINESCHEMA = ?) ORDER BY ROUTINE_ID",
                           -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, args);
    sqlite3_bind_text(st, 3, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, schema.c_str(), -1, SQLITE_TRANSIENT);
    std::string rschema, specific, impl;
    bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        rschema = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        specific = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        impl = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    }
    sqlite3_finalize(st);
    if (!found) return false;
    std::string cols;
    sqlite3_prepare_v2(c.db,
                       "SELECT PARMNAME FROM \"RURORU.SYSPARMS\" WHERE SCHEMA = ? AND SPECIFICNAME = ? AND ROWTYPE = 'R' "
                       "ORDER BY ORDINAL",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, rschema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, specific.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* col = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // Each result column becomes a null under its recorded name, in the order of the ordinals:
        // columns A and B give NULL AS "A", NULL AS "B". Without result rows of type 'R' no select
        // list can be built, and the function is not resolved.
        cols += std::string(cols.empty() ? "" : ", ") + "NULL AS " + quoteIdent(col ? col : "");
    }
    sqlite3_finalize(st);
    if (cols.empty()) return false;
    // Rows are asked for only when the query runs: then the routine fails.
    auto literal = [](const std::string& v) {
        // A quote inside the value is doubled, as an SQL string literal requires: A'B becomes
        // 'A''B'.
        std::string r = "'";
        for (char ch : v) r += ch == '\'' ? std::string("''") : std::string(1, ch);
        return r + "'";
    };
    sql = "SELECT " + cols + " WHERE zur_no_body(" + literal(rschema + "." + specific) + ", " + literal(impl) + ") IS NOT NULL";
    return true;
}

// The function must be registered on a connection before a query made by
// resolveRecordedTableFunction is prepared there. It ends in an error each time and so yields no
// row. Its message is the prefix, the routine's qualified specific name, the token separator and
// the external name. SQLite copies the message, so the local string may go out of scope.
void registerRoutineFunctions(Connection& c) {
    sqlite3_create_function(
        c.db, "zur_no_body", 2, SQLITE_UTF8, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
            std::string m = std::string(kNoBodyPrefix) + reinterpret_cast<const char*>(sqlite3_value_text(argv[0])) +
                            SQL_TOKEN_SEPARATOR + reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
            sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
        },
        nullptr, nullptr);
}

bool readGrantees(Connection& c, const std::vector<Token>& t, size_t& i, std::vector<Grantee>& out, SqlError& e) {
    for (;;) {
        Grantee g;
        // USER, GROUP and ROLE are type words only when a name follows; otherwise the word itself
        // is the grantee. In TO USER, GROUP G1 the first grantee is called USER and the second is
        // the group G1.
        if ((t[i].is("USER") || t[i].is("GROUP") || t[i].is("ROLE")) && isName(t[i + 1]) && !t[i + 1].punct(",")) {
            g.type = t[i].is("GROUP") ? 'G' : t[i].is("ROLE") ? 'R' : 'U';
            ++i;
        }
        if (!isName(t[i])) { e = syntaxAt(t[i]); return false; }
        g.name = t[i++].text;
        // PUBLIC is recorded as a group, whether or not USER was written before it, so grants and
        // revokes of it meet in the same row.
        if (g.name == "PUBLIC" && g.type == 'U') g.type = 'G';
        // Only roles must exist in the catalogue; the names of users and groups are taken as
        // written.
        if (g.type == 'R' && !roleExists(c, g.name)) { e = SqlError{-204, g.name}; return false; }
        out.push_back(g);
        // On success i is the first token after the list, where the callers look for WITH ...
        // OPTION, RESTRICT or the end.
        if (!t[i].punct(",")) return true;
        ++i;
    }
}

// ---- SQL functions -----------------------------------------------------------

bool inlineSqlFunctions(Connection& c, std::string& text, SqlError& err) {
    // A catalogue without inlinable functions is the quick way out, before the text is even
    // tokenized. The result is false only when the caller may not run a function, with err set;
    // text that cannot be handled here is left as it is and gives true.
    int64_t n = 0;
    run(c, "SELECT COUNT(*) FROM \"RURORU.SYSROUTINES\" WHERE ROUTINETYPE = 'F' AND FUNCTIONTYPE = 'S' AND ORIGIN = 'Q' "
           "AND ROUTINEMODULEID IS NULL",
        {}, &n);
    if (!n) return true;
    // A function's body may call another: a few rounds, then what is left
    // is answered as an unknown function.
    for (int round = 0; round < 8; ++round) {
        std::vector<Token> t;
        size_t bad = 0;
        if (!tokenize(text, t, bad)) return true;
        // Only queries and data changes, including a query in parentheses, are rewritten. A CREATE
        // FUNCTION keeps the calls in its body as they were written.
        if (!(t[0].is("SELECT") || t[0].is("VALUES") || t[0].is("INSERT") || t[0].is("UPDATE") || t[0].is("DELETE") ||
              t[0].is("WITH") || t[0].punct("(")))
            return true;
        std::string out;
        size_t copied = 0;
        bool changed = false;
        for (size_t k = 0; t[k].kind != Tok::End; ++k) {
            // A name after a dot is passed over because a qualified call is handled from its first
            // token: for S.F(1), k stands on S and the parenthesis is at k + 3.
            if (t[k].kind != Tok::Ident || (k > 0 && t[k - 1].punct("."))) continue;
            // A table name before its column list is no call.
            if (k > 0 && (t[k - 1].is("INTO") || t[k - 1].is("TABLE") || t[k - 1].is("FROM") || t[k - 1].is("JOIN") ||
                          t[k - 1].is("UPDATE")))
                continue;
            size_t i = k;
            std::string schema, name;
            bool qualified = t[k + 1].punct(".") && isName(t[k + 2]);
            if (qualified) { schema = t[k].text; name = t[k + 2].text; i = k + 3; }
            else { name = t[k].text; i = k + 1; }
            if (!t[i].punct("(")) continue;
            size_t argsEnd = i;
            std::vector<std::string> args;
            if (!readArguments(text, t, argsEnd, args)) continue;
            sqlite3_stmt* st = nullptr;
            // Functions are told apart by the number of arguments, not by their types. An
            // unqualified name may match in any schema: one in the current schema comes first,
            // then the lowest routine id.
            sqlite3_prepare_v2(c.db,
                               "SELECT ROUTINESCHEMA, SPECIFICNAME FROM \"RURORU.SYSROUTINES\" WHERE ROUTINENAME = ? AND "
                               "ROUTINETYPE = 'F' AND FUNCTIONTYPE = 'S' AND ORIGIN = 'Q' AND ROUTINEMODULEID IS NULL AND "
                               "PARM_COUNT = ? AND (? = '' OR ROUTINESCHEMA = ?) ORDER BY ROUTINESCHEMA = ? DESC, ROUTINE_ID",
                               -1, &st, nullptr);
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 2, static_cast<int>(args.size()));
            sqlite3_bind_text(st, 3, schema.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, schema.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 5, c.schema.c_str(), -1, SQLITE_TRANSIENT);
            std::string rschema, specific;
            bool found = sqlite3_step(st) == SQLITE_ROW;
            if (found) {
                rschema = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                specific = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            }
            sqlite3_finalize(st);
            if (!found) continue;
            RoutineDef r;
            if (!recordedDefinition(c, rschema, specific, r)) continue;
            std::vector<Token> b;
            // Only a body of the form RETURN expression can stand inside another expression. A
            // call of a function with a compound body is left in the text.
            if (!tokenize(r.body, b, bad) || !b[0].is("RETURN") || b[1].kind == Tok::End) continue;
            // The privilege is checked here because after the replacement the statement no longer
            // shows that a function was called.
            if ((err = authorizeFunction(c, rschema, specific)).sqlcode) return false;
            std::string expr = joinTokensSource(r.body, b, 1, endIndex(b));
            // copied is the offset in text up to which the result is already written. The text
            // between the previous replacement and this call is taken over first, then the
            // expression in parentheses, so that operators around the call do not reach into it.
            out += text.substr(copied, t[k].pos - copied);
            out += "(" + substituteParameters(expr, r.parms, args) + ")";
            // Copying goes on at the token after the closing parenthesis. Blanks before that token
            // are dropped, which does no harm because the replacement ends in a parenthesis: F(1)
            // FROM T becomes (...)FROM T.
            copied = argsEnd < t.size() && t[argsEnd].kind != Tok::End ? t[argsEnd].pos : text.size();
            // The arguments' own calls are inlined in the next round.
            while (k + 1 < argsEnd) ++k;
            changed = true;
        }
        if (!changed) return true;
        text = out + text.substr(copied);
    }
    return true;
}

// The result tells whether the statement belongs here, not whether it succeeded: true means that
// it was handled and e holds the outcome, false that e was not set and the statement is for
// another part of the engine. A GRANT on a table, for example, gives false.
bool routineDdl(Connection& c, const std::string& text, const std::vector<Token>& t, SqlError& e) {
    const std::string& w = t[0].text;
    if (w == "CREATE") {
        size_t i = 1;
        bool replace = false;
        if (t[1].is("OR") && t[2].is("REPLACE")) { replace = true; i = 3; }
        if (t[i].is("FUNCTION") || t[i].is("PROCEDURE")) { e = createRoutine(c, text, t, i, replace); return true; }
        // Modules and roles have no OR REPLACE form here; with it the statement is not recognised
        // and the result is false.
        if (t[i].is("MODULE") && !replace) { e = createModule(c, t, i + 1); return true; }
        if (t[i].is("ROLE") && !replace) { e = createRole(c, t); return true; }
        if (t[i].is("PUBLIC") && (t[i + 1].is("ALIAS") || t[i + 1].is("SYNONYM"))) {
            e = createPublicAlias(c, t, i + 2, replace);
            return true;
        }
        return false;
    }
    if (w == "ALTER" && t[1].is("MODULE")) { e = alterModule(c, text, t); return true; }
    if (w == "DROP") {
        // DROP SPECIFIC FUNCTION has the kind of routine one token later. The other kinds of DROP
        // below have no SPECIFIC form and are tested at t[1].
        size_t k = t[1].is("SPECIFIC") ? 2 : 1;
        if (t[k].is("FUNCTION") || t[k].is("PROCEDURE") || t[k].is("METHOD")) { e = dropRoutine(c, t); return true; }
        if (t[1].is("MODULE")) { e = dropModule(c, t); return true; }
        if (t[1].is("ROLE")) { e = dropRole(c, t); return true; }
        if (t[1].is("ALIAS") || t[1].is("SYNONYM") ||
            (t[1].is("PUBLIC") && (t[2].is("ALIAS") || t[2].is("SYNONYM")))) {
            e = dropAlias(c, t);
            return true;
        }
    }
    if (w == "CALL") { e = call(c, text, t); return true; }
    if (w == "GRANT" || w == "REVOKE") {
        bool grant = w == "GRANT";
        if (t[1].is("EXECUTE") && t[2].is("ON")) { e = grantExecute(c, t, grant); return true; }
        if (t[1].is("DBADM")) { e = grantDbadm(c, t, grant); return true; }
        // REVOKE ADMIN OPTION FOR ROLE has ROLE further on, so it is recognised by its first
        // words; grantRole then skips them.
        if (t[1].is("ROLE") || (!grant && t[1].is("ADMIN") && t[2].is("OPTION"))) { e = grantRole(c, t, grant); return true; }
    }
    return false;
}

}  // namespace zur
