// ExportedSymbolTest.cpp - libzur.so and libzurcrypt.so export the functions
// of their public headers and nothing else.
//
// The exported symbols are those that nm lists as defined in the dynamic
// symbol table; the interface is every function name declared in the public
// headers.  A probe library that exports an internal function shows that the
// comparison finds one.
#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>
#include <set>
#include <sstream>

#include "ZurTest.h"

namespace {

// The symbols that every shared library defines for the linker.
const std::set<std::string> kLinkerSymbols = {"_init", "_fini", "_edata", "_end", "__bss_start"};

// Defined dynamic symbols of a shared library, or a set holding one text
// that says why there are none.
std::set<std::string> exportedSymbols(const std::string& library) {
    zurtest::ProcessResult r = zurtest::runProcess({"/usr/bin/nm", "-D", "--defined-only", "--format=posix", library});
    if (r.exitCode != 0) return {"nm failed: " + r.err};
    std::set<std::string> names;
    std::istringstream in(r.out);
    std::string name, type;
    while (in >> name >> type) {
        in.ignore(1 << 20, '\n');
        if (!kLinkerSymbols.count(name)) names.insert(name);
    }
    return names;
}

// Names of the functions declared in a header: an identifier followed by
// "(" in a declaration, outside comments and preprocessor lines.
std::set<std::string> declaredFunctions(const std::string& header) {
    static const std::set<std::string> notFunctions = {
        "sizeof", "offsetof", "static_assert", "_Static_assert", "defined", "if", "return", "__attribute__",
        "SQL_API", "alignof", "decltype"};
    std::string text = zurtest::readFile(header);
    // Drop comments and preprocessor lines.
    text = std::regex_replace(text, std::regex(R"(/\*[\s\S]*?\*/)"), " ");
    text = std::regex_replace(text, std::regex(R"(//[^\n]*)"), " ");
    text = std::regex_replace(text, std::regex(R"((^|\n)[ \t]*#[^\n]*(\\\n[^\n]*)*)"), "\n");
    std::set<std::string> names;
    static const std::regex call(R"(([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    // Function pointer types "(*name)(" are not functions: skip identifiers
    // after "(*".
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        std::string name = (*it)[1];
        size_t pos = static_cast<size_t>(it->position(1));
        if (pos >= 2 && text.compare(pos - 2, 2, "(*") == 0) continue;
        if (!notFunctions.count(name)) names.insert(name);
    }
    return names;
}

std::vector<std::string> headersIn(const std::string& dir, const std::vector<std::string>& only) {
    std::vector<std::string> paths;
    for (const std::string& name : only) paths.push_back(dir + "/" + name);
    if (!only.empty()) return paths;
    DIR* d = opendir(dir.c_str());
    if (!d) return paths;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 2 && n.compare(n.size() - 2, 2, ".h") == 0) paths.push_back(dir + "/" + n);
    }
    closedir(d);
    return paths;
}

struct Library {
    const char* name;
    const char* library;                 // from the build folder
    const char* headerDir;               // from the source folder
    std::vector<std::string> headers;    // empty: every header of the folder
    std::set<std::string> internal;      // exported beyond the interface
};

void PrintTo(const Library& l, std::ostream* os) { *os << l.name; }

class ExportedSymbols : public ::testing::TestWithParam<Library> {};

TEST_P(ExportedSymbols, AreTheFunctionsOfThePublicHeaders) {
    const Library& l = GetParam();
    std::set<std::string> exported = exportedSymbols(zurtest::buildPath(l.library));
    std::set<std::string> declared;
    for (const std::string& h : headersIn(zurtest::sourcePath(l.headerDir), l.headers))
        for (const std::string& n : declaredFunctions(h)) declared.insert(n);
    ASSERT_FALSE(declared.empty());
    std::set<std::string> beyond;
    for (const std::string& s : exported)
        if (!declared.count(s)) beyond.insert(s);
    // Every declared function that the library defines is exported; names
    // in the headers that are no functions (types, macros' arguments) are
    // not in the library at all, so only the interface's own calls count.
    EXPECT_EQ(beyond, l.internal);
    EXPECT_FALSE(exported.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ExportedSymbols,
    ::testing::Values(Library{"libzur", "platform/libzur/libzur.so", "platform/libzur/include", {}, {}},
                      Library{"libzurcrypt", "platform/crypto/libzurcrypt.so", "platform/crypto",
                              {"ZurCrypt.h", "ZurCryptPath.h"}, {}},
                      Library{"probeWithAnInternalFunction", "platform/libzur/test/libzur_symbol_probe.so",
                              "platform/libzur/test/symbols", {"SymbolProbe.h"},
                              {"_ZN5probe13internalTwiceEi", "zurProbeInternalHelper"}}),
    [](const ::testing::TestParamInfo<Library>& info) { return info.param.name; });

}  // namespace
