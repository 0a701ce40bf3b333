// ExportTest.cpp - the export of the source table into the IXF file and LOB
// files under the apply path, with the bind of the export's packages.
#include "MoveTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "IxfReader.h"
#include "kivload_exec.h"
#include "kivload_export.h"
#include "kivload_stmt.h"

namespace {

using kivloadtest::MoveEnv;
using kivloadtest::startingWith;

const char* const kSelect = "SELECT \"ID\", \"NAME\" FROM \"SRCOWN\".\"SRCTAB\" OPTIMIZE FOR 50000 ROWS";

// The rows of an IXF file as "id|name" lines.
std::string ixfRows(const std::string& path, const std::vector<std::string>& lobPaths = {}) {
    zurixf::IxfReader r;
    zurixf::IxfReadOptions o;
    o.lobPaths = lobPaths;
    EXPECT_TRUE(r.open(path, o).ok());
    std::string out;
    std::vector<zurixf::IxfValue> row;
    while (r.readRow(row).ok()) {
        for (size_t i = 0; i < row.size(); ++i) {
            out += i ? "|" : "";
            if (row[i].isNull())
                out += "-";
            else if (row[i].kind() == zurixf::IxfValue::Kind::integer)
                out += std::to_string(row[i].integer());
            else
                out += row[i].bytes();
        }
        out += "\n";
    }
    return out;
}

// Binds kivload's own package into the collection KIV of the source too:
// while CURRENT PACKAGESET is KIV, the program's statements (the SET that
// switches back among them) are looked up in that collection, so an
// installation binds the program's package into both collections.
void bindProgramIntoKiv(const MoveEnv& env) {
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = env.path();
    const zurtest::ProcessResult r =
        zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "bind", "SRC",
                             zurtest::sourcePath("kiv/load/test/data/kival140.bnd"), "KIV"},
                            o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Copies the export packages' bind files and list into the instance.
void installExportBindList(const MoveEnv& env) {
    for (const char* f : {"zurubind.lst", "zurexp.bnd", "zurxrd.bnd"})
        zurtest::writeFile(env.path() + "/bnd/" + f,
                           zurtest::readFile(zurtest::sourcePath(std::string("kiv/load/test/data/bnd/") + f)));
}

// CURRENT PACKAGESET of the current connection, read through kivload's package.
std::string currentPackageSet() {
    kivload::dynCursor cursor(static_cast<kivload::stmtSection>(kivload::kSectSignalTime));
    char value[31] = "";
    int16_t ind = 0;
    EXPECT_EQ(cursor.prepare("VALUES CURRENT PACKAGESET"), 0);
    EXPECT_EQ(cursor.open({}), 0);
    EXPECT_EQ(cursor.fetch({kivload::textVar(value, sizeof value, &ind)}), 0);
    cursor.close();
    return ind < 0 ? "-" : value;
}

std::vector<std::string> lobFileNames() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < kivload::lobFileCount(kivload::LobFileList); ++i)
        out.push_back(kivload::lobFileText(kivload::lobFiles(kivload::LobFileList)[i]));
    return out;
}

TEST(Export, SourceRowsGoIntoTheIxfFileUnderTheApplyPath) {
    MoveEnv env;
    using namespace kivload;
    kivloadtest::sourceLevel(1, 9, 5);  // no package-set switch below 9.7
    kivloadtest::setSql(kSelect);
    ASSERT_EQ(connect_db(src_srvr), 0);
    env.mark();

    EXPECT_EQ(invoke_EXPORT(), 0);
    EXPECT_EQ(totalRowsExported, 3);
    EXPECT_EQ(ixfRows(datafile), "1|a\n2|b\n3|c\n");
    EXPECT_EQ(datafile, apply_path + "KIVAQUAL1SET1CNTL.IXF");
    const std::vector<std::string> lines = env.stepLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], " Export ");
    EXPECT_TRUE(lines[1].rfind("  -- Started at: \"", 0) == 0) << lines[1];
    const std::vector<std::string> rest(lines.begin() + 2, lines.end());
    const std::vector<std::string> expected = {
        "  INF: Return from EXPORT: rc is 0, sqlcode is 0",
        "  ESTAT: 3 Rows exported",
        " Export successful",
        "",
    };
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(env.traced("  ESTAT:"), std::vector<std::string>{"  ESTAT: Rows exported: 3."});
    // The export's own message file.
    EXPECT_TRUE(zurtest::fileExists(EMSGFILE));
    // LOB lists: the apply path and 201 default names qualified like the data file.
    ASSERT_EQ(lobPathCount(LobPathList), 1);
    EXPECT_EQ(LobPathList.kind, 'L');
    EXPECT_EQ(std::string(lobPathText(lobPaths(LobPathList)[0])), apply_path);
    EXPECT_EQ(LobFileList.kind, 'C');
    const std::vector<std::string> names = lobFileNames();
    ASSERT_EQ(names.size(), 201u);
    EXPECT_EQ(names.front(), "KIVLOBQUAL1SET1CNTL_0");
    EXPECT_EQ(names.back(), "KIVLOBQUAL1SET1CNTL_200");
    EXPECT_EQ(lobFiles(LobFileList)[0].length, names.front().size());
}

TEST(Export, LobValuesGoIntoQualifiedLobFiles) {
    MoveEnv env;
    using namespace kivload;
    env.sql("SRC", "CREATE TABLE SRCOWN.LOBTAB (ID INTEGER NOT NULL, DOC CLOB(1M));"
                   "INSERT INTO SRCOWN.LOBTAB VALUES (1, 'first document'), (2, NULL), (3, 'third');");
    kivloadtest::sourceLevel(1, 9, 5);
    kivloadtest::setSql("SELECT \"ID\", \"DOC\" FROM \"SRCOWN\".\"LOBTAB\" OPTIMIZE FOR 50000 ROWS");
    ASSERT_EQ(connect_db(src_srvr), 0);
    EXPECT_EQ(invoke_EXPORT(), 0);
    EXPECT_EQ(totalRowsExported, 3);
    // Both values in the first LOB file, one after the other.
    EXPECT_TRUE(zurtest::fileExists(apply_path + "KIVLOBQUAL1SET1CNTL_0.001"));
    EXPECT_FALSE(zurtest::fileExists(apply_path + "KIVLOBQUAL1SET1CNTL_0.002"));
    EXPECT_EQ(zurtest::readFile(apply_path + "KIVLOBQUAL1SET1CNTL_0.001"), "first documentthird");
    EXPECT_EQ(ixfRows(datafile, {apply_path}), "1|first document\n2|-\n3|third\n");
    // The clean-up at the end of the run finds them under these names.
    file_cleanup();
    EXPECT_FALSE(zurtest::fileExists(datafile));
    EXPECT_FALSE(zurtest::fileExists(apply_path + "KIVLOBQUAL1SET1CNTL_0.001"));
}

TEST(Export, LobFileListFromTheIniSection) {
    struct Case {
        const char* name;
        std::string ini;
        std::vector<std::string> first;  // the first names of LobFileList
        size_t count;
        bool tooShortLines;  // the lines about a list that is too short
    };
    const Case cases[] = {
        {"defaults: 200000 LOBs give 201 names", "", {"KIVLOBQUAL1SET1CNTL_0"}, 201, false},
        {"user names enough for 2999 LOBs", "lobfile=F1,F2,F3\nmaxlobs=2999\n;\n", {"F1", "F2", "F3"}, 3, false},
        {"user names too few for 3000 LOBs", "lobfile=F1,F2,F3\nmaxlobs=3000\n;\n",
         {"KIVLOBQUAL1SET1CNTL_0", "KIVLOBQUAL1SET1CNTL_1", "KIVLOBQUAL1SET1CNTL_2", "KIVLOBQUAL1SET1CNTL_3"},
         4, true},
        {"the target's own section", "maxlobs=5\n[TGT]\nmaxlobs=1000\n;\n",
         {"KIVLOBQUAL1SET1CNTL_0", "KIVLOBQUAL1SET1CNTL_1"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveEnv env(c.ini);
        using namespace kivload;
        kivloadtest::sourceLevel(1, 9, 5);
        kivloadtest::setSql(kSelect);
        ASSERT_EQ(connect_db(src_srvr), 0);
        env.mark();
        EXPECT_EQ(invoke_EXPORT(), 0);
        std::vector<std::string> names = lobFileNames();
        EXPECT_EQ(names.size(), c.count);
        names.resize(std::min(names.size(), c.first.size()));
        EXPECT_EQ(names, c.first);
        const std::vector<std::string> lines = env.stepLines();
        const std::vector<std::string> shortList = {
            "  INF: Couldn't use the user provided lobfilenamelist, ",
            "       because it doesn't have enough lobfilebasenames for ",
            "       the number of 3000 maxlobs",
            "  ---  Using default lobfilenames KIVLOB% ",
        };
        EXPECT_EQ(startingWith(lines, "  INF: Couldn't").size() == 1, c.tooShortLines);
        if (c.tooShortLines) {
            auto at = std::find(lines.begin(), lines.end(), shortList[0]);
            ASSERT_NE(at, lines.end());
            EXPECT_EQ(std::vector<std::string>(at, at + 4), shortList);
        }
        const bool ownSection = c.ini.find("[TGT]") != std::string::npos;
        EXPECT_EQ(startingWith(lines, "  INF: Targetserver TGT was specified in the inifile ").size(),
                  ownSection ? 1u : 0u);
    }
}

TEST(Export, ApplyPathAsLobPath) {
    struct Case {
        const char* name;
        size_t length;  // of the apply path with its "/"
        int expected;
    };
    const Case cases[] = {
        {"215 characters are used", 215, 0},
        {"216 characters cannot be a LOB path", 216, 98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveEnv env;
        using namespace kivload;
        // A folder whose path with its "/" has exactly the length of the case.
        std::string path = apply_path.substr(0, apply_path.size() - 1);
        while (path.size() + 1 < c.length) {
            const size_t room = c.length - path.size() - 2;
            path += "/" + std::string(std::min<size_t>(room, 60), 'p');
            mkdir(path.c_str(), 0755);
        }
        apply_path = path + "/";
        ASSERT_EQ(apply_path.size(), c.length);
        init();
        kivloadtest::sourceLevel(1, 9, 5);
        kivloadtest::setSql(kSelect);
        ASSERT_EQ(connect_db(src_srvr), 0);
        env.mark();
        EXPECT_EQ(invoke_EXPORT(), c.expected);
        if (c.expected == 98) {
            EXPECT_EQ(env.traced("  ERR: Applypath"),
                      std::vector<std::string>{"  ERR: Applypath is longer than 215 characters - thus cannot "
                                               "initalize the Lobpath for the export API"});
            EXPECT_EQ(env.stepLines().back(), "");
            EXPECT_EQ(env.stepLines()[env.stepLines().size() - 2], " Export failed");
            EXPECT_FALSE(zurtest::fileExists(datafile));
            EXPECT_EQ(totalRowsExported, 0);
        } else {
            EXPECT_EQ(ixfRows(datafile), "1|a\n2|b\n3|c\n");
        }
    }
}

// The package-set switch and the bind of the export's packages.
TEST(Export, PackagesAreBoundUnderWaitForOutcomeWhenMissing) {
    const std::vector<std::string> rebindLines = {
        "  INF: The program requires zurExport packages to be",
        "       bound with 'WAIT FOR OUTCOME' to guarantee that",
        "       rows from in-flight transactions at the source ",
        "       are loaded.",
        "  INF: The program attempts to rebind package list ",
        "       '@zurubind.lst' in package collection 'KIV'.",
    };
    struct Case {
        const char* name;
        uint8_t sameProduct;
        int16_t version, release;
        bool bindList;          // the instance has the bind list and files
        std::string faults;
        int expected;
        bool rebind;            // the rebind lines are written
        std::string returnLine; // "  INF: Return from EXPORT: ..."
        std::string kivPackages;  // packages in collection KIV afterwards
    };
    const Case cases[] = {
        {"9.5: no switch, nothing to bind", 1, 9, 5, false, "", 0, false,
         "  INF: Return from EXPORT: rc is 0, sqlcode is 0", ""},
        {"9.7: packages missing, bound, second export", 1, 9, 7, true, "", 0, true,
         "  INF: Return from EXPORT: rc is 0, sqlcode is 0", "ZUREXP14|W\nZURXRD14|W\n"},
        {"10.1: packages missing, bound, second export", 1, 10, 1, true, "", 0, true,
         "  INF: Return from EXPORT: rc is 0, sqlcode is 0", "ZUREXP14|W\nZURXRD14|W\n"},
        {"failed bind ends as 108", 1, 9, 7, false, "", 108, true,
         "  INF: Return from EXPORT: rc is 914, sqlcode is -2019", ""},
        {"-2019 again after the bind: no second bind", 1, 10, 1, true, "call=101 sqlcode=-2019\n", 108, true,
         "  INF: Return from EXPORT: rc is -2019, sqlcode is -2019", "ZUREXP14|W\nZURXRD14|W\n"},
        {"another edition never switches, even at -2019", 0, 10, 1, true, "call=101 sqlcode=-2019\n", 108, false,
         "  INF: Return from EXPORT: rc is -2019, sqlcode is -2019", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveEnv env;
        using namespace kivload;
        if (c.bindList)
            installExportBindList(env);
        bindProgramIntoKiv(env);
        env.faults(c.faults);
        kivloadtest::sourceLevel(c.sameProduct, c.version, c.release);
        kivloadtest::setSql(kSelect);
        ASSERT_EQ(connect_db(src_srvr), 0);
        env.mark();
        EXPECT_EQ(invoke_EXPORT(), c.expected);
        const std::vector<std::string> lines = env.stepLines();
        auto at = std::find(lines.begin(), lines.end(), rebindLines[0]);
        EXPECT_EQ(at != lines.end(), c.rebind);
        if (c.rebind && at != lines.end() && lines.end() - at >= 6) {
            EXPECT_EQ(std::vector<std::string>(at, at + 6), rebindLines);
        }
        EXPECT_EQ(startingWith(lines, "  INF: Return from EXPORT"), std::vector<std::string>{c.returnLine});
        // The package set is back at NULLID (or was never switched): no
        // warning about it, and the register says so.
        EXPECT_TRUE(startingWith(lines, "  WARNING: Statement SET CURRENT PACKAGESET").empty());
        EXPECT_EQ(currentPackageSet(), c.sameProduct && (c.version > 9 || c.release >= 7) ? "NULLID" : "");
        EXPECT_EQ(env.sql("SRC", "SELECT PKGNAME, CONCURRENTACCESSRESOLUTION FROM SYSCAT.PACKAGES "
                                 "WHERE PKGSCHEMA = 'KIV' AND PKGNAME <> 'KIVAL140' ORDER BY PKGNAME;"),
                  c.kivPackages);
        EXPECT_EQ(lines[lines.size() - 2], c.expected == 0 ? " Export successful" : " Export failed");
        if (c.expected == 0) {
            EXPECT_EQ(ixfRows(datafile), "1|a\n2|b\n3|c\n");
        }
    }
}

TEST(Export, FailedBindIsReportedTryByTry) {
    MoveEnv env;
    using namespace kivload;
    kivloadtest::sourceLevel(1, 9, 7);
    kivloadtest::setSql(kSelect);
    ASSERT_EQ(connect_db(src_srvr), 0);
    env.mark();
    EXPECT_EQ(invoke_EXPORT(), 108);
    const std::vector<std::string> lines = env.stepLines();
    const std::string path = env.path() + "/bnd/@zurubind.lst";
    EXPECT_EQ(startingWith(lines, "   ERR: sqlabndx() returned sqlcode -31").size(), 3u);
    auto at = std::find(lines.begin(), lines.end(), "  ERR: The program was not able to execute the autobind");
    ASSERT_NE(at, lines.end());
    const std::vector<std::string> expected = {
        "  ERR: The program was not able to execute the autobind",
        "       operation successfully on package @zurubind.lst",
        "       from the file " + path + ".",
        "       The SQLCODE \"-31\" was returned.",
    };
    EXPECT_EQ(std::vector<std::string>(at, at + 4), expected);
    EXPECT_FALSE(zurtest::fileExists(datafile));
}

// A LOB file that cannot be created ends the export, and kivload's message
// file names that LOB file and the system's reason, not the data file: a
// link planted at the first LOB file's name, a LOB path that is a file, and
// a second LOB path that is a file (reached when the first LOB file is full).
TEST(Export, ALobFileThatCannotBeCreatedIsNamedWithItsReason) {
    struct Case {
        const char* name;
        const char* lobPaths;   // the ini's lobpath list under the apply path, or ""
        bool link;              // a link planted at the first LOB file's name
        const char* bigValues;  // the LOB values, as an SQL expression per row
        const char* failing;    // the LOB file that fails, under the apply path
        int error;
    };
    const Case cases[] = {
        {"a link at the first LOB file", "", true, "'first document'", "KIVLOBQUAL1SET1CNTL_0.001", ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveEnv env;
        using namespace kivload;
        env.sql("SRC", std::string("CREATE TABLE SRCOWN.LOBTAB (ID INTEGER NOT NULL, DOC CLOB(100M));"
                                   "INSERT INTO SRCOWN.LOBTAB VALUES (1, ") + c.bigValues + "), (2, " + c.bigValues +
                           ");");
        ASSERT_EQ(mkdir((apply_path + "lobs1").c_str(), 0700), 0);
        zurtest::writeFile(apply_path + "plain", "a file, no folder\n");
        if (*c.lobPaths) {
            std::string list;
            for (const char* p = c.lobPaths; *p;) {
                const char* end = std::strchr(p, ',');
                const std::string one(p, end ? end : p + std::strlen(p));
                list += (list.empty() ? "" : ", ") + apply_path + one.substr(one.find_first_not_of(' '));
                p = end ? end + 1 : p + std::strlen(p);
            }
            zurtest::writeFile(apply_path + "kivload.ini", "[COMMON]\nlobpath = " + list + "\n;\n");
            ASSERT_EQ(parse_inifile(src_srvr, cntl_srvr, trg_srvr), 0);
        }
        const std::string elsewhere = apply_path + "elsewhere";
        if (c.link) {
            ASSERT_EQ(symlink(elsewhere.c_str(), (apply_path + c.failing).c_str()), 0);
        }
        kivloadtest::sourceLevel(1, 9, 5);
        kivloadtest::setSql("SELECT \"ID\", \"DOC\" FROM \"SRCOWN\".\"LOBTAB\" OPTIMIZE FOR 50000 ROWS");
        ASSERT_EQ(connect_db(src_srvr), 0);
        env.mark();
        EXPECT_EQ(invoke_EXPORT(), 108);
        // The lines from the export's return to its failure.  The client
        // library wraps the error text at blanks and the message file cuts
        // lines at 130 characters: the text is compared without its blanks
        // and line ends.
        const std::vector<std::string> lines = env.stepLines();
        const auto from = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("  INF: Return from EXPORT", 0) == 0;
        });
        ASSERT_NE(from, lines.end());
        const auto to = std::find(from, lines.end(), " Export failed");
        ASSERT_NE(to, lines.end());
        ASSERT_GE(to - from, 3);
        EXPECT_EQ(from[0], "  INF: Return from EXPORT: rc is -3003, sqlcode is -3003");
        const auto solid = [](std::string t) {
            t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
            return t;
        };
        std::string text;
        for (auto l = from + 2; l != to; ++l) text += solid(*l);
        // The SQLCA holds 70 bytes of tokens: the reason, then the file, whose
        // path gives up its beginning rather than the file's own name.
        const std::string reason = std::strerror(c.error), path = apply_path + c.failing;
        const size_t room = 70 - reason.size() - 1;
        std::string shown = path;
        if (path.size() > room) {
            shown = path.substr(path.size() - (room - 3));
            shown = "..." + shown.substr(std::min(shown.find('/'), shown.size()));
        }
        EXPECT_EQ(text, solid("  *** KIVLOAD ERROR ***:  SQL3003N  The file \"" + shown + "\" cannot be created: " +
                              reason + ".  SQLSTATE=58030"));
        EXPECT_NE(text.find(solid(c.failing)), std::string::npos);
        EXPECT_EQ(text.find(".IXF"), std::string::npos);
        // Nothing was written through the link, and the failed export left
        // neither its data file nor a LOB file.
        EXPECT_FALSE(zurtest::fileExists(elsewhere));
        EXPECT_FALSE(zurtest::fileExists(datafile));
        EXPECT_FALSE(zurtest::fileExists(apply_path + "lobs1/KIVLOBQUAL1SET1CNTL_0.001"));
    }
}

// A LOB path of the ini file is a folder the export writes in and the load
// reads back from: one that is no folder, or that every user may write
// without the sticky bit, ends the export with 98 before anything is
// exported, naming the folder and the reason.
TEST(Export, RefusedLobPathEndsTheExportWith98) {
    struct Case {
        const char* name;
        const char* folder;
        std::string reason;
    };
    const Case cases[] = {
        {"a LOB path that is a file", "plain", "it is not a folder"},
        {"a LOB path that every user may write", "open", "every user may write it and it has no sticky bit (mode 0777)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveEnv env;
        using namespace kivload;
        zurtest::writeFile(apply_path + "plain", "a file, no folder\n");
        ASSERT_EQ(mkdir((apply_path + "open").c_str(), 0700), 0);
        ASSERT_EQ(chmod((apply_path + "open").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((apply_path + "lobs1").c_str(), 0700), 0);
        const std::string refused = apply_path + c.folder + "/";
        zurtest::writeFile(apply_path + "kivload.ini",
                           "[COMMON]\nlobpath = " + apply_path + "lobs1, " + refused + "\n;\n");
        ASSERT_EQ(parse_inifile(src_srvr, cntl_srvr, trg_srvr), 0);
        kivloadtest::sourceLevel(1, 9, 5);
        ASSERT_EQ(connect_db(src_srvr), 0);
        env.mark();
        EXPECT_EQ(invoke_EXPORT(), 98);
        const std::vector<std::string> lines = env.stepLines();
        const auto at = std::find(lines.begin(), lines.end(), "  ERR: A LOB path of the ini file cannot be used:");
        ASSERT_NE(at, lines.end());
        ASSERT_GE(lines.end() - at, 3);
        EXPECT_EQ(at[1], "       the folder " + refused + " is refused: " + c.reason);
        EXPECT_EQ(at[2], " Export failed");
        EXPECT_FALSE(zurtest::fileExists(datafile));
    }
}

TEST(Export, SqlFailureOfTheExportGives108) {
    MoveEnv env;
    using namespace kivload;
    kivloadtest::sourceLevel(1, 9, 5);
    kivloadtest::setSql("SELECT \"ID\" FROM \"SRCOWN\".\"NOSUCH\" OPTIMIZE FOR 50000 ROWS");
    ASSERT_EQ(connect_db(src_srvr), 0);
    env.mark();
    EXPECT_EQ(invoke_EXPORT(), 108);
    EXPECT_EQ(totalRowsExported, 0);
    const std::vector<std::string> lines = env.stepLines();
    EXPECT_EQ(startingWith(lines, "  INF: Return from EXPORT"),
              std::vector<std::string>{"  INF: Return from EXPORT: rc is -204, sqlcode is -204"});
    EXPECT_EQ(startingWith(lines, "  *** KIVLOAD ERROR ***:  SQL0204N").size(), 1u);
    EXPECT_EQ(env.traced("  ERR: EXPORT failed"),
              std::vector<std::string>{"  ERR: EXPORT failed rc is -204, sqlcode is -204,  sqlstate is 42704."});
}

}  // namespace
