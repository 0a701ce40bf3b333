// Faults.cpp - fault rules: answers that SQLite cannot produce.
//
// $ZUR_INSTANCE/faults holds one rule per line, words of key=value (values
// with blanks in double quotes; \xHH and \" escapes; '#' starts a comment):
//   match:   call=N or call=NAME (an entry point: sqlabndx, zurExport, ...)
//            section=N  package=NAME  text="part of the statement"
//            (for sqlabndx: of the bind file name as given; for EXECUTE,
//            OPEN, FETCH and CLOSE: of the section's prepared statement)
//   answer:  sqlcode=N  sqlstate=XXXXX  tokens="a\xFFb"  errp=SQL09074
//            errd1..errd6=N  warn="W D" (sqlwarn from position 0)
//            rollback=yes (the unit of work ends, as for -911)
//            result=N (the value that a call without an SQLCODE returns)
//   firing:  nth=N (only the n-th matching call)  times=N (the first N)
//            default: every matching call
// A rule with a negative SQLCODE replaces the call; one with 0 or a
// positive SQLCODE lets the call run and overlays its SQLCA.  The file is
// read at the first check and again at every CONNECT; a file whose bytes
// did not change keeps the rules' counters.  Without it nothing is checked
// beyond one atomic load per call.
//
// A line that is not a rule (a word without '=', an unknown key) or a rule
// that can never match (a call that carries no text with text=, an entry
// point with section= or a package it never has) refuses the whole file:
// no rule is active and every CONNECT answers -1032 with the tokens
// "faults line N: reason" until the file is mended.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <unordered_set>

#include "Engine.h"

namespace zur {

namespace {

struct Rule {
    int call = -1, section = -1;
    std::string callName, package, text;
    FaultAnswer answer;
    int nth = 0, times = 0;
    int seen = 0;
};

std::mutex rulesMutex;  // guards rules and their counters
std::vector<Rule> rules;
std::optional<std::string> rulesText;  // the file the rules were read from
std::string rulesInstance;             // the instance whose file that was
std::string refusal;                   // "faults line N: reason" of a refused file
std::atomic<bool> active{false};
std::atomic<bool> loaded{false};

// Call types whose statement text rules can match: PREPARE and EXECUTE
// IMMEDIATE carry it, EXECUTE, OPEN, FETCH and CLOSE match their section's
// prepared statement, CONNECT its alias.  COMMIT (21), ROLLBACK (28), the
// quiesced-connect follow-up (40), SET CURRENT PACKAGESET (43) and FREE
// LOCATOR (80) have none.
const std::unordered_set<int> kCallTypesWithoutText = {21, 28, 40, 43, 80};

// Entry points reached by name, and what they give rules to match besides
// their name: a text (the statement, alias, handle kind, node, bind file
// or utility action) and, for the utilities, their name as the package.
struct EntryKeys {
    bool text;
    bool package;
};
const std::unordered_map<std::string, EntryKeys> kEntries = {
    {"sqlabndx", {true, false}}, {"zurExport", {true, true}}, {"zurImport", {true, true}},
    {"zurLoad", {true, true}}, {"zurLoadQuery", {true, true}},
    {"sqleatin_api", {true, false}}, {"sqledtin_api", {true, false}},
    {"SQLPrepare", {true, false}}, {"SQLExecute", {true, false}}, {"SQLExecDirect", {true, false}},
    {"SQLConnect", {true, false}}, {"SQLAllocHandle", {true, false}},
    {"sqlo_create_init_app_data", {false, false}}, {"sqleInitApplicationEnvironment", {false, false}},
    {"sqlex_get_user_authinfo", {false, false}}, {"sqlestar_api", {false, false}},
    {"sqlestop_api", {false, false}}, {"sqleStartUsingDatabase", {false, false}},
    {"sqlestpd", {false, false}}, {"sqloInstancePath", {false, false}}, {"sqlerds", {false, false}},
    {"DQP_EnableDisableTrap_api", {false, false}}, {"zurCfgGet", {false, false}},
    {"sqleGetLevelInfo", {false, false}}, {"sqluadau", {false, false}},
    {"SQLFreeHandle", {false, false}}, {"SQLFreeStmt", {false, false}}, {"SQLSetEnvAttr", {false, false}},
    {"SQLSetConnectAttr", {false, false}}, {"SQLSetConnection", {false, false}},
    {"SQLDisconnect", {false, false}}, {"SQLEndTran", {false, false}}, {"SQLGetFunctions", {false, false}},
    {"SQLGetInfo", {false, false}}, {"SQLDataSources", {false, false}}, {"SQLBindParameter", {false, false}},
    {"SQLBindCol", {false, false}}, {"SQLFetch", {false, false}}, {"SQLCloseCursor", {false, false}},
    {"SQLRowCount", {false, false}}, {"SQLNumResultCols", {false, false}},
    {"SQLDescribeCol", {false, false}}, {"SQLGetDiagRec", {false, false}},
    {"SQLCancel", {false, false}}, {"SQLColAttribute", {false, false}}, {"SQLColumns", {false, false}},
    {"SQLDescribeParam", {false, false}}, {"SQLExtendedFetch", {false, false}}, {"SQLForeignKeys", {false, false}},
    {"SQLGetLength", {false, false}}, {"SQLGetPosition", {false, false}}, {"SQLGetSubString", {false, false}},
    {"SQLSetCursorName", {false, false}}, {"SQLSetStmtAttr", {false, false}}, {"SQLSpecialColumns", {false, false}},
    {"SQLStatistics", {false, false}},
    {"sqleBeginCtx", {false, false}}, {"sqleAttachToCtx", {false, false}}, {"sqleDetachFromCtx", {false, false}},
    {"sqleGetCurrentCtx", {false, false}}, {"sqleEndCtx", {false, false}}, {"sqlegins_api", {false, false}},
    {"sqledosd_api", {false, false}}, {"sqledgne_internal", {false, false}}, {"sqledcls_api", {false, false}},
    {"zurDbDirOpenScan", {false, false}}, {"zurDbDirGetNextEntry", {false, false}},
    {"zurDbDirCloseScan", {false, false}}};

// Resolves the \xHH escapes (exactly two hex digits) and the backslash
// before any other character.  False for a \x without its two hex digits:
// the rule is then refused, never read as some other byte.
bool unescape(const std::string& v, std::string& r) {
    r.clear();
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            if (v[i + 1] == 'x' || v[i + 1] == 'X') {
                if (i + 3 >= v.size() || !std::isxdigit(static_cast<unsigned char>(v[i + 2])) ||
                    !std::isxdigit(static_cast<unsigned char>(v[i + 3])))
                    return false;
                r += static_cast<char>(std::stoi(v.substr(i + 2, 2), nullptr, 16));
                i += 3;
                continue;
            }
            r += v[++i];
            continue;
        }
        r += v[i];
    }
    return true;
}

// An optionally signed decimal number: call=25 names a call type, anything
// else names an entry point.
bool isNumber(const std::string& v) {
    size_t i = !v.empty() && (v[0] == '-' || v[0] == '+') ? 1 : 0;
    if (i == v.size()) return false;
    for (; i < v.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
    return true;
}

// An optionally signed decimal number that fits an int.
bool intValue(const std::string& v) {
    if (!isNumber(v)) return false;
    errno = 0;
    const long long n = std::strtoll(v.c_str(), nullptr, 10);
    return errno == 0 && n >= INT_MIN && n <= INT_MAX;
}

// Reads one line into r.  False for an empty line or a comment; a line
// that is not a rule sets why.
bool parseRule(const std::string& line, Rule& r, std::string& why) {
    size_t i = 0;
    bool any = false;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size() || line[i] == '#') break;
        size_t eq = line.find('=', i);
        size_t blank = i;
        while (blank < line.size() && !std::isspace(static_cast<unsigned char>(line[blank]))) ++blank;
        if (eq == std::string::npos || eq > blank) {
            why = "no '=' in " + line.substr(i, blank - i);
            return false;
        }
        std::string key = line.substr(i, eq - i), value;
        i = eq + 1;
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) value += line[i++];
                value += line[i++];
            }
            ++i;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) value += line[i++];
        }
        std::string raw = std::move(value);
        if (!unescape(raw, value)) {
            why = "a \\x escape without two hex digits in " + key;
            return false;
        }
        // The numeric keys take a decimal number that fits an int, or the
        // rule is refused (never read as 0 or as some wrapped value).
        static const std::set<std::string> kNumericKeys = {"section", "sqlcode", "errd1", "errd2", "errd3",
                                                           "errd4", "errd5", "errd6", "nth", "times"};
        if (kNumericKeys.count(key) && !intValue(value)) {
            why = key + "=" + value + " is not a number";
            return false;
        }
        any = true;
        FaultAnswer& a = r.answer;
        if (key == "call" && isNumber(value)) r.call = std::atoi(value.c_str());
        else if (key == "call") r.callName = value;
        else if (key == "section") r.section = std::atoi(value.c_str());
        else if (key == "package") r.package = value;
        else if (key == "text") r.text = value;
        else if (key == "sqlcode") a.sqlcode = std::atoi(value.c_str());
        else if (key == "sqlstate") a.sqlstate = value;
        else if (key == "tokens") a.tokens = value;
        else if (key == "errp") a.errp = value;
        else if (key == "warn") a.warn = value;
        else if (key == "rollback") a.rollback = value == "yes";
        else if (key == "result") { a.resultSet = true; a.result = std::strtoll(value.c_str(), nullptr, 0); }
        else if (key.size() == 5 && key.rfind("errd", 0) == 0 && key[4] >= '1' && key[4] <= '6') {
            a.errd[key[4] - '1'] = std::atoi(value.c_str());
            a.errdSet[key[4] - '1'] = true;
        } else if (key == "nth") r.nth = std::atoi(value.c_str());
        else if (key == "times") r.times = std::atoi(value.c_str());
        else {
            why = "unknown key " + key;
            return false;
        }
    }
    r.answer.executeFirst = r.answer.sqlcode >= 0;
    return any;
}

// Why no call can ever match r (empty when some call can): its call kind
// and one of its keys exclude each other.
std::string neverMatches(const Rule& r) {
    if (r.call >= 0 && !r.text.empty()) {
        if (kCallTypesWithoutText.count(r.call))
            return "call=" + std::to_string(r.call) + " has no statement text";
        if (r.call == SQLA_CONNECT && r.section == SQLA_CONNECT_RESET) return "CONNECT RESET has no text";
    }
    if (!r.callName.empty()) {
        auto it = kEntries.find(r.callName);
        if (r.section > 0) return "call=" + r.callName + " has no section";
        if (it != kEntries.end() && !r.text.empty() && !it->second.text)
            return "call=" + r.callName + " has no text";
        if (it != kEntries.end() && !r.package.empty() && !it->second.package)
            return "call=" + r.callName + " has no package";
        if (r.call >= 0 && it != kEntries.end() && !it->second.package)
            return "call=" + r.callName + " has no call type";
    }
    return "";
}

}  // namespace

bool faultsActive() { return active.load(std::memory_order_relaxed); }

void faultsReload() {
    const std::string instance = instancePath();
    std::string path = instance + "/faults";
    std::lock_guard<std::mutex> lock(rulesMutex);
    loaded = true;
    const bool sameInstance = rulesInstance == instance;
    rulesInstance = instance;
    std::string text, why;
    const FileRead read = readInstanceFile(path, text, why, "faults");
    if (read != FileRead::ok) {
        // No file: no rules.  A file that cannot be read as the instance's
        // own (a FIFO, a link, another user's file in a shared folder) is
        // refused as a file with a bad line is: every CONNECT names it.
        rules.clear();
        rulesText.reset();
        refusal = why;
        active = false;
        return;
    }
    // An unchanged file of the same instance keeps its rules with their
    // counters, so that nth= and times= count the matching calls of the
    // whole process, across CONNECTs.  Another instance's file starts its
    // counts afresh, even with the same text.
    if (sameInstance && rulesText && *rulesText == text) return;
    rulesText = text;
    rules.clear();
    refusal.clear();
    size_t start = 0;
    for (int line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        Rule r;
        std::string why;
        const bool isRule = parseRule(text.substr(start, end - start), r, why);
        if (isRule) why = neverMatches(r);
        if (!why.empty()) {
            // One line that is not a rule refuses the file: a test or an
            // operator learns of it at the next CONNECT instead of waiting
            // for a failure that never comes.
            refusal = "faults line " + std::to_string(line) + ": " + why;
            rules.clear();
            break;
        }
        if (isRule) rules.push_back(r);
        start = end + 1;
    }
    active = !rules.empty();
}

bool faultsRefused(std::string& why) {
    std::lock_guard<std::mutex> lock(rulesMutex);
    why = refusal;
    return !why.empty();
}

bool faultCheck(const FaultMatch& m, FaultAnswer& answer) {
    std::lock_guard<std::mutex> lock(rulesMutex);
    for (auto& r : rules) {
        if (r.call >= 0 && r.call != m.callType) continue;
        if (!r.callName.empty() && (!m.entry || r.callName != m.entry)) continue;
        if (r.section >= 0 && r.section != m.section) continue;
        if (!r.package.empty() && (!m.package || r.package != m.package)) continue;
        if (!r.text.empty() && (!m.text || m.text->find(r.text) == std::string::npos)) continue;
        int n = ++r.seen;
        if (r.nth && n != r.nth) continue;
        if (r.times && n > r.times) continue;
        answer = r.answer;
        return true;
    }
    return false;
}

bool faultForEntry(const char* entry, const std::string* text, FaultAnswer& answer) {
    if (!loaded.load(std::memory_order_relaxed)) faultsReload();
    if (!faultsActive()) return false;
    return faultCheck(FaultMatch{kNoCallType, 0, nullptr, text, entry}, answer);
}

void faultsFollowInstance() {
    {
        std::lock_guard<std::mutex> lock(rulesMutex);
        if (loaded && rulesInstance == instancePath()) return;
    }
    faultsReload();
}

EntryFault::EntryFault(const char* entry, sqlca* ca, std::optional<int64_t> failureResult, const std::string* text)
    : ca_(ca), failureResult_(failureResult) {
    // The instance calls come before any CONNECT: they read the rules of
    // the instance that ZUR_INSTANCE names now, not of the one whose rules
    // were read last.
    faultsFollowInstance();
    matched_ = faultForEntry(entry, text, answer_);
}

bool EntryFault::replacesCall(int64_t& result) {
    if (!matched_ || (answer_.executeFirst && !answer_.resultSet)) return false;
    if (ca_) {
        caReset(ca_);
        if (answer_.sqlcode != 0) faultApply(answer_, ca_);
    }
    result = answer_.resultSet ? answer_.result : failureResult_ ? *failureResult_ : answer_.sqlcode;
    return true;
}

void EntryFault::overlay() {
    if (matched_ && ca_ && answer_.executeFirst && !answer_.resultSet && answer_.sqlcode != 0) faultApply(answer_, ca_);
}

void faultApply(const FaultAnswer& a, sqlca* ca) {
    caSet(ca, a.sqlcode, a.tokens, a.sqlstate.size() == 5 ? a.sqlstate.c_str() : nullptr);
    if (!a.errp.empty()) {
        std::memset(ca->sqlerrp, ' ', 8);
        std::memcpy(ca->sqlerrp, a.errp.data(), a.errp.size() < 8 ? a.errp.size() : 8);
    }
    for (int k = 0; k < 6; ++k)
        if (a.errdSet[k]) ca->sqlerrd[k] = a.errd[k];
    for (size_t k = 0; k < a.warn.size() && k < sizeof ca->sqlwarn; ++k) ca->sqlwarn[k] = a.warn[k];
}

}  // namespace zur
