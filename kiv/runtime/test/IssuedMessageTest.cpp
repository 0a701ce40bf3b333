// IssuedMessageTest.cpp - every message number that the replication runtime,
// the database-access layer and the catalogue queries can issue has its text
// in the shipped catalogue zurkiv.mo.
//
// The numbers are collected from the sources: the first argument of each
// message call (or the argument of a local wrapper that carries the number),
// literals, named integer constants and both arms of a conditional.  A name
// is read only as the number parameter of a listed wrapper, inside that
// wrapper; any other argument the collector cannot read is a failure of its
// own, so that a new way of passing a number cannot hide an issued number.
// Each number is then composed through the client library's catalogue
// function, as the logger does, and must give a text that carries its own
// message id; and each call must give the values its text takes: the
// logger's identification values for the number's range and the caller's
// values together reach exactly the highest "&n" of the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "zursql.h"

namespace {

// How a call hands its values to the logger.
enum class Shape {
    None,       // builds a record whose text the logger sets itself: no values
    Counted,    // a count argument, then the values
    Nine,       // nine value arguments; trailing null or " " ones give no value
    List,       // one braced list of values
    Trailing,   // every argument from the first value on
    Forwarded,  // the wrapper's own call inside it gives the values
};

// A call that issues or composes a message, which of its arguments is the
// message number, and where its values stand (the count's argument for
// Counted, the first value's for the others).  A wrapper local to one file
// names that file.  putKivMsg has a second form with one more argument, an
// extra integer in front of its nine values.
struct IssuingCall {
    const char* name;
    int argument;
    const char* onlyIn;
    Shape shape;
    int values;
};
const IssuingCall kIssuingCalls[] = {
    {"ML_MsgToLog", 0, nullptr, Shape::Counted, 5},
    {"ML_GetIssueMsg", 0, nullptr, Shape::Nine, 5},
    {"ML_GetMsg", 0, nullptr, Shape::Nine, 3},
    {"putKivMsg", 0, nullptr, Shape::Nine, 4},
    {"putKivMsgValues", 0, nullptr, Shape::Forwarded, 0},
    {"getKivMsg", 0, nullptr, Shape::Nine, 5},
    {"getKivMsgValues", 0, nullptr, Shape::Forwarded, 0},
    {"kivDbMsgToLog", 0, nullptr, Shape::List, 3},
    {"kivMessage", 0, nullptr, Shape::None, 0},
    {"say", 1, "kivipc.cpp", Shape::Trailing, 4},
    {"releaseQueue", 2, "kivrecovery.cpp", Shape::Forwarded, 0},
    {"issue", 0, "kivpwd.cpp", Shape::List, 3},
    // The logger's own composing step and the database layer's report hook:
    // their numbers come from the calls above (kivDbMsgToLog reaches the hook).
    {"composeInto", 1, "kivmsg.cpp", Shape::Forwarded, 0},
    {"msgToLog", 0, "kivdbhooks.cpp", Shape::Forwarded, 0},
};
constexpr size_t kPutKivMsgLongForm = 15;

// Numbers that need no catalogue text, and why.
const std::map<int, const char*> kNoText = {
    {-1, "free text: the caller's text is the message (issued as 8999)"},
    {8999, "free text: composed from its one value, never from the catalogue"},
};

// One issuing of a number: where, how many values the caller gives, and (for
// a call with a count argument) how many it states; -1 when the call builds
// a record without values.
struct Issuing {
    int number;
    std::string where;
    int values;
    int stated;
};

struct Collected {
    std::map<int, std::vector<std::string>> numbers;  // number -> where issued
    std::vector<Issuing> calls;                        // each number of each call
    std::vector<std::string> unreadable;               // "file:line: argument"
};

// The text without comments, string and character literals (each replaced by
// blanks, newlines kept) so that line numbers and offsets stay right.
std::string codeOnly(const std::string& s) {
    std::string r = s;
    enum { code, line, block, str, chr } st = code;
    for (size_t i = 0; i < r.size(); ++i) {
        char c = s[i], n = i + 1 < s.size() ? s[i + 1] : 0;
        switch (st) {
        case code:
            if (c == '/' && n == '/') st = line, r[i] = ' ';
            else if (c == '/' && n == '*') st = block, r[i] = ' ';
            else if (c == '"') st = str;
            else if (c == '\'') st = chr;
            break;
        case line:
            if (c == '\n') st = code;
            else r[i] = ' ';
            break;
        case block:
            if (c == '*' && n == '/') r[i] = r[i + 1] = ' ', ++i, st = code;
            else if (c != '\n') r[i] = ' ';
            break;
        case str:
        case chr:
            if (c == '\\') r[i] = ' ', r[i + 1] = ' ', ++i;
            else if (c == (st == str ? '"' : '\'')) st = code;
            else if (c != '\n') r[i] = ' ';
            break;
        }
    }
    return r;
}

std::string trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(" \t\n"));
    s.erase(s.find_last_not_of(" \t\n") + 1);
    return s;
}

// The top-level arguments of the call whose '(' stands at open, as offsets
// [begin, end) into the text, and the offset of the closing ')'.
struct Span {
    size_t begin, end;
};
std::vector<Span> arguments(const std::string& s, size_t open, size_t* close = nullptr) {
    std::vector<Span> args{{open + 1, open + 1}};
    int depth = 0;
    size_t i = open + 1;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) {
            args.back().end = i;
            args.push_back({i + 1, i + 1});
            continue;
        }
    }
    args.back().end = i;
    if (close) *close = i;
    if (args.size() == 1 && trimmed(s.substr(open + 1, i - open - 1)).empty()) args.clear();
    return args;
}

std::string text(const std::string& s, const Span& a) { return trimmed(s.substr(a.begin, a.end - a.begin)); }

// The number of top-level items of a braced list ("{a, b}" gives 2), or -1
// when the argument is no braced list.
int listItems(const std::string& code, const Span& a) {
    const std::string t = text(code, a);
    if (t.size() < 2 || t.front() != '{' || t.back() != '}') return -1;
    const size_t open = code.find('{', a.begin);
    return static_cast<int>(arguments(code, open).size());
}

// A definition of an issuing call: the name of its number parameter and the
// offsets of its body.
struct Definition {
    std::string call;
    std::string parameter;
    size_t begin, end;
};

std::regex callAt(const IssuingCall& call) {
    const std::string name = call.name;
    return std::regex(std::string(R"(\b)") + name + (name == "kivMessage" ? R"(\s+\w+\s*\()" : R"(\s*\()"));
}

bool declares(const std::string& arg) {
    static const std::regex type(R"(^\s*(const\s+)?(int|unsigned|uint16_t|msgdesc_t|char)\b)");
    return std::regex_search(arg, type);
}

// The definitions (with a body) of the issuing calls in one file's code.
std::vector<Definition> definitions(const std::string& base, const std::string& code) {
    std::vector<Definition> out;
    for (const IssuingCall& call : kIssuingCalls) {
        if (call.onlyIn && base != call.onlyIn) continue;
        const std::regex at = callAt(call);
        for (std::sregex_iterator m(code.begin(), code.end(), at), end; m != end; ++m) {
            const size_t open = static_cast<size_t>(m->position()) + m->length() - 1;
            size_t close = 0;
            const auto args = arguments(code, open, &close);
            if (static_cast<int>(args.size()) <= call.argument) continue;
            std::string parm = text(code, args[static_cast<size_t>(call.argument)]);
            if (!declares(parm)) continue;
            parm = trimmed(parm.substr(0, parm.find('=')));
            const size_t nameAt = parm.find_last_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789");
            parm = parm.substr(nameAt == std::string::npos ? 0 : nameAt + 1);
            const size_t brace = code.find_first_of("{;", close);
            if (brace == std::string::npos || code[brace] != '{') continue;  // a declaration
            int depth = 0;
            size_t i = brace;
            for (; i < code.size(); ++i) {
                if (code[i] == '{') ++depth;
                if (code[i] == '}' && --depth == 0) break;
            }
            out.push_back({call.name, parm, brace, i});
        }
    }
    return out;
}

// How many values the call gives (-1: none to count, -2: cannot be read),
// and for a call with a count argument the count it states.
void countValues(const IssuingCall& call, const std::string& code, const std::string& source,
                 const std::vector<Span>& args, int* values, int* stated) {
    *stated = -1;
    const size_t n = args.size();
    const size_t first = static_cast<size_t>(call.values);
    switch (call.shape) {
    case Shape::None:
    case Shape::Forwarded:
        *values = -1;
        return;
    case Shape::Counted: {
        const std::string count = n > first ? text(code, args[first]) : "";
        if (!std::regex_match(count, std::regex(R"(\d+)"))) {
            *values = -2;
            return;
        }
        *stated = std::stoi(count);
        *values = static_cast<int>(n - first - 1);
        return;
    }
    case Shape::Nine: {
        size_t from = first;
        if (std::string(call.name) == "putKivMsg" && n == kPutKivMsgLongForm) ++from;
        int given = 0;
        for (size_t k = from; k < n && k < from + 9; ++k) {
            const std::string v = text(source, args[k]);
            if (v != "nullptr" && v != "NULL" && v != "0" && v != "\" \"") given = static_cast<int>(k - from + 1);
        }
        *values = given;
        return;
    }
    case Shape::List:
        *values = n > first ? listItems(code, args[first]) : -2;
        if (*values == -1) *values = -2;
        return;
    case Shape::Trailing:
        *values = static_cast<int>(n > first ? n - first : 0);
        return;
    }
}

// Collects the numbers issued by the .cpp and .h files under the folders
// (test folders and benchmarks left out), with the count of values of each
// call.  An argument that names no number is readable only as the number
// parameter of the issuing call whose body holds it (a wrapper listed above):
// its callers are collected.  Anything else is unreadable.
Collected collectIssued(const std::vector<std::string>& folders) {
    std::map<std::string, std::string> sources, files;
    for (const auto& folder : folders)
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string p = e.path().string();
            if (!e.is_regular_file() || p.find("/test/") != std::string::npos ||
                p.find("/bench/") != std::string::npos || p.find("/convtest/") != std::string::npos)
                continue;
            if (e.path().extension() == ".cpp" || e.path().extension() == ".h") {
                sources[p] = zurtest::readFile(p);
                files[p] = codeOnly(sources[p]);
            }
        }
    // Named integer constants of all the files.
    std::map<std::string, int> constants;
    const std::regex constant(R"((?:constexpr|const)\s+int\s+(\w+)\s*=\s*(-?\d+)\s*;)");
    for (const auto& [path, code] : files)
        for (std::sregex_iterator m(code.begin(), code.end(), constant), end; m != end; ++m)
            constants[(*m)[1]] = std::stoi((*m)[2]);
    Collected out;
    std::map<std::string, int> forwarded;          // wrapper -> values its own call gives
    std::vector<std::pair<size_t, std::string>> pending;  // call index -> wrapper to resolve
    for (const auto& [path, code] : files) {
        const std::string& source = sources[path];
        const std::string base = std::filesystem::path(path).filename().string();
        const std::vector<Definition> defs = definitions(base, code);
        for (const IssuingCall& call : kIssuingCalls) {
            if (call.onlyIn && base != call.onlyIn) continue;
            const std::regex at = callAt(call);
            for (std::sregex_iterator m(code.begin(), code.end(), at), end; m != end; ++m) {
                const size_t pos = static_cast<size_t>(m->position());
                const size_t open = pos + m->length() - 1;
                const auto args = arguments(code, open);
                if (static_cast<int>(args.size()) <= call.argument) continue;
                const std::string arg = text(code, args[static_cast<size_t>(call.argument)]);
                const std::string where =
                    base + ":" + std::to_string(1 + std::count(code.begin(), code.begin() + static_cast<long>(pos), '\n'));
                // A declaration or definition names a parameter, not a number.
                if (declares(arg)) continue;
                int values = 0, stated = 0;
                countValues(call, code, source, args, &values, &stated);
                std::vector<int> numbers;
                bool readable = true;
                const std::regex token(R"(-?\b\d+\b|[A-Za-z_]\w*)");
                for (std::sregex_iterator t(arg.begin(), arg.end(), token), tend; t != tend; ++t) {
                    const std::string w = t->str();
                    const std::string after = arg.substr(static_cast<size_t>(t->position()) + w.size());
                    if (std::isdigit(static_cast<unsigned char>(w.back()))) {
                        numbers.push_back(std::stoi(w));
                    } else if (constants.count(w)) {
                        numbers.push_back(constants[w]);
                    } else if (std::regex_search(after, std::regex(R"(^\s*\?)"))) {
                        // the condition of a conditional: its arms are the numbers
                    } else {
                        const auto in = std::find_if(defs.begin(), defs.end(), [&](const Definition& d) {
                            return d.parameter == w && d.begin < pos && pos < d.end;
                        });
                        if (in == defs.end()) {
                            out.unreadable.push_back(where + ": " + arg);
                            readable = false;
                        } else if (values >= 0) {
                            // a wrapper's own number: its callers are collected
                            // and take the values this call gives
                            forwarded[in->call] = stated >= 0 ? stated : values;
                        }
                    }
                }
                if (!readable) continue;
                if (values == -2 && !numbers.empty()) out.unreadable.push_back(where + ": the values of " + arg);
                for (int number : numbers) {
                    out.numbers[number].push_back(where);
                    if (values == -2) continue;
                    if (call.shape == Shape::Forwarded) pending.emplace_back(out.calls.size(), call.name);
                    out.calls.push_back({number, where, values, stated});
                }
            }
        }
    }
    for (const auto& [index, wrapper] : pending) {
        if (forwarded.count(wrapper)) out.calls[index].values = forwarded[wrapper];
        else out.unreadable.push_back(out.calls[index].where + ": the values " + wrapper + " gives");
    }
    return out;
}

// How many identification values the logger puts in front of the caller's
// values for a number: the qualifier and thread, and for some ranges the
// application name too.
int identificationValues(int number) {
    if (number < 0) return 0;
    if (number <= 499) return 1;
    if (number <= 999) return 2;
    if (number <= 1499) return 1;
    if (number <= 1975) return 0;
    if (number <= 1999) return 2;
    if (number <= 3999) return 0;
    if (number <= 4099) return 2;
    if (number <= 5099) return 0;
    if (number <= 5199) return 1;
    if (number <= 6999) return 0;
    if (number <= 8997) return 2;
    return 0;
}

// The calls of `issued` whose values do not match their text: the values the
// logger composes with (the identification values and the caller's, at most
// nine) against the highest "&n" of the catalogue text, and a stated count
// against the values that follow it.
std::vector<std::string> wrongValueCounts(const Collected& issued, const std::string& catalogue) {
    std::map<int, int> highest;
    std::string all = zurtest::readFile(catalogue), line;
    const std::regex entry(R"(^(\d+)\t(.*)$)"), token(R"(&([1-9]))");
    for (size_t at = 0; at < all.size();) {
        size_t nl = all.find('\n', at);
        if (nl == std::string::npos) nl = all.size();
        line = all.substr(at, nl - at);
        at = nl + 1;
        std::smatch m;
        if (!std::regex_match(line, m, entry)) continue;
        const std::string t = m[2];
        int h = 0;
        for (std::sregex_iterator k(t.begin(), t.end(), token), end; k != end; ++k)
            h = std::max(h, std::stoi((*k)[1]));
        highest[std::stoi(m[1])] = h;
    }
    std::vector<std::string> wrong;
    for (const Issuing& c : issued.calls) {
        if (c.values < 0 || kNoText.count(c.number) || !highest.count(c.number)) continue;
        const std::string at = std::to_string(c.number) + " at " + c.where + ": ";
        if (c.stated >= 0 && c.stated != c.values) {
            wrong.push_back(at + "states " + std::to_string(c.stated) + " values and passes " +
                            std::to_string(c.values));
            continue;
        }
        const int composed = std::min(9, identificationValues(c.number) + std::min(9, c.values));
        if (composed != highest[c.number])
            wrong.push_back(at + std::to_string(composed) + " values, the text takes " +
                            std::to_string(highest[c.number]));
    }
    return wrong;
}

// The numbers of `issued` that the catalogue file gives no text for, each
// with the first place that issues it.  A text must carry the message's own
// id ("KIVnnnn") followed by its severity letter.
std::vector<std::string> withoutText(const Collected& issued, const std::string& catalogue) {
    std::vector<std::string> missing;
    const char* values[9] = {"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"};
    int lengths[9];
    for (int& l : lengths) l = 2;
    for (const auto& [number, where] : issued.numbers) {
        if (kNoText.count(number)) continue;
        char text[2048];
        const int r = sqlogmsg_noconv(catalogue.c_str(), number, lengths, values, text, sizeof text, "TT", 0, 0, 0);
        char id[16];
        std::snprintf(id, sizeof id, "KIV%04d", number);
        const bool ok = r > 0 && std::strncmp(text, id, 7) == 0 && std::strchr("IWE", text[7]) != nullptr &&
                        text[7] != 0;
        if (!ok) missing.push_back(std::to_string(number) + " (issued at " + where.front() + ")");
    }
    return missing;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += "\n  " + x;
    return s;
}

const std::vector<std::string>& sourceFolders() {
    static const std::vector<std::string> f = {zurtest::sourcePath("kiv/runtime"), zurtest::sourcePath("kiv/dbaccess"),
                                               zurtest::sourcePath("kiv/catalog")};
    return f;
}

TEST(IssuedMessages, EveryIssuedNumberHasItsTextInTheShippedCatalogue) {
    const Collected issued = collectIssued(sourceFolders());
    EXPECT_TRUE(issued.unreadable.empty()) << "message numbers the check cannot read:" << joined(issued.unreadable);
    // Numbers that reach the logger through each kind of call.
    for (int n : {530, 589, 552, 595, 506, 1982, 8037, 8999, 536, 503, 500, 513})
        EXPECT_TRUE(issued.numbers.count(n)) << n << " was not collected";
    const auto missing = withoutText(issued, zurtest::sourcePath("platform/libzur/msg/zurkiv.mo"));
    EXPECT_TRUE(missing.empty()) << "issued message numbers without a text in zurkiv.mo:" << joined(missing);
}

TEST(IssuedMessages, EveryCallGivesTheValuesItsTextTakes) {
    const Collected issued = collectIssued(sourceFolders());
    ASSERT_TRUE(issued.unreadable.empty()) << joined(issued.unreadable);
    // Each kind of call has its values counted: a count argument, nine value
    // arguments, a braced list, a variadic wrapper, a wrapper's own call.
    std::set<std::string> counted;
    for (const Issuing& c : issued.calls)
        if (c.values >= 0) counted.insert(c.where.substr(0, c.where.find(':')));
    for (const char* f : {"kivparm.cpp", "kivmsg.cpp", "kivsqllob.cpp", "kivipc.cpp", "kivrecovery.cpp", "kivpwd.cpp",
                          "kivversion.cpp"})
        EXPECT_TRUE(counted.count(f)) << "no counted call in " << f;
    const auto wrong = wrongValueCounts(issued, zurtest::sourcePath("platform/libzur/msg/zurkiv.mo"));
    EXPECT_TRUE(wrong.empty()) << "calls whose values do not match their text:" << joined(wrong);
}

// The same check against a catalogue that lacks one text, and against
// sources that issue numbers in each way the collector reads and one it
// cannot: the check names exactly what is missing.
TEST(IssuedMessages, TheCheckNamesANumberWithoutTextAndACallItCannotRead) {
    zurtest::TempDir dir;
    std::string catalogue;
    for (const std::string& line : [] {
             std::vector<std::string> lines;
             std::string all = zurtest::readFile(zurtest::sourcePath("platform/libzur/msg/zurkiv.mo")), l;
             for (char c : all) {
                 if (c == '\n') lines.push_back(l), l.clear();
                 else l += c;
             }
             return lines;
         }())
        if (line.rfind("530\t", 0) != 0) catalogue += line + "\n";
    const std::string file = dir.file("without530.mo");
    zurtest::writeFile(file, catalogue);
    const Collected real = collectIssued(sourceFolders());
    ASSERT_TRUE(real.numbers.count(530));
    EXPECT_EQ(withoutText(real, file), std::vector<std::string>{"530 (issued at " + real.numbers.at(530).front() + ")"});

    std::filesystem::create_directories(dir.file("src"));
    zurtest::writeFile(dir.file("src/kivpwd.cpp"),
                       "constexpr int kMsgPicked = 9876;\n"
                       "void issue(int msgNo, const char* f, int w, std::initializer_list<const char*> v);\n"
                       "void f(bool b) {\n"
                       "    int chosen = b ? 1 : 2;\n"
                       "    // ML_MsgToLog(9871, \"a comment is not a call\", 0, nullptr, nullptr, 0);\n"
                       "    ML_MsgToLog(b ? 9872 : 9873, \"f\", 1, nullptr, nullptr, 0);\n"
                       "    kivDbMsgToLog(kMsgPicked, \"f\", 0, {\"x\"});\n"
                       "    issue(9874, \"f\", 1, {\"v\"});\n"
                       "    ML_MsgToLog(chosen, \"f\", 1, nullptr, nullptr, 0);\n"
                       "}\n");
    const Collected fixture = collectIssued({dir.file("src")});
    std::set<int> got;
    for (const auto& [n, where] : fixture.numbers) got.insert(n);
    EXPECT_EQ(got, (std::set<int>{9872, 9873, 9874, 9876}));
    EXPECT_EQ(fixture.unreadable, std::vector<std::string>{"kivpwd.cpp:9: chosen"});
    const auto missing = withoutText(fixture, zurtest::sourcePath("platform/libzur/msg/zurkiv.mo"));
    EXPECT_EQ(missing, (std::vector<std::string>{"9872 (issued at kivpwd.cpp:6)", "9873 (issued at kivpwd.cpp:6)",
                                                 "9874 (issued at kivpwd.cpp:8)", "9876 (issued at kivpwd.cpp:7)"}));
}

// A local wrapper that is not one of the listed calls, a loop variable and a
// plain parameter: each hides the numbers that reach the call, so each is a
// call the check cannot read, although every name is declared int.
TEST(IssuedMessages, AWrapperOrLoopVariableThatHidesItsNumbersIsAFailure) {
    zurtest::TempDir dir;
    std::filesystem::create_directories(dir.file("src"));
    zurtest::writeFile(dir.file("src/kivhide.cpp"),
                       "void warn(int n, const char* f) {\n"
                       "    ML_MsgToLog(n, f, 1, nullptr, nullptr, 0);\n"
                       "}\n"
                       "void g(int k) {\n"
                       "    warn(9875, \"g\");\n"
                       "    for (int i = 9870; i < 9872; ++i)\n"
                       "        ML_MsgToLog(i, \"g\", 1, nullptr, nullptr, 0);\n"
                       "    ML_MsgToLog(k, \"g\", 1, nullptr, nullptr, 0);\n"
                       "}\n");
    const Collected fixture = collectIssued({dir.file("src")});
    EXPECT_TRUE(fixture.numbers.empty());
    EXPECT_EQ(fixture.unreadable, (std::vector<std::string>{"kivhide.cpp:2: n", "kivhide.cpp:7: i", "kivhide.cpp:8: k"}));
}

// Calls whose values miss or exceed what their text takes, in each way a call
// passes values, beside calls that match: exactly the wrong ones are named.
TEST(IssuedMessages, TheValueCheckNamesEachCallWithTheWrongNumberOfValues) {
    zurtest::TempDir dir;
    std::filesystem::create_directories(dir.file("src"));
    zurtest::writeFile(dir.file("src/kivfix.cpp"),
                       "void f() {\n"
                       "    kivDbMsgToLog(543, \"f\", 1, {\"WriteVars\"});\n"
                       "    kivDbMsgToLog(543, \"f\", 1, {\"16\", \"WriteVars\"});\n"
                       "    ML_MsgToLog(543, \"f\", 1, nullptr, nullptr, 2, \"16\");\n"
                       "    ML_MsgToLog(31, \"f\", 1, nullptr, nullptr, 0);\n"
                       "    ML_GetMsg(500, nullptr, 0, \"a\", nullptr, \" \");\n"
                       "    pML->putKivMsg(567, 32, \"f\", \" \", \"1\", \"T\", \" \", \" \", \" \", \" \", \" \", \" \", \" \", nullptr);\n"
                       "    pML->putKivMsg(567, 32, \"f\", \" \", 7, \"1\", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);\n"
                       "    ML_MsgToLog(1980, \"f\", 1, nullptr, nullptr, 1, \"x\");\n"
                       "}\n");
    const Collected fixture = collectIssued({dir.file("src")});
    ASSERT_TRUE(fixture.unreadable.empty()) << joined(fixture.unreadable);
    auto wrong = wrongValueCounts(fixture, zurtest::sourcePath("platform/libzur/msg/zurkiv.mo"));
    std::sort(wrong.begin(), wrong.end());
    EXPECT_EQ(wrong, (std::vector<std::string>{"500 at kivfix.cpp:6: 3 values, the text takes 4",
                                               "543 at kivfix.cpp:2: 3 values, the text takes 4",
                                               "543 at kivfix.cpp:4: states 2 values and passes 1",
                                               "567 at kivfix.cpp:8: 3 values, the text takes 4"}));
}

}  // namespace
