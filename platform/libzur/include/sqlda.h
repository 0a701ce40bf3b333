/* sqlda.h - the SQL descriptor area of the ZUR client library.
 *
 * A 16-byte header followed by sqln entries of 56 bytes (64-bit layout).
 * An odd sqltype is the nullable form of the even type below it; sqlind then
 * points to a 16-bit indicator (-1 for null).  DECIMAL keeps the precision in
 * the low byte of sqllen and the scale in the high byte.
 *
 * Large objects use a doubled descriptor: the seventh byte of sqldaid is '2',
 * sqln is twice sqld, and entry sqld + i holds in its first four bytes the
 * maximum length in bytes of variable i (sqllonglen).  The data of a LOB
 * variable is a 32-bit actual length followed by the bytes.
 *
 * A descriptor whose sixth identifier byte is '+' marks variables whose name
 * has length 8 and eight zero bytes as binary data: they are passed without
 * any character conversion (and stored as binary).
 */
#ifndef ZUR_SQLDA_H
#define ZUR_SQLDA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct sqlname {
    int16_t length;
    char data[30];
};

struct sqlvar {
    int16_t sqltype;
    int16_t sqllen;
    char* sqldata;
    int16_t* sqlind;
    struct sqlname sqlname;
};

/* The second half of a doubled descriptor.  sqllonglen is the capacity of
 * a LOB variable (DBCLOB: characters).  When sqldatalen is set, a FETCH
 * places the LOB's bytes at sqldata without a length word and writes their
 * number (bytes, also for DBCLOB) as a 32-bit integer at sqldatalen. */
struct sqlvar2 {
    int32_t sqllonglen;
    char reserved1[4];
    char* sqldatalen;
    char reserved2[40];
};

struct sqlda {
    char sqldaid[8];
    int32_t sqldabc;
    int16_t sqln;
    int16_t sqld;
    struct sqlvar sqlvar[1];
};

#define SQLDASIZE(n) (offsetof(struct sqlda, sqlvar) + (n) * sizeof(struct sqlvar))

#ifdef __cplusplus
}
#if !defined(ZUR_BUILD_32)
static_assert(sizeof(struct sqlvar) == 56, "sqlvar is 56 bytes");
static_assert(sizeof(struct sqlvar2) == 56, "sqlvar2 is 56 bytes");
static_assert(offsetof(struct sqlvar2, sqldatalen) == 8, "returned-length area at byte 8");
static_assert(offsetof(struct sqlvar, sqlname) == 24, "sqlname offset");
static_assert(offsetof(struct sqlda, sqlvar) == 16, "sqlda header is 16 bytes");
#endif
#endif

#endif
