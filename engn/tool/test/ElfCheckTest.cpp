// ElfCheckTest.cpp - the ELF library-dependency checker of zurIdentifyType1:
// fixtures of both classes built here with the C compiler (a library named
// after the engine's with a version suffix, programs that need it or only
// the C library, static programs, byte edits of them, empty and text
// files), checked through the test driver linked with the program's
// objects; every prefix of real programs walked in this process against an
// image followed by an inaccessible page; the program's exported symbols;
// and the fuzz target's seed corpus.
#include <dirent.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <atomic>
#include <thread>

#include "ChklibdepImage.h"
#include "ZurTest.h"
#include "chklibdep.h"

using zurtest::ProcessResult;
using zurtest::readFile;
using zurtest::runProcess;
using zurtest::TempDir;
using zurtest::writeFile;

namespace {

std::string driver() { return zurtest::buildPath("engn/tool/test/chklibdepDriver"); }

// What the driver prints for one path.
std::string check(const std::string& path, const std::vector<std::string>& libraries = {}) {
    std::vector<std::string> args{driver()};
    for (const auto& l : libraries) {
        args.push_back("-l");
        args.push_back(l);
    }
    args.push_back(path);
    ProcessResult r = runProcess(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Builds the fixtures of one class in folder: libzure.so.1, needsEngine,
// libcOnly, static.  False (with the compiler's words) when it cannot.
bool buildFixtures(const std::string& folder, const std::string& bits, std::string& why) {
    writeFile(folder + "/lib.c", "int lib_fn(void) { return 1; }\n");
    writeFile(folder + "/main.c", "int lib_fn(void);\nint main(void) { return lib_fn(); }\n");
    writeFile(folder + "/plain.c", "int main(void) { return 0; }\n");
    const std::string cc = ZUR_TEST_CC;
    const std::string m = "-m" + bits;
    const std::vector<std::vector<std::string>> steps = {
        {cc, m, "-shared", "-fPIC", "-Wl,-soname,libzure.so.1", "-o", folder + "/libzure.so.1", folder + "/lib.c"},
        {cc, m, "-o", folder + "/needsEngine", folder + "/main.c", "-L" + folder, "-l:libzure.so.1"},
        {cc, m, "-o", folder + "/libcOnly", folder + "/plain.c"},
        {cc, m, "-static", "-o", folder + "/static", folder + "/plain.c"},
    };
    for (const auto& step : steps) {
        ProcessResult r = runProcess(step);
        if (r.exitCode != 0) {
            why = r.err;
            return false;
        }
    }
    return true;
}

// ---- byte edits ------------------------------------------------------------

template <class T>
T get(const std::string& s, size_t at) {
    T v;
    std::memcpy(&v, s.data() + at, sizeof v);
    return v;
}
template <class T>
void put(std::string& s, size_t at, T v) {
    std::memcpy(&s[at], &v, sizeof v);
}

// Where the edits go in a file of one class.
template <class Ehdr, class Phdr, class Shdr, class Dyn>
struct Layout {
    // The file offset of the first needed-library entry of a well-formed file.
    static size_t firstNeeded(const std::string& f) {
        const Ehdr h = get<Ehdr>(f, 0);
        for (size_t i = 0; i < h.e_phnum; ++i) {
            const Phdr p = get<Phdr>(f, h.e_phoff + i * sizeof(Phdr));
            if (p.p_type != PT_DYNAMIC) continue;
            for (size_t at = p.p_offset;; at += sizeof(Dyn)) {
                const Dyn d = get<Dyn>(f, at);
                if (d.d_tag == DT_NULL) break;
                if (d.d_tag == DT_NEEDED) return at;
            }
        }
        return 0;
    }
    // The position of the name ".dynstr" in the section-name table.
    static size_t dynstrName(const std::string& f) {
        const Ehdr h = get<Ehdr>(f, 0);
        const Shdr names = get<Shdr>(f, h.e_shoff + h.e_shstrndx * sizeof(Shdr));
        for (size_t i = 0; i < h.e_shnum; ++i) {
            const Shdr s = get<Shdr>(f, h.e_shoff + i * sizeof(Shdr));
            if (std::strcmp(f.c_str() + names.sh_offset + s.sh_name, ".dynstr") == 0)
                return names.sh_offset + s.sh_name;
        }
        return 0;
    }
};
using Layout64 = Layout<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Dyn>;
using Layout32 = Layout<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Dyn>;

struct Edit {
    const char* name;
    void (*apply64)(std::string&);
    void (*apply32)(std::string&);
};

#define BOTH(body)                                                                   \
    [](std::string& f) {                                                             \
        using E = Elf64_Ehdr;                                                        \
        using L = Layout64;                                                          \
        using Addr = Elf64_Addr;                                                     \
        (void)sizeof(E);                                                             \
        (void)sizeof(L);                                                             \
        (void)sizeof(Addr);                                                          \
        body;                                                                        \
    },                                                                               \
        [](std::string& f) {                                                         \
            using E = Elf32_Ehdr;                                                    \
            using L = Layout32;                                                      \
            using Addr = Elf32_Addr;                                                 \
            (void)sizeof(E);                                                         \
            (void)sizeof(L);                                                         \
            (void)sizeof(Addr);                                                      \
            body;                                                                    \
        }

const Edit kEdits[] = {
    {"BigEndian", BOTH(f[EI_DATA] = ELFDATA2MSB)},
    {"UnknownClass", BOTH(f[EI_CLASS] = 3)},
    {"HeaderVersion", BOTH(f[EI_VERSION] = 0)},
    {"Magic", BOTH(f[1] = 'e')},
    {"ProgramHeaderSize", BOTH(put<uint16_t>(f, offsetof(E, e_phentsize), 40))},
    {"SectionTableAtTheEnd", BOTH(put<Addr>(f, offsetof(E, e_shoff), static_cast<Addr>(f.size())))},
    {"SectionTableWrapping", BOTH(put<Addr>(f, offsetof(E, e_shoff), static_cast<Addr>(~Addr(0) - 7)))},
    {"SectionCountPastTheEnd",
     BOTH(put<uint16_t>(f, offsetof(E, e_shnum), 0xFFFF); f[L::dynstrName(f) + 6] = 'X')},
    // The count alone: ".dynstr" is found before the end of the file, but the
    // table is checked whole before the walk.
    {"SectionCountPastTheEndAfterDynstr", BOTH(put<uint16_t>(f, offsetof(E, e_shnum), 0xFFFF))},
    {"NoDynamicStringTable", BOTH(f[L::dynstrName(f) + 1] = 'X')},
    {"NameTableIndexPastTheEnd", BOTH(put<uint16_t>(f, offsetof(E, e_shstrndx), 0xFFFE))},
    {"ProgramTablePastTheEnd", BOTH(put<Addr>(f, offsetof(E, e_phoff), static_cast<Addr>(f.size() - 8)))},
    {"ProgramCountPastTheEnd", BOTH(put<uint16_t>(f, offsetof(E, e_phnum), 0xFFFF))},
    {"NoProgramHeaders", BOTH(put<uint16_t>(f, offsetof(E, e_phnum), 0))},
    {"NeededNamePastTheEnd", BOTH(put<Addr>(f, L::firstNeeded(f) + sizeof(Addr), static_cast<Addr>(f.size() * 4)))},
    {"NeededNameWrapping", BOTH(put<Addr>(f, L::firstNeeded(f) + sizeof(Addr), static_cast<Addr>(~Addr(0))))},
};

class ElfCheck : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string why;
        if (!buildFixtures(dir_.path(), GetParam(), why)) GTEST_SKIP() << "no " << GetParam() << "-bit compiler: " << why;
    }
    std::string file(const std::string& name) const { return dir_.file(name); }
    bool is64() const { return GetParam() == "64"; }
    TempDir dir_;
};

TEST_P(ElfCheck, ProgramsAndLibraries) {
    // A needed library named after the engine's, with a version suffix.
    EXPECT_EQ(check(file("needsEngine")), "rc=0 flag=1\n");
    EXPECT_EQ(check(file("libcOnly")), "rc=0 flag=0\n");
    EXPECT_EQ(check(file("libzure.so.1")), "rc=0 flag=0\n");
    // A list of one's own: the C library is needed by both programs.
    EXPECT_EQ(check(file("libcOnly"), {"nothing.so", "libc.so"}), "rc=0 flag=1\n");
    EXPECT_EQ(check(file("needsEngine"), {"vazuredevo.so"}), "rc=0 flag=0\n");
    // No dynamic segment.
    EXPECT_EQ(check(file("static")), "rc=8 flag=-1\n");
}

TEST_P(ElfCheck, ByteEditsAreFormatErrors) {
    const std::string original = readFile(file("needsEngine"));
    for (const Edit& e : kEdits) {
        std::string edited = original;
        (is64() ? e.apply64 : e.apply32)(edited);
        ASSERT_NE(edited, original) << e.name;
        const std::string path = file(std::string("edited") + e.name);
        writeFile(path, edited);
        EXPECT_EQ(check(path), "rc=8 flag=-1\n") << e.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, ElfCheck, ::testing::Values("64", "32"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "Elf" + info.param; });

TEST(ElfCheckFiles, NotBinaries) {
    TempDir dir;
    writeFile(dir.file("empty"), "");
    writeFile(dir.file("text100"), std::string(99, 'a') + "\n");
    writeFile(dir.file("text30"), std::string(29, 'a') + "\n");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    EXPECT_EQ(check(dir.file("empty")), "rc=8 flag=-1\n");
    EXPECT_EQ(check(dir.file("text100")), "rc=8 flag=-1\n");
    EXPECT_EQ(check(dir.file("text30")), "rc=8 flag=-1\n");
    EXPECT_EQ(check(dir.file("missing")), "rc=2 flag=-1\n");
    // A FIFO without a writer neither blocks the check nor is read.
    EXPECT_EQ(check(dir.file("fifo")), "rc=8 flag=-1\n");
    // A folder cannot be mapped.
    EXPECT_EQ(check(dir.file("folder")), "rc=19 flag=-1\n");
}

TEST(ElfCheckFiles, SeveralChecksInOneProcess) {
    // The jump buffer serves one check after another: an abandoned check
    // leaves nothing behind for the next.
    TempDir dir;
    writeFile(dir.file("empty"), "");
    ProcessResult r = runProcess({driver(), dir.file("empty"), driver(), dir.file("missing"), driver()});
    EXPECT_EQ(r.out, "rc=8 flag=-1\nrc=0 flag=0\nrc=2 flag=-1\nrc=0 flag=0\n");
}

TEST_P(ElfCheck, ChecksFromSeveralThreadsWaitForEachOther) {
    // Each thread's checks end as they would alone: an error of one thread
    // never lands in another's check.
    writeFile(file("empty"), "");
    std::string paths[3] = {file("needsEngine"), file("empty"), file("missing")};
    const int expectedCode[3] = {0, 8, 2};
    const int expectedFlag[3] = {1, -1, -1};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) {
                const int which = (t + k) % 3;
                int flag = -1;
                const int code = checkEngineLibraryDependency(paths[which].data(), &flag);
                if (code != expectedCode[which] || flag != expectedFlag[which]) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- every prefix, in this process -----------------------------------------

// An image that ends on a page followed by an inaccessible page: a read
// past the image's end faults.
class GuardedImage {
public:
    explicit GuardedImage(size_t maximum) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (maximum + page_ - 1) / page_ + 1;
        base_ = static_cast<char*>(mmap(nullptr, (pages_ + 1) * page_, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) throw std::runtime_error("mmap");
        if (mprotect(base_ + pages_ * page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect");
    }
    ~GuardedImage() { munmap(base_, (pages_ + 1) * page_); }
    // The bytes placed to end at the guard page.
    char* place(const std::string& bytes, size_t length) {
        char* at = base_ + pages_ * page_ - length;
        std::memcpy(at, bytes.data(), length);
        return at;
    }

private:
    size_t page_ = 0, pages_ = 0;
    char* base_ = nullptr;
};

void everyPrefix(const std::string& path, int expected) {
    const std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 64u);
    GuardedImage guard(bytes.size());
    int endings[2] = {0, 0};
    for (size_t length = 0; length <= bytes.size(); ++length) {
        int flag = -1;
        const int code = chklibdepImage(guard.place(bytes, length), length, &flag);
        if (code == 8) {
            EXPECT_EQ(flag, -1) << length;
            ++endings[0];
        } else {
            ASSERT_EQ(code, 0) << length;
            ASSERT_EQ(flag, expected) << length;
            ++endings[1];
        }
    }
    // The whole file gives the true result; short prefixes are format errors.
    int flag = -1;
    EXPECT_EQ(chklibdepImage(guard.place(bytes, bytes.size()), bytes.size(), &flag), 0);
    EXPECT_EQ(flag, expected);
    EXPECT_GT(endings[0], 0);
    EXPECT_GT(endings[1], 0);
}

TEST_P(ElfCheck, EveryPrefixEndsWithAnErrorOrTheTrueResult) {
    everyPrefix(file("needsEngine"), 1);
    everyPrefix(file("libcOnly"), 0);
}

// ---- the program's exported interface ----------------------------------------

TEST(ElfCheckExports, ProgramExportsTheChecker) {
    ProcessResult r = runProcess({ZUR_TEST_NM, "-D", "--defined-only", zurtest::buildPath("engn/tool/zurIdentifyType1")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream in(r.out);
    std::map<std::string, std::string> kinds;
    std::string address, kind, name;
    while (in >> address >> kind >> name) kinds[name] = kind;
    for (const char* f : {"checkEngineLibraryDependency", "checkLibraryDependency", "chklibdep", "chklibdepELF64",
                          "chklibdepELF32", "logErrorAndExit"})
        EXPECT_EQ(kinds[f], "T") << f;
    EXPECT_EQ(kinds["jumpBuffer"], "B");
    EXPECT_EQ(kinds["dbVersion"], "D");
}

TEST(ElfCheckExports, ProgramCheckedByItself) {
    // The program needs the client library, which is not one of the
    // engine's; with the client library in the list it is found.
    const std::string program = zurtest::buildPath("engn/tool/zurIdentifyType1");
    EXPECT_EQ(check(program), "rc=0 flag=0\n");
    EXPECT_EQ(check(program, {"libzur.so"}), "rc=0 flag=1\n");
}

// ---- the fuzz target's seed corpus -----------------------------------------------

TEST(ElfCheckFuzzReplay, SeedCorpus) {
    const std::string folder = zurtest::sourcePath("engn/tool/test/fuzz/corpus");
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    ASSERT_NE(d, nullptr) << folder;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bin") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 8u);
    for (const std::string& name : names) {
        std::string bytes = readFile(folder + "/" + name);
        // The expected outcome stands before ".bin": 1, 0 or e8.
        const std::string stem = name.substr(0, name.size() - 4);
        const std::string expected = stem.substr(stem.rfind('.') + 1);
        int flag = -1;
        const int code = chklibdepImage(bytes.data(), bytes.size(), &flag);
        if (expected == "e8") {
            EXPECT_EQ(code, 8) << name;
        } else {
            EXPECT_EQ(code, 0) << name;
            EXPECT_EQ(std::to_string(flag), expected) << name;
        }
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << name;
    }
}

}  // namespace
