// Engine.h - the inner parts of the ZUR client library stand-in.
//
// An application context owns at most one connection; a connection is one
// SQLite handle on the database's file, with its sections (prepared
// statements and cursors, per package), its unit of work, its LOB locators
// and its special registers.  A context is used by one thread at a time, so
// nothing below a context is locked; the context registry and the fault
// rules are process-wide and say so where they are declared.
#ifndef ZUR_LIBZUR_ENGINE_H
#define ZUR_LIBZUR_ENGINE_H

#include <sys/types.h>

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Translate.h"
#include "sqlca.h"
#include "sqlda.h"
#include "zursql.h"

namespace zur {

// The text upper-cased byte by byte, as names and directory entries are kept.
inline std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ---- SQLCA helpers (Errors.cpp) ----------------------------------------
const char* sqlstateFor(int sqlcode);
void caReset(sqlca* ca);
void caSet(sqlca* ca, int sqlcode, const std::string& tokens = "", const char* sqlstate = nullptr);
// The SQLCA of a failure: its SQLCODE, tokens and SQLSTATE (its own when set).
inline void caSet(sqlca* ca, const SqlError& e) {
    caSet(ca, e.sqlcode, e.tokens, e.sqlstate.empty() ? nullptr : e.sqlstate.c_str());
}
std::string tokenJoin(std::initializer_list<std::string> parts);
// What ends a refusal's reason (the one token of -1032) that was cut to the
// SQLCA's 70 bytes.
inline constexpr const char* kReasonCutMark = " ...";
// why as the token of a refusal: whole when it fits the SQLCA's token,
// else cut after its last word that leaves room for kReasonCutMark, which
// then ends it (a text without a space there is cut where the room ends).
// caSet gives every -1032 of one token its reason so.
std::string fitReason(const std::string& why);
// The text of a function failure that maps to -444, the tokens after it.
inline constexpr const char* kNoBodyPrefix = "routine has no body: ";
// Maps an SQLite failure to an SQLCODE and tokens.
SqlError fromSqlite(sqlite3* db, int rc);
// The same for the preparation of the statement whose text the user gave:
// a -104 whose token is none of the statement's own (SQLite's words, or a
// piece of the translated text the user never wrote) names the statement's
// first token instead, so that SQLite's text never reaches the user.
SqlError fromSqlite(sqlite3* db, int rc, const std::string& statement);

// ---- instance (Instance.cpp) ---------------------------------------------
struct DirEntry {
    std::string alias, dbname, node, product;
};
struct InstanceUser {
    std::string name, salt, hash;
};
std::string instancePath();                      // empty when ZUR_INSTANCE is unset
std::string instanceName();
// The database directory; false when ZUR_INSTANCE is unset (why empty), the
// instance folder is missing or refused (why says so: "instance folder: it
// does not exist") or its dbdir is refused or unreadable ("dbdir: ...").
bool readDirectory(std::vector<DirEntry>& out, std::string* why = nullptr);
// The SQLCODE of a readDirectory that failed: -1390 without an instance,
// -1032 with why when its dbdir is refused.
void caSetDirectoryFailure(sqlca* ca, const std::string& why);
// Rewrites dbdir with entries (replaceInstanceFile); false with why
// ("dbdir.tmp: <reason>" or "dbdir: <reason>").
bool writeDirectory(const std::vector<DirEntry>& entries, std::string& why);
// Writes data as the whole of a file made afresh at path with mode, through
// the safe open (never through a link, never into another user's file).
// With exclusive, an existing file is kept and false returned.
bool writeFileAfresh(const std::string& path, const std::string& data, unsigned mode, bool exclusive = false);
// The instance's users; false with why ("users: ...") when the users file
// is there but refused or unreadable (a CONNECT with a user then fails:
// a refused file never means "no users, no checks").
bool readUsers(std::vector<InstanceUser>& users, std::string& why);
bool checkPassword(const InstanceUser& u, const std::string& password);
// The authorization id of a CONNECT or an instance attach: the process's
// user without a user; with one, the user upper-cased, checked against the
// instance's users when it has any.  False with -30082 (reason 24) in ca
// when the user is unknown or the password does not match.
bool authenticate(const std::string* user, const std::string* password, std::string& authid, sqlca* ca);
// The code page of a database (CODEPAGE of its db.cfg; 1208 when not set
// or not a number from 1 to 65535).
int databaseCodePage(const std::string& dbname);
std::string databaseFile(const std::string& dbname);
std::string messageFile(const std::string& name);  // instance msg/, then the shipped folder
// NAME=VALUE lines of the file at path (keys upper-cased); empty when the
// file is missing or refused (readInstanceFile).
std::map<std::string, std::string> readKeyValues(const std::string& path);
// The same, false with why ("db.cfg: a symbolic link") when the file is
// there but refused or unreadable; name is how why names the file.
bool readKeyValues(const std::string& path, const std::string& name, std::map<std::string, std::string>& out,
                   std::string& why);

// ---- instance files and folders (InstanceFiles.cpp) -------------------------
// Why a file or folder of the instance is refused (the texts of every
// message that names a refusal).
inline constexpr const char* kRefusedLink = "a symbolic link";
inline constexpr const char* kRefusedNotRegular = "not a regular file";
inline constexpr const char* kRefusedOtherUser = "another user's file";
inline constexpr const char* kRefusedNotFolder = "not a folder";
inline constexpr const char* kRefusedFolder = "a folder";
inline constexpr const char* kRefusedOtherUsersFolder = "another user's folder";
inline constexpr const char* kRefusedSecondName = "a file with a second name";
// Folders refused by the folder rules (folderRefusal).
inline constexpr const char* kRefusedFolderOpenToAll = "all may write it, no sticky bit";
// The instance folder holds files that every connection reads by a fixed
// name (dbdir, users, faults, partitions, instance.lock...): where every
// user may make entries, any user could plant one of them and stop every
// connection, so the sticky bit does not save it.
inline constexpr const char* kRefusedInstanceOpenToAll = "all may write it, sticky bit or not";
// A folder made at a name that another folder took before it was used.
inline constexpr const char* kRefusedReplacedWhileMade = "replaced while made";
inline constexpr const char* kRefusedSharedDatabaseFolder = "others than its owner may write it";
// The mode of every folder the stand-in makes in an instance (less the
// creation mask, which can only narrow it).
inline constexpr unsigned kInstanceFolderMode = 0755;
enum class FileRead { ok, missing, failed };
// Why the folders that hold path may not hold instance files, or "" when
// they may: "instance folder: <reason>" for the instance folder (every user
// may write it and it lacks the sticky bit), "databases/NAME: <reason>" for
// a database folder that anyone but its owner may write, "bnd: <reason>"
// and so on for the other folders below the instance; for a path outside
// the instance, "<folder>: <reason>" by the instance folders' rule.
std::string folderRefusal(const std::string& path);
// Why the instance folder ip may not be used, or "" when it may:
// "instance folder: <reason>", by the instance folders' rule and then the
// services' walk of its whole path (ossSafeFolderOpen): nothing at the name
// ("instance folder: it does not exist"), another user's folder (root's
// aside), or a folder or link on the way that another user could swap it
// through ("instance folder: its path passes through WAY: REASON").
std::string instanceFolderRefusal(const std::string& ip);
// folderRefusal of the database file of dbname: its database folder and
// the instance folder.
std::string databaseFolderRefusal(const std::string& dbname);
// Whether a database folder or file of owner may be used: the caller's, the
// instance folder's owner's or root's (a database folder of anyone else is
// refused as kRefusedOtherUsersFolder, a database file as kRefusedOtherUser).
bool trustedDatabaseOwner(uid_t owner);
// Whether the instance is stopped: its marker $ZUR_INSTANCE/stopped is a
// regular file (a link is not followed) of the caller, the instance folder's
// owner or root, as zuradm stop makes it, looked at in the instance folder
// as vetted (a refused instance folder stops nothing; where others may write
// the folder, a file with a second name stops nothing).  Anything else at the name (another
// user's file planted in an instance folder that others may write, a link,
// a FIFO) stops nothing: otherwise any user who may make an entry there could
// stop every connection to the instance.  zuradm stop names such an entry
// when it cannot make its own marker.
bool instanceStopped();
// Reads the whole instance file at path into text through the services'
// read-open: never through a link at the name, never blocking on a FIFO or
// device, a regular file only, and, in a folder that other users may
// write, only a file of this user or root with one name.  missing when
// nothing is at the name; failed with error (an errno: ELOOP a link, ENXIO
// not a regular file, EPERM another user's file in a shared folder, EMLINK
// a file with a second name there) otherwise.  The file is opened in its
// folder as vetted (openInstanceFileFolder); a refused folder fails.
FileRead readInstanceFile(const std::string& path, std::string& text, int& error);
// Opens the folder that holds the file at path as vetted: for a file of the
// instance, the instance folder by the services' walk (instanceFolderRefusal's
// rules, a missing instance folder refused), then each folder below it
// opened inside the one before without following a link and decided by
// folderRefusal's rules on its descriptor.  Returns the descriptor (O_PATH,
// close-on-exec) of the file's folder, in which the file is then opened by
// its last name base; or -1 with error and why ("" with ENOENT when a
// folder below the instance folder is not there: the file is missing).  A
// file outside the instance: its folder walked by the services' rules.
int openInstanceFileFolder(const std::string& path, std::string& base, std::string& why, int& error);
// Opens the instance file at path for reading under the same checks, in its
// folder as vetted (openInstanceFileFolder): a descriptor (close-on-exec,
// blocking), or -1 with error (ENOENT when nothing is at the name) and why
// (the folder's refusal, or "").
int openInstanceFile(const std::string& path, int& error, std::string& why);
int openInstanceFile(const std::string& path, int& error);
// The same, after the folder rules (folderRefusal, whose text why then
// holds), with the failure as a text: "<name>: <reason>" (name defaults to
// path); why is empty unless failed.
FileRead readInstanceFile(const std::string& path, std::string& text, std::string& why,
                          const std::string& name = "");
// Reads the whole file at path into text in its folder as vetted
// (ossSafeOpenReadVetted): the folder's whole path is walked by the
// services' folder rules (another user's folder, root's aside, or one every
// user may write without the sticky bit, is refused, on the way too) and the
// file is opened with the read-open inside the descriptor the walk ended on,
// so that what is read comes from the folder vetted whatever its name holds
// meanwhile.  missing (error ENOENT) when the folder or the file is not
// there; failed with error and, when it is the folder that is refused,
// folderWhy holding the folder check's text ("the folder NAME is refused:
// REASON"; empty otherwise).  For the files read from a folder outside the
// instance's checks: the shipped catalogues, the instance's catalogues
// (after instanceFolderRefusal), the bind list and its bind files.
FileRead readVettedFile(const std::string& path, std::string& text, int& error, std::string& folderWhy);
// The reason text of an errno of readInstanceFile or the safe open: ELOOP,
// ENXIO, EPERM and EMLINK as kRefused..., any other as strerror.
std::string refusalText(int error);
// Which folder rule a folder the stand-in makes must meet: the instance
// folder's (refused when every user may write it, sticky bit or not), the
// rule of the folders below it (bnd/, msg/, databases/: refused when every
// user may write them without the sticky bit), or a database folder's
// (refused when anyone but its owner may write it).
enum class FolderKind { instance, below, database };
// Makes the folder name inside the folder descriptor parent (mkdirat, mode
// kInstanceFolderMode), or takes the caller's own real folder already there
// when the rule of kind accepts it; either way it is then opened inside
// parent without following a link (openat, O_NOFOLLOW) and its owner and
// mode are checked on that descriptor.  Returns the folder's descriptor
// (O_PATH, close-on-exec), in which the caller goes on; or -1 with why
// ("<shown>: <reason>") for anything else at the name, left alone.
int makeInstanceFolderAt(int parent, const std::string& name, const std::string& shown, std::string& why,
                         FolderKind kind);
// Whether the caller belongs to group (its effective group or one of its
// supplementary groups), and the group a file or folder it makes is to
// have where group is the one it would take: group itself when the caller
// belongs to it, else the caller's own (effective) group.  Not whether a
// change of group would succeed: root's succeeds to any group.
bool callerInGroup(gid_t group);
gid_t callerGroupFor(gid_t group);
// Gives the file open as fd the caller's own group when it is the caller's
// file and has a group the caller is no member of (made in a set-group-id
// folder of such a group); false with errno when that fails.
bool giveCallersGroup(int fd);
// The instance files' reads and writes inside a folder descriptor that the
// caller holds as vetted (a folder it has just made or opened by
// makeInstanceFolderAt), by the file's last name base: as readInstanceFile
// with a why, writeFileAfresh and replaceInstanceFile do after their walk.
FileRead readInstanceFileAt(int folder, const std::string& base, std::string& text, std::string& why,
                            const std::string& name);
bool writeFileAfreshAt(int folder, const std::string& base, const std::string& data, unsigned mode, bool exclusive);
bool replaceInstanceFileAt(int folder, const std::string& base, const std::string& data, unsigned mode,
                           std::string& why, const std::string& name);
// The instance's lock, held while the object lives: every process that
// reads, changes and rewrites dbdir or users takes it first, so that no
// update is lost and no two writers share a NAME.tmp.  A write lock of the
// open file on writers.lock, then a read lock of the open file on
// instance.lock (the file that earlier builds lock for writing: a read lock
// that a stale descriptor of it holds does not keep this build out, and a
// writer of an earlier build still does); both made 0600 when missing,
// through the safe open, never replaced (a wider one narrowed in place), so
// that every taker locks the same files.  Each waited for at most 30
// seconds (ZUR_INSTANCE_LOCK_WAIT may set another bound; then not held,
// why() saying so and naming the holder where it can be found).  Readers do not take it: replaceInstanceFile renames
// whole files into place.
class InstanceLock {
public:
    // The lock of the instance at instance (ZUR_INSTANCE's by default).
    explicit InstanceLock(const std::string& instance = instancePath());
    // The lock of the instance whose folder descriptor (as vetted, or just
    // made) the caller holds: instance.lock is opened inside it.
    explicit InstanceLock(int instanceFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Why it is not held ("instance.lock: a symbolic link", or a folder's
    // refusal), for -1032.
    const std::string& why() const { return why_; }

private:
    void take(int instanceFolder);
    int fd_ = -1;          // writers.lock, write-locked
    int earlierFd_ = -1;   // instance.lock, read-locked
    std::string why_;
};
// Removes the instance file at path inside its folder as vetted
// (openInstanceFileFolder) when it is this user's own regular file; false
// with why (the folder's refusal) or error (ENOENT nothing there, ELOOP a
// link, EPERM another user's file, ENXIO anything else) otherwise.
bool removeOwnInstanceFile(const std::string& path, int& error, std::string& why);
// Writes data as the whole new content of the instance file at path: into
// path.tmp made afresh (writeFileAfresh), then renamed over path, so that a
// reader sees the old file or the new one.  Callers that several processes
// may run at once hold the InstanceLock.  False with errno and why:
// "<name>.tmp: <reason>" when the temporary file could not be written (a
// link, FIFO or another user's file planted there), "<name>: <reason>" when
// the rename failed; name is how the caller's messages name the file.
bool replaceInstanceFile(const std::string& path, const std::string& data, unsigned mode, std::string& why,
                         const std::string& name);
// The reason text of an errno of the safe open's write (ossSafeOpen) of the
// file at path: as refusalText, with EACCES told apart by what is at the
// name (another user's file, a file with a second name) where it can be.
std::string writeRefusalText(const std::string& path, int error);
// The same for the file name inside the folder descriptor folder.
std::string writeRefusalTextAt(int folder, const std::string& name, int error);
// The database file's path for SQLite: the instance folder resolved once,
// then databases/NAME/NAME.db, opened with SQLITE_OPEN_NOFOLLOW so that no
// link below the instance folder is followed.
std::string databaseOpenPath(const std::string& dbname);
// Whether the database that SQLite opened as db at openPath is the file
// vetted: the file at base in the folder descriptor folder (from
// openInstanceFileFolder) is still the file vetted (device and inode),
// openPath names that file and its folder that folder, and the file SQLite
// holds open is the file openPath names (SQLITE_FCNTL_HAS_MOVED).  Called
// once SQLite has opened the database and its -wal and -shm: true means
// they were opened in the folder vetted.
bool sqliteOpenedVetted(sqlite3* db, int folder, const std::string& base, const struct stat& vetted,
                        const std::string& openPath);

// ---- a database's files and its connection lock (DatabaseFiles.cpp) -------
// The mode create-db gives a database file (with the instance folder's
// group); SQLite gives its -wal and -shm the same.
inline constexpr unsigned kDatabaseFileMode = 0660;
// The file in a database's folder whose read lock every connection holds.
inline constexpr const char* kDatabaseConnectLock = "connect.lock";
// A database's connect.lock that its owner has not made yet (a database of
// an earlier build): another user's connection is refused until then.
inline constexpr const char* kRefusedNoConnectLock = "not made yet (owner connects first)";
// An instance's lock file (writers.lock, instance.lock) that neither root
// nor the instance folder's owner has made yet: only they make one.
inline constexpr const char* kRefusedNoLockFile = "not made yet (the instance's owner writes first)";
// An instance's lock file of a user who is neither the caller, nor the
// instance folder's owner, nor root (made by hand by a member of the
// instance's group, or left from a time the folder was shared): refused,
// never replaced, with "made by USER" (the user's name, or "uid N")
// followed by kRefusedLockFileRemedy.  The instance folder's owner may
// remove it, sticky bit or not; a writer never does (see openLockFile).
inline constexpr const char* kRefusedLockFileMadeBy = "made by ";
inline constexpr const char* kRefusedLockFileRemedy = "; the instance's owner removes it";
// A lock file that every user may write: any user could take its write
// lock and hold every taker waiting.
inline constexpr const char* kRefusedLockOpenToAll = "all may write it";
// How long a taker waits for a lock file's lock (instance.lock,
// connect.lock) before it gives up with a message: such a lock is held only
// while a file is rewritten or made afresh, so a lock held for longer is held
// by a process that does not let go (one stopped, or one that keeps a
// descriptor of the file on purpose).
inline constexpr int kLockWaitSeconds = 30;
// Takes the lock of kind (F_RDLCK, F_WRLCK) on the whole file of the open
// file description fd, waiting at most waitSeconds.  0, or the errno of the
// failure (EAGAIN: still held).
int lockWithin(int fd, short kind, int waitSeconds = kLockWaitSeconds);
// A process that holds a lock which a taker waited for in vain.
struct LockHolderInfo {
    pid_t pid = 0;
    uid_t uid = 0;     // its effective user
    std::string user;  // that user's name, or "" when it has none to print
};
// Finds a process holding a lock on the file open as fd that keeps a lock
// of kind (F_RDLCK, F_WRLCK) from being taken: a record lock's own pid, or
// else a process whose open files (/proc/PID/fdinfo) hold the very lock that
// the kernel reports as conflicting (a lock of an open file description of
// that type and range; never a flock() lock or a lease, which conflict with
// neither).  The caller sees its own processes, root every process.  False
// when none is found (another user's process to a caller other than root,
// or the lock let go meanwhile).
bool lockHolder(int fd, short kind, LockHolderInfo& holder);
// The name of user uid when it has one of printable characters only, else "".
std::string printableUserName(uid_t uid);
// Adds to holders every process that holds a record lock (fcntl F_SETLK, or
// flock) on some of the bytes first..last of file (its device and inode),
// as the kernel's table of locks lists them, each with its pid and its
// effective user (root for one the caller may not look at).  Locks of open
// file descriptions belong to no process and are not listed.  False when
// the table cannot be read.
bool recordLockHolders(const struct stat& file, unsigned long long first, unsigned long long last,
                       std::vector<LockHolderInfo>& holders);
// Whether a file of the database base in folder (NAME.db, its -wal or -shm)
// is this user's and may be read, not written, by every user (as an
// earlier build made them).
bool databaseFilesNeedNarrowing(int folder, const std::string& base);
// Opens connect.lock in the database's folder (made by the database's
// owner, 0640 with the database file's group) and takes its read lock,
// waiting while the owner makes the files afresh, at most kLockWaitSeconds.
// A connect.lock that every user may write is refused (any user could hold
// its write lock and with it every connection of the database).  For the database's
// owner, when its files may be read by every user and no other connection
// is open (none of this build holds connect.lock, and no process that could
// write the files holds SQLite's locks on them), makes them afresh first (a new file of the mode less the other
// users' bits, the group kept, renamed over each name; -shm empty).  The
// descriptor, kept for as long as the connection is open (closing it gives
// the lock up), or -1 with why naming label/connect.lock and the reason.
int takeDatabaseConnectLock(int folder, const std::string& base, const struct stat& database,
                            const std::string& label, std::string& why);

// ---- database partitions (Partitions.cpp) -------------------------------
struct Partition {
    int number = 0;
    std::string host;
    int port = 0;               // logical port on the host
    std::string switchName;
};
// The instance's partitions, in the order of its `partitions` file
// (NUMBER HOST PORT [SWITCH] per line); without the file, partition 0 on
// this host.  False with why set ("partitions line N: ...") when the file
// is not valid.
bool readPartitions(std::vector<Partition>& out, std::string& why);

// ---- host variables (HostVars.cpp) --------------------------------------
struct HostVar {
    void* data = nullptr;
    int16_t* ind = nullptr;
    int16_t type = 0;     // as given (odd = nullable)
    uint32_t len = 0;     // bytes / precision|scale<<8 / LOB capacity
    bool binary = false;  // pass without character treatment
    uint32_t* retLen = nullptr;  // LOB of a doubled descriptor: returned byte count, no length word
};

struct Connection;
// A LOB locator's value, shared by the locator and the statements bound
// to it: a locator refers to its value, nothing copies it.
using LobValue = std::shared_ptr<const std::string>;
// Binds host variable v as parameter idx (1-based).  With pins, a
// locator's value is bound in place and kept alive in pins for as long as
// the statement may read it; without, it is copied.  With characters (the
// marker meets a character value: Translated::characterMarkers), a graphic
// variable is bound as the character string of its characters and binary
// data as the text of its bytes.
SqlError bindHostVar(Connection& c, sqlite3_stmt* st, int idx, const HostVar& v,
                     std::vector<LobValue>* pins = nullptr, bool characters = false);
// Whether host variable v is a graphic string (GRAPHIC, VARGRAPHIC, DBCLOB
// not given as binary): its marker is typed as one (MarkerTypings).
bool graphicHostVar(const HostVar& v);
// The type that host variable v gives its marker (MarkerType, marker 0):
// 'G' a graphic string; a SMALLINT, INTEGER, BIGINT, DOUBLE, REAL or packed
// DECIMAL (of 1 to 31 digits) its number type; a DATE, TIME or TIMESTAMP
// its date/time type; kind 0 for a character string or any other.
MarkerType hostVarType(const HostVar& v);
// The characters of a graphic value (UTF-16 code units, big-endian, as
// graphic host variables and columns hold them) as a character string
// (UTF-8): a code unit that is no character (a lone surrogate) becomes
// U+FFFD, a last odd byte is dropped.
std::string graphicCharacters(const char* p, size_t n);
// The graphic string of a character string's characters (UTF-8): their
// UTF-16 code units, big-endian, as graphic columns hold them; a byte that
// is no UTF-8 character becomes the code unit of its value (zur_asgraphic).
std::string graphicOfCharacters(std::string_view text);
// The upper-case hexadecimal digits of bytes, two a byte (HEX).
std::string hexDigits(std::string_view bytes);
// Whether marker k (from 1) of a translated statement meets a character
// value.
bool characterMarker(const Translated& tr, int k);
// Stores column col of the current row into v; sets warnings in ca.
// resultTypes: the types the engine derives for the query's result columns
// (Translated), which tell a REAL expression.
SqlError fetchColumn(Connection& c, sqlite3_stmt* st, int col, const HostVar& v, sqlca* ca,
                     const std::vector<std::string>* resultTypes = nullptr);
// The bytes of column col of the current row for a character target (a
// host variable, a call-level SQL_C_CHAR buffer), their number in size: a
// blob's bytes (with text, read as a text), a text's, an integer's digits,
// a double in its character form (2.5E0, a REAL column's by its float
// value: 3.3333334E-1), held in form, as every road that makes a string of
// a number writes it.  form stays empty but for a double.
const void* characterBytes(sqlite3_stmt* st, int col, const std::vector<std::string>* resultTypes, std::string& form,
                           size_t& size, bool text = false);
// The declared type of result column col of st: a table column's as
// declared, else the type the rewrite derives for it (resultTypes), null
// when neither is known.  A column of a set operation whose first branch
// is a SMALLINT, INTEGER or REAL column and whose values the rewrite makes
// a wider INTEGER, BIGINT or DOUBLE (one among its branches) is of that
// wider type: SQLite declares it by that first column.
const char* resultDecl(sqlite3_stmt* st, int col, const std::vector<std::string>* resultTypes);
// The name of result column col of st as the statement's reader sees it:
// SQLite's, or the column's position (from 1) for one the translation
// named as having no name (kUnnamedColumnPrefix).
std::string resultColumnName(sqlite3_stmt* st, int col);
// Replaces out by the descriptor entries of an SQLDA (none for a null one).
void hostVarsFromSqlda(const sqlda* da, std::vector<HostVar>& out);

// ---- packages -------------------------------------------------------------
// An isolation level, weakest first: a read under RS or RR holds the rows
// it read until its unit of work ends.  Unset: none given at that level.
enum class Isolation : uint8_t { Unset, UR, CS, RS, RR };
// The level a word or words of the dialect name (UR, CS, RS, RR and their
// spelled-out names, SERIALIZABLE for RR); Unset for any other text.
Isolation isolationNamed(const std::string& words);

struct Package {
    std::string collection, name, token;
    Isolation isolation = Isolation::CS;  // the bind's isolation (SYSPACKAGES.ISOLATION)
    std::unordered_map<int, std::string> statics;        // section -> static text
    std::unordered_map<std::string, int> cursorSection;  // cursor name -> section
    std::unordered_set<int> holdSections;
    uint64_t loadedGeneration = 0;
};

// ---- connection ------------------------------------------------------------
// The translations of one statement by the types of the host variables
// given for its markers.  A statement is translated before its variables
// are bound, its markers of no type; a graphic host variable is a graphic
// string wherever its marker stands, and a number or date/time host
// variable a value of its type where its marker is compared with a value
// (C = :i with C a CHAR column compares numbers, N = :d with N a number is
// -401), so an execute whose variables' types are not those of the
// translation in use translates the text again with them (retypeMarkers)
// and keeps each translation made, by its typed markers, for the executes
// after it.
struct MarkerTypings {
    // The CURRENT SCHEMA of the first translation, which every other one
    // is made in.
    std::string schema;
    // The markers that meet a character value in the first translation:
    // a graphic host variable given for one is the character string of its
    // characters there (bindHostVar), as before it was typed.
    std::vector<int> characterMarkers;
    // The markers compared with a value in the first translation: only
    // these are typed by a number or date/time host variable.
    std::vector<int> comparedMarkers;
    struct Kept {
        sqlite3_stmt* stmt = nullptr;
        Translated tr;
    };
    // The translations not in use, by their typed markers.
    std::map<std::vector<MarkerType>, Kept> kept;
    // Records the first translation (tr, made in schema), forgetting the
    // others.
    void start(const std::string& schema, const Translated& tr);
    // Finalizes the statements kept and forgets them.
    void finalize();
};
// Whether the markers of tr are input values that host variables type:
// those of a query, INSERT, UPDATE or DELETE (not of a CALL, whose markers
// may be output, nor of any other statement).
bool typesMarkers(const Translated& tr);
// The markers to type, of the types given (given[k] for marker k + 1, kind
// 0 none): a graphic one but where it meets a character value
// (typings.characterMarkers), a number or date/time one where it is
// compared (typings.comparedMarkers).
std::vector<MarkerType> markerTypesFor(const std::vector<MarkerType>& given, const MarkerTypings& typings);
// Binary data given for marker k (from 1) of text, translated as tr in
// schema (the CURRENT SCHEMA of its first translation; "" the current): the
// refusal that the statement with a hexadecimal literal in the marker's
// place meets at prepare (a type refusal: -171, -401, -402, -408, -415,
// -461, -581), so that binary data given for a marker typed as a number or
// date/time is refused when the statement is executed or opened, whatever
// the rows; sqlcode 0 where the literal is taken.  Looked for once per
// translation and marker (tr.bytesChecked).
SqlError bytesRefusal(Connection& c, const std::string& text, const std::string& schema, Translated& tr, int k);
// Whether binary data given for marker k of tr is bound as the text of its
// bytes: the marker meets a character value or its place types it as one.
bool bytesAsText(const Translated& tr, int k);
// Makes (stmt, tr), the statement text prepared, its translation with the
// typed markers `markers`: the one kept, else a new one; the translation
// it replaces is kept.  stmt must be reset with no values pinned.  On an
// error stmt and tr stay as they were.
SqlError retypeMarkers(Connection& c, const std::string& text, const std::vector<MarkerType>& markers,
                       MarkerTypings& typings, sqlite3_stmt*& stmt, Translated& tr);

// The state of a cursor (a section's, a call-level statement's): closed,
// open and fetched from, or open and not fetched from yet.  The FETCH tests
// only "fetched from" on its way to the next row; the other two take its
// slow way (an error, or the first FETCH's check that SQLite did not prepare
// the text again on a schema the translation did not see).
enum CursorState : uint8_t { cursorClosed = 0, cursorReading = 1, cursorUnfetched = 2 };

struct Section {
    sqlite3_stmt* stmt = nullptr;
    Translated tr;
    MarkerTypings typings;  // its other translations (typed host variables)
    uint8_t open = cursorClosed;  // a CursorState; true while open
    bool onRow = false;
    bool hold = false;
    bool stepped = false;   // a row was stepped ahead by an EXECUTE
    bool bindersRights = false;  // a static statement: translated unchecked
    int reprepares = 0;          // SQLite's own prepares of stmt again, at the OPEN
    int columns = 0;        // result columns visible to the program
    int64_t rowid = 0;      // current row of a FOR UPDATE cursor
    // The row ids this FOR UPDATE cursor's positioned UPDATEs left their
    // rows at: a row met again there (moved ahead of the scan) is skipped.
    std::unordered_set<int64_t> changedRows;
    std::string text;       // the statement as prepared (fault rules match it)
    std::vector<LobValue> pins;  // locator values bound in place into stmt
    // Drops the locator values bound in place, once stmt no longer reads
    // them (after its reset, before its next binding).
    void releasePins() {
        if (pins.empty()) return;
        sqlite3_clear_bindings(stmt);
        pins.clear();
    }
    // Finalizes its statements.
    void finalize() {
        if (stmt) sqlite3_finalize(stmt);
        stmt = nullptr;
        typings.finalize();
    }
};

struct Connection {
    sqlite3* db = nullptr;
    int ownerPid = 0;  // a forked child never closes its parent's handles
    // The descriptor of the database's connect.lock, whose read lock is
    // held while the connection is open (takeDatabaseConnectLock).
    int connectLock = -1;
    std::string alias, dbname, authid, schema, packageset, product;
    int codePage = 1208;  // the database's code page, reported by the CONNECT
    bool inTxn = false;
    // SYSADM of authid, looked up at the first statement that is checked
    // (-1 not yet); trusted: the engine's own statements, not checked.
    int sysadm = -1;
    bool trusted = false;
    // Set while a view's query is translated: its * and Q.* are written
    // out as the columns they stand for when the view is made (SQLite
    // would expand them at each use, to columns added since).
    bool viewQuery = false;
    // sqlite3_total_changes64 at the start of the unit of work: the unit
    // has written something when the count has moved past it.
    int64_t changesAtBegin = 0;
    bool hasUncommittedChanges() const;
    std::unordered_map<uint64_t, Section> sections;  // key: package index << 16 | section
    std::vector<std::shared_ptr<Package>> packages;   // index 0: statements without a package
    std::unordered_map<std::string, int> packageIndex;
    uint64_t packageGeneration = 0;
    std::unordered_map<uint32_t, LobValue> locators;
    std::unordered_map<uint32_t, bool> locatorIsBlob;
    uint32_t nextLocator = 1;
    std::map<std::string, std::string> registers;     // SET CURRENT ... values
    std::vector<Partition> partitions;                // of the instance, read at CONNECT
    // The last package looked up, so that a FETCH loop resolves it with
    // one comparison.
    sqla_program_id lastPid{};
    const void* lastPidPtr = nullptr;
    std::string lastPackageset;
    int lastPackage = -1;
    uint64_t lastPackageGeneration = 0;  // the loaded generation of lastPackage
    // The section of the last FETCH (sections are erased only by PREPARE
    // into the same section, which clears this).
    uint64_t lastFetchKey = ~0ull;
    Section* lastFetch = nullptr;

    // Connections to the servers of nicknames that a write of this unit of
    // work went through (key: the server's alias); they commit and roll
    // back with this connection.
    std::map<std::string, std::unique_ptr<Connection>> servers;

    // CURRENT DATE, TIME and TIMESTAMP are read once for each execution of
    // a statement (Functions.cpp): the statements running, the last begun
    // or resumed at the back, and the clock reading each has taken.
    std::vector<const void*> clockStatements;
    std::unordered_map<const void*, int64_t> clocks;
    size_t clockPruneAt = 0;  // the list's size that makes the next look for ended statements

    // The rows that FOR UPDATE cursors stand on (one entry a cursor, by its
    // address), so that a row deleted under a cursor by any statement of
    // the connection leaves the cursor on no row: a later row given the
    // same row id is never taken for it.  While an entry is kept, an update
    // hook of the connection marks each deleted row.
    struct CursorRow {
        const void* cursor = nullptr;
        std::string table;  // SQLite name
        int64_t rowid = 0;
        bool gone = false;
    };
    std::vector<CursorRow> cursorRows;
    // While a positioned UPDATE runs: its table, and the row id the hook
    // last saw a row of it updated at (the row's new one when the UPDATE
    // changes a column that is the row id).
    const std::string* updatingTable = nullptr;
    int64_t updatedRowid = 0;
    // The cursor stands on row rowid of table.
    void standOn(const void* cursor, const std::string& table, int64_t rowid);
    // The cursor stands on no row (closed, past its end, its row deleted).
    void leaveRow(const void* cursor);
    // Whether the row the cursor stands on was deleted since it was fetched.
    bool rowGone(const void* cursor) const;

    ~Connection();
    // Begins the unit of work when none is active.
    SqlError begin();
    SqlError commit();
    SqlError rollback();
    void closeCursors(bool includeHeld);
    void finalizeAll();

    // The schema a translation was made against.  SQLite prepares a kept
    // statement's text again by itself after any change of the schema (by
    // this connection or another process), but the translation of that
    // text (names resolved, * and types, the row id's name, the FOR UPDATE
    // judgement) was made against the schema as it was: a statement whose
    // translation is of an older schema is translated again before it runs
    // (Translated::schemaGeneration).  The generation is raised each time
    // the database's schema version is read and differs from the one read
    // before, so that a version met again after a ROLLBACK (rollback()
    // reads it) is never taken for the schema of an earlier translation.
    // Reads the schema version (one PRAGMA, no row read) and answers the
    // current generation.  Inside a unit of work the version read is that of
    // the unit's snapshot, which its statements then run on.
    uint64_t schemaGeneration(bool forQuery = false);
    // Whether an open cursor of the connection reads the table (SQLite
    // name): names it among the tables and views of its statement.  The
    // package sections are looked at here; openCursorsRead, while it is
    // set (the call-level interface sets it around its DDL statements),
    // answers for the cursors of another interface.
    bool cursorReads(const std::string& table) const;
    std::function<bool(const std::string&)> openCursorsRead;
    // Takes the database's write lock for the unit of work before a
    // statement that writes (a change, LOCK TABLE ... IN EXCLUSIVE MODE,
    // CREATE, DROP, ALTER, COMMENT, GRANT, REVOKE, RENAME), waiting for
    // another connection's lock as the lock timeout says.  SQLite waits for
    // the lock only in a transaction that has read nothing yet: once it
    // has read, the write finds the lock without waiting and the unit of
    // work would be rolled back (-911) at once.  A unit of work that has
    // written nothing is therefore ended for its read part and begun again
    // with the lock, where that loses nothing: no cursor of the connection
    // is open (cursorOpen; an open cursor reads from the read's snapshot),
    // no LOCK TABLE ... IN SHARE MODE of the unit of work keeps its tables
    // as they were (sharedLock), and the isolation level holds no row read
    // (cursor stability or uncommitted read: a row read is let go when
    // the cursor moves on).  Otherwise nothing is done and the write fails
    // as before.  An error (-911 when the lock stays held past the lock
    // timeout) leaves the unit of work begun, for the caller to roll back.
    SqlError takeWriteLock(bool cursorOpen);
    // Before the statement tr runs in the unit of work: takes the write lock
    // for a statement that writes (takeWriteLock), and records a LOCK TABLE
    // ... IN SHARE MODE.
    SqlError beforeStatement(const Translated& tr, bool cursorOpen);
    // Whether a cursor of the connection is open, on any interface: a
    // package section's, a call-level statement's (fetched or not), or a
    // statement of the connection is running.
    bool cursorsRunning() const;
    // Set by the call-level interface for as long as it is connected on
    // this connection: whether one of its statements has a cursor open,
    // fetched from or not.  A write on any road (a CALL's body, embedded
    // SQL on the same connection) sees those cursors through it.
    std::function<bool()> interfaceCursorsOpen;
    // Set with it: closes those cursors when the unit of work is rolled
    // back on any road (-911 of embedded SQL on the same connection too).
    std::function<void()> interfaceRolledBack;
    bool sharedLock = false;  // a LOCK TABLE ... IN SHARE MODE in this unit of work
    // The database's LOCKTIMEOUT (db.cfg; 10 when it has none), which SET
    // CURRENT LOCK TIMEOUT NULL goes back to.
    long long configuredLockTimeout = 10;
    // The isolation level the interface running a statement gives it when
    // the statement names none: the call-level attribute
    // SQL_ATTR_TXN_ISOLATION, or the package's bind isolation in embedded
    // SQL (IsolationScope sets it for one call; the statements a CALL's
    // body runs inherit it).
    Isolation interfaceIsolation = Isolation::Unset;
    // A statement of this unit of work read under RS or RR: the rows it
    // read are held until the unit of work ends, so its read part is never
    // ended before a write (takeWriteLock).  Cleared by COMMIT and ROLLBACK.
    bool readsHeld = false;
    // Records the isolation statement tr reads under: its own isolation
    // clause (WITH UR|CS|RS|RR) when it has one, else the stronger of the
    // CURRENT ISOLATION register and interfaceIsolation.
    void noteRead(const Translated& tr);
    sqlite3_stmt* schemaVersionStmt = nullptr;
    int64_t lastSchemaVersion = -1;
    uint64_t schemaGenerationCount = 0;
};

// Whether a statement of translation tr reads the table (SQLite name): names
// it among its tables, or names a view that reads it (through other views too).
bool statementReads(sqlite3* db, const Translated& tr, const std::string& table);
// Opens a connection to dbname as authid; fills ca like a CONNECT.
std::unique_ptr<Connection> openConnection(const DirEntry& entry, const std::string& authid, sqlca* ca);
// Translates text for the connection: its CURRENT SCHEMA, and public
// aliases for unqualified names that the schema lacks.  With check, the
// statement is refused (-551, -552) when the connection's authorization id
// lacks a privilege or authority it needs (authorize); the static
// statements of a bound package run unchecked, with the binder's rights.
// markerTypes, when given, types markers by the host variables given for
// them (TranslateHooks::markerTypes).
bool translateFor(Connection& c, const std::string& text, Translated& out, SqlError& err, bool check = true,
                  const std::vector<MarkerType>* markerTypes = nullptr);
// Whether tr was translated against the schema the database has now
// (Connection::schemaGeneration); false also when it cannot be told.
bool translationCurrent(Connection& c, const Translated& tr);
// Whether tr, the translation of text (made in schema, checked or not),
// would be made the same against the schema there is now, and st, its
// statement, which SQLite has prepared again by itself, has the columns it
// had: the same SQLite text, row id name, FOR UPDATE table and judgement,
// result types and columns.  When it holds, tr is recorded as of the schema
// there is now.
bool translationHolds(Connection& c, const std::string& text, const std::string& schema, bool check, Translated& tr,
                      sqlite3_stmt* st, int columns);
// Makes a statement wait seconds for another connection's lock (the
// database's LOCKTIMEOUT, SET CURRENT LOCK TIMEOUT): negative waits, here
// for an hour; a value beyond what the engine's busy timeout counts in
// milliseconds waits that longest time.
void setLockTimeout(Connection& c, long long seconds);
// Gives the connection's statements an interface's isolation level for the
// scope's life (Connection::interfaceIsolation), the one before back after.
struct IsolationScope {
    Connection& c;
    Isolation was;
    IsolationScope(Connection& conn, Isolation level) : c(conn), was(conn.interfaceIsolation) {
        c.interfaceIsolation = level;
    }
    ~IsolationScope() { c.interfaceIsolation = was; }
    IsolationScope(const IsolationScope&) = delete;
    IsolationScope& operator=(const IsolationScope&) = delete;
};
// Runs ZUR-dialect text outside any package (administration, catalogue set-up).
SqlError execText(Connection& c, const std::string& text, int* rows = nullptr);

// Replaces each call of a recorded SQL scalar function whose body is
// RETURN expression by the expression, its parameters standing for the
// arguments (Routines.cpp).  False with err (-551) when the user may not
// execute a function called.
bool inlineSqlFunctions(Connection& c, std::string& text, SqlError& err);
// ---- authorities and privileges (Authorities.cpp, Privileges.cpp) ----------
bool holdsSysadm(const std::string& authid);
bool holdsDbadm(Connection& c, const std::string& authid);
std::vector<std::string> groupsOf(const std::string& authid);  // operating-system groups, upper-cased
// Checks that the connection's authorization id may run the translated
// statement: 0, or -551 (authid, operation, object) for a missing
// privilege, -552 (authid, operation) for a missing authority.  SYSADM
// and DBADM pass everything.
SqlError authorize(Connection& c, const std::string& text, const Translated& tr);
// EXECUTE on function schema.specific for the connection's user.
SqlError authorizeFunction(Connection& c, const std::string& schema, const std::string& specific);
// One table privilege (a SYSTABAUTH column such as "INSERTAUTH") on
// schema.name for the utilities, -551 with operation when not held.
SqlError authorizeTable(Connection& c, const std::string& schema, const std::string& name, const char* column,
                        const std::string& operation);

// ---- catalogue (Catalog.cpp) ---------------------------------------------
bool createCatalog(Connection& c, SqlError& err);
SqlError executeDdl(Connection& c, const std::string& text, const Translated& tr);
SqlError executeSet(Connection& c, const Translated& tr, const std::string& text);
void registerFunctions(Connection& c);
// Whether a view's query has a read-only result table (Translated::
// readOnly) is judged on the tree of its query when the view is made, and
// kept as one of these notes in SQLite's text of the view, right after the
// view's name (SQLite keeps that text as written from the name on).  A view
// that has neither (one made before the note was kept) is judged on its
// SQLite text (viewReadOnly, Connection.cpp).
inline constexpr const char* kViewReadOnlyNote = "/* read-only */";
inline constexpr const char* kViewChangeableNote = "/* changeable */";
// A cursor's statement is stepped again: its CURRENT values are the ones
// its execution read (Functions.cpp); one comparison when it was the last.
void moveStatementClock(Connection& c, const void* st);
inline void resumeStatementClock(Connection& c, sqlite3_stmt* st) {
    if (!c.clockStatements.empty() && c.clockStatements.back() != st) moveStatementClock(c, st);
}
// The table function DB_PARTITIONS as the virtual table zur_db_partitions,
// answering c.partitions (Partitions.cpp).
void registerPartitionTable(Connection& c);

// ---- application contexts (Context.cpp) --------------------------------------
// A context; the registry of contexts is process-wide under contextMutex().
struct Context {
    std::mutex mu;                       // guards conn against sqleInterruptCtx
    std::unique_ptr<Connection> conn;
    bool attached = false;
    uint64_t magic = 0x5A55524354585431ull;
    std::vector<std::pair<uint16_t, uint16_t>> settings;
    // The instance attachment (sqleatin_api): the node or instance name
    // attached to and the authorization id; empty name when none.
    std::string attachedNode, attachedAuthid;
    // The connection was lost (a communication failure): its calls answer
    // -900 until the next CONNECT.
    bool connectionLost = false;
};
Context* currentContext();
// CONNECT and CONNECT RESET of the calling thread's context (Esql.cpp).
void contextConnect(const std::string& alias, const std::string* user, const std::string* password, sqlca* ca);
void contextDisconnect(sqlca* ca);               // the calling thread's context (never null)
Connection* currentConnection();
bool anyConnections();
// CONNECT and CONNECT RESET of a given context (the call-level interface's
// connections run on contexts of their own).
void connectContext(Context* ctx, const std::string& alias, const std::string* user, const std::string* password,
                    sqlca* ca);
void disconnectContext(Context* ctx, sqlca* ca, bool commitFirst);
// The calling thread's current call-level connection (SQLSetConnection):
// its context is the thread's current one unless a context is attached.
void setCliContext(Context* ctx);
Context* cliContext();
// True when ctx is a context begun by sqleBeginCtx and not yet ended.
bool contextIsValid(void* ctx);
// The process's user, upper-cased (the authorization id without USER).
std::string processUser();

// ---- fault rules (Faults.cpp) -------------------------------------------
struct FaultMatch {
    int callType;            // kNoCallType: a call that has no number (sqlabndx)
    int section;
    const char* package;     // may be null
    const std::string* text;
    const char* entry = nullptr;  // the entry point, matched by call=NAME; may be null
};
inline constexpr int kNoCallType = -1;
struct FaultAnswer {
    bool executeFirst = false;  // non-negative SQLCODE: the call runs, its SQLCA is then overlaid
    bool rollback = false;      // the unit of work ends (-911 and lost connections)
    int sqlcode = 0;
    std::string sqlstate, tokens, errp, warn;  // empty: not given
    int errd[6] = {0, 0, 0, 0, 0, 0};
    bool errdSet[6] = {false, false, false, false, false, false};
    bool resultSet = false;     // result=N: the call's own result value
    int64_t result = 0;
};
// Process-wide rules, loaded from $ZUR_INSTANCE/faults under their own
// mutex; faultsActive() is one relaxed load when there is no file.
bool faultsActive();
bool faultCheck(const FaultMatch& m, FaultAnswer& answer);
void faultApply(const FaultAnswer& answer, sqlca* ca);
void faultsReload();
// Reads the rules again when ZUR_INSTANCE names another instance than the
// one they were read from (a getenv and a comparison: for the instance
// calls, not for the per-row ones).
void faultsFollowInstance();
// True with why ("faults line N: reason") while the instance's rules file
// is refused: a line that is not a rule or a rule that can never match.
bool faultsRefused(std::string& why);
// A communication failure (-30081, -30108, -1224, -904): a fault rule that
// answers one ends the connection as a real failure would.
inline bool isCommunicationFailure(int sqlcode) {
    return sqlcode == -30081 || sqlcode == -30108 || sqlcode == -1224 || sqlcode == -904;
}
// The rule for an entry point that has no call type (sqlabndx, the
// instance calls, the call-level interface); loads the rules when no
// CONNECT has loaded them yet.  text: the statement or name, may be null.
bool faultForEntry(const char* entry, const std::string* text, FaultAnswer& answer);

// The fault rule of an instance or environment call, reached by the call's
// name: a rule with a negative SQLCODE or result=N replaces the call (its
// SQLCA set, its result the rule's result=, else failureResult, else the
// SQLCODE); one with 0 or a positive SQLCODE lets the call run and then
// overlays the SQLCA.
class EntryFault {
public:
    EntryFault(const char* entry, sqlca* ca, std::optional<int64_t> failureResult = std::nullopt,
               const std::string* text = nullptr);
    template <class R>
    bool replaces(R& result) {
        int64_t r = 0;
        if (!replacesCall(r)) return false;
        result = static_cast<R>(r);
        return true;
    }
    void overlay();

private:
    bool replacesCall(int64_t& result);
    sqlca* ca_;
    std::optional<int64_t> failureResult_;
    bool matched_ = false;
    FaultAnswer answer_;
};

// Runs call() under the fault rule of the entry point named entry (no
// failure result of its own): the rule's result when it replaces the call,
// else call()'s result, the SQLCA overlaid.
template <class F>
int withEntryFault(const char* entry, sqlca* ca, F call) {
    int result = 0;
    EntryFault fault(entry, ca);
    if (fault.replaces(result)) return result;
    result = call();
    fault.overlay();
    return result;
}

// ---- recorded routines (Routines.cpp) ---------------------------------------
// The translator's resolver of table functions that the catalogue records
// (TranslateHooks::function; ctx is the Connection).
bool resolveRecordedTableFunction(void* ctx, const std::string& schema, const std::string& name, int args,
                                  std::string& sql);
// zur_no_body(specific, implementation): the failure of a routine whose
// body the engine cannot run (-444 through fromSqlite).
void registerRoutineFunctions(Connection& c);
// The authorizer that refuses, when a statement is prepared, a call of an
// SQLite function that the engine has not reviewed (FunctionReview.cpp).
void registerFunctionAuthorizer(sqlite3* db);
// The string functions of the dialect that SQLite's own would answer
// differently (StringFunctions.cpp): zur_upper, zur_lower, zur_length,
// zur_strip, zur_ltrim, zur_rtrim, zur_replace.
void registerStringFunctions(sqlite3* db);

// ---- authorities (Authorities.cpp) ----------------------------------------
// The table function AUTH_LIST_AUTHORITIES_FOR_AUTHID(authid, type) as the
// virtual table zur_auth_list.
void registerAuthorityTable(Connection& c);

// ---- packages and binding (Bind.cpp) ------------------------------------
// Finds the package of a program id for this connection: index into
// c.packages, or -805 / -818 in err.
int lookupPackage(Connection& c, const sqla_program_id* pid, SqlError& err);
extern std::atomic<uint64_t> gPackageGeneration;

// Compares the first n bytes of two 128-byte name fields in whole 8-byte
// words, at least one (n rounded up stays inside the fields).  A
// difference after the nth byte counts too: the caller then only looks the
// package up afresh.
inline bool sameNameWords(const char* a, const char* b, size_t n) {
    size_t k = 0;
    do {
        uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) return false;
        k += 8;
    } while (k < n);
    return true;
}

// True when program ids a and b name the same package: the bytes the
// lookup reads (creator, name, consistency token), not the whole record.
inline bool samePackageName(const sqla_program_id& a, const sqla_program_id& b) {
    static_assert(sizeof a.creator == 128 && sizeof a.pkgname == 128 && sizeof a.contoken == 8,
                  "name fields of whole words");
    const size_t creator = a.creator_len < 128 ? a.creator_len : 128;
    const size_t name = a.pkgname_len < 128 ? a.pkgname_len : 128;
    return a.creator_len == b.creator_len && a.pkgname_len == b.pkgname_len &&
           sameNameWords(a.contoken, b.contoken, 8) && sameNameWords(a.pkgname, b.pkgname, name) &&
           sameNameWords(a.creator, b.creator, creator);
}

// The package that lookupPackage found last on c, when pid is the record
// it was found for and that record still names it, the packages were not
// bound again and the package set did not change; -1 otherwise.  Every
// call of a module passes the same record, so every row of a fetch loop
// after the first is answered here, inline, without the lookup's call.
inline int lastPackageFound(const Connection& c, const sqla_program_id* pid) {
    if (c.lastPidPtr == pid && c.lastPackage >= 0 &&
        c.lastPackageGeneration == gPackageGeneration.load(std::memory_order_relaxed) &&
        c.lastPackageset == c.packageset && samePackageName(c.lastPid, *pid))
        return c.lastPackage;
    return -1;
}

}  // namespace zur

#endif
