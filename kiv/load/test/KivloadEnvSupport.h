// KivloadEnvSupport.h - what the two database environments of the kivload
// tests share: their fixture files, the binding of kivload's package, and
// the splitting of a written file into its lines.
#ifndef KIV_LOAD_TEST_KIVLOADENVSUPPORT_H
#define KIV_LOAD_TEST_KIVLOADENVSUPPORT_H

#include <stdexcept>
#include <string>
#include <vector>

#include "ZurTest.h"

namespace kivloadtest {

// A fixture file of the demo (scripts/demo): the control, source and target
// tables that the demo and the tests share.
inline std::string demoFixture(const std::string& name) {
    return zurtest::readFile(zurtest::sourcePath("scripts/demo/" + name));
}

// A fixture file of the tests' own (test/data): their rows on top of the
// demo's tables.
inline std::string testFixture(const std::string& name) {
    return zurtest::readFile(zurtest::sourcePath("kiv/load/test/data/" + name));
}

// The instance tool of the client library stand-in.
inline std::string zuradm() { return zurtest::buildPath("platform/libzur/zuradm"); }

// Binds the package of bindFile in the database of each alias of the
// instance; a failing bind throws.
inline void bindPackage(const std::string& instance, std::initializer_list<const char*> aliases,
                        const std::string& bindFile) {
    for (const char* alias : aliases) {
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = instance;
        zurtest::ProcessResult r = zurtest::runProcess({zuradm(), "bind", alias, bindFile}, o);
        if (r.exitCode != 0)
            throw std::runtime_error("zuradm bind failed: " + r.err);
    }
}

// The lines of a text, split at its newlines (a last empty piece dropped).
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace kivloadtest

#endif
