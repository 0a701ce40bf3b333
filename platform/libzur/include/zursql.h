/* zursql.h - embedded-SQL run time, host-variable types and message calls of
 * the ZUR client library (libzur.so).
 *
 * One embedded statement is one call sequence on the calling thread:
 *   sqlastrt(program id, run-time info, sqlca)
 *   [sqlaaloc + sqlasetdata | sqlausda]  (descriptor 2 = input, 3 = output)
 *   [sqlastls]                            (statement text for PREPARE and
 *                                          EXECUTE IMMEDIATE)
 *   sqlacall(call type, section, input id, output id, 0)
 *   sqlastop(0)
 * The outcome is in the sqlca given to sqlastrt; the functions themselves
 * return 0 unless the sequence is misused (then a negative value and the
 * sqlca tells why).
 */
#ifndef ZUR_ZURSQL_H
#define ZUR_ZURSQL_H

#include <stddef.h>
#include <stdint.h>

#include "sqlca.h"
#include "sqlda.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library exports these declarations and hides everything else. */
#pragma GCC visibility push(default)

/* Host-variable (SQL) types; the odd value is the nullable form. */
#define SQL_TYP_DATE 384
#define SQL_TYP_TIME 388
#define SQL_TYP_STAMP 392
#define SQL_TYP_BLOB 404
#define SQL_TYP_CLOB 408
#define SQL_TYP_DBCLOB 412
#define SQL_TYP_VARCHAR 448
#define SQL_TYP_CHAR 452
#define SQL_TYP_LONG 456
#define SQL_TYP_CSTR 460   /* NUL-terminated; the length counts the terminator */
#define SQL_TYP_VARGRAPH 464
#define SQL_TYP_GRAPHIC 468
#define SQL_TYP_FLOAT 480  /* length 8: double, length 4: float */
#define SQL_TYP_DECIMAL 484 /* packed; length = precision | scale << 8 */
#define SQL_TYP_BIGINT 492
#define SQL_TYP_INTEGER 496
#define SQL_TYP_SMALL 500
#define SQL_TYP_BLOB_LOCATOR 960
#define SQL_TYP_CLOB_LOCATOR 964
#define SQL_TYP_DBCLOB_LOCATOR 968
#define SQL_TYP_NULLABLE(t) ((t) | 1)
#define SQL_TYP_BASE(t) ((t) & ~1)

/* Call types of sqlacall. */
#define SQLA_CLOSE 20
#define SQLA_COMMIT 21
#define SQLA_EXECUTE_IMMEDIATE 23
#define SQLA_EXECUTE 24
#define SQLA_FETCH 25
#define SQLA_OPEN 26
#define SQLA_PREPARE 27
#define SQLA_ROLLBACK 28
#define SQLA_CONNECT 29
#define SQLA_QUIESCE_FOLLOWUP 40  /* with section 24: ends a connect to a quiesced database */
#define SQLA_SET 43               /* SET CURRENT PACKAGESET = input 1 */
#define SQLA_FREE_LOCATOR 80

/* Sections of call type 29 (CONNECT). */
#define SQLA_CONNECT_RESET 3
#define SQLA_CONNECT_TO 4       /* one input: the alias */
#define SQLA_CONNECT_USER 5     /* three inputs: alias, user, password */

/* Descriptor ids of sqlaaloc/sqlasetdata/sqlausda/sqlacall. */
#define SQLA_INPUT_DA 2
#define SQLA_OUTPUT_DA 3

/* A module's program identifier (292 bytes): names the package that its
 * statements run under.  creator is the collection ("NULLID"), pkgname the
 * package, contoken the consistency token that the bound package must carry.
 * Names are blank- or NUL-padded; the length fields give the used bytes. */
struct sqla_program_id {
    uint16_t length;          /* 292 */
    uint16_t rp_rel_num;
    uint16_t db_rel_num;
    uint16_t bf_rel_num;
    uint16_t creator_len;
    char creator[128];
    uint16_t pkgname_len;
    char pkgname[128];
    char contoken[8];
    char reserved[16];
};

/* A module's run-time record (16 bytes); the library does not read it. */
struct sqla_rtinfo {
    char reserved[16];
};

/* One host variable of sqlasetdata. */
struct sqla_setdata_list {
    void* sqldata;        /* the host variable */
    int16_t* sqlind;      /* its indicator, or null */
    int16_t sqltype;
    uint32_t sqllen;      /* bytes; DECIMAL: precision | scale << 8; LOB: capacity */
};

int sqlastrt(const void* programId, const void* runtimeInfo, struct sqlca* ca);
int sqlaaloc(uint16_t id, uint16_t count, uint16_t number, void* reserved);
int sqlasetdata(uint16_t id, uint16_t first, uint16_t count,
                const struct sqla_setdata_list* entries, void* reserved1, void* reserved2);
int sqlausda(uint16_t id, struct sqlda* da, void* reserved);
int sqlastls(uint16_t length, const char* text, void* reserved);
int sqlacall(uint16_t callType, uint16_t section, uint16_t inputId, uint16_t outputId,
             void* reserved);
int sqlastop(void* reserved);

/* Fills a program identifier (helper for hand-written call sequences). */
void zurMakeProgramId(struct sqla_program_id* id, const char* collection,
                      const char* package, const char* token);

/* Composes the text of an SQLCA ("SQL0204N  ...  SQLSTATE=42704") from the
 * message catalogue "zursql.mo" (msgFile null: the instance's or the shipped
 * one), wrapped at lineWidth (0: no wrapping).  Returns the length written
 * (always terminated), or a negative value: -1 no text for the code,
 * -2 the catalogue cannot be read, -3 bad arguments. */
int sqlaintp_api(char* buffer, int16_t bufferSize, int16_t lineWidth,
                 const char* msgFile, const struct sqlca* ca);

/* Composes catalogued message number `number` of catalogue file `catalogue`
 * (a file name looked up in the instance's msg folder, then the shipped
 * one) with up to nine values replacing &1..&9.  Returns the length of the
 * text in buffer (> 0), or <= 0 with a diagnostic text in buffer. */
int sqlogmsg_noconv(const char* catalogue, int number, const int* lengths,
                    const char* const* values, char* buffer, int capacity,
                    const char* option, int reserved1, int reserved2, int reserved3);

/* Writes one record to the instance's diagnostic log zurdiag.log:
 * flags, function identifier, return code, probe, level (1 severe .. 4 info)
 * and itemCount items, each passed as (uint32_t type, size_t length,
 * const void* data).  Item types: 6 text, 7 statement text, 0x18000002 an
 * SQLCA; others are dumped in hexadecimal.  Returns 0, or -1 when the log
 * cannot be written. */
int pdLog(uint32_t flags, uint32_t functionId, int64_t returnCode, uint32_t probe,
          uint32_t level, uint32_t itemCount, ...);

#define PD_TYPE_TEXT 6
#define PD_TYPE_STATEMENT 7
#define PD_TYPE_SQLCA 0x18000002u

#pragma GCC visibility pop

#ifdef __cplusplus
}
static_assert(sizeof(struct sqla_program_id) == 292, "program id is 292 bytes");
static_assert(sizeof(struct sqla_rtinfo) == 16, "run-time info is 16 bytes");
#endif

#endif
