// Admin.cpp - administrative helpers of the stand-in: creating a database
// with its catalogue, and running SQL scripts with printed results (used by
// the zuradm command and the tests' fixtures).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Engine.h"
#include "SqliteOpen.h"
#include "zurenv.h"
#include "ossSafeOpen.h"

using namespace zur;

extern "C" {

int zurAdmCreateDatabase(const char* dbnameIn, sqlca* ca) { return zurAdmCreateDatabaseCodePage(dbnameIn, 1208, ca); }

int zurAdmCreateDatabaseCodePage(const char* dbnameIn, int codePage, sqlca* ca) {
    caReset(ca);
    if (codePage < 1 || codePage > 65535) { caSet(ca, -2032, "codepage"); return ca->sqlcode; }
    std::string ip = instancePath();
    if (ip.empty()) { caSet(ca, -1390); return ca->sqlcode; }
    if (!dbnameIn || !*dbnameIn || std::strlen(dbnameIn) > 8) { caSet(ca, -1001, dbnameIn ? dbnameIn : ""); return ca->sqlcode; }
    std::string db = upper(dbnameIn);
    const std::string file = databaseFile(db);
    const std::string fileName = "databases/" + db + "/" + db + ".db";
    struct FolderFd {
        int fd;
        ~FolderFd() {
            if (fd >= 0) ::close(fd);
        }
    };
    // The instance folder's whole path is walked before anything is made in
    // it, and databases/ and the database's folder are made inside the
    // descriptors of the folders vetted or made before them.
    std::string why, base;
    int error = 0;
    FolderFd instance{openInstanceFileFolder(ip + "/databases", base, why, error)};
    if (instance.fd < 0) {
        caSet(ca, -1032, why.empty() ? std::string("instance folder: ") + std::strerror(error) : why);
        return ca->sqlcode;
    }
    FolderFd databases{makeInstanceFolderAt(instance.fd, "databases", "databases", why, FolderKind::below)};
    // Whether the database's folder is made here (not found there already),
    // so that a create-db that fails later takes it away again.
    struct stat before;
    const bool folderMadeHere =
        databases.fd >= 0 && fstatat(databases.fd, db.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    FolderFd dbFolder{databases.fd < 0 ? -1
                                   : makeInstanceFolderAt(databases.fd, db, "databases/" + db, why,
                                                          FolderKind::database)};
    if (dbFolder.fd < 0) {
        caSet(ca, -1032, why);
        return ca->sqlcode;
    }
    // The new database's folder as vetted for a database's files: the file
    // is made and checked inside its descriptor, and SQLite's open is
    // checked to be of that file.  The walk must end on the folder just
    // made: a folder put at one of its names meanwhile is refused.
    const std::string replaced = "databases/" + db + ": " + kRefusedReplacedWhileMade;
    const int folder = openInstanceFileFolder(file, base, why, error);
    if (folder < 0) {
        caSet(ca, -1032, why.empty() ? replaced : why);
        return ca->sqlcode;
    }
    FolderFd folderFd{folder};
    struct stat madeStat, walkedStat;
    if (fstat(dbFolder.fd, &madeStat) != 0 || fstat(folder, &walkedStat) != 0 || madeStat.st_dev != walkedStat.st_dev ||
        madeStat.st_ino != walkedStat.st_ino) {
        caSet(ca, -1032, replaced);
        return ca->sqlcode;
    }
    // What is at the database file's name decides first: this user's
    // database answers -1005; a link, a FIFO or another user's file is
    // refused and left alone.
    auto answerTaken = [&](const struct stat& at) {
        if (S_ISREG(at.st_mode) && at.st_uid == geteuid()) caSet(ca, -1005, db);
        else caSet(ca, -1032, fileName + ": " + (S_ISLNK(at.st_mode) ? kRefusedLink
                                                 : !S_ISREG(at.st_mode) ? kRefusedNotRegular
                                                                        : kRefusedOtherUser));
        return ca->sqlcode;
    };
    struct stat st;
    if (fstatat(folder, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return answerTaken(st);
    // The file is made exclusively (an empty file is an empty database), and
    // SQLite opens it without following a link anywhere below the instance.
    // It is the owner's and the instance group's only (SQLite gives -wal and
    // -shm its mode): whoever may open -shm may take the log's locks there
    // and hold every writer of the database.
    const int fd = ossSafeOpenAt(folder, base.c_str(), O_RDWR | O_CREAT | O_EXCL, kDatabaseFileMode,
                                 OSS_SAFE_EXACT_MODE);
    if (fd < 0) {
        // A create-db of the same name (or anyone) made the file since the
        // look above: answered as if it had been there then.
        const int error = errno;
        if (error == EEXIST && fstatat(folder, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return answerTaken(st);
        caSet(ca, -1032, fileName + ": " + refusalText(error));
        return ca->sqlcode;
    }
    // The instance folder's group when the caller belongs to it, else the
    // caller's own: the file takes its folder's group where that folder is
    // set-group-id (made so by an earlier build, or by hand), and root's
    // change of group succeeds to any group, so whether the caller is a
    // member is asked, never left to the change failing.
    struct stat made, instanceStat;
    const bool grouped = fstat(instance.fd, &instanceStat) == 0 && fstat(fd, &made) == 0 &&
                         (made.st_gid == callerGroupFor(instanceStat.st_gid) ||
                          fchown(fd, static_cast<uid_t>(-1), callerGroupFor(instanceStat.st_gid)) == 0);
    const int groupError = grouped ? 0 : errno;
    const bool statted = fstat(fd, &made) == 0;
    ::close(fd);
    // Undoes a create-db that fails after the database file is made, so
    // that nothing of it stays (a retry would answer that it exists, while
    // no alias names it): the database file while the entry at its name is
    // still the file made (device and inode), then SQLite's -wal and -shm
    // and db.cfg (this user's regular files in the folder that only its
    // owner may write), and the database's folder when this create-db made
    // it and it is empty then.  Every entry is removed inside the folder
    // descriptors vetted, never by a path.
    auto removeMade = [&] {
        struct stat at;
        const bool fileMade = statted && fstatat(folder, base.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
                              at.st_dev == made.st_dev && at.st_ino == made.st_ino;
        const struct {
            int in;
            std::string name;
            bool remove;
        } entries[] = {
            {folder, base, fileMade},
            {folder, base + "-wal", fileMade},
            {folder, base + "-shm", fileMade},
            {folder, "db.cfg", fileMade},
            {folder, kDatabaseConnectLock, fileMade},
            {databases.fd, db, fileMade && folderMadeHere},
        };
        for (const auto& e : entries) {
            const bool isFolder = e.in == databases.fd;
            if (!e.remove || fstatat(e.in, e.name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0 || at.st_uid != geteuid() ||
                !(isFolder ? S_ISDIR(at.st_mode) : S_ISREG(at.st_mode)))
                continue;
            (void)unlinkat(e.in, e.name.c_str(), isFolder ? AT_REMOVEDIR : 0);
        }
    };
    sqlite3* raw = nullptr;
    const std::string openPath = databaseOpenPath(db);
    if (!grouped) {
        removeMade();
        caSet(ca, -1032, fileName + ": " + std::strerror(groupError));
        return ca->sqlcode;
    }
    if (!statted ||
        sqliteOpen(openPath.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, &raw) !=
            SQLITE_OK) {
        sqlite3_close(raw);
        removeMade();
        caSet(ca, -1032, fileName);
        return ca->sqlcode;
    }
    // The file SQLite opened must be the one made, in the folder vetted,
    // before SQLite writes the log's mode into it.
    if (!sqliteOpenedVetted(raw, folder, base, made, openPath)) {
        sqlite3_close(raw);
        caSet(ca, -1032, fileName + ": replaced while opened");
        return ca->sqlcode;
    }
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    sqlca tmp;
    caReset(&tmp);
    auto c = openConnection(DirEntry{db, db, "", "SQL09074"}, "RURORU", &tmp);
    if (!c) {
        removeMade();
        std::memcpy(ca, &tmp, sizeof tmp);
        return ca->sqlcode;
    }
    SqlError e;
    const bool catalogueMade = createCatalog(*c, e) && !(e = c->commit()).sqlcode;
    c.reset();
    // SQLite makes -wal and -shm with the database file's mode; their group
    // is the database file's only where it gives them that (as root) or
    // where the folder passes its own on: the files that the connection
    // made beside the database get the database file's group here, inside
    // the folder only its owner may write.
    bool sameGroup = true;
    for (const std::string& name : {base + "-wal", base + "-shm", std::string(kDatabaseConnectLock)}) {
        struct stat at;
        if (catalogueMade && fstatat(folder, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(at.st_mode) &&
            at.st_uid == geteuid() && at.st_gid != made.st_gid &&
            fchownat(folder, name.c_str(), static_cast<uid_t>(-1), made.st_gid, AT_SYMLINK_NOFOLLOW) != 0 &&
            sameGroup) {
            caSet(ca, -1032, "databases/" + db + "/" + name + ": " + std::strerror(errno));
            sameGroup = false;
        }
    }
    if (catalogueMade && sameGroup) {
        // The configuration is written afresh into db.cfg.tmp and renamed
        // into place (a reader sees no half of it): whatever stood at the
        // name in the new folder (a link, a FIFO) is refused, and a database
        // without its configuration is not reported as made.
        char cfg[256];
        std::snprintf(cfg, sizeof cfg,
                      "# database configuration: NAME=VALUE\nLOCKTIMEOUT=10\nLOGRETAIN=0\nUSEREXIT=0\nLOGARCHMETH1=OFF\n"
                      "LOGARCHMETH2=OFF\nRESTRICT_ACCESS=0\nCODEPAGE=%d\n", codePage);
        if (!replaceInstanceFileAt(folder, "db.cfg", cfg, 0644, why, "databases/" + db + "/db.cfg"))
            caSet(ca, -1032, why);
        // Catalogued under its own name unless that alias is there already
        // (the directory is read and written under the instance's lock).
        else if (zurAdmCatalogDatabase(db.c_str(), db.c_str(), "", "SQL09074", ca) == -1005)
            caReset(ca);
        if (ca->sqlcode == 0) return 0;
    }
    // The catalogue, the configuration or the directory's entry could not
    // be made: the database is not made either.
    removeMade();
    if (!catalogueMade) caSet(ca, e);
    return ca->sqlcode;
}

// Runs the statements of script (separated by ';') on a new connection to
// alias, with SYSADM, printing the rows of queries to out ('|' between columns, "-" for
// null) and one line per failing statement to err.  Commits at the end
// unless a statement failed.  Returns the number of failed statements.
int zurAdmRunScript(const char* alias, const char* user, const char* script, FILE* out, FILE* err) {
    std::vector<DirEntry> dir;
    std::string why;
    if (!readDirectory(dir, &why) && !why.empty()) {
        std::fprintf(err, "zuradm: %s\n", why.c_str());
        return 1;
    }
    const DirEntry* entry = nullptr;
    for (const auto& e : dir)
        if (e.alias == upper(alias ? alias : "")) entry = &e;
    sqlca ca;
    caReset(&ca);
    if (!entry) {
        std::fprintf(err, "SQL1013N  The alias \"%s\" is not in the database directory.\n", alias ? alias : "");
        return 1;
    }
    // A fault-rules file that is refused (a link, a FIFO, another user's
    // file, a line that is no rule) fails this connection as it fails every
    // CONNECT, though no rule applies to the tool's own statements.
    faultsReload();
    std::string refused;
    std::unique_ptr<Connection> c;
    if (faultsRefused(refused)) caSet(&ca, -1032, refused);
    else c = openConnection(*entry, upper(user && *user ? user : "ZURADM"), &ca);
    if (!c) {
        // The connection's message with its tokens: which instance file or
        // database file was refused, and why.
        char msg[512];
        if (sqlaintp_api(msg, sizeof msg, 0, nullptr, &ca) < 0) std::snprintf(msg, sizeof msg, "SQLCODE %d", ca.sqlcode);
        std::fprintf(err, "connect failed: %s\n", msg);
        return 1;
    }
    // The administrator's own tool: whoever can run it on the instance's
    // files holds SYSADM over its databases.
    c->sysadm = 1;
    std::vector<Token> toks;
    size_t bad = 0;
    std::string text = script ? script : "";
    if (!tokenize(text, toks, bad)) { std::fprintf(err, "unterminated literal at offset %zu\n", bad); return 1; }
    int failures = 0;
    size_t start = 0;
    for (size_t k = 0; k < toks.size(); ++k) {
        if (!(toks[k].punct(";") || toks[k].kind == Tok::End)) continue;
        size_t from = start < toks.size() ? toks[start].pos : text.size();
        std::string stmt = text.substr(from, toks[k].pos - from);
        start = k + 1;
        if (stmt.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        Translated tr;
        SqlError e;
        if (translateFor(*c, stmt, tr, e) && tr.kind == StmtKind::Query) {
            sqlite3_stmt* st = nullptr;
            c->begin();
            int rc = sqlite3_prepare_v2(c->db, tr.sql.c_str(), -1, &st, nullptr);
            if (rc != SQLITE_OK) e = fromSqlite(c->db, rc, stmt);
            else {
                // (A FOR UPDATE query's last column is its hidden row id.)
                int n = sqlite3_column_count(st) - (tr.forUpdate ? 1 : 0);
                while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                    // Each value as a FETCH into a character host variable
                    // gives it (a DOUBLE 2.5E0, a REAL its float's form).
                    for (int i = 0; i < n; ++i) {
                        std::string form;
                        size_t size = 0;
                        const void* v = sqlite3_column_type(st, i) == SQLITE_NULL
                                            ? nullptr
                                            : characterBytes(st, i, &tr.resultTypes, form, size, true);
                        if (i) std::fputc('|', out);
                        if (v) std::fwrite(v, 1, size, out);
                        else std::fputc('-', out);
                    }
                    std::fputc('\n', out);
                }
                if (rc != SQLITE_DONE) e = fromSqlite(c->db, rc);
                sqlite3_finalize(st);
            }
        } else if (!e.sqlcode) {
            int rows = 0;
            e = execText(*c, stmt, &rows);
            if (e.sqlcode == 100) e = {};
        }
        if (e.sqlcode) {
            ++failures;
            sqlca fca;
            caReset(&fca);
            caSet(&fca, e);
            char msg[512];
            if (sqlaintp_api(msg, sizeof msg, 0, nullptr, &fca) < 0)
                std::snprintf(msg, sizeof msg, "SQLCODE %d", e.sqlcode);
            std::fprintf(err, "%s\n", msg);
        }
    }
    if (failures == 0) {
        SqlError e = c->commit();
        if (e.sqlcode) { std::fprintf(err, "commit failed: SQLCODE %d\n", e.sqlcode); ++failures; }
    } else {
        c->rollback();
    }
    return failures;
}

}  // extern "C"
