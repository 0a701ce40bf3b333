/* zurcli.h - the call-level interface of the ZUR client library (libzur.so).
 *
 * The same library is also the ODBC driver that programs load by file name
 * and resolve by entry-point name; every function below is exported
 * unmangled.  It runs over the same engine and connections as the embedded
 * SQL run time: a connection handle owns an application context (or runs on
 * the one given with attribute 1269), and SQLSetConnection makes that
 * context the calling thread's current one, so that the administrative
 * calls (sqluadau, zurLoadQuery, ...) run on the connection.
 *
 * Handles are 32-bit integers.  Results: 0 success, 1 success with
 * information, 100 no data, -1 error (the handle's diagnostic records say
 * why), -2 the handle is not a handle of that type.  A handle keeps the
 * diagnostic records of its last call until its next call.
 */
#ifndef ZUR_ZURCLI_H
#define ZUR_ZURCLI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library exports these declarations and hides everything else. */
#pragma GCC visibility push(default)

typedef int32_t SQLHANDLE;
typedef SQLHANDLE SQLHENV;
typedef SQLHANDLE SQLHDBC;
typedef SQLHANDLE SQLHSTMT;
typedef int16_t SQLRETURN;
typedef int16_t SQLSMALLINT;
typedef uint16_t SQLUSMALLINT;
typedef int32_t SQLINTEGER;
typedef uint32_t SQLUINTEGER;
typedef int64_t SQLLEN;
typedef uint64_t SQLULEN;
typedef unsigned char SQLCHAR;
typedef void* SQLPOINTER;

/* Results. */
#define SQL_SUCCESS 0
#define SQL_SUCCESS_WITH_INFO 1
#define SQL_NO_DATA 100
#define SQL_ERROR (-1)
#define SQL_INVALID_HANDLE (-2)

/* Handle types. */
#define SQL_HANDLE_ENV 1
#define SQL_HANDLE_DBC 2
#define SQL_HANDLE_STMT 3
#define SQL_NULL_HANDLE 0

/* Lengths and indicators. */
#define SQL_NTS (-3)
#define SQL_NULL_DATA (-1)

/* Environment attributes. */
#define SQL_ATTR_ODBC_VERSION 200
#define SQL_OV_ODBC2 2
#define SQL_OV_ODBC3 3
#define SQL_ATTR_CONNECTION_POOLING 201  /* SQL_CP_OFF only */
#define SQL_ATTR_CP_MATCH 202            /* accepted, no pooling */
#define SQL_ATTR_OUTPUT_NTS 10001        /* SQL_TRUE only: texts are NUL-terminated */
#define SQL_CP_OFF 0

/* Connection attributes. */
#define SQL_ATTR_AUTOCOMMIT 102      /* value 0 off, 1 on (the default) */
#define SQL_AUTOCOMMIT_OFF 0
#define SQL_AUTOCOMMIT_ON 1
#define SQL_ATTR_TXN_ISOLATION 108   /* 1, 2, 4 or 8 */
#define SQL_ATTR_CONTEXT 1269        /* an application context of sqleBeginCtx */
#define SQL_ATTR_ACCESS_MODE 101     /* 0 read-write, 1 read-only (a hint, as for any driver) */
#define SQL_MODE_READ_WRITE 0
#define SQL_MODE_READ_ONLY 1
#define SQL_ATTR_LOGIN_TIMEOUT 103   /* 0 only (01S02 otherwise) */
#define SQL_ATTR_CURRENT_CATALOG 109 /* no catalogues: HYC00 */
#define SQL_ATTR_CONNECTION_TIMEOUT 113 /* 0 only (01S02 otherwise) */

/* Statement attributes (SQLSetStmtAttr); values are integers passed as
 * the pointer, or pointers. */
#define SQL_ATTR_QUERY_TIMEOUT 0     /* 0 only (01S02 otherwise) */
#define SQL_ATTR_MAX_ROWS 1          /* a query's cursor ends after this many rows (0: all) */
#define SQL_ATTR_NOSCAN 2            /* SQL_NOSCAN_OFF or _ON */
#define SQL_ATTR_MAX_LENGTH 3        /* 0 only (01S02 otherwise) */
#define SQL_ATTR_ASYNC_ENABLE 4      /* off only */
#define SQL_ATTR_ROW_BIND_TYPE 5     /* any: one row a fetch */
#define SQL_ATTR_CURSOR_TYPE 6       /* forward-only (01S02 otherwise) */
#define SQL_ATTR_CONCURRENCY 7       /* read-only (01S02 otherwise) */
#define SQL_ATTR_KEYSET_SIZE 8
#define SQL_ROWSET_SIZE 9            /* 1 (01S02 otherwise) */
#define SQL_ATTR_SIMULATE_CURSOR 10
#define SQL_ATTR_RETRIEVE_DATA 11    /* on only */
#define SQL_ATTR_USE_BOOKMARKS 12    /* off only */
#define SQL_ATTR_ROW_NUMBER 14       /* read-only */
#define SQL_ATTR_ENABLE_AUTO_IPD 15
#define SQL_ATTR_FETCH_BOOKMARK_PTR 16
#define SQL_ATTR_PARAM_BIND_OFFSET_PTR 17
#define SQL_ATTR_PARAM_BIND_TYPE 18
#define SQL_ATTR_PARAM_OPERATION_PTR 19
#define SQL_ATTR_PARAM_STATUS_PTR 20
#define SQL_ATTR_PARAMS_PROCESSED_PTR 21
#define SQL_ATTR_PARAMSET_SIZE 22    /* 1 only */
#define SQL_ATTR_ROW_BIND_OFFSET_PTR 23
#define SQL_ATTR_ROW_OPERATION_PTR 24
#define SQL_ATTR_ROW_STATUS_PTR 25   /* SQLUSMALLINT[1]: the status of the fetched row */
#define SQL_ATTR_ROWS_FETCHED_PTR 26 /* SQLULEN: rows fetched by the last fetch */
#define SQL_ATTR_ROW_ARRAY_SIZE 27   /* 1 (01S02 otherwise) */
#define SQL_ATTR_CURSOR_SCROLLABLE (-1)
#define SQL_ATTR_CURSOR_SENSITIVITY (-2)
#define SQL_ATTR_APP_ROW_DESC 10010
#define SQL_ATTR_APP_PARAM_DESC 10011
#define SQL_ATTR_IMP_ROW_DESC 10012
#define SQL_ATTR_IMP_PARAM_DESC 10013
#define SQL_ATTR_METADATA_ID 10014   /* SQL_TRUE: catalogue arguments are names, not patterns */
#define SQL_NOSCAN_OFF 0
#define SQL_NOSCAN_ON 1
#define SQL_CURSOR_FORWARD_ONLY 0
#define SQL_CONCUR_READ_ONLY 1
#define SQL_RD_ON 1
#define SQL_UB_OFF 0
#define SQL_NONSCROLLABLE 0
#define SQL_UNSPECIFIED 0

/* Row status of SQLExtendedFetch and SQL_ATTR_ROW_STATUS_PTR. */
#define SQL_ROW_SUCCESS 0
#define SQL_ROW_NOROW 3
#define SQL_ROW_ERROR 5
#define SQL_ROW_SUCCESS_WITH_INFO 6

/* Completion types of SQLEndTran. */
#define SQL_COMMIT 0
#define SQL_ROLLBACK 1

/* Options of SQLFreeStmt. */
#define SQL_CLOSE 0
#define SQL_DROP 1
#define SQL_UNBIND 2
#define SQL_RESET_PARAMS 3

/* Directions of SQLDataSources; orientations of SQLExtendedFetch. */
#define SQL_FETCH_NEXT 1
#define SQL_FETCH_FIRST 2

/* Parameter kinds. */
#define SQL_PARAM_INPUT 1
#define SQL_PARAM_INPUT_OUTPUT 2
#define SQL_PARAM_OUTPUT 4

/* C data types of bound parameters and columns. */
#define SQL_C_CHAR 1
#define SQL_C_LONG 4
#define SQL_C_SHORT 5
#define SQL_C_DOUBLE 8
#define SQL_C_SLONG (-16)
#define SQL_C_SSHORT (-15)
#define SQL_C_SBIGINT (-25)
#define SQL_C_DEFAULT 99
#define SQL_C_BINARY (-2)
#define SQL_C_DBCHAR (-350)
/* LOB locators (32-bit): a fetch into one makes a locator of the connection. */
#define SQL_C_BLOB_LOCATOR 31
#define SQL_C_CLOB_LOCATOR 41
#define SQL_C_DBCLOB_LOCATOR (-351)

/* SQL data types (SQLBindParameter, SQLDescribeCol). */
#define SQL_CHAR 1
#define SQL_NUMERIC 2
#define SQL_DECIMAL 3
#define SQL_INTEGER 4
#define SQL_SMALLINT 5
#define SQL_FLOAT 6
#define SQL_REAL 7
#define SQL_DOUBLE 8
#define SQL_VARCHAR 12
#define SQL_TYPE_DATE 91
#define SQL_TYPE_TIME 92
#define SQL_TYPE_TIMESTAMP 93
#define SQL_BIGINT (-5)
#define SQL_BLOB (-98)
#define SQL_CLOB (-99)
#define SQL_LONGVARCHAR (-1)
#define SQL_BINARY (-2)
#define SQL_VARBINARY (-3)
#define SQL_LONGVARBINARY (-4)
#define SQL_GRAPHIC (-95)
#define SQL_VARGRAPHIC (-96)
#define SQL_LONGVARGRAPHIC (-97)
#define SQL_DBCLOB (-350)
#define SQL_XML (-370)
#define SQL_DATALINK 70
#define SQL_DATETIME 9                /* SQL_DESC_TYPE of the date and time types */
#define SQL_CODE_DATE 1
#define SQL_CODE_TIME 2
#define SQL_CODE_TIMESTAMP 3

/* Nullability of SQLDescribeCol. */
#define SQL_NO_NULLS 0
#define SQL_NULLABLE 1
#define SQL_NULLABLE_UNKNOWN 2

/* Fields of SQLColAttribute (the ODBC 2 SQL_COLUMN_ ones 0 to 7 as well). */
#define SQL_COLUMN_COUNT 0
#define SQL_COLUMN_NAME 1
#define SQL_COLUMN_LENGTH 3
#define SQL_COLUMN_PRECISION 4
#define SQL_COLUMN_SCALE 5
#define SQL_COLUMN_NULLABLE 7
#define SQL_DESC_CONCISE_TYPE 2
#define SQL_DESC_DISPLAY_SIZE 6
#define SQL_DESC_UNSIGNED 8
#define SQL_DESC_FIXED_PREC_SCALE 9
#define SQL_DESC_UPDATABLE 10
#define SQL_DESC_AUTO_UNIQUE_VALUE 11
#define SQL_DESC_CASE_SENSITIVE 12
#define SQL_DESC_SEARCHABLE 13
#define SQL_DESC_TYPE_NAME 14
#define SQL_DESC_TABLE_NAME 15
#define SQL_DESC_SCHEMA_NAME 16
#define SQL_DESC_CATALOG_NAME 17
#define SQL_DESC_LABEL 18
#define SQL_DESC_BASE_COLUMN_NAME 22
#define SQL_DESC_BASE_TABLE_NAME 23
#define SQL_DESC_LITERAL_PREFIX 27
#define SQL_DESC_LITERAL_SUFFIX 28
#define SQL_DESC_LOCAL_TYPE_NAME 29
#define SQL_DESC_NUM_PREC_RADIX 32
#define SQL_DESC_COUNT 1001
#define SQL_DESC_TYPE 1002
#define SQL_DESC_LENGTH 1003
#define SQL_DESC_PRECISION 1005
#define SQL_DESC_SCALE 1006
#define SQL_DESC_NULLABLE 1008
#define SQL_DESC_NAME 1011
#define SQL_DESC_UNNAMED 1012
#define SQL_DESC_OCTET_LENGTH 1013
#define SQL_NAMED 0
#define SQL_UNNAMED 1
#define SQL_ATTR_READWRITE_UNKNOWN 2
#define SQL_PRED_NONE 0
#define SQL_PRED_CHAR 1
#define SQL_PRED_SEARCHABLE 3

/* SQLStatistics: uniqueness and accuracy; index types of its result. */
#define SQL_INDEX_UNIQUE 0
#define SQL_INDEX_ALL 1
#define SQL_QUICK 0
#define SQL_ENSURE 1
#define SQL_TABLE_STAT 0
#define SQL_INDEX_OTHER 3

/* SQLSpecialColumns: identifier, scope, pseudo-column. */
#define SQL_BEST_ROWID 1
#define SQL_ROWVER 2
#define SQL_SCOPE_CURROW 0
#define SQL_SCOPE_TRANSACTION 1
#define SQL_SCOPE_SESSION 2
#define SQL_PC_NOT_PSEUDO 1

/* SQLGetInfo items answered. */
#define SQL_SERVER_NAME 13            /* the instance name */
#define SQL_DATABASE_NAME 16          /* the database name */
#define SQL_DBMS_NAME 17              /* "ZUR/LINUXX8664" */
#define SQL_DBMS_VER 18               /* "vv.rr.mmmm" from the directory's product */
#define SQL_DATA_SOURCE_READ_ONLY 25  /* "N" */
#define SQL_USER_NAME 47              /* the connection's authorization id */
#define SQL_DATABASE_CODEPAGE 2519    /* 32-bit: the database's code page */
#define SQL_APPLICATION_CODEPAGE 2520 /* 32-bit: the application's code page */

/* Function ids of SQLGetFunctions. */
#define SQL_API_SQLBINDCOL 4
#define SQL_API_SQLCANCEL 5
#define SQL_API_SQLCOLATTRIBUTE 6
#define SQL_API_SQLCONNECT 7
#define SQL_API_SQLDESCRIBECOL 8
#define SQL_API_SQLDISCONNECT 9
#define SQL_API_SQLEXECDIRECT 11
#define SQL_API_SQLEXECUTE 12
#define SQL_API_SQLFETCH 13
#define SQL_API_SQLFREESTMT 16
#define SQL_API_SQLNUMRESULTCOLS 18
#define SQL_API_SQLPREPARE 19
#define SQL_API_SQLROWCOUNT 20
#define SQL_API_SQLSETCURSORNAME 21
#define SQL_API_SQLCOLUMNS 40
#define SQL_API_SQLGETFUNCTIONS 44
#define SQL_API_SQLGETINFO 45
#define SQL_API_SQLSPECIALCOLUMNS 52
#define SQL_API_SQLSTATISTICS 53
#define SQL_API_SQLDATASOURCES 57
#define SQL_API_SQLDESCRIBEPARAM 58
#define SQL_API_SQLEXTENDEDFETCH 59
#define SQL_API_SQLFOREIGNKEYS 60
#define SQL_API_SQLBINDPARAMETER 72
#define SQL_API_SQLALLOCHANDLE 1001
#define SQL_API_SQLCLOSECURSOR 1003
#define SQL_API_SQLENDTRAN 1005
#define SQL_API_SQLFREEHANDLE 1006
#define SQL_API_SQLGETDIAGREC 1011
#define SQL_API_SQLSETCONNECTATTR 1016
#define SQL_API_SQLSETENVATTR 1019
#define SQL_API_SQLSETSTMTATTR 1020
#define SQL_API_SQLSETCONNECTION 1024

#define SQL_TRUE 1
#define SQL_FALSE 0

/* ---- handles ------------------------------------------------------------ */

/* Allocates an environment (input SQL_NULL_HANDLE), a connection (input an
 * environment) or a statement (input a connected connection). */
SQLRETURN SQLAllocHandle(SQLSMALLINT handleType, SQLHANDLE input, SQLHANDLE* output);
/* Frees a handle: a connection must be disconnected (HY010), an environment
 * must have no connections (HY010); a statement's cursor is closed. */
SQLRETURN SQLFreeHandle(SQLSMALLINT handleType, SQLHANDLE handle);
/* SQL_CLOSE, SQL_DROP, SQL_UNBIND or SQL_RESET_PARAMS. */
SQLRETURN SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option);
SQLRETURN SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
/* Attributes 102 (autocommit), 108 (isolation), 101, 103, 113 and, before
 * SQLConnect, 1269 (the application context the connection runs on);
 * others HYC00 or HY092. */
SQLRETURN SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
/* Makes the connection's context the calling thread's current one. */
SQLRETURN SQLSetConnection(SQLHDBC dbc);

/* ---- connections --------------------------------------------------------- */

/* Connects to a database alias of the directory; without a user the
 * connection's authorization id is the process's user.  Lengths may be
 * SQL_NTS. */
SQLRETURN SQLConnect(SQLHDBC dbc, SQLCHAR* alias, SQLSMALLINT aliasLength, SQLCHAR* user,
                     SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength);
/* Ends the connection; 25000 while a unit of work holds changes.  Its
 * statement handles stay allocated (freeing them later succeeds; other calls
 * on them answer 08003 until the connection is made again); freeing the
 * connection handle frees those not freed. */
SQLRETURN SQLDisconnect(SQLHDBC dbc);
/* Commits or rolls back the unit of work of a connection, or of every
 * connection of an environment. */
SQLRETURN SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT function, SQLUSMALLINT* supported);
/* The items listed above: texts are NUL-terminated (SQL_SUCCESS_WITH_INFO
 * and 01004 when cut), code pages are 32-bit integers. */
SQLRETURN SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT item, SQLPOINTER value, SQLSMALLINT bufferLength,
                     SQLSMALLINT* length);
/* The aliases of the database directory, in its order; description "ZUR". */
SQLRETURN SQLDataSources(SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT nameMax,
                         SQLSMALLINT* nameLength, SQLCHAR* description, SQLSMALLINT descriptionMax,
                         SQLSMALLINT* descriptionLength);

/* ---- statements ---------------------------------------------------------- */

SQLRETURN SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length);
SQLRETURN SQLExecute(SQLHSTMT stmt);
SQLRETURN SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length);
/* Input parameters (an input-output one is read as input; an output one is
 * taken by a CALL only, HY105 elsewhere); the value is read when the
 * statement executes.  A character value without a length indicator, or
 * with SQL_NTS, is NUL-terminated; a LOB locator's value is read in place. */
SQLRETURN SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                           SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                           SQLPOINTER value, SQLLEN bufferLength, SQLLEN* lengthOrIndicator);
/* Column targets: character (NUL-terminated; 01004 when cut), 16-, 32- and
 * 64-bit integers, double and LOB locators (a new locator of the connection
 * for each fetched value, until the end of the unit of work); the indicator
 * receives the length or SQL_NULL_DATA.  A null target unbinds the column. */
SQLRETURN SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                     SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN SQLFetch(SQLHSTMT stmt);
SQLRETURN SQLCloseCursor(SQLHSTMT stmt);
SQLRETURN SQLRowCount(SQLHSTMT stmt, SQLLEN* rows);
SQLRETURN SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* columns);
SQLRETURN SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameMax,
                         SQLSMALLINT* nameLength, SQLSMALLINT* dataType, SQLULEN* columnSize,
                         SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);

/* ---- diagnostics --------------------------------------------------------- */

/* Record `record` (from 1) of the handle's last call: the SQLSTATE (5
 * characters and a NUL), the SQLCODE as native error and the message text
 * that sqlaintp_api composes.  SQL_NO_DATA past the last record. */
SQLRETURN SQLGetDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlstate,
                        SQLINTEGER* nativeError, SQLCHAR* message, SQLSMALLINT bufferLength,
                        SQLSMALLINT* textLength);

/* ---- describe, catalogue result sets, cursors, locators ------------------ */

/* Success: a call runs to its end within the call, so there is nothing to
 * cancel from the handle's own thread. */
SQLRETURN SQLCancel(SQLHSTMT stmt);
/* A field of a result column's describe data: text fields into text,
 * numeric ones into *numeric (SQL_DESC_COUNT ignores the column). */
SQLRETURN SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                          SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* numeric);
/* The catalogue functions make the statement's result set, with the
 * standard column lists; schema, table and column names of SQLColumns are
 * search patterns (% and _, escaped by \). */
SQLRETURN SQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                     SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* column,
                     SQLSMALLINT columnLength);
/* A marker has no type of its own: each takes any value, which the
 * assignment rules convert; it is described as VARCHAR(32672), nullable
 * unknown. */
SQLRETURN SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT* dataType, SQLULEN* size,
                           SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
/* SQLFetch of a one-row row set (SQL_FETCH_NEXT only: cursors are
 * forward-only). */
SQLRETURN SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rows,
                           SQLUSMALLINT* status);
SQLRETURN SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLCHAR* pkSchema,
                         SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable, SQLSMALLINT pkTableLength,
                         SQLCHAR* fkCatalog, SQLSMALLINT fkCatalogLength, SQLCHAR* fkSchema,
                         SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable, SQLSMALLINT fkTableLength);
/* The LOB locator functions: lengths and positions count bytes of a BLOB,
 * characters of a CLOB and double-byte characters of a DBCLOB. */
SQLRETURN SQLGetLength(SQLHSTMT stmt, SQLSMALLINT locatorType, SQLINTEGER locator, SQLINTEGER* length,
                       SQLINTEGER* indicator);
SQLRETURN SQLGetPosition(SQLHSTMT stmt, SQLSMALLINT locatorType, SQLINTEGER source, SQLINTEGER searchLocator,
                         SQLCHAR* searchLiteral, SQLINTEGER searchLength, SQLUINTEGER start,
                         SQLUINTEGER* position, SQLINTEGER* indicator);
SQLRETURN SQLGetSubString(SQLHSTMT stmt, SQLSMALLINT locatorType, SQLINTEGER source, SQLUINTEGER position,
                          SQLUINTEGER length, SQLSMALLINT targetType, SQLPOINTER target, SQLINTEGER bufferLength,
                          SQLINTEGER* stringLength, SQLINTEGER* indicator);
/* The name that positioned UPDATE and DELETE (WHERE CURRENT OF) use. */
SQLRETURN SQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length);
SQLRETURN SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT identifier, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                            SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                            SQLUSMALLINT scope, SQLUSMALLINT nullable);
SQLRETURN SQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                        SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                        SQLUSMALLINT reserved);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
