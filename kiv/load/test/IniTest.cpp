// IniTest.cpp - kivload.ini fixtures, one table: each row is a file (or none),
// the run's aliases and load type, and what the parse gives: the return code,
// the sections, the message file and lines of the trace.
#include "kivload_files.h"
#include "kivload_ini.h"
#include "kivload_lob.h"
#include "kivload_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RunStateFixture.h"
#include "ZurTest.h"

using namespace kivload;

namespace {

// One section in a compact form; "AP" stands for the apply path.
std::string render(const LoadIniSection* s, const std::string& applyPath) {
    // Turns a section into one line, so that a row of the table can state the whole section as
    // text and a mismatch shows every value at once. Statistics becomes ON or OFF, while the other
    // settings keep the numbers the parser stores.
    std::string out = std::string("[") + s->name + "] stat=" + (s->statistics ? "ON" : "OFF");
    out += " paths=";
    // The angle brackets keep a comma inside a path apart from the comma between two entries:
    // lobpath = /a, "/b,c" comes out as paths=</a/>,</b,c/>. The closing slash is part of the
    // parsed value, also where the file leaves it off. An empty list leaves nothing after
    // "paths=".
    for (int32_t i = 0; i < s->lobpathCount; ++i)
        out += std::string(i ? "," : "") + "<" + lobPathText(s->lobpath[i]) + ">";
    out += " files=";
    for (int32_t i = 0; i < s->lobfileCount; ++i)
        out += std::string(i ? "," : "") + "<" + lobFileText(s->lobfile[i]) + ">";
    // Without a copyto line the section holds the apply path, which is a temporary folder here and
    // can't be written into a constant table. Only an exact match is replaced, so a value from the
    // file, such as /backup/, stays as it is.
    std::string copyto = s->copyto;
    if (copyto == applyPath)
        copyto = "AP";
    // copy has three states: 0 when the file doesn't set it, 1 for n and 2 for y. cc is -1 as long
    // as no commit_count applies to the section.
    out += " maxlobs=" + std::to_string(s->maxlobs) + " copy=" + std::to_string(s->copy) +
           " copyto=" + copyto + " dbs=" + std::to_string(s->data_buffer_size) +
           " cpu=" + std::to_string(s->cpu_parallelism) + " disk=" + std::to_string(s->disk_parallelism) +
           " cc=" + std::to_string(s->COMMIT_COUNT);
    return out;
}

// The section list of a successful parse starts with [COMMON] even if the file has no such header
// or doesn't exist. This is its text when nothing in the file sets a value for it.
const char* const kDefaults =
    "[COMMON] stat=ON paths= files= maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1";
// The parts that frame the expected message files. kFailTail is built from kTail and has to stay
// below it, because objects at namespace scope in one file are initialised in the order of their
// definitions.
const std::string kHead = "\n Parsing the inifile\n";
// The second newline is the one the message writer adds after a text that already ends in a
// newline.
const std::string kTail = " Exiting Parsing the inifile\n\n";
// A failed parse writes the exit line as well, after the line with the return code.
const std::string kFailTail = " An error occured when parsing the inifile, rc is 98\n" + kTail;

// The message for a section header that is taken up. The name appears in upper case whatever the
// file holds, so [tgtdb] gives reading("TGTDB"). Skipped and duplicate sections give no such line,
// nor does the [COMMON] that exists without a header.
std::string reading(const char* section) {
    return std::string("  INF: Reading values for section [") + section + "]\n";
}

// A row is filled by position, and only the last four fields have defaults. A row that needs
// another trg must therefore also spell out loadType, src and cntl before it.
struct IniCase {
    const char* name;
    // No file and an empty file are different cases: without a file the parse succeeds with the
    // defaults, but an empty one is refused with 98 because it has no comment as its last line.
    std::optional<std::string> file;  // nullopt: no ini file
    // The rows use two codes, 0 for success and 98 for a refused file.
    int rc;
    // One render() text for each section, [COMMON] first and the others in the order in which the
    // file has them. It isn't looked at when rc is not 0, so failing rows leave it empty.
    std::vector<std::string> sections;   // on success
    // Compared from the first character to the last, so a message too many fails the row too.
    // Several errors give their reason in the trace only; their rows expect just kHead + kFailTail
    // here and name the reason in traceLines.
    std::string messages;                // the whole message file
    // Each line is searched for anywhere in the trace, so their order and the lines between them
    // don't matter. "AP/" stands for the apply path.
    std::vector<std::string> traceLines; // lines the trace must hold
    // With "3" the LOB lists are passed over without being checked, so that even lobfile=A,,B is
    // accepted. "4" and "NULL" evaluate them.
    const char* loadType = "4";
    const char* src = "SRCDB";
    const char* cntl = "CNTLDB";
    // Section names are put in upper case before they are compared with the three aliases, but the
    // aliases are not: an alias given as tgtdb matches neither [tgtdb] nor [TGTDB].
    const char* trg = "TGTDB";
};

// Nearly every file text closes with a ";" line, because the last line that isn't blank must be a
// comment. A new row for some other error needs that line too, or it may fail for the wrong
// reason. Within a section the first occurrence of a keyword wins, and later ones aren't even
// checked: statistics=bad passes after Statistics=n. A server section starts from the values of
// [COMMON], so COMMIT_COUNT=50 there gives cc=50 in [TGTDB] until the section sets its own.
std::vector<IniCase> iniCases() {
    // The command line that was refused follows this text in the message, and then a second
    // message names the keyword.
    const std::string wrongQuotes = "  ERR: Wrong set quotes in commandline: ";
    // The length rows sit on both sides of a limit. "copyto=" has 7 characters, so 992 more make a
    // line of 999, which is accepted, and 993 make 1000, which is refused. A LOB path may have 215
    // characters with its closing slash: "/", 213 letters and "/" just fit, while "/" and 214
    // letters are also 215 but would reach 216 with the slash added, and fail without a line of
    // their own in the messages. Section names end at 300 and numbers at 2147483647.
    return {
        {"noFileGivesDefaults", std::nullopt, 0, {kDefaults},
         kHead + "  INF: No inifile found, using default values\n" + kTail,
         {"  INF: fopen for the inifile failed, using default values.", "  Section: [COMMON]",
          "  Statistics: ON", "  Maxlobs (# of lobfilebasenames): 200000",
          "  Copy: Default will be set when calling the load utility", "  Copyto: AP/ ",
          "  Data_buffer_size: 0", "  Cpu_parallelism: 0 ", "  Disk_parallelism: 0",
          " Exiting parse_inifile with return code 0"}},
        {"lastLineMustBeAComment", "maxlobs=10\n", 98, {},
         kHead + "  ERR: Last line of the ini file is not a commentline \n" + kFailTail,
         {"  ERR: Last line of the ini file is not a commentline ",
          " Exiting parse_inifile with return code 98"}},
        {"semicolonLineMakesItValid", "maxlobs=10\n;\n", 0,
         {"[COMMON] stat=ON paths= files= maxlobs=10 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {"  Checking the keyword maxlobs (check_keyword)"}},
        {"emptyFileIsRefused", "", 98, {},
         kHead + "  ERR: Last line of the ini file is not a commentline \n" + kFailTail, {}},
        {"blankLinesAfterCommentDoNotCount", "; c\n\n   \n\t\n", 0, {kDefaults}, kHead + kTail, {}},
        {"commentInsideSkippedSectionStillCounts", "[OTHER]\nmaxlobs=1\n; end\n", 0, {kDefaults},
         kHead + kTail, {}},
        {"sectionsOfOtherAliasesAreSkipped",
         "[OTHER]\nmaxlobs=x\nnonsense line\n[tgtdb]\nmaxlobs=7\n;\n", 0,
         {kDefaults, "[TGTDB] stat=ON paths= files= maxlobs=7 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + reading("TGTDB") + kTail, {"\n -- Reading values for section [TGTDB] --"}},
        {"lowerCaseAliasNeverMatches", "[tgtdb]\nmaxlobs=7\n;\n", 0, {kDefaults}, kHead + kTail, {},
         "4", "SRCDB", "CNTLDB", "tgtdb"},
        {"sourceAndControlSectionsAreReadToo",
         "[CNTLDB]\ncopy=y\n[SRCDB]\ncopy=n\n;\n", 0,
         {kDefaults, "[CNTLDB] stat=ON paths= files= maxlobs=200000 copy=2 copyto=AP dbs=0 cpu=0 disk=0 cc=-1",
          "[SRCDB] stat=ON paths= files= maxlobs=200000 copy=1 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + reading("CNTLDB") + reading("SRCDB") + kTail, {}},
        {"duplicateSectionIsSkipped", "[TGTDB]\nmaxlobs=1\n[TGT]\n[TGTDB]\nmaxlobs=2\nbad line\n;\n", 0,
         {kDefaults, "[TGTDB] stat=ON paths= files= maxlobs=1 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + reading("TGTDB") + kTail,
         {"\n  WRN: double section header found: [TGTDB] - the first one was used"}, "4", "SRCDB",
         "CNTLDB", "TGTDB"},
        {"shorterNameIsNoDuplicate", "[TGTDB]\n[TGT]\nmaxlobs=3\n;\n", 0,
         {kDefaults, "[TGTDB] stat=ON paths= files= maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1",
          "[TGT] stat=ON paths= files= maxlobs=3 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + reading("TGTDB") + reading("TGT") + kTail, {}, "4", "TGT", "CNTLDB", "TGTDB"},
        {"commonAfterServerSectionIsAnError", "[TGTDB]\n[COMMON]\n;\n", 98, {},
         kHead + reading("TGTDB") + kFailTail,
         {"  ERR: [COMMON] is only allowed to be the first section header"}},
        {"commonAfterSkippedSectionIsAllowed", "[OTHER]\n[common]\nmaxlobs=5\n;\n", 0,
         {"[COMMON] stat=ON paths= files= maxlobs=5 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + reading("COMMON") + kTail, {}},
        {"wrongSectionHeader", "[TGTDB\n;\n", 98, {},
         kHead + "  ERR: Wrong section header: [TGTDB\n" + kFailTail, {"  ERR: Wrong section header: [TGTDB"}},
        {"sectionHeaderTooLong", "[" + std::string(301, 'S') + "]\n;\n", 98, {}, kHead + kFailTail,
         {"  ERR: Section header is too long"}},
        {"sectionNameOf300IsAccepted", "[" + std::string(300, 'S') + "]\n;\n", 0, {kDefaults},
         kHead + kTail, {}},
        {"firstOccurrenceOfAKeywordWins", "Statistics=n\nSTATISTICS=y\nstatistics=bad\n;\n", 0,
         {"[COMMON] stat=OFF paths= files= maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {}},
        {"quotedValues", "maxlobs=\"5000\"\ncopyto=\"/my copy/\"\ncopy=\"Y\"\ndata_buffer_size=\"\"\n;\n", 0,
         {"[COMMON] stat=ON paths= files= maxlobs=5000 copy=2 copyto=/my copy/ dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {}},
        {"quoteInsideValueIsOrdinary", "copyto=/a\"b/\n;\n", 0,
         {"[COMMON] stat=ON paths= files= maxlobs=200000 copy=0 copyto=/a\"b/ dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {}},
        {"openingQuoteWithoutClosing", "copyto=\"/a\n;\n", 98, {},
         kHead + wrongQuotes + "copyto=\"/a\n  ERR: Couldn't read value for keyword copyto\n" + kFailTail, {}},
        {"closingQuoteWithoutOpening", "maxlobs=5\"\n;\n", 98, {},
         kHead + wrongQuotes + "maxlobs=5\"\n  ERR: Couldn't read value for keyword maxlobs\n" + kFailTail, {}},
        {"singleQuoteCharacterIsRefused", "copy=\"\n;\n", 98, {},
         kHead + wrongQuotes + "copy=\"\n  ERR: Couldn't read value for keyword copy\n" + kFailTail, {}},
        {"allNumbersAndFlags",
         "statistics = N\nmaxlobs = 3000\ncopy = n\ncopyto = /backup/\ndata_buffer_size = 4096\n"
         "cpu_parallelism = 4\ndisk_parallelism = 2\ncommit_count = 100  \n;\n",
         0, {"[COMMON] stat=OFF paths= files= maxlobs=3000 copy=1 copyto=/backup/ dbs=4096 cpu=4 disk=2 cc=100"},
         kHead + kTail, {"kivparseini: commit_count = 100", "  Copy: OFF", "  Statistics: OFF"}},
        {"statisticsRefused", "statistics=yes\n;\n", 98, {},
         kHead + "  ERR: Valid values are only: y,Y,n,N. Line: statistics=yes\n"
                 "  ERR: Couldn't read value for keyword statistics\n" + kFailTail,
         {"  ERR: Valid values are only: y,Y,n,N", "  ERR: Couldn't read value for keyword statistics"}},
        {"copyRefused", "copy=1\n;\n", 98, {},
         kHead + "  ERR: Valid values are only: y,Y,n,N. Line: copy=1\n"
                 "  ERR: Couldn't read value for keyword copy\n" + kFailTail, {}},
        {"maxlobsWithUnitRefused", "maxlobs=5k\n;\n", 98, {},
         kHead + "  ERR: The value must be of type integer. Line: maxlobs=5k\n"
                 "  ERR: Couldn't read value for keyword maxlobs\n" + kFailTail,
         {"  ERR: The value must be of type integer"}},
        {"negativeMaxlobsRefused", "maxlobs=-1\n;\n", 98, {},
         kHead + "  ERR: The value must be of type integer. Line: maxlobs=-1\n"
                 "  ERR: Couldn't read value for keyword maxlobs\n" + kFailTail, {}},
        {"numberBeyond32BitsRefused", "data_buffer_size=2147483648\n;\n", 98, {},
         kHead + "  ERR: The value must be of type integer. Line: data_buffer_size=2147483648\n"
                 "  ERR: Couldn't read value for keyword data_buffer_size\n" + kFailTail, {}},
        {"largest32BitNumberAccepted", "cpu_parallelism=2147483647\n;\n", 0,
         {"[COMMON] stat=ON paths= files= maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=2147483647 disk=0 cc=-1"},
         kHead + kTail, {}},
        {"cpuRefused", "cpu_parallelism=two\n;\n", 98, {},
         kHead + "  ERR: The value must be of type integer. Line: cpu_parallelism=two\n"
                 "  ERR: Couldn't read value for keyword cpu_parallelism\n" + kFailTail, {}},
        {"diskRefused", "disk_parallelism=1.5\n;\n", 98, {},
         kHead + "  ERR: The value must be of type integer. Line: disk_parallelism=1.5\n"
                 "  ERR: Couldn't read value for keyword disk_parallelism\n" + kFailTail, {}},
        {"commitCountRefused", "COMMIT_COUNT=x\n;\n", 98, {},
         kHead + "  ERR: The value must be of type integer. Line: COMMIT_COUNT=x\n"
                 "  ERR: Couldn't read value for keyword commit_count\n" + kFailTail, {}},
        {"unknownKeyword", "[TGTDB]\nbuffer=1\n;\n", 98, {},
         kHead + reading("TGTDB") + "  ERR: 'buffer' of inifilesection 'TGTDB' is no valid keyword\n" + kFailTail,
         {"  Checking the keyword buffer (check_keyword)"}},
        {"lineWithoutEquals", "maxlobs 5\n;\n", 98, {},
         kHead + "  ERR: no valid commandline: maxlobs 5\n" + kFailTail, {}},
        {"lineWithoutKeyword", "  = 5\n;\n", 98, {}, kHead + kFailTail, {"  ERR: No keyword in line: = 5"}},
        {"keywordWithoutValue", "maxlobs =   \n;\n", 98, {}, kHead + kFailTail,
         {"  ERR: Cannot use keyword 'maxlobs', because no value specified"}},
        {"lineOf999CharactersIsAccepted", "copyto=" + std::string(992, 'c') + "\n;\n", 0,
         {"[COMMON] stat=ON paths= files= maxlobs=200000 copy=0 copyto=" + std::string(992, 'c') +
          " dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {}},
        {"lineOf1000CharactersIsTooLong", "copyto=" + std::string(993, 'c') + "\n;\n", 98, {},
         kHead + kFailTail, {"  ERR: inifile command line is too long allowed are: 1000 characters."}},
        {"commitCountIsInherited", "COMMIT_COUNT=50\n[TGTDB]\nmaxlobs=1\n[CNTLDB]\ncommit_count=9\n;\n", 0,
         {"[COMMON] stat=ON paths= files= maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=50",
          "[TGTDB] stat=ON paths= files= maxlobs=1 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=50",
          "[CNTLDB] stat=ON paths= files= maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=9"},
         kHead + reading("TGTDB") + reading("CNTLDB") + kTail, {}},
        {"multiLineLobPathList", "lobpath = /a, \"/b,c\",\n  ; between\n\n   /d\n;\n", 0,
         {"[COMMON] stat=ON paths=</a/>,</b,c/>,</d/> files= maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {"  Lobpath 0: /a/", "  Lobpath 1: /b,c/", "  Lobpath 2: /d/"}},
        {"lobListsAreSharedWithCommonUntilSet",
         "lobpath=/x/\nlobfile=F1,F2\n[TGTDB]\nlobpath=/y\n;\n", 0,
         {"[COMMON] stat=ON paths=</x/> files=<F1>,<F2> maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1",
          "[TGTDB] stat=ON paths=</y/> files=<F1>,<F2> maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + reading("TGTDB") + kTail, {"  Lobfile 1: F2"}},
        {"repeatedLobpathStillConsumesItsLines", "lobpath=/a\nlobpath=/b,\n/c\n;\n", 0,
         {"[COMMON] stat=ON paths=</a/> files= maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {}},
        {"loadType3DoesNotEvaluateLobLists", "lobpath=\"/a\"x\nlobfile=A,,B\n;\n", 0, {kDefaults},
         kHead + kTail, {}, "3"},
        {"loadTypeNullEvaluatesLobLists", "lobfile=A, B\n;\n", 0,
         {"[COMMON] stat=ON paths= files=<A>,<B> maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {}, "NULL"},
        {"emptyListEntry", "lobpath=/a,,/b\n;\n", 98, {}, kHead + kFailTail, {"  ERR: Wrong set value - check commas"}},
        {"unclosedQuoteInList", "lobfile=\"A, B\n;\n", 98, {}, kHead + kFailTail,
         {"  ERR: Wrong set quotes for Lobpath/Lobfile value"}},
        {"textAfterClosingQuote", "lobfile=\"A\"x, B\n;\n", 98, {}, kHead + kFailTail,
         {"  ERR: Wrong set Lobpath/Lobfile value"}},
        {"emptyQuotedEntry", "lobfile=A, \"\"\n;\n", 98, {}, kHead + kFailTail,
         {"  ERR: Wrong set quotes in for Lobpath/Lobfile value"}},
        {"lobPathOf215WithSlashIsAccepted", "lobpath=/" + std::string(213, 'p') + "/\n;\n", 0,
         {"[COMMON] stat=ON paths=</" + std::string(213, 'p') +
          "/> files= maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {}},
        {"lobPathOf215WithoutSlashIsRefusedSilently", "lobpath=/" + std::string(214, 'p') + "\n;\n", 98, {},
         kHead + kFailTail, {}},
        {"lobPathOf216IsRefused", "lobpath=/" + std::string(215, 'p') + "\n;\n", 98, {}, kHead + kFailTail,
         {"  ERR: Lobpath entry is longer than 215 characters", "   --- See entry:\n/" + std::string(215, 'p')}},
        {"lobFileOf256IsRefused", "lobfile=" + std::string(256, 'f') + "\n;\n", 98, {}, kHead + kFailTail,
         {"  ERR: Lobfile entry is longer than 255 characters", "  ---  See entry:\n" + std::string(256, 'f')}},
        {"sectionHeaderInsideList", "lobpath=/a,\n[TGTDB]\n;\n", 98, {},
         kHead + "  ERR: No section header allowed, expecting continuing value\n"
                 "   --- See commandline: [TGTDB]\n" + kFailTail,
         {"  ERR: No section header allowed. [TGTDB]"}},
        {"keywordInsideList", "lobfile=A,\nmaxlobs = 5\n;\n", 98, {},
         kHead + "  ERR: Inifileline must be a continuing value, because of a comma, set in the previous line...\n"
                 "   --- See commandline: maxlobs = 5\n" + kFailTail, {}},
        {"upperCaseKeywordInsideListIsAValue", "lobfile=A,\nMAXLOBS=5\n;\n", 0,
         {"[COMMON] stat=ON paths= files=<A>,<MAXLOBS=5> maxlobs=200000 copy=0 copyto=AP dbs=0 cpu=0 disk=0 cc=-1"},
         kHead + kTail, {}},
        {"listRunsIntoEndOfFile", "lobpath=/a,\n; only comments\n", 98, {}, kHead + kFailTail,
         {"  ERR: unexpected end of file"}},
        {"lastListLineClearsTheCommentFlag", "lobpath=/a,\n;c\n/b\n", 98, {},
         kHead + "  ERR: Last line of the ini file is not a commentline \n" + kFailTail, {}},
        {"continuationLineTooLong", "lobpath=/a,\n/" + std::string(999, 'b') + "\n;\n", 98, {},
         kHead + kFailTail, {"  ERR: inifile command line is too long ", "       allowed are '1000' characters:"}},
    };
}

// GoogleTest finds this function through the namespace of IniCase, so it must stay in the same
// one. Without it a failure would show the parameter as raw bytes instead of the row's name.
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

// TestWithParam is handed to the fixture as its base class, which gives the test both GetParam()
// and the fixture's own members, such as the folder dir.
class IniFile : public kivloadtest::RunStateFixture<::testing::TestWithParam<IniCase>> {};

// Sets up the run state that the parser reads, runs it once and compares four results: the return
// code, the message file, the trace and, on success, the list of sections.
TEST_P(IniFile, Parses) {
    const IniCase& c = GetParam();
    // The closing slash is needed, because file names are put straight behind the apply path.
    apply_path = dir.path() + "/";
    std::snprintf(loadx_type, sizeof loadx_type, "%s", c.loadType);
    // For a row without a file nothing is written, so the parser's attempt to open kivload.ini
    // fails in the empty folder.
    if (c.file)
        zurtest::writeFile(dir.file("kivload.ini"), *c.file);
    // The test opens both files itself rather than through open_msgfile() and open_tracefile().
    // They can be read back below while still open, because the writers flush after each message.
    floadxmsg = std::fopen(dir.file("m.msg").c_str(), "a+");
    ftrc = std::fopen(dir.file("t.trc").c_str(), "a+");
    // With trc at 0 trace() writes nothing, and every row with trace lines would fail.
    trc = 1;
    // Room for 15 characters and the terminating null; snprintf would silently cut a longer alias
    // in a new row.
    char src[16], cntl[16], trg[16];
    std::snprintf(src, sizeof src, "%s", c.src);
    std::snprintf(cntl, sizeof cntl, "%s", c.cntl);
    std::snprintf(trg, sizeof trg, "%s", c.trg);

    EXPECT_EQ(parse_inifile(src, cntl, trg), c.rc);
    // This rc is not the field of the row: the parse leaves its code in the run state as well as
    // returning it, and both must agree.
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(zurtest::readFile(dir.file("m.msg")), c.messages);
    std::string traced = zurtest::readFile(dir.file("t.trc"));
    // The loop takes each line by value, since the row is const and the next step may change the
    // text.
    for (std::string line : c.traceLines) {
        // The three characters "AP/" give way to the apply path, which brings its own closing
        // slash: "  Copyto: AP/ " ends up as the folder's name with one slash and the blank. Only
        // the first "AP/" in a line is replaced.
        if (line.find("AP/") != std::string::npos)
            line.replace(line.find("AP/"), 3, apply_path);
        // The added newline ties the end of the line, so "  Maxlobs (# of lobfilebasenames):
        // 200000" wouldn't match a longer number, and trailing blanks count. The start is not
        // tied. Text over 130 characters is broken at blanks by the writer and would have to be
        // given that way in the row.
        EXPECT_NE(traced.find(line + "\n"), std::string::npos) << "trace lacks: " << line << "\n" << traced;
    }
    if (c.rc == 0) {
        std::vector<std::string> got;
        // The sections form a linked list that starts at [COMMON], so following next meets them in
        // the order of the file.
        for (LoadIniSection* s = point_to_common; s; s = s->next)
            got.push_back(render(s, apply_path));
        // Comparing whole vectors also catches a missing, an extra or a misplaced section.
        EXPECT_EQ(got, c.sections);
        EXPECT_STREQ(point_to_common->name, "COMMON");
    }
}

// The row's name becomes the last part of the test's name, as in
// Fixtures/IniFile.Parses/emptyListEntry. GoogleTest demands that these names be unique and hold
// only letters, digits and underscores, so a row's name can't contain blanks.
INSTANTIATE_TEST_SUITE_P(Fixtures, IniFile, ::testing::ValuesIn(iniCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Stands outside the table because there the apply path is always the temporary folder. As a plain
// TEST it has no fixture and looks after the run state, the folder and the streams itself.
TEST(IniFileApplyPath, LongerThan1000CharactersIsAnError) {
    resetRunState();
    zurtest::TempDir dir;
    // 1 + 1000 + 1 = 1002 characters. The folder needn't exist, as the message and trace files lie
    // in dir and not in the apply path.
    apply_path = "/" + std::string(1000, 'a') + "/";
    floadxmsg = std::fopen(dir.file("m.msg").c_str(), "a+");
    ftrc = std::fopen(dir.file("t.trc").c_str(), "a+");
    trc = 1;
    char a[] = "A", b[] = "B", c[] = "C";
    EXPECT_EQ(parse_inifile(a, b, c), 98);
    // There is no "No inifile found" line between the two parts: the parse gives up over the path
    // before it reports a missing file. The reason stands in the trace only, which the next check
    // covers.
    EXPECT_EQ(zurtest::readFile(dir.file("m.msg")), kHead + kFailTail);
    EXPECT_NE(zurtest::readFile(dir.file("t.trc")).find(
                  "  ERR: Unexpected Error - apply_path is too long for COPYTO\n"),
              std::string::npos);
    std::fclose(floadxmsg);
    std::fclose(ftrc);
    resetRunState();
}

}  // namespace
