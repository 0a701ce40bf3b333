// Errors.cpp - SQLCODEs, SQLSTATEs and the SQLCA.
//
// Every SQLCODE that the stand-in gives has its SQLSTATE here; an SQLCODE
// that is not listed gets the class of its sign ("01000" warning, "58004"
// error), never an empty SQLSTATE.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "Decimal.h"
#include "Engine.h"
#include "Tokenizer.h"
#include "TypeRules.h"

namespace zur {

const char* sqlstateFor(int code) {
    static const std::unordered_map<int, const char*> states = {
        {0, "00000"}, {100, "02000"}, {20, "01000"}, {25, "01000"}, {437, "01602"}, {438, "01H00"},
        {445, "01004"}, {863, "01539"}, {347, "01605"},
        {-1, "58004"}, {-31, "58030"}, {-3002, "58030"}, {-3003, "58030"}, {-101, "54001"}, {-104, "42601"}, {-117, "42802"}, {-112, "42607"}, {-119, "42803"}, {-120, "42903"}, {-122, "42803"}, {-612, "42711"}, {-412, "42823"}, {-121, "42701"}, {-130, "22025"}, {-132, "42824"}, {-150, "42807"}, {-153, "42908"}, {-542, "42831"},
        {-138, "22011"}, {-171, "42815"}, {-180, "22007"}, {-181, "22007"}, {-183, "22008"}, {-405, "42820"}, {-203, "42702"}, {-204, "42704"}, {-206, "42703"},
        {-302, "22001"}, {-303, "42806"}, {-304, "22003"}, {-305, "22002"}, {-313, "07004"},
        {-401, "42818"}, {-402, "42819"}, {-413, "22003"}, {-415, "42825"}, {-418, "42610"}, {-461, "42846"}, {-801, "22012"}, {-802, "22003"},
        {-404, "22001"}, {-406, "22003"}, {-407, "23502"}, {-408, "42821"}, {-420, "22018"}, {-421, "42826"}, {-423, "0F001"}, {-433, "22001"},
        {-438, "75000"}, {-270, "42997"}, {-440, "42884"}, {-444, "42724"}, {-454, "42723"}, {-476, "42725"}, {-456, "42710"}, {-501, "24501"},
        {-502, "24502"}, {-503, "42912"}, {-504, "34000"}, {-507, "24501"}, {-508, "24504"}, {-510, "42828"}, {-511, "42829"},
        {-514, "26501"}, {-518, "07003"}, {-530, "23503"}, {-545, "23513"}, {-574, "42894"}, {-581, "42804"}, {-551, "42501"}, {-552, "42502"}, {-604, "42611"}, {-607, "42832"},
        {-556, "42504"}, {-601, "42710"}, {-752, "0A001"}, {-803, "23505"}, {-805, "51002"},
        {-811, "21000"}, {-818, "51003"}, {-900, "08003"}, {-904, "57011"}, {-911, "40001"}, {-913, "57033"},
        {-918, "51021"}, {-923, "57011"}, {-924, "58031"}, {-925, "2D521"}, {-952, "57014"},
        {-964, "57011"}, {-1005, "42710"}, {-1013, "42705"}, {-1024, "08003"}, {-1032, "57019"},
        {-1035, "57019"}, {-1044, "57019"}, {-1092, "42501"}, {-1117, "57019"}, {-1224, "55032"},
        {-1336, "08001"}, {-1390, "58004"}, {-1392, "58004"}, {-1441, "58004"}, {-1443, "58004"},
        {-1444, "58004"}, {-1445, "58004"}, {-1776, "08004"}, {-2032, "58004"}, {-20157, "08004"},
        {-20249, "51002"}, {-30080, "08001"}, {-30108, "08001"}, {-30081, "08001"}, {-30082, "08001"}};
    auto it = states.find(code);
    if (it != states.end()) return it->second;
    return code > 0 ? "01000" : "58004";
}

namespace {
// The SQLCA of a call that has not failed yet, built once: every call
// sequence starts from it, so a reset is one 136-byte copy.
constexpr sqlca cleanCa() {
    sqlca ca{};
    for (int k = 0; k < 8; ++k) ca.sqlcaid[k] = SQLCA_EYECATCHER[k];
    ca.sqlcabc = sizeof ca;
    for (char& w : ca.sqlwarn) w = ' ';
    for (char& c : ca.sqlstate) c = '0';
    return ca;
}
constexpr sqlca kCleanCa = cleanCa();
}  // namespace

void caReset(sqlca* ca) {
    // In two copies of at most 128 bytes, which the compiler keeps as vector
    // moves; one copy of the whole becomes a string instruction that takes
    // longer to start than the copy itself.
    std::memcpy(ca, &kCleanCa, 64);
    std::memcpy(reinterpret_cast<char*>(ca) + 64, reinterpret_cast<const char*>(&kCleanCa) + 64, sizeof *ca - 64);
}

std::string fitReason(const std::string& why) {
    constexpr size_t room = sizeof(sqlca::sqlerrmc);
    if (why.size() <= room) return why;
    // The longest run of whole words that leaves room for the mark; a text
    // without a space in that room is cut where the room ends.
    const size_t keep = room - std::strlen(kReasonCutMark);
    size_t at = why.rfind(' ', keep);
    while (at != std::string::npos && at > 0 && why[at - 1] == ' ') --at;
    if (at == std::string::npos || at == 0) at = keep;
    return why.substr(0, at) + kReasonCutMark;
}

void caSet(sqlca* ca, int sqlcode, const std::string& given, const char* sqlstate) {
    ca->sqlcode = sqlcode;
    // The one token of a refusal is a reason in words: cut to the token's
    // room at a word, and marked so, rather than in the middle of a word.
    std::string cut;
    const std::string* fitted = &given;
    if (sqlcode == -1032 && given.size() > sizeof ca->sqlerrmc && given.find(SQL_TOKEN_SEPARATOR) == std::string::npos) {
        cut = fitReason(given);
        fitted = &cut;
    }
    const std::string& tokens = *fitted;
    size_t n = tokens.size() < sizeof ca->sqlerrmc ? tokens.size() : sizeof ca->sqlerrmc;
    std::memset(ca->sqlerrmc, 0, sizeof ca->sqlerrmc);
    std::memcpy(ca->sqlerrmc, tokens.data(), n);
    ca->sqlerrml = static_cast<int16_t>(n);
    std::memcpy(ca->sqlstate, sqlstate ? sqlstate : sqlstateFor(sqlcode), 5);
    if (sqlcode > 0 && sqlcode != 100) ca->sqlwarn[0] = 'W';
}

std::string tokenJoin(std::initializer_list<std::string> parts) {
    std::string s;
    for (const auto& p : parts) {
        if (!s.empty()) s += SQL_TOKEN_SEPARATOR;
        s += p;
    }
    return s;
}

namespace {
std::string after(const std::string& msg, const char* prefix) {
    size_t p = msg.find(prefix);
    return p == std::string::npos ? std::string() : msg.substr(p + std::strlen(prefix));
}
}  // namespace

SqlError fromSqlite(sqlite3* db, int rc) {
    SqlError e;
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            e.sqlcode = -911;
            e.tokens = "68";  // reason: lock timeout
            return e;
        case SQLITE_INTERRUPT:
            e.sqlcode = -952;
            return e;
        case SQLITE_CONSTRAINT:
            if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
                e.sqlcode = -803;
                e.tokens = tokenJoin({"1", after(msg, "failed: ")});
            } else if (ext == SQLITE_CONSTRAINT_NOTNULL) {
                e.sqlcode = -407;
                e.tokens = after(msg, "failed: ");
            } else if (ext == SQLITE_CONSTRAINT_FOREIGNKEY) {
                e.sqlcode = -530;
            } else if (ext == SQLITE_CONSTRAINT_CHECK && msg.rfind(kTypeRulePrefix, 0) == 0) {
                // A column's type rule: "<SQLCODE>[ <tokens>]"
                std::string rest = after(msg, kTypeRulePrefix);
                size_t blank = rest.find(' ');
                e.sqlcode = std::atoi(rest.c_str());
                e.tokens = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
            } else {
                e.sqlcode = -545;
            }
            return e;
        case SQLITE_TOOBIG:
            e.sqlcode = -302;
            return e;
        case SQLITE_NOMEM:
            e.sqlcode = -1;  // not enough storage
            e.tokens = "memory";
            return e;
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_CANTOPEN:
        case SQLITE_FULL:
            e.sqlcode = -1032;
            e.tokens = msg;
            return e;
        default:
            break;
    }
    // A failed exact function ("zur arithmetic <SQLCODE>"), or SQLite's
    // own integer overflow of SUM.
    if (msg.rfind(kArithmeticPrefix, 0) == 0) {
        // "<SQLCODE>[/<SQLSTATE>][ <tokens>]": the SQLSTATE of a code that
        // has several (-130).
        const std::string rest = msg.substr(std::strlen(kArithmeticPrefix));
        e.sqlcode = std::atoi(rest.c_str());
        if (const size_t slash = rest.find('/'); slash != std::string::npos && slash < rest.find(' '))
            e.sqlstate = rest.substr(slash + 1, 5);
        const size_t blank = rest.find(' ');
        if (blank != std::string::npos) e.tokens = rest.substr(blank + 1, 70);
        return e;
    }
    if (msg == "integer overflow") { e.sqlcode = -802; return e; }
    if (msg.rfind(kNoBodyPrefix, 0) == 0) { e.sqlcode = -444; e.tokens = after(msg, kNoBodyPrefix); return e; }
    // (SQLite names its own schema of the database file before an object a
    // view reads, never the user's.)
    const auto objectName = [&msg](const char* prefix) {
        std::string n = after(msg, prefix);
        if (n.rfind("main.", 0) == 0) n.erase(0, 5);
        return n;
    };
    if (msg.rfind("no such table: ", 0) == 0) { e.sqlcode = -204; e.tokens = objectName("no such table: "); }
    else if (msg.rfind("no such view: ", 0) == 0) { e.sqlcode = -204; e.tokens = objectName("no such view: "); }
    else if (msg.rfind("no such index: ", 0) == 0) { e.sqlcode = -204; e.tokens = objectName("no such index: "); }
    else if (msg.rfind("no such column: ", 0) == 0) { e.sqlcode = -206; e.tokens = after(msg, "no such column: "); }
    else if (msg.rfind("ambiguous column name: ", 0) == 0) {
        e.sqlcode = -203;
        e.tokens = after(msg, "ambiguous column name: ");
        // (SQLite names its own schema of the database file, never the user's.)
        if (e.tokens.rfind("main.", 0) == 0) e.tokens.erase(0, 5);
    }
    else if (msg.rfind("not authorized to use function: ", 0) == 0) {
        // The authorizer refused a call of an SQLite function that the
        // engine has not reviewed (FunctionReview.cpp): unknown to the dialect.
        std::string f = after(msg, "not authorized to use function: ");
        for (char& ch : f) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        e.sqlcode = -440;
        e.tokens = tokenJoin({f, "FUNCTION"});
    } else if (msg.rfind("no such function: ", 0) == 0) { e.sqlcode = -440; e.tokens = tokenJoin({after(msg, "no such function: "), "FUNCTION"}); }
    else if (msg.rfind("wrong number of arguments to function ", 0) == 0) {
        std::string f = after(msg, "function ");
        if (f.size() > 2 && f.substr(f.size() - 2) == "()") f.resize(f.size() - 2);
        // An engine function stands for the dialect's of its name (zur_upper
        // for UPPER, zur_abs for ABS).
        if (f.rfind("zur_", 0) == 0 || f.rfind("ZUR_", 0) == 0) {
            f.erase(0, 4);
            for (char& ch : f) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        e.sqlcode = -440;
        e.tokens = tokenJoin({f, "FUNCTION"});
    } else if (msg.rfind("duplicate column name: ", 0) == 0) {
        // A column named twice in one table (CREATE TABLE, ALTER TABLE ...
        // ADD COLUMN).
        e.sqlcode = -612;
        e.tokens = after(msg, "duplicate column name: ");
    } else if (msg.find("already exists") != std::string::npos) {
        e.sqlcode = -601;
        std::string n = msg.substr(0, msg.find(" already exists"));
        size_t sp = n.rfind(' ');
        e.tokens = sp == std::string::npos ? n : n.substr(sp + 1);
    } else if (msg.find(" BY term out of range") != std::string::npos) {
        // A sort or grouping key that is a column's number beyond the
        // select list: named by its clause, never in SQLite's words.
        e.sqlcode = -104;
        e.tokens = msg.find("GROUP BY") != std::string::npos ? "GROUP BY" : "ORDER BY";
    } else if (msg == "parser stack overflow" || msg.rfind("Expression tree is too large", 0) == 0) {
        // Nesting beyond what the statement's parser takes: too complex,
        // as the typing answers nesting beyond its own bound.
        e.sqlcode = -101;
    } else if (msg.find("syntax error") != std::string::npos) {
        e.sqlcode = -104;
        size_t a = msg.find("near \"");
        if (a != std::string::npos) {
            size_t b = msg.find("\": syntax error", a);
            e.tokens = msg.substr(a + 6, b == std::string::npos ? std::string::npos : b - a - 6);
        }
    } else if (msg.find("incomplete input") != std::string::npos) {
        e.sqlcode = -104;
        e.tokens = "END OF STATEMENT";
    } else if (msg.find("values for") != std::string::npos && msg.find("columns") != std::string::npos) {
        e.sqlcode = -117;
    } else if (msg.find("cannot modify") != std::string::npos || msg.find("may not be modified") != std::string::npos) {
        e.sqlcode = -150;
        // Its token is the object's name ("cannot modify NAME because it is
        // a view", "table NAME may not be modified"), never SQLite's words.
        const size_t modify = msg.find("cannot modify ");
        const size_t because = modify == std::string::npos ? modify : msg.find(" because", modify);
        const size_t may = msg.find(" may not be modified");
        const size_t table = may == std::string::npos ? may : msg.rfind("table ", may);
        if (because != std::string::npos) e.tokens = msg.substr(modify + 14, because - modify - 14);
        else if (table != std::string::npos && may > table + 6) e.tokens = msg.substr(table + 6, may - table - 6);
        else e.tokens = msg;
    } else if (msg.find("readonly") != std::string::npos) {
        e.sqlcode = -551;
        e.tokens = msg;
    } else {
        // Anything else is still a failure, with SQLite's words as the token.
        e.sqlcode = -104;
        e.tokens = msg;
    }
    if (e.tokens.size() > 70) e.tokens.resize(70);
    return e;
}

SqlError fromSqlite(sqlite3* db, int rc, const std::string& statement) {
    SqlError e = fromSqlite(db, rc);
    if (e.sqlcode != -104 || e.tokens == "END OF STATEMENT") return e;
    std::vector<Token> t;
    size_t errorAt = 0;
    if (!tokenize(statement, t, errorAt) || t.empty() || t.front().kind == Tok::End) return e;
    if (!ownTokens(e.tokens, t)) e.tokens = t.front().text;
    return e;
}

}  // namespace zur
