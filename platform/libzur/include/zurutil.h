/* zurutil.h - the data movement utilities of the ZUR client library
 * (libzur.so): export, import, load and load query.
 *
 * Every utility works on the calling thread's current connection and reports
 * through the sqlca it is given: sqlcode 0 on success, a positive sqlcode
 * for a warning (for example rows that the target rejected), a negative one
 * for a failure, with the message tokens and SQLSTATE set.  The function
 * result is 0 when the sqlcode is 0 or positive and the (negative) sqlcode
 * otherwise.  A failed import or load leaves the target table as it was
 * before the call.
 *
 * The records below are the callers' parameter records.  Their layouts are
 * fixed (64-bit layout; the static_asserts at the end pin sizes and
 * offsets): programs fill them field by field and pass their addresses.
 * Text fields are NUL-terminated unless a length is given with them.
 *
 * SQLCODEs of the utilities (texts in the message catalogue zursql.mo):
 *   -31    a data or message file cannot be opened or written
 *   -204   the target table does not exist
 *   -206   a column of the action text is not a column of the target
 *   -1024  there is no current connection
 *   -2019  the export's packages are not bound in the collection of
 *          CURRENT PACKAGESET
 *   -2032  a request field is not valid (the token names it)
 *   -3301  the IXF file is not valid or is truncated
 *   -3303  a column of the file does not match its target column
 *   -3304  a LOB file is missing or shorter than its reference
 *   -3305  a value cannot be exported
 *   -3522  a load with a copy target on a database that keeps no log
 *          archive (LOGRETAIN, USEREXIT and LOGARCHMETHn all off)
 *   +3107  the utility finished, but the target rejected some rows (the
 *          message file names each one)
 * and any SQLCODE of a statement that the utility ran (-911, -952, ...).
 */
#ifndef ZUR_ZURUTIL_H
#define ZUR_ZURUTIL_H

#include <stddef.h>
#include <stdint.h>

#include "sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library exports these declarations and hides everything else. */
#pragma GCC visibility push(default)

/* Interface versions. */
#define ZUR_UTIL_VERSION_9000000 9000000u   /* export, import, load */
#define ZUR_UTIL_VERSION_8010000 8010000u   /* load query */

/* Kinds of a media list. */
#define SQLU_LOCAL_MEDIA 'L'       /* local paths (LOB paths, copy target) */
#define SQLU_CLIENT_LOCATION 'C'   /* file names on the client */
#define SQLU_SERVER_LOCATION 'S'   /* file names on the server */
#define SQLU_SQL_STMT 'Q'          /* one SQL statement (load from a cursor) */

/* Data descriptor method: the file's columns in their order. */
#define SQL_METH_D 'D'

/* Caller action: start a new utility run. */
#define SQLU_INITIATE 0

/* A path: 32-bit length, then the NUL-terminated path (at most 215
 * characters). */
struct sqlu_media_entry {
    uint32_t length;
    char path[216];
};

/* A file name: 32-bit length, then the NUL-terminated name (at most 255
 * characters). */
struct sqlu_location_entry {
    uint32_t length;
    char name[256];
};

/* An SQL statement: its length and a pointer to its text. */
struct sqlu_statement_entry {
    uint32_t length;
    const char* pEntry;
};

/* A list of media entries, location entries or statements, by kind. */
struct sqlu_media_list {
    char kind;
    int32_t count;
    union {
        struct sqlu_media_entry* media;
        struct sqlu_location_entry* location;
        struct sqlu_statement_entry* statement;
        void* any;
    } entries;
};

/* Column selection of the data file. */
struct sqldcol {
    int16_t dcolmeth;   /* SQL_METH_D */
    int16_t dcolnum;    /* 0 */
};

/* A counted text of at most 32,767 bytes (16-bit length). */
struct sqlchar {
    int16_t length;
    char data[1];
};

/* A counted text with a 32-bit length. */
struct sqllob {
    uint32_t length;
    char data[1];
};

/* ---- export ------------------------------------------------------------ */

/* No input options are defined; a given record must be all zero. */
struct zurExportIn {
    uint32_t reserved;
};

struct zurExportOut {
    uint64_t oRowsExported;
};

struct zurExportStruct {
    const char* piDataFileName;              /* the IXF file written */
    struct sqlu_media_list* piLobPathList;   /* 'L': folders of the LOB files */
    struct sqlu_media_list* piLobFileList;   /* 'C': LOB file base names */
    struct sqldcol* piDataDescriptor;        /* null or SQL_METH_D */
    struct sqllob* piActionString;           /* the SELECT */
    const char* piFileType;                  /* "IXF" */
    struct sqlchar* piFileTypeMod;           /* null, or "LOBSINFILE" */
    const char* piMsgFileName;               /* the utility's message file; null: none */
    int16_t iCallerAction;                   /* SQLU_INITIATE */
    struct zurExportOut* poExportInfoOut;    /* may be null */
    struct zurExportIn* piExportInfoIn;      /* null */
    struct sqlu_media_list* piXmlPathList;   /* null */
    struct sqlu_media_list* piXmlFileList;   /* null */
};

/* Runs the SELECT of the action text on the current connection and writes
 * its rows to an IXF file.  With "LOBSINFILE" every non-null BLOB, CLOB,
 * DBCLOB and XML value goes to a LOB file of its own: the k-th file (k from
 * 0) lies on LOB path k modulo the number of paths and is named path + base
 * name + "." + its number in three digits: 001 to 999 under the first base
 * name, 000 to 999 under each later one.  Under a CURRENT PACKAGESET other
 * than NULLID the packages named by the instance's bind list
 * bnd/zurubind.lst must be bound in that collection (else -2019).  A failed
 * export removes the files it wrote. */
int zurExport(uint32_t version, struct zurExportStruct* request, struct sqlca* ca);

/* The LOB files that the calling thread's last zurExport wrote, as the
 * export's own descriptor of each saw it when it closed the file: its name
 * (path + base name + "." + number), device, inode and size.  A caller that
 * reads them back by name compares these with what is at the name then (the
 * folders may let others rename entries).  Calls visit once per file, in
 * the order written, and returns their number: 0 after an export without
 * LOB files, a failed one, or none.  This stand-in's own addition. */
typedef void (*zurLobFileVisitor)(void* context, const char* name, uint64_t device, uint64_t inode,
                                  uint64_t size);
uint64_t zurExportLobFilesWritten(zurLobFileVisitor visit, void* context);

/* ---- import ------------------------------------------------------------ */

struct zurImportIn {
    int32_t* piCommitcount;  /* commit after every so many rows; null or <= 0: once */
    uint16_t iAccessLevel;   /* 0 no other access, 2 other writers allowed */
    uint16_t reserved1;
    uint32_t reserved2;
    uint64_t iRowcount;      /* 0: every row; else at most this many rows are read */
    uint64_t iRestartcount;  /* rows skipped at the start of the file */
    uint64_t iSkipcount;     /* further rows skipped at the start of the file */
};

/* Counts of a run; "read" counts the rows taken from the source, including
 * the skipped ones. */
struct zurImportOut {
    uint64_t oRowsRead;
    uint64_t oRowsSkipped;
    uint64_t oRowsInserted;
    uint64_t oRowsRejected;
    uint64_t oRowsDeleted;    /* REPLACE: rows that the table held before */
    uint64_t oRowsCommitted;
};

struct zurImportStruct {
    const char* piDataFileName;              /* the IXF file read */
    struct sqlu_media_list* piLobPathList;   /* 'L': folders searched for LOB files */
    struct sqldcol* piDataDescriptor;        /* null or SQL_METH_D */
    struct sqlchar* piActionString;          /* INSERT INTO t (cols) or REPLACE INTO t (cols) */
    const char* piFileType;                  /* "IXF" */
    struct sqlchar* piFileTypeMod;           /* null, or "LOBSINFILE" */
    const char* piMsgFileName;               /* the utility's message file; null: none */
    int16_t iCallerAction;                   /* SQLU_INITIATE */
    struct zurImportIn* piImportInfoIn;      /* may be null */
    struct zurImportOut* poImportInfoOut;    /* may be null */
};

/* Reads an IXF file into the table of the action text (whose column list,
 * when given, names the target column of each file column in order).
 * INSERT adds the rows; REPLACE first deletes every row of the table, in the
 * same unit of work as the first rows inserted.  A row that the table
 * refuses (a NULL for a NOT NULL column, a duplicate key, a value too long
 * or out of range) is rejected and named in the message file; the others
 * go in, and the sqlcode is +3107.  The import commits after every
 * *piCommitcount rows; before its first intermediate commit it reads the
 * whole file once more, so that a broken file or a missing LOB file fails
 * the import before anything is committed.  A table that is a nickname is
 * written on the database of its server. */
int zurImport(uint32_t version, struct zurImportStruct* request, struct sqlca* ca);

/* ---- load --------------------------------------------------------------- */

struct zurLoadIn {
    uint64_t iRowcount;         /* 0: every row; else at most this many rows are read */
    uint64_t iRestartcount;     /* rows skipped at the start of the source */
    uint32_t iDataBufferSize;   /* pages; accepted, the engine sizes its own buffers */
    uint32_t reserved;
    uint16_t iCpuParallelism;   /* accepted; the load runs on the calling thread */
    uint16_t iDiskParallelism;  /* accepted; the load runs on the calling thread */
    uint16_t iNonrecoverable;   /* 1: no copy; 0 together with a copy target list */
    char iRestartphase;         /* ' ' or 'L': start with the load phase */
    char iStatsOpt;             /* 'A': refresh the table's statistics; ' ': do not */
};

struct zurLoadOut {
    uint64_t oRowsRead;
    uint64_t oRowsSkipped;
    uint64_t oRowsLoaded;
    uint64_t oRowsRejected;
    uint64_t oRowsDeleted;    /* REPLACE: rows that the table held before */
    uint64_t oRowsCommitted;
};

struct zurLoadStruct {
    struct sqlu_media_list* piSourceList;    /* 'S'/'C' one IXF file, or 'Q' one SELECT */
    struct sqlu_media_list* piLobPathList;   /* 'L': folders searched for LOB files */
    struct sqldcol* piDataDescriptor;        /* null or SQL_METH_D */
    struct sqlchar* piActionString;          /* INSERT INTO t (cols) or REPLACE INTO t (cols) */
    const char* piFileType;                  /* "IXF" or "CURSOR" */
    struct sqlchar* piFileTypeMod;           /* null, or "LOBSINFILE" */
    const char* piLocalMsgFileName;          /* the utility's message file; null: none */
    const char* piTempFilesPath;             /* null, or an existing folder */
    struct sqlu_media_list* piCopyTargetList;/* null, or 'L' with one folder for the copy */
    struct zurLoadIn* piLoadInfoIn;          /* may be null */
    struct zurLoadOut* poLoadInfoOut;        /* may be null */
    int16_t iCallerAction;                   /* SQLU_INITIATE */
};

/* Fills the table of the action text from an IXF file or from a SELECT.
 * The SELECT runs on the current connection, unless the tables it names are
 * nicknames: then it runs on the database of the nicknames' server (the
 * alias in the server option DBNAME, else the server name), reading the
 * remote tables.  The whole load is one unit of work, committed at the end;
 * rejected rows as for the import.  With a copy target the database must
 * keep a log archive (else -3522) and the loaded rows are also written as an
 * IXF copy image DBNAME.SCHEMA.TABLE.yyyymmddhhmmss.001 into that folder. */
int zurLoad(uint32_t version, struct zurLoadStruct* request, struct sqlca* ca);

/* ---- load query ----------------------------------------------------------- */

/* Table-state bits of zurLoadQueryOut.oTableState. */
#define ZUR_LOADQUERY_NORMAL 0x0u
#define ZUR_LOADQUERY_TYPE1_INDEXES 0x400u  /* an index of the table has INDEXTYPE 'TYP1' */

struct zurLoadQueryOut {
    uint32_t reserved[12];    /* 0: the stand-in keeps no history of loads */
    uint32_t oTableState;
};

struct zurLoadQueryStruct {
    int32_t iStringType;                  /* 0: piString names a table, SCHEMA.NAME */
    const char* piString;
    int32_t iShowLoadMessages;            /* 0 */
    struct zurLoadQueryOut* poOutputStruct;
    const char* piLocalMessageFile;       /* the state is written there; null: no file */
};

/* Tells the state of a table (version 8010000 or later): -204 when it does
 * not exist. */
int zurLoadQuery(uint32_t version, struct zurLoadQueryStruct* request, struct sqlca* ca);

/* Fault-rule call numbers of the utilities ("call=N" in the instance's
 * faults file; "package=zurExport" and so on match them too, and "text="
 * matches the action text). */
#define ZUR_UTIL_CALL_EXPORT 101
#define ZUR_UTIL_CALL_IMPORT 102
#define ZUR_UTIL_CALL_LOAD 103
#define ZUR_UTIL_CALL_LOADQUERY 104

#pragma GCC visibility pop

#ifdef __cplusplus
}
#if !defined(ZUR_BUILD_32)
static_assert(sizeof(struct sqlu_media_entry) == 220, "media entry");
static_assert(sizeof(struct sqlu_location_entry) == 260, "location entry");
static_assert(sizeof(struct sqlu_statement_entry) == 16, "statement entry");
static_assert(offsetof(struct sqlu_statement_entry, pEntry) == 8, "statement entry text");
static_assert(offsetof(struct sqlu_media_list, count) == 4, "media list count");
static_assert(offsetof(struct sqlu_media_list, entries) == 8, "media list entries");
static_assert(sizeof(struct sqlu_media_list) == 16, "media list");
static_assert(sizeof(struct sqldcol) == 4, "data descriptor");
static_assert(offsetof(struct sqlchar, data) == 2, "sqlchar");
static_assert(offsetof(struct sqllob, data) == 4, "sqllob");
static_assert(sizeof(struct zurExportOut) == 8, "export output");
static_assert(offsetof(struct zurExportStruct, piLobPathList) == 8, "export lob paths");
static_assert(offsetof(struct zurExportStruct, piLobFileList) == 16, "export lob files");
static_assert(offsetof(struct zurExportStruct, piDataDescriptor) == 24, "export descriptor");
static_assert(offsetof(struct zurExportStruct, piActionString) == 32, "export action");
static_assert(offsetof(struct zurExportStruct, piFileType) == 40, "export file type");
static_assert(offsetof(struct zurExportStruct, piFileTypeMod) == 48, "export modifier");
static_assert(offsetof(struct zurExportStruct, piMsgFileName) == 56, "export message file");
static_assert(offsetof(struct zurExportStruct, iCallerAction) == 64, "export caller action");
static_assert(offsetof(struct zurExportStruct, poExportInfoOut) == 72, "export output record");
static_assert(offsetof(struct zurExportStruct, piExportInfoIn) == 80, "export input record");
static_assert(offsetof(struct zurExportStruct, piXmlPathList) == 88, "export xml paths");
static_assert(offsetof(struct zurExportStruct, piXmlFileList) == 96, "export xml files");
static_assert(sizeof(struct zurExportStruct) == 104, "export request");
static_assert(offsetof(struct zurImportIn, iAccessLevel) == 8, "import access level");
static_assert(offsetof(struct zurImportIn, iRowcount) == 16, "import row count");
static_assert(offsetof(struct zurImportIn, iRestartcount) == 24, "import restart count");
static_assert(offsetof(struct zurImportIn, iSkipcount) == 32, "import skip count");
static_assert(sizeof(struct zurImportIn) == 40, "import input");
static_assert(sizeof(struct zurImportOut) == 48, "import output: six 64-bit counts");
static_assert(offsetof(struct zurImportOut, oRowsInserted) == 16, "import output: third count");
static_assert(offsetof(struct zurImportOut, oRowsCommitted) == 40, "import output: sixth count");
static_assert(offsetof(struct zurImportStruct, piLobPathList) == 8, "import lob paths");
static_assert(offsetof(struct zurImportStruct, piDataDescriptor) == 16, "import descriptor");
static_assert(offsetof(struct zurImportStruct, piActionString) == 24, "import action");
static_assert(offsetof(struct zurImportStruct, piFileType) == 32, "import file type");
static_assert(offsetof(struct zurImportStruct, piFileTypeMod) == 40, "import modifier");
static_assert(offsetof(struct zurImportStruct, piMsgFileName) == 48, "import message file");
static_assert(offsetof(struct zurImportStruct, iCallerAction) == 56, "import caller action");
static_assert(offsetof(struct zurImportStruct, piImportInfoIn) == 64, "import input record");
static_assert(offsetof(struct zurImportStruct, poImportInfoOut) == 72, "import output record");
static_assert(sizeof(struct zurImportStruct) == 80, "import request");
static_assert(offsetof(struct zurLoadIn, iDataBufferSize) == 16, "load buffer size");
static_assert(offsetof(struct zurLoadIn, iCpuParallelism) == 24, "load cpu parallelism");
static_assert(offsetof(struct zurLoadIn, iDiskParallelism) == 26, "load disk parallelism");
static_assert(offsetof(struct zurLoadIn, iNonrecoverable) == 28, "load non-recoverable flag");
static_assert(offsetof(struct zurLoadIn, iRestartphase) == 30, "load restart phase");
static_assert(offsetof(struct zurLoadIn, iStatsOpt) == 31, "load statistics option");
static_assert(sizeof(struct zurLoadIn) == 32, "load input");
static_assert(sizeof(struct zurLoadOut) == 48, "load output: six 64-bit counts");
static_assert(offsetof(struct zurLoadOut, oRowsLoaded) == 16, "load output: third count");
static_assert(offsetof(struct zurLoadOut, oRowsCommitted) == 40, "load output: sixth count");
static_assert(offsetof(struct zurLoadStruct, piLobPathList) == 8, "load lob paths");
static_assert(offsetof(struct zurLoadStruct, piDataDescriptor) == 16, "load descriptor");
static_assert(offsetof(struct zurLoadStruct, piActionString) == 24, "load action");
static_assert(offsetof(struct zurLoadStruct, piFileType) == 32, "load file type");
static_assert(offsetof(struct zurLoadStruct, piFileTypeMod) == 40, "load modifier");
static_assert(offsetof(struct zurLoadStruct, piLocalMsgFileName) == 48, "load message file");
static_assert(offsetof(struct zurLoadStruct, piTempFilesPath) == 56, "load temporary files path");
static_assert(offsetof(struct zurLoadStruct, piCopyTargetList) == 64, "load copy target");
static_assert(offsetof(struct zurLoadStruct, piLoadInfoIn) == 72, "load input record");
static_assert(offsetof(struct zurLoadStruct, poLoadInfoOut) == 80, "load output record");
static_assert(offsetof(struct zurLoadStruct, iCallerAction) == 88, "load caller action");
static_assert(sizeof(struct zurLoadStruct) == 96, "load request");
static_assert(offsetof(struct zurLoadQueryOut, oTableState) == 48, "table state: 13th 32-bit field");
static_assert(offsetof(struct zurLoadQueryStruct, piString) == 8, "load query table name");
static_assert(offsetof(struct zurLoadQueryStruct, iShowLoadMessages) == 16, "load query messages");
static_assert(offsetof(struct zurLoadQueryStruct, poOutputStruct) == 24, "load query output");
static_assert(offsetof(struct zurLoadQueryStruct, piLocalMessageFile) == 32, "load query message file");
static_assert(sizeof(struct zurLoadQueryStruct) == 40, "load query request");
#endif
#endif

#endif
