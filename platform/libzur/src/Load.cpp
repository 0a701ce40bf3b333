// Load.cpp - zurLoad, from an IXF file or from a SELECT (the cross-load),
// and zurLoadQuery, the state of a table.
//
// Divisions: the route of a cursor's SELECT (nicknames to their server);
// the copy image; zurLoad; zurLoadQuery.
//
// A load is one unit of work of its own (the caller's work is committed
// first): every row goes in, or, when anything fails, none and the table
// keeps what it held.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "IxfReader.h"
#include "IxfWriter.h"
#include "Utility.h"

using namespace zur;
using namespace zur::util;

namespace {

// ---- the route of a cursor's SELECT ----------------------------------------

// Offset just past token t in text.
size_t tokenEnd(const std::string& text, const Token& t) {
    // The text of an undelimited token is as long as its source, so its length gives the end. A
    // delimited name has to be scanned in the source, where a quote inside it is written twice:
    // for "a""b" at offset 0 the scan passes a, jumps over the pair at 2 and 3, passes b and
    // returns 6, just past the quote at 5.
    if (t.kind != Tok::Delim) return t.pos + t.text.size();
    size_t i = t.pos + 1;
    while (i < text.size()) {
        if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') { i += 2; continue; }
            return i + 1;
        }
        ++i;
    }
    // No closing quote was found, so the token reaches to the end of the text.
    return text.size();
}

bool isName(const Token& t) { return t.kind == Tok::Ident || t.kind == Tok::Delim; }

// Rewrites the nicknames that the SELECT names (SCHEMA.NAME anywhere, NAME
// right after FROM or JOIN) into their remote tables; alias gets their
// server's alias, empty when the SELECT names none.  Nicknames of two
// servers cannot be read by one statement.
SqlError routeQuery(Connection& c, const std::string& text, std::string& out, std::string& alias) {
    std::vector<Token> t;
    size_t at = 0;
    // The caller gets its own text back unchanged unless a nickname turns up below.
    out = text;
    alias.clear();
    // The error carries up to 20 characters of the statement from the offset where the tokenizer
    // stopped.
    if (!tokenize(text, t, at)) return SqlError{-104, text.substr(at, 20)};
    std::string rebuilt;
    // Everything in text before this offset is already in rebuilt, as it stood or replaced.
    size_t copied = 0;
    // The loop relies on an End token closing the list. Since t[i] is not End, t[i + 1] exists,
    // and t[i + 2] is looked at only when t[i + 1] is a dot, so neither index runs past the list.
    for (size_t i = 0; t[i].kind != Tok::End; ++i) {
        if (!isName(t[i])) continue;
        std::string schema, name;
        size_t last;
        if (t[i + 1].punct(".") && isName(t[i + 2])) {
            schema = t[i].text;
            name = t[i + 2].text;
            last = i + 2;
        } else if (i > 0 && (t[i - 1].is("FROM") || t[i - 1].is("JOIN")) && !t[i + 1].punct("(")) {
            // A bare name belongs to the connection's current schema. One followed by "(" is taken
            // for a function call, not a table, and is left alone.
            schema = c.schema;
            name = t[i].text;
            last = i;
        } else {
            continue;
        }
        RemoteTable r;
        if (!findNickname(c, schema, name, r)) {
            // Continuing after the last token of the name keeps the second part of SCHEMA.NAME
            // from being looked up again as the start of another name.
            i = last;
            continue;
        }
        std::string a = r.alias;
        // Aliases are compared in upper case, so two spellings of one server's alias do not count
        // as two servers. The cast to unsigned char is needed because toupper is undefined for
        // negative values.
        for (char& ch : a) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (!alias.empty() && alias != a) return SqlError{kBadParameter, "nicknames of servers " + alias + " and " + a};
        alias = a;
        // For "SELECT * FROM S.N WHERE X = 1" with S.N a nickname, the first 14 characters are
        // copied, the quoted remote name follows, and copied moves to 17, just past N. The tail
        // from there is added after the loop, so spacing and literals stay as they were written.
        rebuilt += text.substr(copied, t[i].pos - copied);
        rebuilt += quoteIdent(r.schema) + "." + quoteIdent(r.table);
        copied = tokenEnd(text, t[last]);
        i = last;
    }
    if (!alias.empty()) out = rebuilt + text.substr(copied);
    return {};
}

// ---- the copy image -------------------------------------------------------------

bool recoverable(const Connection& c) {
    // Log archiving counts as on when at least one of the four settings is present, not empty and
    // different from its off value: LOGRETAIN=0 or LOGARCHMETH1=OFF does not count. A missing
    // configuration entry means off.
    auto cfg = readKeyValues(instancePath() + "/databases/" + c.dbname + "/db.cfg");
    auto on = [&](const char* key, const char* off) {
        auto it = cfg.find(key);
        return it != cfg.end() && !it->second.empty() && it->second != off;
    };
    return on("LOGRETAIN", "0") || on("USEREXIT", "0") || on("LOGARCHMETH1", "OFF") || on("LOGARCHMETH2", "OFF");
}

// The folder is put in front as it is, with no separator added, so it must already end with one.
// The stamp is local time in 14 digits, which with the closing null fits the 16 bytes.
std::string copyImageName(const std::string& folder, const Connection& c, const TargetTable& t) {
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tmv);
    return folder + c.dbname + "." + t.schema() + "." + t.table() + "." + stamp + ".001";
}

bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- zurLoad ----------------------------------------------------------------------

extern "C" int zurLoad(uint32_t version, zurLoadStruct* request, sqlca* ca) {
    // A null request is tolerated up to the opening of the run, so that the call can still report
    // through ca. The code after that uses request unchecked and so depends on open giving no
    // connection for a null one.
    std::string action = request ? counted(request->piActionString) : std::string();
    RowsRun run("LOAD", "zurLoad", ZUR_UTIL_CALL_LOAD, ca, request ? request->poLoadInfoOut : nullptr,
                &zurLoadOut::oRowsLoaded);
    Connection* c = run.open(version, request, request ? request->piLocalMsgFileName : nullptr, action);
    if (!c) return run.finished();
    MessageFile& msg = run.messages();
    Counts& counts = run.counts();

    SqlError e;
    if (!checkDescriptor(request->piDataDescriptor, e)) return run.end(e);
    bool cursor;
    if (request->piFileType && std::strcmp(request->piFileType, "IXF") == 0) cursor = false;
    else if (request->piFileType && std::strcmp(request->piFileType, "CURSOR") == 0) cursor = true;
    else return run.end(SqlError{kBadParameter, "file type"});
    const sqlu_media_list* src = request->piSourceList;
    if (!src || src->count != 1 || !src->entries.any) return run.end(SqlError{kBadParameter, "source list"});
    // File type and source kind must agree: CURSOR goes with a statement and IXF with a server or
    // client location. The first test refuses a mismatch either way, the second an IXF load from
    // some other kind of medium.
    if (cursor != (src->kind == SQLU_SQL_STMT) ||
        (!cursor && src->kind != SQLU_SERVER_LOCATION && src->kind != SQLU_CLIENT_LOCATION))
        return run.end(SqlError{kBadParameter, "source list kind"});
    zurixf::IxfReadOptions readOptions;
    // Called for its check alone: the result is not used, and e tells whether the file type
    // modifiers are refused.
    lobsInFile(request->piFileTypeMod, e);
    if (e.sqlcode) return run.end(e);
    if (!mediaPaths(request->piLobPathList, readOptions.lobPaths, e)) return run.end(e);
    if (request->piTempFilesPath && *request->piTempFilesPath && !isFolder(request->piTempFilesPath))
        return run.end(SqlError{kBadParameter, "temporary files path"});
    std::vector<std::string> copyPaths;
    if (!mediaPaths(request->piCopyTargetList, copyPaths, e)) return run.end(SqlError{kBadParameter, "copy target list"});
    if (copyPaths.size() > 1) return run.end(SqlError{kBadParameter, "copy target list"});
    PumpOptions options;
    bool statistics = false;
    // Without this structure the defaults of PumpOptions hold and no statistics are taken. In the
    // two option bytes, zero and blank both mean that nothing was chosen.
    if (const zurLoadIn* in = request->piLoadInfoIn) {
        if (in->iRestartphase != 0 && in->iRestartphase != ' ' && in->iRestartphase != 'L')
            return run.end(SqlError{kBadParameter, "restart phase"});
        if (in->iStatsOpt != 0 && in->iStatsOpt != ' ' && in->iStatsOpt != 'A')
            return run.end(SqlError{kBadParameter, "statistics option"});
        statistics = in->iStatsOpt == 'A';
        options.limit = in->iRowcount;
        options.skip = in->iRestartcount;
    }
    if (!copyPaths.empty()) {
        if (!isFolder(copyPaths[0])) return run.end(SqlError{kBadParameter, "copy target " + copyPaths[0]});
        if (!recoverable(*c)) return run.end(SqlError{kNeedsLogArchive, c->dbname});
    }
    // This is the last check before the commit below, so a request refused up to here does not
    // reach that commit.
    Action a;
    if (!parseAction(action, c->schema, a, e)) return run.end(e);
    options.replace = a.replace;
    // The caller's work is committed before the load reads or writes.
    if ((e = c->commit()).sqlcode) return run.end(e);

    // The source: a reader of the IXF file, or a query.
    zurixf::IxfReader reader;
    // Reader and query are both declared at this level, though one load uses just one of them:
    // columns points to what the opened one hands out, and the row callback reads from it until
    // the pump is done.
    QuerySource query;
    std::unique_ptr<Connection> remote;
    std::string sourceName;
    const std::vector<zurixf::IxfColumn>* columns = nullptr;
    if (!cursor) {
        const sqlu_location_entry& l = src->entries.location[0];
        // The name is a fixed array that may lack its closing null, so the search for its end is
        // bounded, and the last byte is not taken as part of the name.
        sourceName.assign(l.name, strnlen(l.name, sizeof l.name - 1));
        msg.line("Data file: \"" + sourceName + "\"");
        zurixf::IxfStatus s = reader.open(sourceName, readOptions);
        if (!s.ok()) return run.end(fromIxf(s, sourceName));
        columns = &reader.columns();
    } else {
        const sqlu_statement_entry& st = src->entries.statement[0];
        if (!st.pEntry || st.length == 0) return run.end(SqlError{kBadParameter, "statement"});
        // The statement is taken by its given length and needs no closing null.
        std::string text(st.pEntry, st.length), routed, alias;
        if ((e = routeQuery(*c, text, routed, alias)).sqlcode) return run.end(e);
        Connection* on = c;
        if (!alias.empty()) {
            // The SELECT runs on the nicknames' server under the caller's authorization ID, while
            // the target is still opened on the local connection c.
            remote = connectAlias(alias, c->authid, e);
            if (!remote) return run.end(e);
            on = remote.get();
        }
        msg.line("Statement: " + text);
        if (remote) msg.line("The statement runs on " + alias + ": " + routed);
        sourceName = text;
        if ((e = query.open(*on, routed)).sqlcode) return run.end(e);
        columns = &query.columns();
    }
    msg.line("Action: " + action);
    TargetTable target;
    // The target can be opened only after the source, because it is given the source's columns.
    if ((e = target.open(*c, a, *columns, false)).sqlcode) return run.end(e);
    msg.line("Target: " + target.displayName());

    zurixf::IxfWriter copy;
    std::string copyName;
    if (!copyPaths.empty()) {
        copyName = copyImageName(copyPaths[0], *c, target);
        zurixf::IxfStatus s = copy.open(copyName, target.schema() + "." + target.table(), *columns);
        if (!s.ok()) return run.end(fromIxf(s, copyName));
        // The callback holds copy and copyName by reference, which works because both outlive the
        // pump. A failed write to the image comes back as an error of the row.
        options.onInserted = [&](const std::vector<zurixf::IxfValue>& row) {
            zurixf::IxfStatus cs = copy.appendRow(row);
            return cs.ok() ? SqlError{} : fromIxf(cs, copyName);
        };
    }
    if (statistics) {
        options.beforeLastCommit = [&]() -> SqlError {
            // The count must run on the target's own connection, which sees its rows before they
            // are committed; another connection would not. The table name goes quoted into the
            // text because SQL parameters cannot stand for identifiers.
            Connection& tc = target.connection();
            std::string sql = "UPDATE \"RURORU.SYSTABLES\" SET CARD = (SELECT COUNT(*) FROM " +
                              quoteIdent(tableKey(target.schema(), target.table())) +
                              ") WHERE CREATOR = ? AND NAME = ?";
            sqlite3_stmt* st = nullptr;
            int rc = sqlite3_prepare_v2(tc.db, sql.c_str(), -1, &st, nullptr);
            if (rc != SQLITE_OK) return fromSqlite(tc.db, rc);
            sqlite3_bind_text(st, 1, target.schema().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, target.table().c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(st);
            sqlite3_finalize(st);
            // An UPDATE that finds no matching row also ends with SQLITE_DONE, so a table without
            // a catalog row is no error here.
            return rc == SQLITE_DONE ? SqlError{} : fromSqlite(tc.db, rc);
        };
    }
    NextRow next;
    if (!cursor) {
        // The contract with the pump is 1 for a row, 0 for the end of the data and -1 for a
        // failure described in err. The reader's end-of-data status must therefore be told apart
        // from its real errors.
        next = [&](std::vector<zurixf::IxfValue>& row, SqlError& err) {
            zurixf::IxfStatus rs = reader.readRow(row);
            if (rs.ok()) return 1;
            if (rs.code() == zurixf::IxfErrc::endOfData) return 0;
            err = fromIxf(rs, sourceName);
            return -1;
        };
    } else {
        next = [&](std::vector<zurixf::IxfValue>& row, SqlError& err) { return query.next(row, err); };
    }
    if (!copyName.empty()) {
        // The copy image is complete before the rows are committed.
        auto stats = options.beforeLastCommit;
        // The earlier callback is captured by value, since the option that held it is overwritten
        // here and the local variable ends with this block. Statistics run first, so the image is
        // closed only once they have succeeded.
        options.beforeLastCommit = [&, stats]() -> SqlError {
            if (stats) {
                SqlError se = stats();
                if (se.sqlcode) return se;
            }
            zurixf::IxfStatus cs = copy.close();
            return cs.ok() ? SqlError{} : fromIxf(cs, copyName);
        };
    }
    e = pumpRows(target, next, options, counts, msg);
    if (e.sqlcode) {
        // A failed load must not leave an image of rows that the table does not hold.
        if (!copyName.empty()) copy.discard();
    } else if (!copyName.empty()) {
        msg.line("Copy image: \"" + copyName + "\"");
    }
    if (statistics && !e.sqlcode) msg.line("Statistics of " + target.displayName() + " were refreshed.");
    writeCounts(msg, counts, "Rows loaded");
    // A load that went through but turned rows away ends with this code, carrying the number of
    // rows and the message file's name. An error of the pump itself takes precedence.
    if (!e.sqlcode && counts.rejected)
        e = SqlError{kRowsRejected, tokenJoin({std::to_string(counts.rejected), msg.name()})};
    return run.end(e);
}

// ---- zurLoadQuery ------------------------------------------------------------------

extern "C" int zurLoadQuery(uint32_t version, zurLoadQueryStruct* request, sqlca* ca) {
    std::string name = request && request->piString ? request->piString : "";
    Run run("LOAD QUERY", "zurLoadQuery", ZUR_UTIL_CALL_LOADQUERY, ca);
    if (!run.start(version, ZUR_UTIL_VERSION_8010000, request ? request->piLocalMessageFile : nullptr, name))
        return run.finished();
    if (!request || !request->poOutputStruct) return run.finish(SqlError{kBadParameter, "request"});
    // The output is cleared before the remaining checks, so a call that fails later leaves zeros
    // and not the caller's old contents.
    std::memset(request->poOutputStruct, 0, sizeof *request->poOutputStruct);
    if (request->iStringType != 0) return run.finish(SqlError{kBadParameter, "string type"});
    Connection* c = currentConnection();
    if (!c) return run.finish(SqlError{-1024});
    std::string schema = c->schema, table = name;
    // The name is split at its first dot: "A.B" gives schema A and table B, and a name without a
    // dot keeps the connection's schema.
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        schema = name.substr(0, dot);
        table = name.substr(dot + 1);
    }
    std::vector<TableColumn> cols;
    char type = 'T';
    // The table is described first, so an error there ends the call before its indexes are
    // counted.
    SqlError e = describeTable(*c, schema, table, cols, type);
    if (e.sqlcode) return run.finish(e);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c->db,
                                "SELECT COUNT(*) FROM \"RURORU.SYSINDEXES\" WHERE TBCREATOR = ? AND TBNAME = ? "
                                "AND INDEXTYPE = 'TYP1'",
                                -1, &st, nullptr);
    if (rc != SQLITE_OK) return run.finish(fromSqlite(c->db, rc));
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, table.c_str(), -1, SQLITE_TRANSIENT);
    uint32_t state = ZUR_LOADQUERY_NORMAL;
    // COUNT(*) gives one row even when no index matches, so the number itself has to be tested.
    // The flag is added to the state as a bit.
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) > 0) state |= ZUR_LOADQUERY_TYPE1_INDEXES;
    sqlite3_finalize(st);
    request->poOutputStruct->oTableState = state;
    char word[16];
    std::snprintf(word, sizeof word, "0x%08X", state);
    run.messages().line("Table \"" + schema + "\".\"" + table + "\": state " + word +
                        (state & ZUR_LOADQUERY_TYPE1_INDEXES ? " (type-1 indexes)" : " (normal)"));
    return run.finish(SqlError{});
}
