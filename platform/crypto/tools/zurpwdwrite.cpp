// zurpwdwrite.cpp - command-line front of the test password-file writer.
//
//   zurpwdwrite [--key-all HEX] [--iv-all HEX] [--key-pwd HEX] [--iv-pwd HEX]
//               [--des-v8.0 KEY] [--des-headerless KEY] VARIANT FILE
//
// VARIANT is unencrypted, all-encrypted, password-encrypted, v8.0 or
// headerless.  The entries come from standard input, one a line, as
// ALIAS<TAB>USER<TAB>PASSWORD (passwords never go on the command line).  The
// options replace the default key settings.  Exit status 0 when FILE was
// written, 1 otherwise with a message on standard error.
#include "PwdFileWriter.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

int fail(const std::string& text) {
    std::cerr << "zurpwdwrite: " << text << "\n";
    return 1;
}

const char kUsage[] =
    "usage: zurpwdwrite [--key-all HEX] [--iv-all HEX] [--key-pwd HEX] [--iv-pwd HEX]\n"
    "                   [--des-v8.0 KEY] [--des-headerless KEY] VARIANT FILE\n"
    "  VARIANT: unencrypted, all-encrypted, password-encrypted, v8.0, headerless\n"
    "  standard input: one entry a line, ALIAS<TAB>USER<TAB>PASSWORD\n";

}  // namespace

int main(int argc, char** argv) {
    zurpwd::KeySettings keys = zurpwd::defaultKeySettings();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        if (i + 1 >= argc)
            return fail("option " + arg + " needs a value\n" + kUsage);
        std::string value = argv[++i];
        bool ok = true;
        if (arg == "--key-all")
            ok = zurpwd::parseHexKey(value, keys.keyAll);
        else if (arg == "--iv-all")
            ok = zurpwd::parseHexKey(value, keys.ivAll);
        else if (arg == "--key-pwd")
            ok = zurpwd::parseHexKey(value, keys.keyPwd);
        else if (arg == "--iv-pwd")
            ok = zurpwd::parseHexKey(value, keys.ivPwd);
        else if (arg == "--des-v8.0")
            ok = value.size() == 8 && (keys.desV80 = value, true);
        else if (arg == "--des-headerless")
            ok = value.size() == 8 && (keys.desHeaderless = value, true);
        else
            return fail("unknown option " + arg + "\n" + kUsage);
        if (!ok)
            return fail("bad value for " + arg + " (32 hexadecimal digits, or 8 characters for DES)");
    }
    if (positional.size() != 2)
        return fail(std::string("wrong arguments\n") + kUsage);
    zurpwd::Variant variant;
    if (!zurpwd::parseVariant(positional[0], variant))
        return fail("unknown variant " + positional[0] + "\n" + kUsage);

    std::vector<zurpwd::Entry> entries;
    std::string line;
    for (int lineNo = 1; std::getline(std::cin, line); ++lineNo) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t t1 = line.find('\t');
        size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos || line.find('\t', t2 + 1) != std::string::npos)
            return fail("line " + std::to_string(lineNo) + ": expected ALIAS<TAB>USER<TAB>PASSWORD");
        entries.push_back({line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)});
    }
    std::string error;
    if (!zurpwd::writePasswordFile(positional[1], variant, entries, keys, error))
        return fail(error);
    return 0;
}
