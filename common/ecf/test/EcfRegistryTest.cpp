// EcfRegistryTest.cpp - the registry of fixed function identifiers.
//
// Log records, trace records and dump files carry function identifiers as
// numbers; the registry (common/ecf/src/data/function_ids.txt) fixes which
// name each of them has.  These tests read the registry file itself and
// check every line against the built catalogue, and check a hand-picked set
// of identifiers and generated constants with literal values.
#include "ecf.h"

#include "ZurTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One entry of the registry file. The line number counts from 1 and includes skipped lines, so a
// failure trace such as "function_ids.txt:12" points at the real place in the file.
struct RegistryLine {
    int line;
    bool alias;
    EcfFunctionId id;
    std::string name;
};

// Parses each line as "[alias] id name", split at white space. Blank lines and lines whose first
// word starts with '#' are skipped, and words after the name are ignored. The entries keep the
// order of the file.
std::vector<RegistryLine> readRegistry() {
    const std::string text =
        zurtest::readFile(zurtest::sourcePath("common/ecf/src/data/function_ids.txt"));
    std::vector<RegistryLine> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        // The id starts as 0 and the name empty; both are filled in below, once it is known
        // whether the first word was "alias" or already the number.
        RegistryLine entry{number, first == "alias", 0, {}};
        std::string idText = first;
        // With the "alias" keyword the number is the second word; otherwise the word just read is
        // the number itself.
        if (entry.alias) words >> idText;
        words >> entry.name;
        // Base 0 lets the prefix choose the base, so 0x10 reads as 16 and 10 as ten. Text that is
        // not a number makes stoul throw, which fails the test instead of dropping the line.
        entry.id = static_cast<EcfFunctionId>(std::stoul(idText, nullptr, 0));
        out.push_back(entry);
    }
    return out;
}

TEST(EcfRegistry, EveryIdentifierResolvesToItsName) {
    const std::vector<RegistryLine> registry = readRegistry();
    // Without this lower bound, an empty or cut-off registry would let the loop below pass with
    // hardly anything checked.
    ASSERT_GT(registry.size(), 100u);
    for (const RegistryLine& r : registry) {
        SCOPED_TRACE("function_ids.txt:" + std::to_string(r.line) + " " + r.name);
        const char* name = ecfGetFunctionName(r.id);
        // ASSERT leaves the whole test at the first identifier without a name, because the string
        // comparisons below need a real pointer.
        ASSERT_NE(name, nullptr);
        const uint32_t product = ECF_FUNCID_PRODUCT(r.id);
        const uint32_t component = ECF_FUNCID_COMPONENT(r.id);
        const uint32_t index = ECF_FUNCID_FUNCTION(r.id);
        // An alias shares its number with another name. Looking up the number must give that other
        // name, and looking up the alias must give 0, the answer for a name that is not found.
        if (r.alias) {
            // An alias is a second spelling; the catalogue keeps the first.
            EXPECT_STRNE(name, r.name.c_str());
            EXPECT_EQ(ecfFindFunctionIndex(product, component, r.name.c_str()), 0u);
            continue;
        }
        EXPECT_STREQ(name, r.name.c_str());
        // The reverse direction: the name, searched within its own product and component, must
        // lead back to the index taken from the identifier.
        EXPECT_EQ(ecfFindFunctionIndex(product, component, r.name.c_str()), index);
        // System calls use category 4, the services and the cluster wrapper 2.
        EXPECT_EQ(ECF_FUNCID_CATEGORY(r.id), component == 2 ? 4u : 2u);
    }
}

// One expected pair. The first member only labels the failure trace; the last is the exact
// catalogue name that the identifier must give.
struct IdCase {
    const char* name;
    EcfFunctionId id;
    const char* function;
};

// Identifiers that the services' code and stored records use, literally.
const IdCase kFixedIds[] = {
    {"ossAssertFailed", 0x081A0001u, "ossAssertFailed"},
    {"OSSHFile::open", 0x081A0002u, "OSSHFile::open"},
    {"OSSHFile::close", 0x081A0003u, "OSSHFile::close"},
    {"OSSHFile::sync", 0x081A000Du, "OSSHFile::sync"},
    {"directory listing begin", 0x081A000Eu, "OSSDirectoryListing::begin"},
    {"base name", 0x081A001Cu, "ossBaseName"},
    {"recursive delete", 0x081A0023u, "oss_directory_delete_recursive"},
    {"library load", 0x081A0054u, "OSSHLibrary::load"},
    {"allocation", 0x081A0058u, "ossMemAlloc"},
    {"free", 0x081A0059u, "ossMemFree"},
    {"thread-specific data set", 0x081A0061u, "OSSHThreadSpecificDataInternal::set"},
    {"daemonize", 0x081A006Cu, "ossDaemonizeProcess"},
    {"sleep", 0x081A0085u, "ossSleep"},
    {"resource limits", 0x081A00ABu, "ossResourceGetRlimit"},
    {"i/o analysis", 0x081A00ADu, "ossErrorIOAnalysis"},
    {"memory analysis", 0x081A00AEu, "ossErrorMemoryAnalysis"},
    {"padded compare", 0x081A00BAu, "ossStrCompWithPads"},
    {"password prompt", 0x081A00C7u, "ossgetpass"},
    {"access", 0x08140001u, "access"},
    {"chdir", 0x08140002u, "chdir"},
    {"chmod", 0x08140003u, "chmod"},
    {"chown", 0x08140004u, "chown"},
    {"dlclose", 0x08140008u, "dlclose"},
    {"fcntl", 0x0814000Fu, "fcntl"},
    {"getrlimit", 0x08140018u, "getrlimit"},
    {"malloc", 0x08140020u, "malloc"},
    {"nanosleep", 0x0814002Au, "nanosleep"},
    {"open", 0x0814002Bu, "open"},
    {"stat", 0x0814005Fu, "stat"},
    {"write", 0x08140067u, "write"},
    {"statfs", 0x08140111u, "statfs"},
    {"popen", 0x0814011Bu, "popen"},
    {"madvise", 0x0814012Eu, "madvise"},
};

// The registry test compares two sources that could be changed together and still agree. The
// literals here do not move with them, so renumbering one of these functions fails this test.
TEST(EcfRegistry, FixedIdentifiersByLiteralValue) {
    for (const IdCase& c : kFixedIds) {
        SCOPED_TRACE(c.name);
        const char* name = ecfGetFunctionName(c.id);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.function);
    }
}

// Checks the generated constants in two ways: the first table against literal numbers, the second
// by looking up the name behind each constant. The first also shows that two spellings can share a
// number: ECF_FID__ossMemAlloc and ECF_FID_ossMemAlloc are both 0x081A0058.
TEST(EcfRegistry, GeneratedConstants) {
    struct {
        const char* name;
        EcfFunctionId constant;
        EcfFunctionId value;
    } const cases[] = {
        {"sleep", ECF_FID_ossSleep, 0x081A0085u},
        {"allocation", ECF_FID_ossMemAlloc, 0x081A0058u},
        {"allocation, entry-point spelling", ECF_FID__ossMemAlloc, 0x081A0058u},
        {"free, entry-point spelling", ECF_FID__ossMemFree, 0x081A0059u},
        {"method: '::' becomes '_'", ECF_FID_OSSHFile_open, 0x081A0002u},
        {"malloc", ECF_SYSCALL_malloc, 0x08140020u},
        {"nanosleep", ECF_SYSCALL_nanosleep, 0x0814002Au},
        {"getrlimit", ECF_SYSCALL_getrlimit, 0x08140018u},
        {"cluster entry point", ECF_FID_DEDAV__dedavCreateDomain, 0x08820008u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.constant, c.value);
    }
    // Constants of names that fill free slots resolve to their names too.
    struct {
        // No number is written down for these rows, so a different slot is accepted as long as the
        // constant and the catalogue agree on the name.
        EcfFunctionId id;
        const char* function;
    } const filled[] = {
        {ECF_SYSCALL_close, "close"},
        {ECF_SYSCALL_sysinfo, "sysinfo"},
        {ECF_SYSCALL_statfs64, "statfs64"},
        {ECF_FID_OSSHThreadSpecificData_get, "OSSHThreadSpecificData::get"},
        {ECF_FID_OSSMountListing_getNext, "OSSMountListing::getNext"},
        {ECF_FID_ossLogSysRC, "ossLogSysRC"},
        {ECF_FID_DEDAV_dedavInvokeVendorFunction, "dedavInvokeVendorFunction"},
        {ECF_FID_DEDAV__dedavRefreshZurState, "_dedavRefreshZurState"},
    };
    for (const auto& f : filled) {
        SCOPED_TRACE(f.function);
        const char* name = ecfGetFunctionName(f.id);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, f.function);
    }
}

// The self-diagnosis chooses its analyses by the catalogue names of these
// system calls; each must be in the system-call list.
TEST(EcfRegistry, SystemCallsNamedBySelfDiagnosisExist) {
    const char* const names[] = {
        "access", "chdir", "chmod", "fstat", "link", "lstat", "mkdir", "open",
        "readdir_r", "rename", "rmdir", "stat", "statvfs", "unlink", "_stat", "statfs",
        "fstat64", "realpath", "read", "write", "readv", "writev", "pread", "pwrite",
        "preadv", "fork", "ftruncate", "mmap",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Product 1, component 2 is the system-call list, and 0 means the name is not in it.
        // EXPECT rather than ASSERT lets one run report every missing name.
        EXPECT_NE(ecfFindFunctionIndex(1, 2, name), 0u);
    }
}

}  // namespace
