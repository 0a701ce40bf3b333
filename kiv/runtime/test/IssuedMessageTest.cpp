// IssuedMessageTest.cpp - every message number that the replication runtime,
// the database-access layer and the catalogue queries can issue has its text
// in the shipped catalogue zurkiv.mo.
//
// The numbers are collected from the sources: the first argument of each
// message call (or the argument of a local wrapper that carries the number),
// literals, named integer constants and both arms of a conditional.  An
// argument the collector cannot read is a failure of its own, so that a new
// way of passing a number cannot hide an issued number.  Each number is then
// composed through the client library's catalogue function, as the logger
// does, and must give a text that carries its own message id.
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

// A call that issues or composes a message, and which of its arguments is
// the message number.  A wrapper local to one file names that file.
struct IssuingCall {
    const char* name;
    int argument;
    const char* onlyIn;
};
const IssuingCall kIssuingCalls[] = {
    {"ML_MsgToLog", 0, nullptr},      {"ML_GetIssueMsg", 0, nullptr},
    {"ML_GetMsg", 0, nullptr},        {"putKivMsg", 0, nullptr},
    {"putKivMsgValues", 0, nullptr},  {"getKivMsg", 0, nullptr},
    {"getKivMsgValues", 0, nullptr},  {"kivDbMsgToLog", 0, nullptr},
    {"kivMessage", 0, nullptr},       {"say", 1, "kivipc.cpp"},
    {"releaseQueue", 2, "kivrecovery.cpp"}, {"issue", 0, "kivpwd.cpp"},
};

// Numbers that need no catalogue text, and why.
const std::map<int, const char*> kNoText = {
    {-1, "free text: the caller's text is the message (issued as 8999)"},
    {8999, "free text: composed from its one value, never from the catalogue"},
};

struct Collected {
    std::map<int, std::vector<std::string>> numbers;  // number -> where issued
    std::vector<std::string> unreadable;               // "file:line: argument"
};

// The text without comments, string and character literals (each replaced by
// blanks, newlines kept) so that line numbers stay right.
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

// The top-level arguments of the call whose '(' stands at open.
std::vector<std::string> arguments(const std::string& s, size_t open) {
    std::vector<std::string> args(1);
    int depth = 0;
    for (size_t i = open + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) {
            args.emplace_back();
            continue;
        }
        args.back() += c;
    }
    return args;
}

// Collects the numbers issued by the .cpp and .h files under the folders
// (test folders and benchmarks left out).
Collected collectIssued(const std::vector<std::string>& folders) {
    std::map<std::string, std::string> files;
    for (const auto& folder : folders)
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string p = e.path().string();
            if (!e.is_regular_file() || p.find("/test/") != std::string::npos ||
                p.find("/bench/") != std::string::npos || p.find("/convtest/") != std::string::npos)
                continue;
            if (e.path().extension() == ".cpp" || e.path().extension() == ".h")
                files[p] = codeOnly(zurtest::readFile(p));
        }
    // Named integer constants of all the files.
    std::map<std::string, int> constants;
    const std::regex constant(R"((?:constexpr|const)\s+int\s+(\w+)\s*=\s*(-?\d+)\s*;)");
    for (const auto& [path, code] : files)
        for (std::sregex_iterator m(code.begin(), code.end(), constant), end; m != end; ++m)
            constants[(*m)[1]] = std::stoi((*m)[2]);
    Collected out;
    for (const auto& [path, code] : files) {
        const std::string base = std::filesystem::path(path).filename().string();
        for (const IssuingCall& call : kIssuingCalls) {
            if (call.onlyIn && base != call.onlyIn) continue;
            const std::string name = call.name;
            const std::regex at(std::string(R"(\b)") + name +
                                (name == "kivMessage" ? R"(\s+\w+\s*\()" : R"(\s*\()"));
            for (std::sregex_iterator m(code.begin(), code.end(), at), end; m != end; ++m) {
                const size_t open = static_cast<size_t>(m->position()) + m->length() - 1;
                const auto args = arguments(code, open);
                if (static_cast<int>(args.size()) <= call.argument) continue;
                std::string arg = args[static_cast<size_t>(call.argument)];
                arg.erase(0, arg.find_first_not_of(" \t\n"));
                arg.erase(arg.find_last_not_of(" \t\n") + 1);
                const std::string where =
                    base + ":" + std::to_string(1 + std::count(code.begin(), code.begin() + m->position(), '\n'));
                // A declaration or definition names a parameter, not a number.
                if (std::regex_search(arg, std::regex(R"(^\s*(const\s+)?(int|unsigned|uint16_t|msgdesc_t|char)\b)")))
                    continue;
                const std::regex token(R"(-?\b\d+\b|[A-Za-z_]\w*)");
                for (std::sregex_iterator t(arg.begin(), arg.end(), token), tend; t != tend; ++t) {
                    const std::string w = t->str();
                    const std::string after = arg.substr(static_cast<size_t>(t->position()) + w.size());
                    if (std::isdigit(static_cast<unsigned char>(w.back()))) {
                        out.numbers[std::stoi(w)].push_back(where);
                    } else if (constants.count(w)) {
                        out.numbers[constants[w]].push_back(where);
                    } else if (std::regex_search(after, std::regex(R"(^\s*\?)"))) {
                        // the condition of a conditional: its arms are the numbers
                    } else if (std::regex_search(code, std::regex(R"([(,]\s*int\s+)" + w + R"(\s*[,)=])"))) {
                        // a wrapper's own parameter: its callers are collected
                    } else {
                        out.unreadable.push_back(where + ": " + arg);
                    }
                }
            }
        }
    }
    return out;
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
                       "void issue(int msgNo, const char* f, int w, int v);\n"
                       "void f(bool b) {\n"
                       "    int chosen = b ? 1 : 2;\n"
                       "    // ML_MsgToLog(9871, \"a comment is not a call\", 0, nullptr, nullptr, 0);\n"
                       "    ML_MsgToLog(b ? 9872 : 9873, \"f\", 1, nullptr, nullptr, 0);\n"
                       "    kivDbMsgToLog(kMsgPicked, \"f\", 0, {\"x\"});\n"
                       "    issue(9874, \"f\", 1, 0);\n"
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

}  // namespace
