// kivrib.h - the server information block of a database connection and the
// partition list of a partitioned server.
//
// Every connection of both connection models carries a kivDbRIB: what its
// CONNECT told about the server (product letter, version, code pages,
// partitions) and what the directory lookups added (database, node and
// instance names).  The bind probes, the status probes and the LOB transfer
// choose their SQL by its server letter, and the main thread's connect copies
// the block whole into the run-information block, from which the trace
// writes it into its segment and file header: its 152-byte layout is a file
// format and must not move.
#ifndef KIV_DBACCESS_KIVRIB_H
#define KIV_DBACCESS_KIVRIB_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Who holds a block; the holders differ in what construction clears.
enum class kivRibHolder {
    connectionClass,  // dbConn objects: numListEntries 0
    olderRecord,      // dbConnection records and the thread record: instance
                      // and group attach names empty
};

// Server letters (dbPlatform).
constexpr char kRibSameProduct = 'D';
constexpr char kRibMainframe = 'Z';
constexpr char kRibMidrange = 'I';
constexpr char kRibFurtherEdition = 'V';
constexpr char kRibFederationCli = 'C';
constexpr char kRibOther = ' ';
// Set by a connection class of another vendor's server (outside the system).
constexpr char kRibOtherVendor = 'O';
constexpr uint16_t kMainframeCodePage = 37;

// Read by: the connect operations of both models, the bind and status
// probes, the LOB transfer; copied whole into the run-information block and
// from there into the runtime's trace segment and trace-file header.
struct kivDbRIB {
    uint16_t version;           // 0: sqlerrp characters 4-5 of the CONNECT
    uint16_t release;           // 2: characters 6-7
    uint16_t modification;      // 4: character 8
    char mode;                  // 6: 'U' updatable, 'R' read-only
    char instanceName[9];       // 7
    char groupAttachName[5];    // 16
    char dbName[17];            // 21
    char dirEntryType;          // 38: '0' local database, blank when not looked up
    char nodeName[9];           // 39
    char authId[9];             // 48
    char serverType[17];        // 57
    char dbPlatform;            // 74: server letter
    char unused1;               // 75
    uint16_t applCodePage;      // 76
    uint16_t partition;         // 78
    uint16_t catalogPartition;  // 80
    uint16_t numPartitions;     // 82: 0 is stored as 1
    uint16_t numListEntries;    // 84
    char unused2[2];            // 86
    uint16_t* partitionList;    // 88: owned heap array, catalogue partition first
    uint16_t serverCodePage;    // 96
    char reserved[54];          // 98

    // All 152 bytes blank, then the numeric fields of a new block and what
    // the holder clears (see kivRibHolder).
    explicit kivDbRIB(kivRibHolder holder = kivRibHolder::connectionClass);
    // Frees partitionList.
    ~kivDbRIB();
    // A block owns its list; copies of the bytes go elsewhere (the
    // run-information block) and never own it.
    kivDbRIB(const kivDbRIB&) = delete;
    kivDbRIB& operator=(const kivDbRIB&) = delete;
};

static_assert(std::is_standard_layout_v<kivDbRIB>);
static_assert(sizeof(void*) == 8, "the block's layout holds a 64-bit list pointer");
static_assert(sizeof(kivDbRIB) == 152);
static_assert(offsetof(kivDbRIB, mode) == 6);
static_assert(offsetof(kivDbRIB, instanceName) == 7);
static_assert(offsetof(kivDbRIB, groupAttachName) == 16);
static_assert(offsetof(kivDbRIB, dbName) == 21);
static_assert(offsetof(kivDbRIB, dirEntryType) == 38);
static_assert(offsetof(kivDbRIB, nodeName) == 39);
static_assert(offsetof(kivDbRIB, authId) == 48);
static_assert(offsetof(kivDbRIB, serverType) == 57);
static_assert(offsetof(kivDbRIB, dbPlatform) == 74);
static_assert(offsetof(kivDbRIB, applCodePage) == 76);
static_assert(offsetof(kivDbRIB, partition) == 78);
static_assert(offsetof(kivDbRIB, catalogPartition) == 80);
static_assert(offsetof(kivDbRIB, numPartitions) == 82);
static_assert(offsetof(kivDbRIB, numListEntries) == 84);
static_assert(offsetof(kivDbRIB, partitionList) == 88);
static_assert(offsetof(kivDbRIB, serverCodePage) == 96);
static_assert(offsetof(kivDbRIB, reserved) == 98);

// The server letter of a CONNECT's product identifier (its first three
// bytes): "XQT" 'Z', "SQL" 'D', "JWB" 'I', "GZP" 'V', anything else ' '.
char kivServerLetter(const char* sqlerrp);

// Sets dbPlatform from the product identifier, and serverCodePage 37 for a
// mainframe server.
void kivRibSetPlatform(kivDbRIB& rib, const char* sqlerrp);

// Fills catalogPartition and partitionList (catalogue partition first, then
// the other partitions in ascending order) from the catalogue of the calling
// thread's current connection, under the package of module kivsqlcd.
// Returns 0 (also when rib is null, numPartitions is 0 or the list already
// has numPartitions entries); 801 no memory (message 543); 903 a PREPARE
// failed; 904 an OPEN failed; 905 a FETCH failed; 908 a CLOSE failed; 915 a
// deadlock or lock timeout (the partition list's FETCH is tried three times).
int getY7NodeList(kivDbRIB* rib);

// The statement texts of getY7NodeList (two blanks before WHERE and one
// at the end of the first belong to it).
extern const char* const kNodeCatalogQuery;
extern const char* const kNodePartitionQuery;

#endif
