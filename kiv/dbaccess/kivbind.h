// kivbind.h - bind options and the autobind of the database-access layer's
// packages.
//
// Every precompiled module runs its SQL under its own package.  Before a
// module's package is first used on a connection, its bind probe prepares a
// trivial query under that package; when the SQLCODE says that the package
// is missing, from another build or invalid, the module's bind file is bound
// from the instance's bnd folder (three tries).  prepareSqlOpts turns a flag
// word into the client library's bind option list; the autobind uses it, and
// so does the load utility's export step for the export utility's packages.
#ifndef KIV_DBACCESS_KIVBIND_H
#define KIV_DBACCESS_KIVBIND_H

#include <cstdint>

#include "kivrib.h"
#include "zurenv.h"

// Room for the option list that the callers allocate: the header and seven
// entries (prepareSqlOpts fills at most six).
constexpr uint32_t kBindOptionsAllocated = 7;
struct kivBindOptions {
    sqlopt_header header;
    sqlopt_option option[kBindOptionsAllocated];
};
static_assert(offsetof(kivBindOptions, option) == offsetof(sqlopt, option));
// The list as the client library takes it.
inline sqlopt* asSqlopt(kivBindOptions& o) { return reinterpret_cast<sqlopt*>(&o); }

// Option types that prepareSqlOpts sets.
constexpr uint32_t kOptIsolation = 4;
constexpr uint32_t kOptBlocking = 5;
constexpr uint32_t kOptCollection = 31;
constexpr uint32_t kOptInsert = 47;
constexpr uint32_t kOpt62 = 62;
constexpr uint32_t kOptConcurrentAccess = 92;

// Flag words of the probes.
constexpr int kBindFlagsDefault = 0x1121;
constexpr int kBindFlagsMainframe = 0x2121;
constexpr int kBindFlagWaitForOutcome = 0x200000;

constexpr int kBindPathWidth = 280;   // the bind file path, without its terminator
constexpr int kBindTries = 3;

// Fills options from the flag word, one entry per non-zero group of four
// bits (bits 0-3 isolation, 4-7 blocking, 8-11 option 47, 16-19 option 62,
// 20-23 concurrent access resolution), then option 31 with the address of
// collection when one is given.  Sets the used count; the allocated count
// is the caller's.
void prepareSqlOpts(sqlopt* options, int flags, const pkgCollection* collection);

// The bind probes, one per module: 0 the package is usable or was bound;
// 914, 915 or 918 as rebindIfNeeded.
int bindSQLCs(kivDbRIB& rib);
int bindDbCon(kivDbRIB& rib);
int bindZurSqlStmt(kivDbRIB& rib);
int bindDbZURConn(kivDbRIB& rib);
int bindDbPVNConn(kivDbRIB& rib);

// The probe text for a server letter (each ends in six blanks).
const char* bindProbeText(char dbPlatform);
// The flag word of a probe against the server the block describes.
int bindProbeFlags(const kivDbRIB& rib);

// Decides from the probe's SQLCODE whether to bind: 0 usable; the bind's
// result for -911, -913, -818, -805, -804 and -20249; 914 for any other
// non-zero SQLCODE (message 552).
int rebindIfNeeded(sqlca* probeCa, const char* sourceFile, int flags, const char* collection);

// The bind file name of a module source file: everything before the last
// '.', then ".bnd" (".bnd" alone for a name without '.').  out must hold
// the name's length plus five bytes.  Returns out.
char* makeBndFileName(const char* sourceFile, char* out);

// Binds bindFile from the instance's bnd folder; message 540 on failure.
// Returns 0, 914, 915 or 918.
int bindThisFile(const char* bindFile, int tries, int flags, const char* collection);

// The bind itself: path receives the bind file path (281 bytes), ca the
// last try's SQLCA.  Returns 0 (SQLCODE 0, +20 or +25), 915 (the last try
// failed with -1392, -913 or -911), 914 (any other SQLCODE) or 918 (no
// instance path).
int bindThisFilePVN(const char* bindFile, int tries, int flags, const char* collection,
                    char* path, sqlca& ca);

// Runs the five probes in a fixed order and stops at the first failure;
// nothing for server letter 'O'.  Returns 0 or that failure.
int bindCommonLibFiles(kivDbRIB& rib);

#endif
