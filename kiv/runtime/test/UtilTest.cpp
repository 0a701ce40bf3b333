// UtilTest.cpp - the SQLDA builder, the cell pool, the data-size limit
// check, the wildcard matcher and its preprocessing, identifier checks,
// keyword search, blank characters, bounded copies, hex dumps and work
// files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestValues.h"
#include "ZurTest.h"
#include "kivenv.h"
#include "kivutil.h"
#include "sqlda.h"

namespace {

// Checks the utility routines directly, comparing return values, edited buffers, captured output
// and logged messages with expected ones, often held in tables of cases. Several routines read the
// process-wide pointers pKivEnv, pKivParm and pML, so a test either sets these up and puts them
// back, or works in a child process, where changed globals, lowered limits and a forced exit
// cannot reach the other tests. A child answers through its exit status, and where text matters
// through a file that takes its stdout. Checks that need a second user run only as root.
std::string hex16(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%016lX", reinterpret_cast<unsigned long>(p));
    return b;
}

TEST(SnapDA, TwoVariablesFromPackedCodes) {
    // Each code packs the SQL type into the upper 16 bits and the length into the lower 16, so
    // 452u << 16 | 8 must come apart as sqltype 452 and sqllen 8.
    snapDA d(2, 452u << 16 | 8, 448u << 16 | 1024);
    ASSERT_NE(d.da, nullptr);
    EXPECT_EQ(std::string(d.da->sqldaid, 8), "SQLDA   ");
    // The byte count is a 16-byte header plus 56 bytes a variable: 16 + 2 * 56 = 128. The next
    // test meets the same sum with one variable (72) and with none (16).
    EXPECT_EQ(d.da->sqldabc, 128);
    EXPECT_EQ(d.da->sqln, 2);
    EXPECT_EQ(d.da->sqld, 2);
    EXPECT_EQ(d.da->sqlvar[0].sqltype, 452);
    EXPECT_EQ(d.da->sqlvar[0].sqllen, 8);
    EXPECT_EQ(d.da->sqlvar[1].sqltype, 448);
    EXPECT_EQ(d.da->sqlvar[1].sqllen, 1024);
    // The builder fills in types and lengths only; the data and indicator pointers start as null,
    // and the caller points them at its own storage, as is done below for the first variable.
    EXPECT_EQ(d.da->sqlvar[1].sqldata, nullptr);
    EXPECT_EQ(d.da->sqlvar[1].sqlind, nullptr);
    int16_t ind = 0;
    char data[8];
    d.da->sqlvar[0].sqldata = data;
    d.da->sqlvar[0].sqlind = &ind;
    testing::internal::CaptureStdout();
    d.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SQLDA at " + hex16(d.da) + ": sqldaid='SQLDA   '; sqldabc= 128; sqln=   2; sqld=   2\n" +
                  "   [ 0] sqltype=452; sqllen=  8; sqldata=" + hex16(data) + "; sqlind=" + hex16(&ind) +
                  "\n" + "   [ 1] sqltype=448; sqllen=1024; sqldata=0000000000000000; sqlind=0000000000000000\n");
}

TEST(SnapDA, EmptyHolderInitializeAndHeaderOnly) {
    snapDA d;
    EXPECT_EQ(d.da, nullptr);
    testing::internal::CaptureStdout();
    // With no area held, print must write nothing rather than follow the null da pointer.
    d.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    d.initialize(1, 496u << 16 | 4);
    ASSERT_NE(d.da, nullptr);
    EXPECT_EQ(d.da->sqldabc, 72);
    EXPECT_EQ(d.da->sqlvar[0].sqltype, 496);
    snapDA none(0);
    ASSERT_NE(none.da, nullptr);
    EXPECT_EQ(none.da->sqldabc, 16);
    EXPECT_EQ(none.da->sqln, 0);
    testing::internal::CaptureStdout();
    // 40000 is above 32767, the most a signed 16-bit count can hold. The refusal comes back as
    // 801, and the area already held must survive it.
    EXPECT_EQ(none.setHeader(40000), 801) << "more variables than the counts can hold";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "snapDA: malloc failed\n");
    EXPECT_EQ(none.da->sqldabc, 16) << "the held area stays";
}

TEST(QuickCell, BlocksCellsAndTheFreeList) {
    // The cell size is rounded up to a multiple of 8, so 20 becomes 24. A block is an 8-byte link
    // word and its cells: 8 + 24 * 4 = 104 bytes.
    quickCell pool(20, 4);
    // The explicit length of 16 brings the terminating null into the comparison; without it the
    // string would stop after 15 characters.
    EXPECT_EQ(std::string(pool.eyeCatcher, 16), std::string("KIVQUICKCELL:  \0", 16));
    EXPECT_EQ(pool.cellSize, 24);
    EXPECT_EQ(pool.blockSize, 8 + 24 * 4);
    std::vector<char*> cells;
    // Four cells fill the first block, so the fifth request makes the pool chain a second one.
    for (int k = 0; k < 5; ++k) cells.push_back(static_cast<char*>(pool.getCell()));
    EXPECT_EQ(pool.numBlocks, 2);
    EXPECT_EQ(pool.numCellsUsed, 5);
    // The first block's cells follow its link word in address order.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(cells[k], cells[0] + 24 * k);
    EXPECT_EQ(static_cast<char*>(pool.firstBlock) + 8, cells[4]) << "newest block first";
    // Within the new block the free list runs in address order, so the cell after the one just
    // handed out is next.
    EXPECT_EQ(pool.nextFree, cells[4] + 24);
    // The free list works as a stack: the returned cell goes in front of the unused cells of the
    // newest block, and the next getCell takes it from there.
    pool.freeCell(cells[2]);
    EXPECT_EQ(pool.numCellsUsed, 4);
    EXPECT_EQ(pool.getCell(), cells[2]) << "a returned cell is handed out first";
    // A non-null storagePool is enough to make newBlock refuse; the pool's own address merely
    // serves as such a value.
    pool.storagePool = &pool;
    pool.nextFree = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pool.newBlock(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quickCell::newBlock- ERROR!! :storage pool not supported\n");
    // Must be cleared before the pool goes out of scope: the destructor ends the process when
    // storagePool is set, which here would stop the whole test program.
    pool.storagePool = nullptr;
}

TEST(QuickCell, DamagedPoolEndsTheProcessAfterItsReport) {
    zurtest::TempDir dir;
    const std::string out = dir.file("out.txt");
    int status = zurtest::runInChild([&] {
        // The child's stdout goes to a file because the process ends inside the pool's code; the
        // parent reads the report afterwards.
        std::freopen(out.c_str(), "w", stdout);
        // Two cells a block, both taken below, leave the free list empty, so the third getCell has
        // to go beyond the first block and meets the damage.
        quickCell pool(16, 2);
        pool.getCell();
        pool.getCell();
        // One letter of the eye-catcher is changed, and all 16 bytes including the null are
        // written, so the report can still print it as a string.
        std::memcpy(pool.eyeCatcher, "KIVQUICKCELX:  ", 16);
        // Only one block is chained, so this count is false too. The report derives its free cells
        // from it: 3 * 2 - 2 used = 4, while the free list holds 0.
        pool.numBlocks = 3;
        pool.getCell();
        return 0;
    });
    EXPECT_EQ(status, 255);
    const std::string text = zurtest::readFile(out);
    const std::vector<std::string> expected = {
        "quickCell::releaseMem()- ERROR!! :BAD QUICKCELL - did not find expected eye-catcher \"KIVQUICKCELL:  \"\n",
        "PRINTCELLS (quickCell::releaseMem():BAD numCellsUsed!!) : (threadId=",
        "[cellSize=16, blockSize=40, cellsPerBlock=2, nextFree=(nil), firstBlock=0x",
        "numBlocks=3, numCellsUsed=2, numCellsFree=4]\n",
        "quickCell::printCells()- ERROR!! :BAD QUICKCELL - did not find expected eye-catcher \"KIVQUICKCELL:  \" - "
        "Found \"KIVQUICKCELX:  \"\n",
        " quickCell::printCells()- ERROR!! :BAD QUICKCELL - found 1 blocks chained but numBlocks=3.\n",
        "quickCell::printCells()- ERROR!! :BAD QUICKCELL - found 0 cells chained in free list but numCellsFree=4 as "
        "numCellsUsed=2\n"};
    // The pieces must appear in this order. Each search starts where the last hit ended, and the
    // text between them, such as the thread id and the block address, is not compared because it
    // changes from run to run.
    size_t at = 0;
    for (const std::string& e : expected) {
        size_t found = text.find(e, at);
        EXPECT_NE(found, std::string::npos) << e << "\nin:\n" << text;
        // After a miss the position stays where it was, so the later pieces are still looked for
        // and reported on their own.
        if (found != std::string::npos) at = found + e.size();
    }
    // A pool in a storage pool ends the process at its destruction.
    status = zurtest::runInChild([&] {
        std::freopen(out.c_str(), "w", stdout);
        {
            // The inner block makes the destructor run before the return. If it came back normally
            // the child would end with 0 instead of 255.
            quickCell pool(8, 1);
            pool.getCell();
            pool.storagePool = &pool;
        }
        return 0;
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(zurtest::readFile(out), "quickCell::~quickCell- ERROR!! :storage pool support not implemented\n");
}

// Runs the limit check in a child with the data limit set to soft bytes;
// the child reports through a file: result, parameter, origin, messages.
std::string limitCheck(rlim_t soft, bool debug) {
    zurtest::TempDir dir;
    const std::string out = dir.file("out.txt");
    // The limit and the global pointers are changed in a child only, so the test program keeps its
    // own. Exit codes 10 and 11 mean that the setup failed, before the check was run.
    int status = zurtest::runInChild([&] {
        std::freopen(out.c_str(), "w", stdout);
        // Static, so that pML still points to a living object after the lambda has returned and
        // the child is ending.
        static Recording<msgLoggerU> log;
        log.addMsgCatExtensionString(kFreeTextExtension);
        pML = &log;
        pKivParm = makeUtilParms();
        if (pKivParm == nullptr) return 10;
        // Parameter 1 turns on the extra "ulimit -d" line, which is expected only in the case that
        // passes debug as true.
        if (debug) pKivParm->setBool(1, 'Y', PO_COMMANDLINE);
        struct rlimit old;
        getrlimit(RLIMIT_DATA, &old);
        struct rlimit lim = old;
        // Only the soft limit is lowered. The hard limit stays, so the old soft value can be set
        // again after the check without special rights.
        lim.rlim_cur = soft;
        if (setrlimit(RLIMIT_DATA, &lim) != 0) return 11;
        char function[] = "testCapture";
        int rc = checkResourceRlimit(2, function);
        // Put back before the reporting, so that printf and the strings do not have to live under
        // the small limit.
        setrlimit(RLIMIT_DATA, &old);
        std::printf("rc=%d value=%d origin=%d\n", rc, pKivParm->getInt(2), pKivParm->getOrigin(2));
        for (const Issued& i : log.issued) std::printf("msg %d %s\n", i.number, i.values.empty() ? "" : i.values[0].c_str());
        // Flushed by hand, so the report reaches the file even if the child ends without the usual
        // stdio cleanup.
        std::fflush(stdout);
        return 0;
    });
    EXPECT_EQ(status, 0);
    return zurtest::readFile(out);
}

TEST(ResourceLimit, DataSizeLimitAgainstTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker's own memory does not fit under a small data limit";
#endif
    // 74 << 20 is 77594624 bytes, the figure in the message. The limit is too small for the 500 MB
    // setting, so parameter 2 drops to 51 and its origin changes from 0 to 4.
    EXPECT_EQ(limitCheck(74ul << 20, false),
              "rc=0 value=51 origin=4\n"
              "msg 8999 MEMORY_LIMIT is set to 51MB due to ulimit data size (77594624 bytes)\n");
    // With 11 MB the check gives up: it returns 801, reports on stdout and through the logger, and
    // leaves the parameter at 500 with its origin unchanged.
    EXPECT_EQ(limitCheck(11ul << 20, false),
              "Insufficient memory. ulimit=11534336 bytes\n"
              "rc=801 value=500 origin=0\n"
              "msg 8999 Insufficient memory.\n");
    // RLIM_INFINITY has all bits set and so prints as -1 when taken as signed. No limit means no
    // change to the parameter.
    EXPECT_EQ(limitCheck(RLIM_INFINITY, true), "ulimit -d = -1\nrc=0 value=500 origin=0\n");
    EXPECT_EQ(limitCheck(1000ul << 20, false), "rc=0 value=500 origin=0\n") << "the limit leaves room";
}

TEST(WildCard, MatcherTable) {
    struct Case {
        const char* pattern;
        const char* value;
        int expect;
    };
    // In a pattern % stands for any run of characters, even an empty one, and a backslash makes
    // the next character literal; C++ doubles the backslash, so "A\\%" is A\%. "%AB" against
    // "ABXAB" needs a retry, since the first AB is not at the end. "%A%A%" needs two separate As,
    // so BAX fails. Case counts.
    const Case cases[] = {
        {"A%C", "ABC", 1},     {"A%C", "AC", 1},        {"A%C", "ABD", 0},     {"A\\%", "A%", 1},
        {"A\\%", "AB", 0},     {"A\\%", "A", 0},        {"%", "", 1},          {"%", "anything", 1},
        {"A%", "A", 1},        {"A%", "ABCD", 1},       {"A%", "BA", 0},       {"ABC", "ABC", 1},
        {"ABC", "ABCD", 0},    {"ABC", "AB", 0},        {"%AB", "ABXAB", 1},   {"%AB", "ABXA", 0},
        {"A%B%C", "AXBYC", 1}, {"A%B%C", "AXCYB", 0},   {"%\\%", "50%", 1},    {"%\\%", "50", 0},
        {"A\\", "A", 0},       {"A\\\\", "A\\", 1},     {"", "", 1},           {"", "A", 0},
        {"%%", "X", 1},        {"%A%A%", "BAXA", 1},    {"%A%A%", "BAX", 0},   {"a%", "A", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareIgnTransCriteria(c.pattern, c.value), c.expect)
            << "'" << c.pattern << "' against '" << c.value << "'";
}

TEST(WildCard, PreprocessTable) {
    struct Case {
        const char* in;
        int kindBefore;
        const char* out;
        int kind;
    };
    // The kinds seen here are 0 for no wildcard, 1 for a single % at the end, 2 for other
    // wildcards and 4 for % alone. Runs of trailing % shrink to one. Escapes are removed for kinds
    // 0 and 1 but kept for kind 2, where the matcher still has to tell a literal % from a
    // wildcard: A\%% becomes A%% with only the last % a wildcard, while A\%B%C stays. An empty
    // pattern keeps its earlier kind.
    const Case cases[] = {
        {"AB%%%", 9, "AB%", 1},  {"%%", 9, "%", 4},     {"%", 9, "%", 4},        {"A\\%B", 9, "A%B", 0},
        {"A%B%", 9, "A%B%", 2}, {"%A", 9, "%A", 2},   {"ABC", 9, "ABC", 0},    {"", 3, "", 3},
        {"A\\", 9, "A", 0},      {"A\\%%", 9, "A%%", 1}, {"A\\%B%C", 9, "A\\%B%C", 2},
        {"A\\\\B", 9, "A\\B", 0},
    };
    for (const Case& c : cases) {
        // The pattern is rewritten in place, so each case needs a writable copy instead of the
        // string literal.
        char pattern[32];
        std::strcpy(pattern, c.in);
        ignTranElement e{0, c.kindBefore, pattern};
        preprocessWildCardPattern(&e);
        EXPECT_STREQ(e.pattern, c.out) << c.in;
        EXPECT_EQ(e.kind, c.kind) << c.in;
    }
}

// Each case in a child of its own: the answer is kept for the process.
TEST(Compatibility, OnlyTheEventPublisherAtAnOlderLevelIsBefore97) {
    struct Case {
        const char* program;
        const char* level;  // null: no parameter table
        int expect;
    };
    // The answer is 0 only if the program is exactly zqpub and the level is below 0907. An empty
    // level counts as new enough, and zqpubx shows that the whole name is compared, not just its
    // start.
    const Case cases[] = {{"zqpub", "0905", 0}, {"zqpub", "0901", 0}, {"zqpub", "0802", 0},
                          {"zqpub", "0907", 1}, {"zqpub", "", 1},     {"varered", "0905", 1},
                          {"zqpubx", "0905", 1}, {"zqpub", nullptr, 1}};
    for (const Case& c : cases) {
        // Each non-zero exit code names the step that failed, since the child cannot report
        // through the test framework of its parent.
        int status = zurtest::runInChild([&] {
            // The name field is padded with blanks and has no terminating null, so it is blanked
            // in full before the shorter name is copied in.
            std::memset(pKivEnv->rib.programName, ' ', sizeof pKivEnv->rib.programName);
            std::memcpy(pKivEnv->rib.programName, c.program, std::strlen(c.program));
            if (c.level == nullptr) {
                pKivParm = nullptr;
                // Without a table the answer is 1 and not kept.
                if (isCompatibilityV97OrLater() != 1) return 1;
                pKivParm = makeUtilParmsWithLevel("0905");
                // With a table now present the level 0905 decides, so zqpub must get 0. Had the
                // earlier 1 been kept, this would fail with code 2.
                return isCompatibilityV97OrLater() == (std::strcmp(c.program, "zqpub") == 0 ? 0 : 1) ? 0 : 2;
            }
            pKivParm = makeUtilParmsWithLevel(c.level);
            if (pKivParm == nullptr) return 3;
            if (isCompatibilityV97OrLater() != c.expect) return 4;
            // For zqpub the level is switched to one that would give the opposite answer, for
            // example from 0905 to 1001; the same answer as before proves that the first one was
            // stored.
            pKivParm->setParm(33, c.expect ? "0905" : "1001", PO_COMMANDLINE);
            return isCompatibilityV97OrLater() == c.expect ? 0 : 5;  // kept
        });
        EXPECT_EQ(status, 0) << c.program << " " << (c.level ? c.level : "no table");
    }
}

TEST(Identifier, QuoteCheckTable) {
    struct Case {
        const char* in;
        int rc;
        int length;
        const char* after;
    };
    // The length leaves out the enclosing quotes and counts a doubled quote once: "AB""C" gives 4.
    // Unquoted names are folded to upper case in place, quoted ones keep their case. A refusal
    // (2002) does not write the length, yet the name may already be folded, as ab"c shows; abc" is
    // refused before any folding.
    const Case cases[] = {
        {"\"AB\"\"C\"", 0, 4, "\"AB\"\"C\""}, {"\"AB\"C\"", 2002, -7, "\"AB\"C\""},
        {"abc", 0, 3, "ABC"},                 {"\"abc\"", 0, 3, "\"abc\""},
        {"\"abc", 2002, -7, "\"abc"},         {"abc\"", 2002, -7, "abc\""},
        {"ab\"c", 2002, -7, "AB\"C"},         {"\"\"", 0, 0, "\"\""},
        {"\"", 2002, -7, "\""},               {"\"A\"\"\"", 0, 2, "\"A\"\"\""},
        {"\"A\"\"", 2002, -7, "\"A\"\""},     {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        char name[32];
        std::strcpy(name, c.in);
        // A length that no name can have, so a refusal that writes the length would show.
        int length = -7;
        EXPECT_EQ(quoteCheck(name, &length), c.rc) << c.in;
        EXPECT_EQ(length, c.length) << c.in;
        EXPECT_STREQ(name, c.after) << c.in;
    }
}

// Builds a keyword in the layout findSubStr reads through lpdata: a 2-byte length in the machine's
// byte order, then the characters. The last byte stays zero and is not counted in the length.
std::vector<char> word(const std::string& s) {
    std::vector<char> w(2 + s.size() + 1);
    uint16_t l = static_cast<uint16_t>(s.size());
    std::memcpy(w.data(), &l, 2);
    std::memcpy(w.data() + 2, s.data(), s.size());
    return w;
}

TEST(Keywords, FindSubStrTable) {
    // The vectors own the bytes and words holds bare pointers into them, so they must live as long
    // as the table is used.
    auto w1 = word("FOR"), w2 = word("UPDATE"), w3 = word("of");
    const lpdata* words[] = {reinterpret_cast<const lpdata*>(w1.data()),
                             reinterpret_cast<const lpdata*>(w2.data()),
                             reinterpret_cast<const lpdata*>(w3.data())};
    struct Case {
        std::string text;
        int count;
        int expect;
    };
    // The first count words must follow each other in the text in any letter case, with blanks,
    // tabs or line ends between them, or nothing at all, as in "forupdate". A gap inside a word,
    // as in "fo r", breaks the match.
    const Case cases[] = {
        {"select * from t for update", 2, 1},
        {"select * from t FOR\t\n UPDATE of c", 3, 1},
        {"for upd", 2, 0},
        {"fo r update", 2, 0},
        {"before update", 2, 0},  // "e" after FOR breaks the sequence
        {"forupdate", 2, 1},
        {"ffor update", 2, 0},  // a mismatch is not compared again
        {"for x update", 2, 0},
        {"", 1, 0},
        {"for", 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findSubStr(static_cast<int>(c.text.size()), c.text.data(), c.count, words), c.expect)
            << c.text;
    const std::string cut = "for update";
    // Eight characters leave "for upda", so UPDATE is incomplete although the rest of it lies
    // right behind in memory.
    EXPECT_EQ(findSubStr(8, cut.data(), 2, words), 0) << "only length characters are read";
}

TEST(Blank, CodePageTable) {
    struct Case {
        int ccsid;
        int rc;
        std::string blank;
    };
    // The return value is the number of bytes in the blank, 1 or 2, or 430 for a code page that is
    // not known. The 1200 entry gives its length explicitly because its second byte is zero and
    // would otherwise end the string.
    const Case cases[] = {{1208, 1, " "},  {1209, 1, " "},  {947, 1, " "},   {1252, 1, " "},
                          {37, 1, "\x40"}, {273, 1, "\x40"}, {277, 1, "\x40"}, {278, 1, "\x40"},
                          {285, 1, "\x40"}, {424, 1, "\x40"}, {500, 1, "\x40"}, {941, 2, "\x81\x40"},
                          {1200, 2, std::string("\x30\x00", 2)}, {819, 430, ""}, {0, 430, ""}};
    for (const Case& c : cases) {
        char b[3] = {'#', '#', '#'};
        EXPECT_EQ(getBlankChDetails(c.ccsid, b), c.rc) << c.ccsid;
        EXPECT_EQ(std::string(b, c.blank.size()), c.blank) << c.ccsid;
        // The byte after the blank must be untouched, which shows that no terminator is written.
        // With 430 the expected blank is empty, so this checks the very first byte.
        EXPECT_EQ(b[c.blank.size()], '#') << c.ccsid;
    }
}

TEST(Copy, CopyStringIntoBufferTable) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    struct Case {
        std::string source;
        int size;
        int rc;
    };
    // The size has to cover the terminating null as well: ten characters fail with 10 and fit with
    // 11, and even an empty string needs 1.
    const Case cases[] = {{"0123456789", 10, 6005}, {"0123456789", 11, 0}, {"", 1, 0}, {"", 0, 6005}, {"x", 1, 6005}};
    for (const Case& c : cases) {
        char target[16];
        std::memset(target, '#', sizeof target);
        // The log gathers messages over the whole table, so each case compares with the count
        // taken just before its call.
        size_t before = log.issued.size();
        EXPECT_EQ(copyStringIntoBuffer(target, c.source.c_str(), c.size), c.rc) << c.source << " " << c.size;
        if (c.rc == 0) {
            EXPECT_EQ(std::string(target), c.source);
            EXPECT_EQ(log.issued.size(), before);
        } else {
            // The size is checked before anything is copied; a refusal leaves no shortened string
            // behind.
            EXPECT_EQ(target[0], '#') << "target unchanged";
            ASSERT_EQ(log.issued.size(), before + 1);
            EXPECT_EQ(log.issued.back().number, 569);
            EXPECT_TRUE(carries(log.issued.back(), "String size exeeds buffer size"));
        }
    }
}

std::string dump(unsigned long length, void* data, short withAddress) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    hexDump(length, data, f, withAddress);
    // The stream must be closed before text and size are read, because open_memstream only settles
    // them on a flush or close. The buffer then belongs to the caller, who frees it.
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

TEST(HexDump, TwentyBytesALine) {
    unsigned char bytes[25];
    // The first 20 bytes are letters from A on and fill one line; the other five are 0x14 to 0x18,
    // which cannot be printed and appear as dots on a short second line.
    for (int k = 0; k < 25; ++k) bytes[k] = static_cast<unsigned char>(k < 20 ? 'A' + k : k);
    // 0x7F lies just above the printable ASCII range, so it must show as a dot too.
    bytes[3] = 0x7F;
    EXPECT_EQ(dump(25, bytes, 0),
              "4142437F 45464748 494A4B4C 4D4E4F50 51525354  ABC.EFGHIJKLMNOPQRST\n"
              "14151617 18                                   .....\n");
    char a1[32], a2[32];
    std::snprintf(a1, sizeof a1, " %016lx ", reinterpret_cast<unsigned long>(bytes));
    // Each line starts with the address of its own first byte, so the second line's address is 20
    // higher.
    std::snprintf(a2, sizeof a2, " %016lx ", reinterpret_cast<unsigned long>(bytes + 20));
    EXPECT_EQ(dump(25, bytes, 1),
              std::string(a1) + "4142437F 45464748 494A4B4C 4D4E4F50 51525354  ABC.EFGHIJKLMNOPQRST\n" + a2 +
                  "14151617 18                                   .....\n");
    // No bytes means no line at all, not even one with just the address.
    EXPECT_EQ(dump(0, bytes, 1), "");
    // Four bytes: one group, then 16 missing positions (two blanks each and
    // four group blanks), then the blank before the characters.
    EXPECT_EQ(dump(4, bytes, 0), "4142437F " + std::string(32 + 4 + 1, ' ') + "ABC.\n");
}

// Gives each test its own directory, job name and unique name, from which getFileHandle forms its
// paths, and puts the shared environment back afterwards. The directory of parameter 7 serves one
// naming rule and TMPDIR the other, so a file in the wrong place is noticed.
class WorkFiles : public testing::Test {
protected:
    void SetUp() override {
        saved_ = pKivEnv->rib;
        // The copy takes sizeof savedTmp_ bytes here and again in TearDown, so the array must not
        // be larger than pKivEnv->tmpDir.
        std::memcpy(savedTmp_, pKivEnv->tmpDir, sizeof savedTmp_);
        pML = &log_;
        pKivParm = makeUtilParms();
        ASSERT_NE(pKivParm, nullptr);
        // The slash at the end is needed because the file name is joined directly to this value.
        pKivParm->setParm(7, (dir_.path() + "/").c_str(), PO_COMMANDLINE);
        std::memset(pKivEnv->rib.hostJob, 0, sizeof pKivEnv->rib.hostJob);
        std::memcpy(pKivEnv->rib.hostJob, "JOB1", 4);
        std::memset(pKivEnv->rib.uniqueName, 0, sizeof pKivEnv->rib.uniqueName);
        std::strcpy(pKivEnv->rib.uniqueName, "inst.DB.QUAL.prog");
        // An empty tmpDir makes the code work out the directory from TMPDIR again; a value kept
        // from earlier use would bypass the test's own directory.
        pKivEnv->tmpDir[0] = 0;
        // Copied into a string at once, since the pointer from getenv may no longer hold after the
        // setenv below.
        oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        setenv("TMPDIR", (dir_.path() + "/tmp").c_str(), 1);
        mkdir((dir_.path() + "/tmp").c_str(), 0700);
    }
    void TearDown() override {
        pKivEnv->rib = saved_;
        std::memcpy(pKivEnv->tmpDir, savedTmp_, sizeof savedTmp_);
        if (oldTmp_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", oldTmp_.c_str(), 1);
        // The logger is a member and dies with the fixture, so the global must not go on pointing
        // to it.
        pML = nullptr;
        pKivParm = nullptr;
    }
    zurtest::TempDir dir_;
    Recording<msgLoggerU> log_;
    kivExtRIB saved_;
    char savedTmp_[4096];
    std::string oldTmp_;
};

TEST_F(WorkFiles, BothNamingRulesAndEveryMode) {
    const std::string named = dir_.path() + "/inst.DB.QUAL.prog.work";
    const std::string temp = dir_.path() + "/tmp/JOB1." + std::to_string(getpid()) + ".work";
    struct Case {
        unsigned flags;
        const char* mode;
    };
    // Flag 1 opens for writing from empty, 2 for appending, neither for reading, and 4 adds binary
    // mode. The order matters: the first case creates the file that the "rt" case needs.
    const Case cases[] = {{1, "wt+"}, {2, "at+"}, {0, "rt"}, {5, "wb+"}, {6, "ab+"}, {4, "rb"}};
    // Bit 0x1000000 changes the name from directory and unique name to TMPDIR, job name and
    // process id.
    for (unsigned rule : {0u, 0x1000000u}) {
        const std::string& path = rule ? temp : named;
        for (const Case& c : cases) {
            FILE* f = nullptr;
            char fileName[8192] = "#", errorText[64] = "#";
            ASSERT_EQ(getFileHandle(&f, c.flags | rule, "work", nullptr, 0, 0, fileName, errorText), 0) << c.mode;
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(std::string(fileName), path) << c.mode;
            EXPECT_STREQ(errorText, "#");
            bool writes = std::strchr(c.mode, '+') != nullptr;
            // The mode text itself is written, so the final content tells which opens emptied the
            // file and which added to it. A read-only stream must refuse the write.
            EXPECT_EQ(std::fputs(c.mode, f) >= 0 && std::fflush(f) == 0, writes) << c.mode;
            std::fclose(f);
        }
        // w+ emptied the file, a+ appended, r wrote nothing: "wb+" then "ab+".
        EXPECT_EQ(zurtest::readFile(path), "wb+ab+") << rule;
    }
    EXPECT_EQ(std::string(pKivEnv->tmpDir), dir_.path() + "/tmp/") << "settled from TMPDIR";
    EXPECT_TRUE(log_.issued.empty());
}

TEST_F(WorkFiles, FailureGives626AndTheErrorNumber) {
    FILE* f = nullptr;
    char fileName[8192] = "#", errorText[64] = "#";
    const std::string path = dir_.path() + "/inst.DB.QUAL.prog.missing";
    EXPECT_EQ(getFileHandle(&f, 0, "missing", nullptr, 0, 0, fileName, errorText), ENOENT);
    EXPECT_EQ(f, nullptr);
    // A failure empties both text buffers, whereas a success leaves errorText as it was.
    EXPECT_STREQ(fileName, "");
    EXPECT_STREQ(errorText, "");
    ASSERT_EQ(log_.issued.size(), 1u);
    EXPECT_EQ(log_.issued[0].number, 626);
    for (const std::string& v : {std::string("fopen"), path, std::string("rt"), std::to_string(ENOENT)})
        EXPECT_TRUE(carries(log_.issued[0], v)) << v;

    // A symbolic link at the name is not followed, in any mode.
    const std::string target = dir_.path() + "/target";
    zurtest::writeFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), (dir_.path() + "/inst.DB.QUAL.prog.link").c_str()), 0);
    for (unsigned flags : {0u, 1u, 2u}) {
        // ELOOP is what open returns for a link when told not to follow it. Null is passed for
        // both text buffers here, which the call has to accept.
        EXPECT_EQ(getFileHandle(&f, flags, "link", nullptr, 0, 0, nullptr, nullptr), ELOOP) << flags;
    }
    EXPECT_EQ(zurtest::readFile(target), "keep");
    // One message from the missing file and one for each of the three link attempts.
    EXPECT_EQ(log_.issued.size(), 4u);
}

// In a shared TMPDIR (mode 1777) another user can make a file at a work
// file's foreseeable name first.  Such a file, and anything that is not a
// regular file, is refused in every mode (EACCES, message 626) and left as it
// is; a FIFO does not block the open.
TEST_F(WorkFiles, AFilePlantedInASharedTmpdirIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    const std::string tmp = dir_.path() + "/tmp";
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    const std::string prefix = tmp + "/JOB1." + std::to_string(getpid()) + ".";
    const std::string planted = prefix + "planted";
    zurtest::writeFile(planted, "another user's data");
    // Open to everyone, so the mode bits would allow the access and the refusal has to come from
    // the owner.
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    // The FIFO belongs to the test's own user, so it can only be refused for not being a regular
    // file.
    ASSERT_EQ(mkfifo((prefix + "fifo").c_str(), 0600), 0);
    size_t issued = 0;
    for (const char* name : {"planted", "fifo"}) {
        for (unsigned flags : {0u, 1u, 2u, 5u, 6u}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(flags));
            FILE* f = nullptr;
            char fileName[8192] = "#";
            EXPECT_EQ(getFileHandle(&f, flags | 0x1000000u, name, nullptr, 0, 0, fileName, nullptr), EACCES);
            EXPECT_EQ(f, nullptr);
            EXPECT_STREQ(fileName, "");
            ASSERT_EQ(log_.issued.size(), ++issued);
            EXPECT_EQ(log_.issued.back().number, 626);
            EXPECT_TRUE(carries(log_.issued.back(), std::to_string(EACCES)));
        }
    }
    // Two of the flag sets ask for an emptied file, so unchanged content shows that the refusal
    // comes before any truncation.
    EXPECT_EQ(zurtest::readFile(planted), "another user's data");
    struct stat st {};
    ASSERT_EQ(stat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);

    // A new work file is the program's own; an earlier one of its own is
    // taken as before (emptied by "w").
    FILE* f = nullptr;
    ASSERT_EQ(getFileHandle(&f, 1 | 0x1000000u, "own", nullptr, 0, 0, nullptr, nullptr), 0);
    std::fputs("first", f);
    std::fclose(f);
    ASSERT_EQ(getFileHandle(&f, 1 | 0x1000000u, "own", nullptr, 0, 0, nullptr, nullptr), 0);
    std::fputs("second", f);
    std::fclose(f);
    EXPECT_EQ(zurtest::readFile(prefix + "own"), "second");
    ASSERT_EQ(stat((prefix + "own").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
}

// The key files (a program's receive key, the command client's reply key,
// the trace key and the trace command's sender key) are all made by
// kivMakeKeyFile in TMPDIR, which others may write.  What uid 65534 plants
// at such a name (a FIFO, a link to its own file, its own regular file) is
// refused at once with ECF_ACCESS_DENIED (which the callers report as 596)
// and neither written nor emptied.
TEST(KeyFiles, WhatAnotherUserPlantsAtAKeyNameIsRefusedAtOnce) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user";
    }
    const char kPlanted[] = "another user's data\n";
    const std::pair<std::string, std::string> kinds[] = {
        {"fifo", "it is not a regular file (a FIFO, socket or device)"},
        {"link", "it is a symbolic link"},
        {"file", "it is a file of another user (uid 65534)"},
    };
    for (const char* suffix : {"INST.DB.QUAL.prog.IPC", "INST.DB.QUAL.prog.IPC.CMD4242", "TOKEN.TRC"}) {
        for (const auto& [kind, why] : kinds) {
            SCOPED_TRACE(std::string(suffix) + " " + kind);
            // A fresh directory for each pair of name and kind, so nothing planted earlier is
            // still there.
            zurtest::TempDir tmp;
            ASSERT_EQ(chmod(tmp.path().c_str(), 01777), 0);
            const std::string key = tmp.file(suffix);
            const std::string victim = tmp.file("victim");
            ASSERT_EQ(zurtest::plantAsOtherUser(key, victim, kind, kPlanted), 0);
            const std::string dir = tmp.path() + "/";
            // The refusal names the key file and what is there.
            const std::string refusal = "the key file " + key + " is refused: " + why;
            const int status = zurtest::runInChild([&] {
                // If opening the FIFO blocks, the alarm ends the child after 20 seconds and the
                // status is 128 + SIGALRM, instead of the test hanging.
                alarm(20);
                if (kivMakeKeyFile(key.c_str(), dir.c_str()) != ECF_ACCESS_DENIED) return 1;
                return kivKeyFileRefusal() == refusal ? 0 : 2;
            });
            EXPECT_EQ(status, 0) << 128 + SIGALRM << ": the key file's open blocked; 2: the refusal "
                                                   "does not say what is there";
            EXPECT_EQ(zurtest::readFile(victim), kPlanted);
            struct stat st {};
            // lstat looks at the name itself, not at a link's target, so this shows that the
            // planted entry was not replaced.
            ASSERT_EQ(lstat(key.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u);
            // Only the regular file is read: reading the FIFO would wait for a writer, and the
            // link's target was checked above through victim.
            if (kind == "file") {
                EXPECT_EQ(zurtest::readFile(key), kPlanted);
            }
        }
    }
}

// A key file of the user's own that others may read or write (an earlier
// run's, or made by hand) is made afresh: a new, empty file of its owner
// alone (0600) at the name, never the old one narrowed in place.  Another
// user who opened the old file while its mode let them, and holds a read
// lock through that descriptor, keeps no program from the write lock that
// claims its queue.
TEST(KeyFiles, AKeyFileOfTheUsersOwnIsLeftToItsOwnerAlone) {
    zurtest::TempDir tmp;
    const std::string key = tmp.file("TOKEN.TRC");
    zurtest::writeFile(key, "left over\n");
    ASSERT_EQ(chmod(key.c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(stat(key.c_str(), &before), 0);
    // The other user's read lock, as root can show it (uid 65534 in a
    // child, which holds it until told to let go).
    std::unique_ptr<zurtest::OtherUserLock> holder;
    if (geteuid() == 0) {
        // Lets uid 65534 pass through the directory to reach the key file; without this it could
        // not open the file to lock it.
        ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
        holder = std::make_unique<zurtest::OtherUserLock>(key, F_RDLCK);
        EXPECT_TRUE(holder->locked()) << "the other user could not lock the wide key file";
    }
    EXPECT_EQ(kivMakeKeyFile(key.c_str(), (tmp.path() + "/").c_str()), 0u);
    EXPECT_STREQ(kivKeyFileRefusal(), "");
    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // Record locks belong to the inode, so a new inode leaves the other user's lock behind on the
    // old file, while a mere chmod would keep it in force.
    EXPECT_NE(st.st_ino, before.st_ino) << "narrowed in place";
    if (holder) {
        // The program's claim of its queue: a write lock of the key file.
        const int fd = open(key.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // Zeroed start and length, counted from SEEK_SET, cover the whole file. F_SETLK fails at
        // once on a conflict, so a lock still in the way shows as an error and not as a wait.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(fd, F_SETLK, &fl), 0) << "the other user's read lock holds the key file";
        close(fd);
        // The other user's lock is let go only now, so it was held throughout the claim above.
        EXPECT_TRUE(holder->release());
    }
}

}  // namespace
