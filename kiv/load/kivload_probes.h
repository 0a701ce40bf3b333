// kivload_probes.h - what kivload finds out about the source and target servers.
//
// Which utility can refill the target depends on both servers: product and
// version, whether the target database is local, whether source and target
// are one database, whether either table is a nickname, whether the target
// table is partitioned, whether the subscription has LOB columns and whether
// the nickname named for a cross-load may be read with a cursor.  The probes
// keep all of it in one record per server, which the load-type choice
// decides on and the later steps read.
#ifndef KIV_LOAD_KIVLOAD_PROBES_H
#define KIV_LOAD_KIVLOAD_PROBES_H

#include <cstdint>

#include "kivload_state.h"

namespace kivload {

// Nickname states of the source record (nickState).
enum : int16_t {
    kNickNotRead = 0,     // not read (the record's initial value)
    kNickUsable = 4,      // the member names a nickname (owner and table copied)
    kNickNotSet = 5,      // neither nickname column is set
    kNickIncomplete = 6,  // exactly one of the two columns is set
    kNickOldLevel = 7,    // control tables older than architecture level 0801
    kNickNoCAR = 9,       // the nickname's server option forbids the cross-load
};

// One server's record; kept in memory only.
struct repl_srvr_config {
    uint8_t sameProduct;        // 1: this product's Linux, UNIX and Windows edition ("SQL", version >= 2)
    char prodId[10];            // product identifier from the CONNECT: up to 8 characters, zero-filled
    char prodPrefix[4];         // its first three characters
    int16_t version;            // its two version digits
    int16_t releaseNo;          // its two release digits
    uint8_t local;              // target: catalogued without a node; source: same alias as the target
    uint8_t nickname;           // the table on this server is a nickname
    char nickServerType[31];    // target nickname: its data source's server type (trace only)
    uint8_t multinode;          // target: PARTITION_MODE 'H'
    char loadxSrcNOwner[kNameWidth + 1];  // source: owner of the member's nickname
    char loadxSrcNTable[kNameWidth + 1];  // source: name of the member's nickname
    int16_t serverRole;         // 1 source, 2 target
    uint8_t alsoCntl;           // this server is also the control server
    int16_t nickState;          // source: one of the nickname states above
};

extern repl_srvr_config sConfig;   // the source server
extern repl_srvr_config tConfig;   // the target server
extern repl_srvr_config* psrcConfig;
extern repl_srvr_config* ptrgtConfig;

extern uint8_t push_load;          // 1 once checkiflobs found no LOB column
extern int16_t lobcount;           // the LOB columns counted by checkiflobs
extern uint8_t srcNickUsesWFO;     // 0 once the option check forbade the nickname (initially 1)
extern uint8_t haveCheckedServerOptions;  // the option check has had its turn

// Fetch areas of the catalogue queries.
extern char t_type[2];             // SYSCAT.TABLES.TYPE
extern char part_mode[2];          // SYSCAT.TABLES.PARTITION_MODE
extern char r_srvr[kNameWidth + 1];  // SYSCAT.SERVERS.SERVERNAME
extern char s_type[31];            // SYSCAT.SERVERS.SERVERTYPE

// Interface version of the directory scan.
constexpr uint32_t kDbDirScanVersion = 9000000;

// Scans the system database directory: the target record's local flag is 1
// when the target alias is catalogued without a node name; the source
// record's is 1 when the source alias equals the target alias.  Returns 0,
// or 98 when the scan cannot be opened or an entry cannot be read (a failed
// close only traces a warning).
int serverlocations(repl_srvr_config* src, repl_srvr_config* tgt);

// Fills one record: product identifier (through a CONNECT unless it is the
// source and local), nickname, nickname server type and partitioning, and,
// when the server is also the control server, the control values.  Returns
// 0; 1 for an unknown server type, version or partitioning mode (the caller
// must do an alternate full refresh); 98 for a failed catalogue query; or
// the connect's failure code (100, 101, 102).
int get_cfg_values(repl_srvr_config* cfg);

// Connects to the control server and counts the member's LOB columns;
// sets push_load when there is none.  Returns 0, 98 or a connect failure
// code; the control server's connection stays current.
int checkiflobs();

// Whether the nickname named in the source record may be read by a load from
// a cursor: its server's CONCURRENT_ACCESS_RESOLUTION option must be 'W'
// (or absent on a server that does not support it).  Clears srcNickUsesWFO
// when it may not; never fails the run.  Returns srcNickUsesWFO.
uint8_t checkSrcNickUsesWFO();

// Whether the nickname's server is of this product's edition at level 9.7
// or later (so that it supports CONCURRENT_ACCESS_RESOLUTION).
bool checkServTypeAndVersAllowsCAR();

// The probe sequence, first phase of the load-type checks: clears both
// records, finds the locations, reads the control values where they are
// needed, fills the target record, runs the option check of the nickname,
// fills the source record.  Returns (and leaves in rc) 0, 1, 98 or a connect
// failure code.
int probe_servers();

// Puts the records of this file back to their state at process start.
void resetProbeState();

// Texts shared by the code and its tests.
extern const char* const kMsgUnknownVersion;       // "  WRN: Unknown ZUR Version"
extern const char* const kMsgUnknownServerType;    // "  WRN: Unknown Server type: %s"
extern const char* const kMsgUnknownPartitionMode; // "  WRN: Unknown partitionmode"
extern const char* const kMsgTableNotFound;        // owner, table, alias: not in the catalogue

}  // namespace kivload

#endif
