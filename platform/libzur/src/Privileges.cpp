// Privileges.cpp - the privileges and authorities that a statement needs,
// checked against the connection's authorization id before it runs.
//
// SYSADM and DBADM pass every check.  Otherwise a privilege is held by the
// owner of the object or through a grant to the user, to one of its
// operating-system groups, to PUBLIC, or to a role that any of them holds
// (also through another role).  CONTROL on a table holds every privilege
// on it.  The catalogue (schemas RURORU, SYSCAT, SYSSTAT, RURORUADM) is
// readable by everyone; writing it needs a grant.  A missing privilege is
// -551 (42501) with the authorization id, the operation and the object; a
// missing authority -552 (42502) with the authorization id and the
// operation.  An object that does not exist is not checked: the statement
// answers for it itself (-204 and the like).
#include <set>

#include "CatalogSql.h"

namespace zur {

namespace {

// Both token kinds count as a name, so every place that reads a name by hand must use this test
// and not compare with Tok::Ident alone.
bool isName(const Token& t) { return t.kind == Tok::Ident || t.kind == Tok::Delim; }

// The ids through which the connection's user holds privileges.
struct Ids {
    // Bound wherever GRANTEETYPE is 'U'; the two lists below go with 'G' and 'R'. The type is
    // always matched together with the name, so a role and a user of the same name are not mixed
    // up.
    std::string user;
    std::vector<std::string> groups;  // its groups and PUBLIC
    std::vector<std::string> roles;   // roles held by any of them, also through roles
};

// The parameter marks of an IN list: marks(3) gives "?, ?, ?". The caller must bind exactly n
// values at that place.
std::string marks(size_t n) {
    std::string m;
    for (size_t k = 0; k < n; ++k) m += k ? ", ?" : "?";
    return m;
}

// Collects the grantees level by level. The first query finds roles granted to the user and its
// groups, and each later one finds roles granted to the roles just found. If the user holds A, A
// holds B and B holds A, the rounds give {A}, {B} and nothing new, so roles ends as A, B.
Ids idsOf(Connection& c) {
    Ids ids;
    ids.user = c.authid;
    ids.groups = groupsOf(c.authid);
    // PUBLIC is matched as a group (GRANTEETYPE 'G'). It also keeps the group list from being
    // empty for a user without groups.
    ids.groups.push_back("PUBLIC");
    // Every role met so far. A role reached by two paths is listed once, and a cycle of grants
    // ends because its roles are no longer new.
    std::set<std::string> seen;
    std::vector<std::string> next;
    // Roles granted to the user or its groups, then roles granted to those.
    std::string sql = "SELECT ROLENAME FROM \"RURORU.SYSROLEAUTH\" WHERE (GRANTEETYPE = 'U' AND GRANTEE = ?) OR "
                      "(GRANTEETYPE = 'G' AND GRANTEE IN (" + marks(ids.groups.size()) + "))";
    std::vector<std::string> args = {ids.user};
    args.insert(args.end(), ids.groups.begin(), ids.groups.end());
    // The first round takes the direct grants, so the bound leaves 15 further levels of roles held
    // through roles. Usually the loop ends earlier, at the first round that finds no new role.
    for (int depth = 0; depth < 16; ++depth) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) break;
        for (size_t k = 0; k < args.size(); ++k)
            sqlite3_bind_text(st, static_cast<int>(k + 1), args[k].c_str(), -1, SQLITE_TRANSIENT);
        // Cleared in each round so that it holds just the roles first seen in that round; these
        // alone are the grantees of the next query.
        next.clear();
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char* r = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            if (r && seen.insert(r).second) next.push_back(r);
        }
        sqlite3_finalize(st);
        if (next.empty()) break;
        ids.roles.insert(ids.roles.end(), next.begin(), next.end());
        // From the second round on the grantees are roles. The number of marks must equal the size
        // of next, which becomes args below.
        sql = "SELECT ROLENAME FROM \"RURORU.SYSROLEAUTH\" WHERE GRANTEETYPE = 'R' AND GRANTEE IN (" +
              marks(next.size()) + ")";
        args = next;
    }
    return ids;
}

// "(GRANTEETYPE ... )" matching a grant to any of ids; its arguments are
// appended to args.
std::string heldBy(const Ids& ids, std::vector<Arg>& args) {
    // The marks stand in the order user, groups, roles, and the arguments are pushed in that same
    // order. For user ANN with groups STAFF and PUBLIC and one role, that is four marks and four
    // arguments. Marks that come earlier in the caller's statement must have their arguments in
    // args before this call. The outer parentheses let callers put AND in front without the ORs
    // escaping it.
    std::string w = "((GRANTEETYPE = 'U' AND GRANTEE = ?) OR (GRANTEETYPE = 'G' AND GRANTEE IN (" +
                    marks(ids.groups.size()) + "))";
    args.push_back(ids.user);
    for (const auto& g : ids.groups) args.push_back(g);
    // Without roles the whole branch is left out, marks and arguments together, so that the two
    // stay in step.
    if (!ids.roles.empty()) {
        w += " OR (GRANTEETYPE = 'R' AND GRANTEE IN (" + marks(ids.roles.size()) + "))";
        for (const auto& r : ids.roles) args.push_back(r);
    }
    return w + ")";
}

// For a SELECT COUNT(*) whose single value arrives in n; true when at least one row matched.
// Callers use it both ways round: for grants a match allows the statement, for objects owned by
// someone else a match leads to a refusal.
bool count(Connection& c, const std::string& sql, const std::vector<Arg>& args) {
    int64_t n = 0;
    run(c, sql, args, &n);
    return n > 0;
}

// Compared with SYSTABLES.CREATOR as it stands, so the names must be in the exact case of the
// catalogue. The exemption applies just where the caller asks for a read.
const std::set<std::string>& catalogSchemas() {
    static const std::set<std::string> s = {"RURORU", "SYSCAT", "SYSSTAT", "RURORUADM"};
    return s;
}

// The checks of one statement: the authorities are looked up once, when a
// check first needs them.
class Checker {
public:
    // Keeps a reference to the connection, so a Checker must not outlive it. The functions at the
    // end of this file build one for each call.
    explicit Checker(Connection& c) : c_(c) {}

    // True for SYSADM or DBADM. The SYSADM answer is kept in the connection and lasts beyond this
    // statement; the combined answer is kept in admin_, so DBADM is looked up again for the next
    // Checker. DBADM is not looked up when SYSADM is held.
    bool administrator() {
        if (admin_ < 0) {
            if (c_.sysadm < 0) c_.sysadm = holdsSysadm(c_.authid) ? 1 : 0;
            admin_ = c_.sysadm || holdsDbadm(c_, c_.authid) ? 1 : 0;
        }
        return admin_ == 1;
    }
    // Delayed until a check really needs the grants, since idsOf runs one query for each level of
    // roles. Owners and administrators are passed before this point.
    const Ids& ids() {
        if (!haveIds_) {
            ids_ = idsOf(c_);
            haveIds_ = true;
        }
        return ids_;
    }
    // Builds the error and returns it; nothing is thrown. Callers test sqlcode, and an empty
    // SqlError means that the check passed, so the result must be returned or looked at. The
    // tokens must keep this order for the message text.
    SqlError refuse(const std::string& operation, const std::string& object) {
        return SqlError{-551, tokenJoin({c_.authid, operation, object})};
    }
    SqlError refuseAuthority(const std::string& operation) {
        return SqlError{-552, tokenJoin({c_.authid, operation})};
    }

    // A table privilege (column of SYSTABAUTH) on the table of SQLite name
    // key, or on schema.name.
    SqlError table(const std::string& key, const char* column, const std::string& operation, bool read) {
        // Turns the key, of the form SCHEMA.NAME, back into its two parts and the owner through
        // SYSTABLES, then hands them to the overload below, which decides.
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c_.db,
                               "SELECT CREATOR, NAME, OWNER FROM \"RURORU.SYSTABLES\" WHERE CREATOR || '.' || NAME = ?",
                               -1, &st, nullptr) != SQLITE_OK)
            return {};
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        std::string schema, name, owner;
        bool found = sqlite3_step(st) == SQLITE_ROW;
        if (found) {
            auto text = [&](int i) {
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                return std::string(p ? p : "");
            };
            schema = text(0);
            name = text(1);
            owner = text(2);
        }
        sqlite3_finalize(st);
        if (!found) return {};
        return table(schema, name, owner, column, operation, read);
    }
    SqlError table(const std::string& schema, const std::string& name, const std::string& owner, const char* column,
                   const std::string& operation, bool read) {
        // The tests that need no query come first. The owner passes for any operation; the
        // catalogue exemption holds for reads alone, so with read false a catalogue table goes on
        // to the administrator and grant checks.
        if (owner == c_.authid || (read && catalogSchemas().count(schema))) return {};
        if (administrator()) return {};
        std::vector<Arg> args = {schema, name};
        // column goes into the SQL text because a column name cannot be a bound parameter, so it
        // must be a constant of the code and never text taken from a statement. "SELECTAUTH" gives
        // (CONTROLAUTH IN ('Y', 'G') OR SELECTAUTH IN ('Y', 'G')). With a null column CONTROL is
        // the one grant that counts, which is how DROP, GRANT and REVOKE ask.
        std::string sql = "SELECT COUNT(*) FROM \"RURORU.SYSTABAUTH\" WHERE TCREATOR = ? AND TTNAME = ? AND (CONTROLAUTH "
                          "IN ('Y', 'G')" +
                          std::string(column ? std::string(" OR ") + column + " IN ('Y', 'G')" : "") + ") AND " +
                          heldBy(ids(), args);
        if (count(c_, sql, args)) return {};
        return refuse(operation, schema + "." + name);
    }
    // schema.name of SYSTABLES (owner and existence); false when it has no row.
    bool tableOwner(const std::string& schema, const std::string& name, std::string& owner) {
        // The row is counted first so that a table whose OWNER is NULL is still reported as
        // existing, with an empty owner. An empty owner then leaves the decision to the
        // administrator and grant checks.
        int64_t n = 0;
        run(c_, "SELECT COUNT(*) FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ?", {schema, name}, &n);
        if (!n) return false;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c_.db, "SELECT OWNER FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            owner = p ? p : "";
        }
        sqlite3_finalize(st);
        return true;
    }
    // For changes to an object: it passes read as false, so the catalogue schemas get no exemption
    // here. A null column asks for ownership or CONTROL.
    SqlError namedTable(const std::string& schema, const std::string& name, const char* column,
                        const std::string& operation) {
        std::string owner;
        if (!tableOwner(schema, name, owner)) return {};
        return table(schema, name, owner, column, operation, false);
    }
    // Creating an object in a schema: the schema of the user's own name, a
    // schema not there yet (created implicitly), or one the user owns.
    SqlError createIn(const std::string& schema) {
        // Settled without a query, and it holds whether or not the schema has a row yet.
        if (schema == c_.authid) return {};
        if (!count(c_, "SELECT COUNT(*) FROM \"RURORU.SYSSCHEMATA\" WHERE SCHEMANAME = ?", {schema})) return {};
        if (count(c_, "SELECT COUNT(*) FROM \"RURORU.SYSSCHEMATA\" WHERE SCHEMANAME = ? AND OWNER = ?",
                  {schema, c_.authid}))
            return {};
        if (administrator()) return {};
        return refuse("CREATEIN", schema);
    }
    // The routines that a DROP, GRANT or REVOKE names, at t[i] =
    // [SPECIFIC] FUNCTION|PROCEDURE|METHOD: each must be owned by the user
    // (or, with grantOption, held WITH GRANT OPTION).
    SqlError routines(const std::vector<Token>& t, size_t i, const std::string& operation, bool grantOption) {
        // SPECIFIC changes which column the name is compared with: SPECIFICNAME, which picks one
        // routine, in place of ROUTINENAME, which several overloads may share.
        bool specific = t[i].is("SPECIFIC");
        if (specific) ++i;
        char type = t[i].is("PROCEDURE") ? 'P' : t[i].is("METHOD") ? 'M' : 'F';
        ++i;
        std::string schema, name;
        // The form schema.* stands for every routine of this type in the schema. It is tested
        // before readQualifiedName, and the name "*" then leaves the name condition out of the
        // query below.
        if (isName(t[i]) && t[i + 1].punct(".") && t[i + 2].punct("*")) {
            schema = t[i].text;
            name = "*";
        } else if (!readQualifiedName(t, i, c_.schema, schema, name)) {
            return {};
        }
        std::vector<Arg> args = {schema, std::string(1, type), c_.authid};
        // Counts the routines that speak against the user, not those in its favour: the ones named
        // that it does not own. If three overloads match and the user owns two, the count is 1 and
        // the statement is refused. COALESCE makes a routine without an owner count as someone
        // else's; a plain <> on NULL would drop it from the count. Routines of modules and those
        // of origin 'B' are left out.
        std::string sql = "SELECT COUNT(*) FROM \"RURORU.SYSROUTINES\" R WHERE ROUTINESCHEMA = ? AND ROUTINETYPE = ? "
                          "AND ROUTINEMODULEID IS NULL AND ORIGIN <> 'B' AND COALESCE(OWNER, '') <> ?";
        // This argument must be pushed before those of heldBy below, because its mark comes
        // earlier in the statement.
        if (name != "*") {
            sql += specific ? " AND SPECIFICNAME = ?" : " AND ROUTINENAME = ?";
            args.push_back(name);
        }
        // Takes out of the count each routine on which the user, a group or a role holds EXECUTE
        // as 'G'. A plain 'Y' lets its holder run the routine but not pass the right on, so it
        // does not help here.
        if (grantOption) {
            sql += " AND NOT EXISTS (SELECT 1 FROM \"RURORU.SYSROUTINEAUTH\" A WHERE A.SCHEMA = R.ROUTINESCHEMA AND "
                   "A.SPECIFICNAME = R.SPECIFICNAME AND A.EXECUTEAUTH = 'G' AND " +
                   heldBy(ids(), args) + ")";
        }
        // A count of zero also covers a name that matches no routine. The administrator lookup
        // comes second and is skipped when nothing stands against the user.
        if (!count(c_, sql, args) || administrator()) return {};
        return refuse(operation, schema + "." + name);
    }
    // The same inverted count as in routines, for one module: a row remains if the module is
    // there, is not the user's and, with grantOption, is not held as 'G'.
    SqlError module(const std::vector<Token>& t, size_t i, const std::string& operation, bool grantOption) {
        std::string schema, name;
        if (!readQualifiedName(t, i, c_.schema, schema, name)) return {};
        std::vector<Arg> args = {schema, name, c_.authid};
        std::string sql = "SELECT COUNT(*) FROM \"RURORU.SYSMODULES\" M WHERE MODULESCHEMA = ? AND MODULENAME = ? AND "
                          "COALESCE(OWNER, '') <> ?";
        if (grantOption)
            sql += " AND NOT EXISTS (SELECT 1 FROM \"RURORU.SYSMODULEAUTH\" A WHERE A.MODULEID = M.MODULEID AND "
                   "A.EXECUTEAUTH = 'G' AND " +
                   heldBy(ids(), args) + ")";
        if (!count(c_, sql, args) || administrator()) return {};
        return refuse(operation, schema + "." + name);
    }
    // CALL [schema.]name: EXECUTE on the procedure that the CALL runs (or
    // on its module).
    SqlError call(const std::vector<Token>& t) {
        size_t i = 1;
        std::string schema, name;
        // The default schema is empty and not the current one: the query below takes an empty
        // schema as a match for any schema. Its value is therefore bound twice, once for each
        // test.
        if (!readQualifiedName(t, i, "", schema, name)) return {};
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c_.db,
                           "SELECT ROUTINESCHEMA, SPECIFICNAME, COALESCE(OWNER, ''), ORIGIN, ROUTINEMODULEID "
                           "FROM \"RURORU.SYSROUTINES\" WHERE ROUTINENAME = ? AND ROUTINETYPE = 'P' AND "
                           "(? = '' OR ROUTINESCHEMA = ?) ORDER BY ROUTINE_ID",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, schema.c_str(), -1, SQLITE_TRANSIENT);
        // Just the first row is read, so where several procedures share the name the check is made
        // on the one with the lowest ROUTINE_ID.
        bool found = sqlite3_step(st) == SQLITE_ROW;
        std::string rschema, specific, owner, origin;
        // -1 stands for a routine outside any module; executeRoutine looks at module grants from 0
        // up.
        int64_t module = -1;
        if (found) {
            auto text = [&](int k) {
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
                return std::string(p ? p : "");
            };
            rschema = text(0);
            specific = text(1);
            owner = text(2);
            origin = text(3);
            if (sqlite3_column_type(st, 4) != SQLITE_NULL) module = sqlite3_column_int64(st, 4);
        }
        sqlite3_finalize(st);
        return executeRoutine(found, rschema, name, specific, owner, origin, module);
    }
    // The common end of call and authorizeFunction. The grant is looked up by specific name, so
    // that overloads are told apart, while a refusal shows the ordinary name.
    SqlError executeRoutine(bool found, const std::string& schema, const std::string& name, const std::string& specific,
                            const std::string& owner, const std::string& origin, int64_t module) {
        if (!found || owner == c_.authid || origin == "B" || administrator()) return {};
        std::vector<Arg> args = {schema, specific};
        std::string sql = "SELECT COUNT(*) FROM \"RURORU.SYSROUTINEAUTH\" WHERE SCHEMA = ? AND SPECIFICNAME = ? AND "
                          "EXECUTEAUTH IN ('Y', 'G') AND " +
                          heldBy(ids(), args);
        if (count(c_, sql, args)) return {};
        // A grant on the module covers the routines in it, so it is tried when the routine itself
        // has no matching grant. It needs an argument list of its own, as heldBy has already added
        // to args.
        if (module >= 0) {
            std::vector<Arg> margs = {module};
            std::string msql = "SELECT COUNT(*) FROM \"RURORU.SYSMODULEAUTH\" WHERE MODULEID = ? AND EXECUTEAUTH IN "
                               "('Y', 'G') AND " +
                               heldBy(ids(), margs);
            if (count(c_, msql, margs)) return {};
        }
        return refuse("EXECUTE", schema + "." + name);
    }

    SqlError ddl(const std::vector<Token>& t);

private:
    Connection& c_;
    // -1 until administrator() has looked, then 0 or 1.
    int admin_ = -1;
    bool haveIds_ = false;
    Ids ids_;
};

// Picks the check from the leading tokens, with i as the position being read. Each branch leaves
// as soon as it has an answer, and a form that no branch matches ends with an empty SqlError. A
// new statement form that needs a privilege must therefore get its own branch here.
SqlError Checker::ddl(const std::vector<Token>& t) {
    const std::string& w = t[0].text;
    size_t i = 1;
    std::string schema, name;
    if (w == "CREATE") {
        // Moves i to the word that names the kind of object: position 1 after CREATE, 3 after
        // CREATE OR REPLACE.
        bool replace = t[1].is("OR") && t[2].is("REPLACE");
        if (replace) i = 3;
        if (t[i].is("TABLE") || t[i].is("VIEW") || t[i].is("FUNCTION") || t[i].is("PROCEDURE") || t[i].is("MODULE")) {
            const bool view = t[i].is("VIEW");
            ++i;
            if (!readQualifiedName(t, i, c_.schema, schema, name)) return {};
            std::string owner;
            // Replacing a view that exists is a matter of owning that view, not of the schema. If
            // there is no such view yet, the statement counts as a plain creation and falls
            // through to createIn.
            if (view && replace && tableOwner(schema, name, owner)) {
                if (owner == c_.authid || administrator()) return {};
                return refuse("CREATE OR REPLACE VIEW", schema + "." + name);
            }
            return createIn(schema);
        }
        if (t[i].is("UNIQUE")) ++i;
        if (t[i].is("INDEX")) {
            ++i;
            // The index name is read just to get past it; the second read overwrites schema and
            // name with those of the table, since INDEXAUTH is a privilege on the table.
            if (!readQualifiedName(t, i, c_.schema, schema, name) || !t[i].is("ON")) return {};
            ++i;
            if (!readQualifiedName(t, i, c_.schema, schema, name)) return {};
            return namedTable(schema, name, "INDEXAUTH", "CREATE INDEX");
        }
        if (t[i].is("SCHEMA")) {
            if (isName(t[i + 1]) && t[i + 1].text == c_.authid) return {};
            return administrator() ? SqlError{} : refuseAuthority("CREATE SCHEMA");
        }
        if (t[i].is("ROLE")) return administrator() ? SqlError{} : refuseAuthority("CREATE ROLE");
        if (t[i].is("PUBLIC")) return administrator() ? SqlError{} : refuseAuthority("CREATE PUBLIC ALIAS");
        return {};
    }
    if (w == "DROP") {
        if (t[1].is("TABLE") || t[1].is("VIEW")) {
            i = 2;
            if (!readQualifiedName(t, i, c_.schema, schema, name)) return {};
            return namedTable(schema, name, nullptr, "DROP");
        }
        if (t[1].is("INDEX")) {
            i = 2;
            if (!readQualifiedName(t, i, c_.schema, schema, name)) return {};
            // An index has no check of its own: it is traced to its table, and the right to drop
            // it follows from owning that table or holding CONTROL on it.
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(c_.db, "SELECT TBCREATOR, TBNAME FROM \"RURORU.SYSINDEXES\" WHERE CREATOR = ? AND NAME = ?",
                               -1, &st, nullptr);
            sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            std::string ts, tn;
            bool found = sqlite3_step(st) == SQLITE_ROW;
            if (found) {
                ts = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                tn = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            }
            sqlite3_finalize(st);
            if (!found) return {};
            SqlError e = namedTable(ts, tn, nullptr, "DROP");
            // namedTable would name the table in its refusal; the error is built again so that it
            // names the index the statement asked to drop.
            return e.sqlcode ? refuse("DROP", schema + "." + name) : e;
        }
        // k looks past SPECIFIC just to recognise the kind of object. routines still gets position
        // 1, because it must see SPECIFIC itself to choose the column.
        size_t k = t[1].is("SPECIFIC") ? 2 : 1;
        if (t[k].is("FUNCTION") || t[k].is("PROCEDURE") || t[k].is("METHOD")) return routines(t, 1, "DROP", false);
        if (t[1].is("MODULE")) return module(t, 2, "DROP", false);
        if (t[1].is("ROLE")) return administrator() ? SqlError{} : refuseAuthority("DROP ROLE");
        if (t[1].is("ALIAS") || t[1].is("SYNONYM") || (t[1].is("PUBLIC") && (t[2].is("ALIAS") || t[2].is("SYNONYM")))) {
            const bool isPublic = t[1].is("PUBLIC");
            i = isPublic ? 3 : 2;
            // A public alias has a single name without a schema and is looked up under the schema
            // SYSPUBLIC. After DROP PUBLIC ALIAS the name is at position 3, after DROP ALIAS at 2.
            if (isPublic) {
                if (!isName(t[i])) return {};
                schema = "SYSPUBLIC";
                name = t[i].text;
            } else if (!readQualifiedName(t, i, c_.schema, schema, name)) {
                return {};
            }
            return namedTable(schema, name, nullptr, "DROP");
        }
        return {};
    }
    if (w == "ALTER" && t[1].is("TABLE")) {
        i = 2;
        if (!readQualifiedName(t, i, c_.schema, schema, name)) return {};
        return namedTable(schema, name, "ALTERAUTH", "ALTER");
    }
    if (w == "ALTER" && t[1].is("MODULE")) return module(t, 2, "ALTER", false);
    if (w == "COMMENT" && t[1].is("ON")) {
        i = 3;
        if (t[2].is("TABLE")) {
            if (!readQualifiedName(t, i, c_.schema, schema, name)) return {};
        } else if (t[2].is("COLUMN")) {
            // The last part is the column and the one before it the table. S.T.C gives table T in
            // schema S; T.C gives table T in the current schema. A single part names no table, so
            // it is not checked.
            std::vector<std::string> parts;
            while (isName(t[i])) {
                parts.push_back(t[i].text);
                ++i;
                if (t[i].punct(".")) ++i;
                else break;
            }
            if (parts.size() < 2) return {};
            name = parts[parts.size() - 2];
            schema = parts.size() > 2 ? parts[0] : c_.schema;
        } else {
            return {};
        }
        return namedTable(schema, name, "ALTERAUTH", "COMMENT");
    }
    if (w == "GRANT" || w == "REVOKE") {
        const bool grant = w == "GRANT";
        // EXECUTE on a module or routine needs ownership or the 'G' form of the privilege, hence
        // the true passed for grantOption. This must come before the table branch below, which
        // would read the words after ON as a table name.
        if (t[1].is("EXECUTE") && t[2].is("ON")) {
            if (t[3].is("MODULE")) return module(t, 4, w, true);
            return routines(t, 3, w, true);
        }
        if (t[1].is("DBADM")) return administrator() ? SqlError{} : refuseAuthority(w + " DBADM");
        if (t[1].is("ROLE") || (!grant && t[1].is("ADMIN") && t[2].is("OPTION"))) {
            if (administrator()) return {};
            // A holder of the role WITH ADMIN OPTION may grant and revoke it.
            i = t[1].is("ADMIN") ? 4 : 2;
            // Goes through the names up to TO or FROM, stepping over the commas. The user must
            // hold ADMIN on each role listed: the first one without it refuses the whole
            // statement.
            for (; t[i].kind != Tok::End && !t[i].is(grant ? "TO" : "FROM"); ++i) {
                if (!isName(t[i])) continue;
                std::vector<Arg> args = {t[i].text};
                // heldBy adds to args inside this call. That works because count takes args by
                // reference and so sees the added values, whichever argument is evaluated first.
                if (!count(c_, "SELECT COUNT(*) FROM \"RURORU.SYSROLEAUTH\" WHERE ROLENAME = ? AND ADMIN = 'Y' AND " +
                                   heldBy(ids(), args),
                           args))
                    return refuseAuthority(w + " ROLE");
            }
            return {};
        }
        // Privileges on a table or view: its owner or a holder of CONTROL.
        while (t[i].kind != Tok::End && !t[i].is("ON")) ++i;
        // The list of privileges before ON is skipped without being read, as the same rule holds
        // whichever of them is granted or revoked.
        if (!t[i].is("ON")) return {};
        ++i;
        if (t[i].is("TABLE")) ++i;
        if (!readQualifiedName(t, i, c_.schema, schema, name)) return {};
        return namedTable(schema, name, nullptr, w);
    }
    if (w == "CALL") return call(t);
    return {};
}

}  // namespace

SqlError authorize(Connection& c, const std::string&, const Translated& tr) {
    // A trusted connection skips every check, including the SYSADM lookup.
    if (c.trusted) return {};
    // Below 0 means not looked up yet. The answer is stored in the connection, so later statements
    // reuse it, and a SYSADM leaves here before a Checker is built.
    if (c.sysadm < 0) c.sysadm = holdsSysadm(c.authid) ? 1 : 0;
    if (c.sysadm) return {};
    Checker k(c);
    SqlError e;
    switch (tr.kind) {
        case StmtKind::Query:
            // Each table read needs SELECT. The check stops at the first refusal, so the error
            // names the first table in the list that fails.
            for (const auto& key : tr.tables)
                if ((e = k.table(key, "SELECTAUTH", "SELECT", true)).sqlcode) return e;
            return {};
        case StmtKind::Insert:
        case StmtKind::Update:
        case StmtKind::Delete:
        case StmtKind::PositionedUpdate: {
            const bool insert = tr.kind == StmtKind::Insert, del = tr.kind == StmtKind::Delete;
            // The first table is the one changed, the others are read. For an INSERT into A from a
            // query on B, A needs INSERT and B needs SELECT. This rests on the translator putting
            // the target first in tr.tables.
            for (size_t n = 0; n < tr.tables.size(); ++n) {
                if (n == 0)
                    e = k.table(tr.tables[0], insert ? "INSERTAUTH" : del ? "DELETEAUTH" : "UPDATEAUTH",
                                insert ? "INSERT" : del ? "DELETE" : "UPDATE", false);
                else
                    e = k.table(tr.tables[n], "SELECTAUTH", "SELECT", true);
                if (e.sqlcode) return e;
            }
            return {};
        }
        case StmtKind::PositionedDelete:
            return k.table(tr.table, "DELETEAUTH", "DELETE", false);
        case StmtKind::Lock:
            // LOCK TABLE is checked as a read: SELECT on the table is enough, and a catalogue
            // table passes.
            return k.table(tr.table, "SELECTAUTH", "LOCK TABLE", true);
        case StmtKind::Ddl:
            return tr.tokens.empty() ? SqlError{} : k.ddl(tr.tokens);
        default:
            return {};
    }
}

// The table check for callers that have a schema and name in place of a translated statement.
// column follows the same rule as in Checker::table: a constant, or null for ownership or CONTROL.
SqlError authorizeTable(Connection& c, const std::string& schema, const std::string& name, const char* column,
                        const std::string& operation) {
    if (c.trusted) return {};
    if (c.sysadm < 0) c.sysadm = holdsSysadm(c.authid) ? 1 : 0;
    if (c.sysadm) return {};
    Checker k(c);
    return k.namedTable(schema, name, column, operation);
}

// The counterpart of Checker::call for a routine already picked by its specific name. The row
// supplies the ordinary name for the error text, and the owner, origin and module that
// executeRoutine decides on.
SqlError authorizeFunction(Connection& c, const std::string& schema, const std::string& specific) {
    if (c.trusted) return {};
    if (c.sysadm < 0) c.sysadm = holdsSysadm(c.authid) ? 1 : 0;
    if (c.sysadm) return {};
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.db,
                       "SELECT ROUTINENAME, COALESCE(OWNER, ''), ORIGIN, ROUTINEMODULEID FROM \"RURORU.SYSROUTINES\" "
                       "WHERE ROUTINESCHEMA = ? AND SPECIFICNAME = ?",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, specific.c_str(), -1, SQLITE_TRANSIENT);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    std::string name, owner, origin;
    int64_t module = -1;
    if (found) {
        auto text = [&](int k) {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
            return std::string(p ? p : "");
        };
        name = text(0);
        owner = text(1);
        origin = text(2);
        // A NULL must be told apart from a number here, because sqlite3_column_int64 gives 0 for
        // NULL and 0 would be taken for a module id.
        if (sqlite3_column_type(st, 3) != SQLITE_NULL) module = sqlite3_column_int64(st, 3);
    }
    sqlite3_finalize(st);
    Checker k(c);
    return k.executeRoutine(found, schema, name, specific, owner, origin, module);
}

}  // namespace zur
