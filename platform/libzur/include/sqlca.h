/* sqlca.h - the SQL communication area of the ZUR client library.
 *
 * Every embedded-SQL call, every administrative call and every bind reports
 * its outcome here.  Callers rely on: sqlcode, the message tokens (sqlerrml
 * bytes of sqlerrmc, several tokens separated by the byte 0xFF), the product
 * identifier in sqlerrp, the row count in sqlerrd[2], sqlwarn and sqlstate.
 * The layout is fixed at 136 bytes; programs copy it whole and write it to
 * their diagnostic logs.
 */
#ifndef ZUR_SQLCA_H
#define ZUR_SQLCA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SQLCA_EYECATCHER "SQLCA   "
#define SQL_TOKEN_SEPARATOR ((char)0xFF)

struct sqlca {
    char sqlcaid[8];      /* "SQLCA   " */
    int32_t sqlcabc;      /* 136 */
    int32_t sqlcode;      /* 0 success, > 0 warning, < 0 error */
    int16_t sqlerrml;     /* bytes used in sqlerrmc */
    char sqlerrmc[70];    /* message tokens, separated by 0xFF */
    char sqlerrp[8];      /* product identifier after CONNECT, e.g. "SQL09074" */
    int32_t sqlerrd[6];   /* [2]: rows affected; [3]: 1 for a one-phase updatable connection */
    char sqlwarn[11];     /* [0] 'W' when any other is set; [1] string truncated on fetch */
    char sqlstate[5];     /* SQLSTATE, not terminated */
};

#ifdef __cplusplus
}
static_assert(sizeof(struct sqlca) == 136, "sqlca is 136 bytes");
static_assert(__builtin_offsetof(struct sqlca, sqlerrmc) == 18, "sqlerrmc offset");
static_assert(__builtin_offsetof(struct sqlca, sqlerrp) == 88, "sqlerrp offset");
static_assert(__builtin_offsetof(struct sqlca, sqlerrd) == 96, "sqlerrd offset");
static_assert(__builtin_offsetof(struct sqlca, sqlwarn) == 120, "sqlwarn offset");
static_assert(__builtin_offsetof(struct sqlca, sqlstate) == 131, "sqlstate offset");
#endif

#endif
