// kivigncrit.h - the ignore-transaction criteria of a source program: the
// rows of HOZBRAX_IGNTRAN read into a list, and the record of an ignored
// transaction written to HOZBRAX_IGNTRANTRC.
#ifndef KIV_CATALOG_KIVIGNCRIT_H
#define KIV_CATALOG_KIVIGNCRIT_H

#include <cstdint>

#include "kivigntran.h"
#include "kivlsn.h"
#include "kivquery.h"

// Column kinds of an element (kept in the runtime record's first field).
enum ignTranColumn : int32_t { IGN_AUTHID = 0, IGN_AUTHTOKEN = 1, IGN_PLANNAME = 2 };
// The match type of an element that holds no pattern.
constexpr int32_t IGN_NO_PATTERN = 3;

// One criteria row.  Each element is the runtime's record: `reserved` holds
// the column kind, `kind` the match type (0 exact, 1 prefix, 2 general, 3
// no pattern, 4 everything), and `pattern` points at the row's own
// 129-character text for that column, so the elements can be sorted and
// the row freed as one block.
struct ignTranCriteria {
    ignTranCriteria* next;
    ignTranElement elements[3];
    char igntranTrc;            // IGNTRANTRC upper-cased, or 'Y' without that column
    char patterns[3][129];      // terminated, trailing blanks removed
};

// Reads the rows of HOZBRAX_IGNTRAN (control-table schema) and adds each
// row with an AUTHID at the head of *list, its elements sorted by match
// type (AUTHTOKEN and PLANNAME are reported with 644 and not kept).  0 (a
// missing table gives 0 and no rows); 6061 after message 643 when a
// pattern is '%' alone, with every row of *list freed and *list null; 801
// after 543 when a row cannot be allocated; 915 after "deadlock on FETCH";
// other fetch failures with the database message.  Every early exit
// closes the cursor; rows read before a failure stay in the list.  Rows
// are allocated with malloc and freed by the caller with free.
int readIgnTransCriteria(ignTranCriteria** list);

// The sort order of a row's elements: match type of a minus that of b.
extern "C" int compareCriteriaElements(const void* a, const void* b);

// Inserts one row into HOZBRAX_IGNTRANTRC with the current time, the
// blank-padded names (null for an absent token or plan name) and the ten
// bytes of the transaction and commit LSN as binary data, and commits in
// any case.  0; the insert's code after the database message "INSERT"; a
// failing commit's code.
int traceIgnTrans(const transID* tid, const var128* authId, const var128* authToken, const var128* planName,
                  const snapLSN* commitLsn);

#endif
