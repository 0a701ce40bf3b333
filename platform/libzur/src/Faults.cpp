// Faults.cpp - fault rules: answers that SQLite cannot produce.
//
// $ZUR_INSTANCE/faults holds one rule per line, words of key=value (values
// with blanks in double quotes; \xHH and \" escapes; '#' starts a comment):
//   match:   call=N or call=NAME (an entry point: sqlabndx, zurExport, ...)
//            section=N  package=NAME  text="part of the statement"
//            (for sqlabndx: of the bind file name as given)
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
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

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
std::atomic<bool> active{false};
std::atomic<bool> loaded{false};

std::string unescape(const std::string& v) {
    std::string r;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            if ((v[i + 1] == 'x' || v[i + 1] == 'X') && i + 3 < v.size()) {
                r += static_cast<char>(std::stoi(v.substr(i + 2, 2), nullptr, 16));
                i += 3;
                continue;
            }
            r += v[++i];
            continue;
        }
        r += v[i];
    }
    return r;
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

bool parseRule(const std::string& line, Rule& r) {
    size_t i = 0;
    bool any = false;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size() || line[i] == '#') break;
        size_t eq = line.find('=', i);
        if (eq == std::string::npos) return false;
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
        value = unescape(value);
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
        else return false;
    }
    r.answer.executeFirst = r.answer.sqlcode >= 0;
    return any;
}

}  // namespace

bool faultsActive() { return active.load(std::memory_order_relaxed); }

void faultsReload() {
    std::string path = instancePath() + "/faults";
    struct stat st;
    std::lock_guard<std::mutex> lock(rulesMutex);
    loaded = true;
    if (stat(path.c_str(), &st) != 0) {
        rules.clear();
        rulesText.reset();
        active = false;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unchanged file keeps its rules with their counters, so that nth=
    // and times= count the matching calls of the whole process, across
    // CONNECTs.
    if (rulesText && *rulesText == text) return;
    rulesText = text;
    rules.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        Rule r;
        if (parseRule(text.substr(start, end - start), r)) rules.push_back(r);
        start = end + 1;
    }
    active = !rules.empty();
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

EntryFault::EntryFault(const char* entry, sqlca* ca, std::optional<int64_t> failureResult, const std::string* text)
    : ca_(ca), failureResult_(failureResult) {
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
