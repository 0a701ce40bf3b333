// PwdFileFuzz.cpp - fuzz target of the password file reader: the file lies
// in the program's folder and is written by the password tool, outside the
// system.
//
// Input: the file's bytes.  They are written into a private folder of the
// process and looked up under the alias SRCDB (and, for a name that is not
// there, NOSUCH), as the connection layer and kivload look users up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZurTest.h"
#include "kivpwd.h"

namespace {

// The process's private folder for the files, removed when it ends.
const std::string& folder() {
    static const zurtest::TempDir dir;
    return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = folder() + "/kivpwd.aut";
    zurtest::writeFile(file, std::string(reinterpret_cast<const char*>(data), size));
    for (const char* name : {"srcdb", "NOSUCH"}) {
        char alias[kPwdAliasMax + 1];
        std::snprintf(alias, sizeof alias, "%s", name);
        char user[kPwdRecordSize + 1], password[kPwdRecordSize + 1];
        if (kivPwdLookup(file.c_str(), alias, user, password) == kPwdFound &&
            (std::strlen(user) > kPwdRecordSize || std::strlen(password) > kPwdRecordSize))
            std::abort();  // a text without its terminator
    }
    return 0;
}
