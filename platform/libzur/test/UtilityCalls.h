// UtilityCalls.h - the utilities' request records filled the way a program
// fills them, and helpers that read a database file directly, for the
// utility tests.
#ifndef ZUR_LIBZUR_TEST_UTILITYCALLS_H
#define ZUR_LIBZUR_TEST_UTILITYCALLS_H

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EsqlCalls.h"
#include "ZurTest.h"
#include "zurutil.h"

namespace utiltest {

// A counted text record (sqlchar or sqllob) in a buffer of its own.
template <typename Record, typename Length>
class Counted {
public:
    explicit Counted(const std::string& text) : buf_(sizeof(Length) + text.size() + 1) {
        Length n = static_cast<Length>(text.size());
        std::memcpy(buf_.data(), &n, sizeof n);
        std::memcpy(buf_.data() + sizeof n, text.data(), text.size());
    }
    Record* get() { return reinterpret_cast<Record*>(buf_.data()); }

private:
    std::vector<char> buf_;
};
using Text16 = Counted<sqlchar, int16_t>;
using Text32 = Counted<sqllob, uint32_t>;

// A media list of paths ('L') or file names ('C').
class Media {
public:
    static Media paths(const std::vector<std::string>& p) {
        Media m;
        m.media_.resize(p.size());
        for (size_t i = 0; i < p.size(); ++i) {
            m.media_[i].length = static_cast<uint32_t>(p[i].size());
            std::snprintf(m.media_[i].path, sizeof m.media_[i].path, "%s", p[i].c_str());
        }
        m.list_.kind = SQLU_LOCAL_MEDIA;
        m.list_.count = static_cast<int32_t>(p.size());
        m.list_.entries.media = m.media_.data();
        return m;
    }
    static Media names(const std::vector<std::string>& n, char kind = SQLU_CLIENT_LOCATION) {
        Media m;
        m.location_.resize(n.size());
        for (size_t i = 0; i < n.size(); ++i) {
            m.location_[i].length = static_cast<uint32_t>(n[i].size());
            std::snprintf(m.location_[i].name, sizeof m.location_[i].name, "%s", n[i].c_str());
        }
        m.list_.kind = kind;
        m.list_.count = static_cast<int32_t>(n.size());
        m.list_.entries.location = m.location_.data();
        return m;
    }
    static Media statement(const std::string& text) {
        Media m;
        m.text_ = text;
        m.statement_.length = static_cast<uint32_t>(m.text_.size());
        m.list_.kind = SQLU_SQL_STMT;
        m.list_.count = 1;
        return m;
    }
    sqlu_media_list* get() {
        if (list_.kind == SQLU_SQL_STMT) {
            statement_.pEntry = text_.c_str();
            list_.entries.statement = &statement_;
        } else if (list_.kind == SQLU_LOCAL_MEDIA) {
            list_.entries.media = media_.data();
        } else {
            list_.entries.location = location_.data();
        }
        return &list_;
    }

private:
    sqlu_media_list list_{};
    std::vector<sqlu_media_entry> media_;
    std::vector<sqlu_location_entry> location_;
    sqlu_statement_entry statement_{};
    std::string text_;
};

struct ExportCall {
    std::string file, select, msgFile;
    std::vector<std::string> lobPaths, lobNames;
    bool lobsInFile = false;
    uint64_t rows = 0;

    sqlca run() {
        Text32 action(select);
        Text16 mod("LOBSINFILE");
        Media paths = Media::paths(lobPaths), names = Media::names(lobNames);
        sqldcol dcol{SQL_METH_D, 0};
        zurExportOut out{};
        zurExportStruct r{};
        r.piDataFileName = file.c_str();
        r.piLobPathList = lobPaths.empty() ? nullptr : paths.get();
        r.piLobFileList = lobNames.empty() ? nullptr : names.get();
        r.piDataDescriptor = &dcol;
        r.piActionString = action.get();
        r.piFileType = "IXF";
        r.piFileTypeMod = lobsInFile ? mod.get() : nullptr;
        r.piMsgFileName = msgFile.empty() ? nullptr : msgFile.c_str();
        r.iCallerAction = SQLU_INITIATE;
        r.poExportInfoOut = &out;
        sqlca ca;
        zurExport(ZUR_UTIL_VERSION_9000000, &r, &ca);
        rows = out.oRowsExported;
        return ca;
    }
};

struct ImportCall {
    std::string file, action, msgFile;
    std::vector<std::string> lobPaths;
    int32_t commitCount = 0;
    uint16_t accessLevel = 0;
    bool lobsInFile = true;
    zurImportOut out{};
    int result = 0;

    sqlca run() {
        Text16 act(action);
        Text16 mod("LOBSINFILE");
        Media paths = Media::paths(lobPaths);
        sqldcol dcol{SQL_METH_D, 0};
        zurImportIn in{};
        in.piCommitcount = &commitCount;
        in.iAccessLevel = accessLevel;
        zurImportStruct r{};
        r.piDataFileName = file.c_str();
        r.piLobPathList = lobPaths.empty() ? nullptr : paths.get();
        r.piDataDescriptor = &dcol;
        r.piActionString = act.get();
        r.piFileType = "IXF";
        r.piFileTypeMod = lobsInFile ? mod.get() : nullptr;
        r.piMsgFileName = msgFile.empty() ? nullptr : msgFile.c_str();
        r.iCallerAction = SQLU_INITIATE;
        r.piImportInfoIn = &in;
        r.poImportInfoOut = &out;
        sqlca ca;
        result = zurImport(ZUR_UTIL_VERSION_9000000, &r, &ca);
        return ca;
    }
};

struct LoadCall {
    std::string file;     // IXF source, or
    std::string select;   // a cursor's SELECT
    std::string action, msgFile, tempPath, copyPath;
    std::vector<std::string> lobPaths;
    char stats = 'A';
    zurLoadOut out{};
    int result = 0;

    sqlca run() {
        Text16 act(action);
        Text16 mod("LOBSINFILE");
        Media source = select.empty() ? Media::names({file}, SQLU_SERVER_LOCATION) : Media::statement(select);
        Media paths = Media::paths(lobPaths), copy = Media::paths({copyPath});
        sqldcol dcol{SQL_METH_D, 0};
        zurLoadIn in{};
        in.iDataBufferSize = 1000;
        in.iCpuParallelism = 1;
        in.iDiskParallelism = 1;
        in.iNonrecoverable = copyPath.empty() ? 1 : 0;
        in.iRestartphase = 'L';
        in.iStatsOpt = stats;
        zurLoadStruct r{};
        r.piSourceList = source.get();
        r.piLobPathList = lobPaths.empty() ? nullptr : paths.get();
        r.piDataDescriptor = &dcol;
        r.piActionString = act.get();
        r.piFileType = select.empty() ? "IXF" : "CURSOR";
        r.piFileTypeMod = select.empty() ? mod.get() : nullptr;
        r.piLocalMsgFileName = msgFile.empty() ? nullptr : msgFile.c_str();
        r.piTempFilesPath = tempPath.empty() ? nullptr : tempPath.c_str();
        r.piCopyTargetList = copyPath.empty() ? nullptr : copy.get();
        r.piLoadInfoIn = &in;
        r.poLoadInfoOut = &out;
        r.iCallerAction = SQLU_INITIATE;
        sqlca ca;
        result = zurLoad(ZUR_UTIL_VERSION_9000000, &r, &ca);
        return ca;
    }
};

// An import of the IXF file with action, its message file in folder
// (ending in "/") as import.msg.
inline ImportCall importCall(const std::string& file, const std::string& action, const std::string& folder) {
    ImportCall im;
    im.file = file;
    im.action = action;
    im.msgFile = folder + "import.msg";
    return im;
}

// A load of the IXF file with action, its message file (load.msg) and
// temporary files in folder (ending in "/").
inline LoadCall loadCall(const std::string& file, const std::string& action, const std::string& folder) {
    LoadCall l;
    l.file = file;
    l.action = action;
    l.msgFile = folder + "load.msg";
    l.tempPath = folder;
    return l;
}

// Imports an IXF file into importTable (REPLACE) and loads it into loadTable
// (INSERT), both written "SCHEMA"."NAME", with their message and temporary
// files in folder (ending in "/").  Returns "" when both succeeded, else the
// failing utility's SQLCODE and message file.
inline std::string importAndLoad(const std::string& file, const std::string& importTable,
                                 const std::string& loadTable, const std::string& folder) {
    ImportCall im = importCall(file, "REPLACE INTO " + importTable, folder);
    sqlca ca = im.run();
    if (ca.sqlcode != 0) return "import " + std::to_string(ca.sqlcode) + ": " + zurtest::readFile(im.msgFile);
    LoadCall l = loadCall(file, "INSERT INTO " + loadTable, folder);
    ca = l.run();
    if (ca.sqlcode != 0) return "load " + std::to_string(ca.sqlcode) + ": " + zurtest::readFile(l.msgFile);
    return "";
}

// A test instance of its own with the two databases that the utilities copy
// between, SRC and TGT, and a folder for the files they write (files, with a
// trailing slash).
class TwoDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        inst.createDatabase("SRC");
        inst.createDatabase("TGT");
        files = inst.path() + "/work/";
        mkdir(files.c_str(), 0755);
    }

    // Exports select on the current connection to files + name, the LOBs
    // into files named lobName.001 and so on in the same folder.
    sqlca exportWithLobFiles(const std::string& name, const std::string& select, const std::string& lobName) {
        ExportCall ex;
        ex.file = files + name;
        ex.select = select;
        ex.lobsInFile = true;
        ex.lobPaths = {files};
        ex.lobNames = {lobName};
        return ex.run();
    }

    zurtest::TempInstance inst;
    std::string files;
};

// TwoDatabaseTest with the embedded-SQL module m connected to TGT; the unit
// of work is rolled back and the connection reset at the end.
template <typename Param>
class ConnectedTwoDatabaseTest : public TwoDatabaseTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override {
        TwoDatabaseTest::SetUp();
        ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    }
    void TearDown() override {
        m.rollback();
        m.reset();
    }
    esql::Module m;
};

// Every row of a table read from the database file itself, each value as
// its storage class and SQL literal ("integer:5", "text:'ab'", "null:NULL"),
// so that two tables compare byte for byte.
inline std::vector<std::string> tableRows(const std::string& instance, const std::string& db,
                                          const std::string& table, const std::string& orderBy) {
    std::vector<std::string> rows;
    sqlite3* h = nullptr;
    std::string file = instance + "/databases/" + db + "/" + db + ".db";
    if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return {"cannot open " + file};
    }
    std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY " + orderBy;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        rows.push_back(std::string("error: ") + sqlite3_errmsg(h));
    } else {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(h, "SELECT typeof(?1) || ':' || quote(?1)", -1, &q, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                sqlite3_bind_value(q, 1, sqlite3_column_value(st, i));
                sqlite3_step(q);
                r += std::string(i ? " | " : "") + reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
                sqlite3_reset(q);
            }
            rows.push_back(r);
        }
        sqlite3_finalize(q);
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return rows;
}

// The UTF-16 (big-endian) bytes of an ASCII text: the form in which graphic
// values travel in host variables and IXF files.
inline std::string utf16(const std::string& ascii) {
    std::string r;
    for (char ch : ascii) {
        r += '\0';
        r += ch;
    }
    return r;
}

// The packed decimal of p digits, scale s, of a decimal text (leading
// zeros of its integer part dropped, its fraction padded with zeros to s).
inline std::string packed(const std::string& text, int p, int s) {
    bool neg = text[0] == '-';
    std::string ip = text.substr(neg ? 1 : 0), fp;
    size_t dot = ip.find('.');
    if (dot != std::string::npos) {
        fp = ip.substr(dot + 1);
        ip.resize(dot);
    }
    ip.erase(0, ip.find_first_not_of('0') == std::string::npos ? ip.size() : ip.find_first_not_of('0'));
    fp.resize(static_cast<size_t>(s), '0');
    std::string digits = ip + fp;
    const int bytes = p / 2 + 1;
    digits.insert(0, static_cast<size_t>(2 * bytes - 1) - digits.size(), '0');
    std::string out(static_cast<size_t>(bytes), '\0');
    for (size_t k = 0; k < digits.size(); ++k)
        out[k / 2] = static_cast<char>(out[k / 2] | ((digits[k] - '0') << (k % 2 ? 0 : 4)));
    out[static_cast<size_t>(bytes - 1)] = static_cast<char>(out[static_cast<size_t>(bytes - 1)] | (neg ? 0x0D : 0x0C));
    return out;
}

inline std::string tokens(const sqlca& ca) { return std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)); }

// The first column of a query's rows, or "SQL<code>" alone when it fails.
inline std::vector<std::string> rowsOrCode(esql::Module& m, const std::string& query) {
    sqlca ca;
    std::vector<std::string> rows = m.column(7, query, &ca);
    if (ca.sqlcode < 0) return {"SQL" + std::to_string(ca.sqlcode)};
    return rows;
}

// Runs statements on the current connection; stops at the first failure.
inline sqlca runAll(esql::Module& m, const std::vector<std::string>& statements) {
    sqlca ca{};
    for (const auto& s : statements) {
        ca = m.immediate(s);
        if (ca.sqlcode < 0) return ca;
    }
    return m.commit();
}

}  // namespace utiltest

#endif
