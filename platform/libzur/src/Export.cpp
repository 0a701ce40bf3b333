// Export.cpp - zurExport: the rows of a SELECT into an IXF file and, with
// LOBSINFILE, LOB files.
//
// The SELECT runs on the current connection.  Under a CURRENT PACKAGESET
// other than NULLID the export needs its packages in that collection: the
// packages named by the bind files of the instance's bind list
// bnd/zurubind.lst; a package that is missing there (or a missing list)
// answers -2019, so that a program can bind the list into the collection
// and export again.  A failed export removes the data file and every LOB
// file it wrote.
#include <cstring>
#include <sstream>
#include <vector>

#include "IxfWriter.h"
#include "Utility.h"

using namespace zur;
using namespace zur::util;

namespace {

// The LOB files of the calling thread's last export (zurExportLobFilesWritten).
// Per thread: each thread's export is its own.
thread_local std::vector<zurixf::IxfLobFileRecord> lastExportLobFiles;

// The packages of the utilities' bind list are bound in c's package set.
bool exportPackagesBound(Connection& c, std::string& missing) {
    if (c.packageset.empty() || c.packageset == "NULLID") return true;
    std::string dir = instancePath() + "/bnd/";
    std::string all, text, folderWhy;
    int error = 0;
    // The list and its bind files (an absolute name in the list included)
    // are read in their folders as vetted (readVettedFile: the folder's
    // whole path by the folder rules, the file through the descriptor the
    // walk ended on, and the read-open's checks); one that is refused
    // counts as missing.  A refused instance gives no list.
    if (!instanceFolderRefusal(instancePath()).empty() ||
        readVettedFile(dir + "zurubind.lst", all, error, folderWhy) != FileRead::ok) {
        missing = "zurubind.lst";
        return false;
    }
    for (char& ch : all)
        if (ch == '+' || ch == '\r' || ch == '\n') ch = ' ';
    std::istringstream names(all);
    std::string file;
    while (names >> file) {
        // A bind file's package line: PACKAGE <collection> <package> <token>.
        if (readVettedFile(file[0] == '/' ? file : dir + file, text, error, folderWhy) != FileRead::ok) text.clear();
        std::istringstream in(text);
        std::string line, package;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string word, collection;
            if ((ls >> word) && word == "PACKAGE" && (ls >> collection >> package)) break;
            package.clear();
        }
        if (package.empty()) {
            missing = file;
            return false;
        }
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c.db, "SELECT 1 FROM \"RURORU.SYSPACKAGES\" WHERE PKGSCHEMA = ? AND PKGNAME = ?", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, c.packageset.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, package.c_str(), -1, SQLITE_TRANSIENT);
        bool bound = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
        if (!bound) {
            missing = package;
            return false;
        }
    }
    return true;
}

std::string folderOf(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

std::string baseOf(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

extern "C" int zurExport(uint32_t version, zurExportStruct* request, sqlca* ca) {
    lastExportLobFiles.clear();
    std::string action = request ? counted(request->piActionString) : std::string();
    Run run("EXPORT", "zurExport", ZUR_UTIL_CALL_EXPORT, ca);
    if (!run.start(version, ZUR_UTIL_VERSION_9000000, request ? request->piMsgFileName : nullptr, action))
        return run.finished();
    if (!request) return run.finish(SqlError{kBadParameter, "request"});
    MessageFile& msg = run.messages();
    Connection* c = currentConnection();
    if (!c) return run.finish(SqlError{-1024});

    SqlError e;
    if (request->iCallerAction != SQLU_INITIATE) return run.finish(SqlError{kBadParameter, "caller action"});
    if (!request->piFileType || std::strcmp(request->piFileType, "IXF") != 0)
        return run.finish(SqlError{kBadParameter, "file type"});
    if (!request->piDataFileName || !*request->piDataFileName)
        return run.finish(SqlError{kBadParameter, "data file name"});
    if (!request->piActionString || action.empty()) return run.finish(SqlError{kBadParameter, "action text"});
    if (request->piXmlPathList || request->piXmlFileList) return run.finish(SqlError{kBadParameter, "XML lists"});
    if (request->piExportInfoIn && request->piExportInfoIn->reserved != 0)
        return run.finish(SqlError{kBadParameter, "export input record"});
    if (!checkDescriptor(request->piDataDescriptor, e)) return run.finish(e);
    zurixf::IxfWriteOptions options;
    options.lobsInFile = lobsInFile(request->piFileTypeMod, e);
    if (e.sqlcode) return run.finish(e);
    const std::string dataFile = request->piDataFileName;
    if (options.lobsInFile) {
        if (!mediaPaths(request->piLobPathList, options.lobPaths, e)) return run.finish(e);
        if (!locationNames(request->piLobFileList, options.lobFileNames, e)) return run.finish(e);
        // Without lists the LOB files go beside the data file, named after it.
        if (options.lobPaths.empty()) options.lobPaths.push_back(folderOf(dataFile));
        if (options.lobFileNames.empty()) options.lobFileNames.push_back(baseOf(dataFile));
    }
    if (request->poExportInfoOut) request->poExportInfoOut->oRowsExported = 0;

    std::string missing;
    if (!exportPackagesBound(*c, missing)) {
        msg.line("The package " + missing + " of the export is not bound in collection " + c->packageset + ".");
        return run.finish(SqlError{kPackagesNotBound, c->packageset});
    }

    msg.line("Data file: \"" + dataFile + "\"");
    msg.line("Statement: " + action);
    QuerySource source;
    if ((e = source.open(*c, action)).sqlcode) return run.finish(e);
    zurixf::IxfWriter writer;
    zurixf::IxfStatus s = writer.open(dataFile, source.tableName(), source.columns(), options);
    if (!s.ok()) return run.finish(fromIxf(s, dataFile));
    std::vector<zurixf::IxfValue> row;
    uint64_t rows = 0;
    for (;;) {
        int got = source.next(row, e);
        if (got < 0) break;
        if (got == 0) {
            s = writer.close();
            if (!s.ok()) e = fromIxf(s, dataFile);
            break;
        }
        s = writer.appendRow(row);
        if (!s.ok()) {
            e = fromIxf(s, dataFile);
            msg.line("Row " + std::to_string(rows + 1) + ": " + s.message());
            break;
        }
        ++rows;
    }
    if (e.sqlcode) {
        writer.discard();
        return run.finish(e);
    }
    if (options.lobsInFile) msg.line("LOB files written: " + std::to_string(writer.lobFilesWritten()));
    lastExportLobFiles = writer.lobFileRecords();
    msg.line("Rows exported: " + std::to_string(rows));
    if (request->poExportInfoOut) request->poExportInfoOut->oRowsExported = rows;
    return run.finish(SqlError{});
}

extern "C" uint64_t zurExportLobFilesWritten(zurLobFileVisitor visit, void* context) {
    if (visit)
        for (const zurixf::IxfLobFileRecord& r : lastExportLobFiles)
            visit(context, r.name.c_str(), r.device, r.inode, r.size);
    return lastExportLobFiles.size();
}
