/* zurenv.h - instance, directory, configuration, application contexts and
 * package binding of the ZUR client library (libzur.so).
 *
 * The instance is the directory named by the environment variable
 * ZUR_INSTANCE; its name is the last path component.  Every call here that
 * takes an sqlca reports through it (sqlcode 0 on success).
 */
#ifndef ZUR_ZURENV_H
#define ZUR_ZURENV_H

#include <stdint.h>
#include <stdio.h>

#include "sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library exports these declarations and hides everything else. */
#pragma GCC visibility push(default)

/* ---- instance ---------------------------------------------------------- */

/* Writes the instance path (terminated) into path, which must hold 1024
 * bytes.  Returns 0, or non-zero when ZUR_INSTANCE is unset or is not a
 * directory (path then holds an empty text). */
int sqloInstancePath(int flags, char* path);

/* Writes the instance name, blank-padded to 8 characters and terminated, into
 * name (9 bytes).  Returns the sqlcode (-1390 when there is no instance). */
int sqlegins_api(char* name, struct sqlca* ca);

/* Attaches the calling thread's current application context to an
 * instance: nodeName is the instance's own name (whole, or its first 8
 * characters as sqlegins_api reports it) or a node named in the database
 * directory (letter case and trailing blanks do not matter; null
 * or empty: the instance of ZUR_INSTANCE).  Without a user the process's
 * user attaches; a user and password are checked as a CONNECT checks them.
 * An attachment replaces the context's earlier one.  Returns the sqlcode:
 * 0, -1097 node not in the directory, -1032 instance stopped, -30082 user
 * or password not valid, -1390 no instance. */
int sqleatin_api(const char* nodeName, const char* user, const char* password, struct sqlca* ca);
/* Ends the instance attachment of the calling thread's current application
 * context.  Returns the sqlcode: 0, or -1427 when nothing is attached. */
int sqledtin_api(struct sqlca* ca);

/* Registry value `item` of the instance ("registry" file, lines NUMBER=VALUE):
 * *value points to the value, or is null when it is not set.  Item 45 is the
 * default database, 579 the compatibility vector.  Returns 0. */
int sqloGetEnvInternal(int item, char** value);

/* ---- database configuration ------------------------------------------- */

struct zurCfgParam {
    uint32_t token;       /* parameter token */
    char* ptrvalue;       /* the value buffer */
    uint32_t flags;       /* unused */
};

struct zurCfgStruct {
    uint32_t numItems;
    struct zurCfgParam* paramArray;
    uint32_t flags;       /* ZUR_CFG_DATABASE, optionally | ZUR_CFG_DELAYED */
    char* dbname;         /* database alias or name */
};

#define ZUR_CFG_DATABASE 1
#define ZUR_CFG_DELAYED 8

/* Reads configuration parameters of a database (version 8010000 or later).
 * Tokens: 23 LOGRETAIN (uint16), 24 USEREXIT (uint16), 103 LOGPATH (text,
 * 242 bytes), 822 LOGARCHMETH1 and 823 LOGARCHMETH2 (text, 256 bytes),
 * 852 RESTRICT_ACCESS (int32).  Values come from the database's db.cfg.
 * Returns the sqlcode: -1013 unknown database, -2032 unknown token. */
int zurCfgGet(uint32_t version, struct zurCfgStruct* request, struct sqlca* ca);

/* ---- database directory ------------------------------------------------ */

/* One database directory entry; text fields are blank-padded, not
 * terminated.  type '0' is a local database, '1' one catalogued at a node. */
struct zurDbDirEntry {
    char alias[8];
    char dbname[8];
    char nodename[8];
    char type;
    char product[8];      /* what a CONNECT reports in sqlerrp */
    char reserved[7];
};

/* Older directory scan: open (path null = system directory), next, close. */
int sqledosd_api(const char* path, uint16_t* handle, uint16_t* count, struct sqlca* ca);
int sqledgne_internal(uint16_t handle, struct zurDbDirEntry** entry, struct sqlca* ca);
int sqledcls_api(uint16_t handle, struct sqlca* ca);

struct zurDbDirOpenScanStruct {
    const char* piPath;   /* null: the system database directory */
    uint16_t oHandle;
    uint16_t oNumEntries;
};
struct zurDbDirNextEntryStruct {
    uint16_t iHandle;
    struct zurDbDirEntry* poDbDirEntry;
};
struct zurDbDirCloseScanStruct {
    uint16_t iHandle;
};
/* Directory scan of the administrative interface (version 9000000 or
 * later); results as the sqlcode. */
int zurDbDirOpenScan(uint32_t version, struct zurDbDirOpenScanStruct* scan, struct sqlca* ca);
int zurDbDirGetNextEntry(uint32_t version, struct zurDbDirNextEntryStruct* next, struct sqlca* ca);
int zurDbDirCloseScan(uint32_t version, struct zurDbDirCloseScanStruct* close, struct sqlca* ca);

/* ---- application contexts ---------------------------------------------- */

/* 0: every thread has a context of its own (default); 1: contexts are
 * begun, attached and detached by the program.  Must be called before the
 * first connection; returns 0, or -1445 when connections already exist. */
int sqleSetTypeCtx(int32_t type);

#define ZUR_CTX_BEGIN_ALL 0   /* begin and attach to the calling thread */
#define ZUR_CTX_CREATE_ONLY 1 /* begin only */
#define ZUR_CTX_END_ALL 0

/* Context calls; results as the sqlcode: -1441 not a context,
 * -1443 the thread already has a context, -1444 the context is attached to
 * another thread, -1445 the thread has no context. */
int sqleBeginCtx(void** ctx, int32_t options, void* reserved, struct sqlca* ca);
int sqleEndCtx(void** ctx, int32_t options, void* reserved, struct sqlca* ca);
int sqleAttachToCtx(void* ctx, void* reserved, struct sqlca* ca);
int sqleDetachFromCtx(void* ctx, void* reserved, struct sqlca* ca);
int sqleGetCurrentCtx(void** ctx, void* reserved, struct sqlca* ca);
/* Interrupts the statement running on ctx (from any thread); that statement
 * ends with SQLCODE -952. */
int sqleInterruptCtx(void* ctx, void* reserved, struct sqlca* ca);

struct sqle_conn_setting {
    uint16_t type;
    uint16_t value;
};
/* Connection settings for the next CONNECT of the calling context. */
int sqlesetc_api(const struct sqle_conn_setting* settings, uint16_t count, struct sqlca* ca);

/* ---- package binding ------------------------------------------------- */

struct sqlopt_header {
    uint32_t allocated;
    uint32_t used;
};
struct sqlopt_option {
    uint32_t type;
    uint32_t gap;
    uint64_t val;
};
struct sqlopt {
    struct sqlopt_header header;
    struct sqlopt_option option[1];
};
struct pkgCollection {
    uint16_t length;
    char name[128];
};

#define SQL_ISO_OPT 4          /* isolation: 0 RR, 1 CS, 2 UR?, see README */
#define SQL_BLOCK_OPT 5
#define SQL_COLLECTION_OPT 31  /* value: address of a pkgCollection */
#define SQL_INSERT_OPT 47
#define SQL_CONCURRENTACCESSRESOLUTION_OPT 92

/* Binds the bind file `bindFile` (or, written "@name.lst", every file of
 * that list) into the connected database; a name with a "/" is taken as
 * given, a bare name is a file of the instance's bnd folder only (never of
 * the working folder).  msgFile is not
 * used.  SQLCODE 0 (bound), -31 file not found, -1 not a valid bind file,
 * -1024 no connection. */
int sqlabndx(const char* bindFile, const char* msgFile, const struct sqlopt* options,
             struct sqlca* ca);

/* ---- environment, start and stop, database use --------------------------- */

/* 0 when an instance is set (ZUR_INSTANCE), else -1390. */
int sqlo_create_init_app_data(uint32_t flags);
/* 0, or -1390 (also in the sqlca) without an instance. */
int sqleInitApplicationEnvironment(void* reserved1, void* reserved2, void* reserved3, struct sqlca* ca);

#define ZUR_AUTH_SYSADM 0x00000001u        /* the user holds SYSADM */
#define ZUR_AUTH_SYSADM_GROUP 0x00000002u  /* ... through the instance's SYSADM group */
#define ZUR_AUTH_CHECK_FAILED 0x40000000u
/* Authority of the process's user: ZUR_AUTH_SYSADM for root, the owner of
 * the instance folder and the members of the operating-system group that
 * the instance's dbm.cfg names as SYSADM_GROUP; ZUR_AUTH_CHECK_FAILED
 * (sqlcode -1092) for anyone else. */
uint32_t sqlex_get_user_authinfo(int a, int b, int c, int d, void* record, struct sqlca* ca);

/* The authorities of the current connection's user (sqluadau): 29 16-bit
 * fields, 1 meaning held.  length must be 58 on the call. */
struct zurAuthorizations {
    int16_t length;         /* 58 */
    int16_t sysadm;         /* byte 2: SYSADM held directly (root, the instance owner) */
    int16_t dbadm;          /* byte 4: DBADM granted to the user */
    int16_t createtab;
    int16_t bindadd;
    int16_t connect;
    int16_t sysadmGroup;    /* byte 12: SYSADM through the instance's SYSADM group */
    int16_t dbadmGroup;     /* byte 14: DBADM granted to a group of the user, to PUBLIC or to a role */
    int16_t createtabGroup; /* PUBLIC: 1 */
    int16_t bindaddGroup;   /* PUBLIC: 1 */
    int16_t connectGroup;   /* PUBLIC: 1 */
    int16_t dbadmRole;      /* DBADM through a role granted to the user, a group or PUBLIC */
    int16_t reserved[17];
};
/* Fills auth for the calling thread's current connection (after
 * SQLSetConnection: that connection's).  Returns the sqlcode: -1024 no
 * connection, -2032 a length other than 58. */
int sqluadau(struct zurAuthorizations* auth, struct sqlca* ca);

/* Starts the instance: 0 started, -1026 already active.  While the instance
 * is stopped ($ZUR_INSTANCE/stopped exists) every CONNECT answers -1032. */
int sqlestar_api(void);
/* Stops the instance: 0, or -1032 when it is not started. */
int sqlestop_api(struct sqlca* ca);
/* CONNECT to dbname (an alias) with optional user and password; returns 0,
 * the outcome is in the sqlca. */
int sqleStartUsingDatabase(const char* dbname, char type, int a, int b, const char* user,
                           const char* password, void* r1, void* r2, void* r3, struct sqlca* ca,
                           void* r4, int r5);
/* CONNECT RESET of the calling context (commits). */
int sqlestpd(struct sqlca* ca);

struct sqlda;
/* Service request: code 2 set, 3 unset, 21 add a catalogue index (the
 * descriptor holds the index creator and name as VARCHAR; -204 when the
 * index is not in the catalogue). */
struct sqleRDSdiagInfo {
    int16_t code;
    int16_t count;
    int32_t length;
    struct sqlda* da;
};
#define ZUR_RDS_SET 2
#define ZUR_RDS_UNSET 3
#define ZUR_RDS_ADD_CATALOG_INDEX 21
int sqlerds(struct sqleRDSdiagInfo* request, struct sqlca* ca);
int DQP_EnableDisableTrap_api(int option, struct sqlca* ca);

/* Level information (version 0x09010000 or later): the build level text
 * starts at byte 52.  Returns 0, or -1 for a bad request. */
struct sqlLevelInfo {
    char product[8];
    char reserved[44];
    char buildLevel[32];
    char reserved2[44];
};
int sqleGetLevelInfo(uint32_t version, struct sqlLevelInfo* info);

/* The calling thread's static data: its routine-options text. */
struct sqlo_static_data {
    char routineOptions[1024];
};
struct sqlo_static_data* sqlo_get_static_data_reentrant(void);

/* Converts 8 hexadecimal digits to 4 bytes: 0, or -1 for a non-digit. */
int sqlv_hexchars2hex(const char* hex, unsigned char* out);

/* ---- administrative helpers of the stand-in (used by zuradm and tests) -- */

/* Creates the instance folder layout at path (idempotent). 0 or -1. */
int zurAdmCreateInstance(const char* path, char* error, int errorSize);
/* Creates database dbname in the current instance with its catalogue and
 * catalogues it under alias dbname (product "SQL09074").  Returns the
 * sqlcode (-1005 when it exists). */
int zurAdmCreateDatabase(const char* dbname, struct sqlca* ca);
/* The same for a database of the given code page (1 to 65535, kept as
 * CODEPAGE in its db.cfg and reported by every CONNECT to it as the server
 * code page); -2032 for a code page outside that range. */
int zurAdmCreateDatabaseCodePage(const char* dbname, int codePage, struct sqlca* ca);
/* Catalogues alias for dbname (node blank for local) reporting product. */
int zurAdmCatalogDatabase(const char* alias, const char* dbname, const char* node,
                          const char* product, struct sqlca* ca);
/* Adds or replaces an instance user (the password is stored as a salted
 * PBKDF2 hash, never in clear). */
int zurAdmSetUser(const char* user, const char* password, struct sqlca* ca);

/* Runs the ';'-separated statements of script on a new connection to
 * alias as user (null: ZURADM), printing query rows to out ('|' between
 * columns, '-' for null) and the message text of every failure to err.
 * Commits when all succeeded, else rolls back.  Returns the failure count. */
int zurAdmRunScript(const char* alias, const char* user, const char* script, FILE* out, FILE* err);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#include <stddef.h>
static_assert(offsetof(struct sqlLevelInfo, buildLevel) == 52, "build level at byte 52");
static_assert(sizeof(struct zurAuthorizations) == 58, "29 16-bit fields");
static_assert(offsetof(struct zurAuthorizations, sysadm) == 2 && offsetof(struct zurAuthorizations, dbadm) == 4 &&
              offsetof(struct zurAuthorizations, sysadmGroup) == 12 && offsetof(struct zurAuthorizations, dbadmGroup) == 14,
              "authority fields at bytes 2, 4, 12 and 14");
#endif

#endif
