// Import.cpp - zurImport: the rows of an IXF file (and its LOB files) into a
// table or a nickname's remote table.
//
// The caller's unit of work is committed first, as every utility does; the
// import then runs in units of work of its own.  With a commit count the
// import commits after every so many rows; before the first of those
// commits it reads the rest of the file once (a second reader from the
// start), so that a truncated file or a missing LOB file fails the import
// while nothing of it is committed.
#include <cstring>

#include "IxfReader.h"
#include "Utility.h"

using namespace zur;
using namespace zur::util;

namespace {

// Reads every row of the file; the first failure as the import's SQLCODE.
SqlError checkWholeFile(const std::string& file, const zurixf::IxfReadOptions& options) {
    zurixf::IxfReader reader;
    zurixf::IxfStatus s = reader.open(file, options);
    std::vector<zurixf::IxfValue> row;
    while (s.ok()) s = reader.readRow(row);
    return s.code() == zurixf::IxfErrc::endOfData ? SqlError{} : fromIxf(s, file);
}

}  // namespace

extern "C" int zurImport(uint32_t version, zurImportStruct* request, sqlca* ca) {
    std::string action = request ? counted(request->piActionString) : std::string();
    RowsRun run("IMPORT", "zurImport", ZUR_UTIL_CALL_IMPORT, ca, request ? request->poImportInfoOut : nullptr,
                &zurImportOut::oRowsInserted);
    Connection* c = run.open(version, request, request ? request->piMsgFileName : nullptr, action);
    if (!c) return run.finished();
    MessageFile& msg = run.messages();
    Counts& counts = run.counts();

    SqlError e;
    if (!request->piFileType || std::strcmp(request->piFileType, "IXF") != 0)
        return run.end(SqlError{kBadParameter, "file type"});
    if (!request->piDataFileName || !*request->piDataFileName)
        return run.end(SqlError{kBadParameter, "data file name"});
    if (!checkDescriptor(request->piDataDescriptor, e)) return run.end(e);
    zurixf::IxfReadOptions readOptions;
    bool lobs = lobsInFile(request->piFileTypeMod, e);
    if (e.sqlcode) return run.end(e);
    if (!mediaPaths(request->piLobPathList, readOptions.lobPaths, e)) return run.end(e);
    (void)lobs;  // LOB cells say themselves whether they refer to LOB files
    PumpOptions options;
    if (const zurImportIn* in = request->piImportInfoIn) {
        if (in->iAccessLevel != 0 && in->iAccessLevel != 2) return run.end(SqlError{kBadParameter, "access level"});
        if (in->piCommitcount && *in->piCommitcount > 0)
            options.commitEvery = static_cast<uint64_t>(*in->piCommitcount);
        options.limit = in->iRowcount;
        options.skip = in->iRestartcount + in->iSkipcount;
    }
    Action a;
    if (!parseAction(action, c->schema, a, e)) return run.end(e);
    options.replace = a.replace;

    const std::string file = request->piDataFileName;
    msg.line("Data file: \"" + file + "\"");
    msg.line("Action: " + action);
    zurixf::IxfReader reader;
    zurixf::IxfStatus s = reader.open(file, readOptions);
    if (!s.ok()) return run.end(fromIxf(s, file));
    // The caller's work is committed before the import's own begins.
    if ((e = c->commit()).sqlcode) return run.end(e);
    TargetTable target;
    if ((e = target.open(*c, a, reader.columns(), true)).sqlcode) return run.end(e);
    msg.line("Target: " + target.displayName());
    if (options.commitEvery)
        msg.line("Commit count: " + std::to_string(options.commitEvery));
    options.beforeFirstCommit = [&] { return checkWholeFile(file, readOptions); };
    NextRow next = [&](std::vector<zurixf::IxfValue>& row, SqlError& err) {
        zurixf::IxfStatus rs = reader.readRow(row);
        if (rs.ok()) return 1;
        if (rs.code() == zurixf::IxfErrc::endOfData) return 0;
        err = fromIxf(rs, file);
        return -1;
    };
    e = pumpRows(target, next, options, counts, msg);
    writeCounts(msg, counts, "Rows inserted");
    if (!e.sqlcode && counts.rejected)
        e = SqlError{kRowsRejected, tokenJoin({std::to_string(counts.rejected), msg.name()})};
    return run.end(e);
}
