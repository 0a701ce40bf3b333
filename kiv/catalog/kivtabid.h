// kivtabid.h - the identity of a source table from the catalogue (tableID
// of kivlsn.h) with its 24-bit hash, whether change capture is on for the
// table, whether a table exists, and the mainframe table status.
//
// Results: 0 success; 414 the table is not in the catalogue; 603 a required
// name is missing; 6005 no connection or statement manager (after message
// 589 naming "getConnAndSqlStmtMgr"); otherwise the statement manager's code
// after the database message (915 deadlock or timeout, 928 connection lost,
// 902, 903, 905).
#ifndef KIV_CATALOG_KIVTABID_H
#define KIV_CATALOG_KIVTABID_H

#include <array>
#include <cstdint>

#include "kivlsn.h"
#include "kivquery.h"

// Entry i of the table for k: i times k in GF(2^8) reduced by
// x^8 + x^6 + x^5 + x^4 + 1 (0x171).
constexpr std::array<uint8_t, 256> kivGfTable(unsigned k) {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned a = i, b = k, r = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (b & 1u) r ^= a;
            b >>= 1;
            a <<= 1;
            if (a & 0x100u) a ^= 0x171u;
        }
        t[i] = static_cast<uint8_t>(r);
    }
    return t;
}
// The three constant hash tables.
inline constexpr std::array<uint8_t, 256> hashPoly157 = kivGfTable(157);
inline constexpr std::array<uint8_t, 256> hashPoly90 = kivGfTable(90);
inline constexpr std::array<uint8_t, 256> hashPoly51 = kivGfTable(51);
static_assert(hashPoly157[1] == 0x9d && hashPoly157[7] == 0x40 && hashPoly90[7] == 0xf7 &&
              hashPoly51[7] == 0x99);

// The hash of an identity (key tableid1 << 16 | tableid2, or objectId when
// both ids are 0 and objectId is not); the top byte is 0.
uint32_t kivTableHash(uint32_t key);
// Sets id.hash from its identifiers (objectId for an identity on the other vendor's server).
void kivSetTableHash(tableID& id);

// The identity of owner.name: 0 with id filled (tableid1 = TID or DBID,
// tableid2 = FID or OBID, or objectId on a connection whose letter is 'O'); 414 with id
// untouched.  Commits after the fetch in the program "zqpub".
int readTabID(const var128& owner, const var128& name, tableID& id);
// readTabID then retrieveCDCFromDB; writes id and cdc only when both
// succeed (589 naming "retrieveTableIdFromDB" or "retrieveCDCFromDB").
int retrieveCDCAndTableIdFromDB(const var128& owner, const var128& name, char& cdc, tableID& id);
// The table's DATACAPTURE character into cdc (unchanged when null); on a
// connection whose letter is 'O': 'Y' when an always-on all-column log
// group exists, else 'N'.
int retrieveCDCFromDB(const var128& owner, const var128& name, char& cdc);
// 1 when the table (or nickname) is in the catalogue, else 0; the result
// code goes to rc (603 for a null owner or name, no message).  The unit of
// work is committed whenever a connection was found.
int checkTableExist(const var128* owner, const var128* name, int& rc);
// STATUS and TABLESTATUS of a mainframe table (null columns leave the
// caller's variables unchanged); 414 for an unknown table.
int getTableStatus(const var128& owner, const var128& name, char& status, var30& tableStatus);

#endif
