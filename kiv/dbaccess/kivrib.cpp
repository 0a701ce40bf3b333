// kivrib.cpp - construction of the server information block, the server
// letter table and the partition list of a partitioned server.
#include "kivrib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kivdbreport.h"
#include "kivmodules.h"
#include "zursql.h"

// Builds the block that describes a database server: blank construction, the platform letter
// derived from the product identifier, and the partition list read through SQL. getY7NodeList
// decides whether a list is needed and traces the call; fillNodeList sizes the list from
// numPartitions and runs two cursors in turn through sqlcdCall. The first cursor settles
// catalogPartition, which the second depends on, since that number becomes entry 0 and is skipped
// among the fetched rows. numPartitions must therefore be set before the list is requested.
const char* const kNodeCatalogQuery =
    "SELECT NODENUM FROM SYSCAT.NODEGROUPDEF  WHERE NGNAME = 'HOZCATGROUP' ";
// A namespace-scope const has internal linkage by default; the extern declarations in kivrib.h,
// seen first, are what let other files link to both texts.
const char* const kNodePartitionQuery =
    "SELECT DISTINCT PARTITION_NUMBER FROM TABLE(DB_PARTITIONS()) T ORDER BY PARTITION_NUMBER";

kivDbRIB::kivDbRIB(kivRibHolder holder) {
    // Must come before the assignments below, as it overwrites the whole object. A uint16_t that
    // nobody assigns afterwards holds 0x2020, or 8224, not 0: serverCodePage does so until a
    // mainframe server is recognised, and so does numListEntries in an olderRecord block.
    std::memset(static_cast<void*>(this), ' ', sizeof *this);
    applCodePage = 0;
    partition = 0;
    catalogPartition = 0;
    numPartitions = 1;
    partitionList = nullptr;
    if (holder == kivRibHolder::connectionClass) {
        numListEntries = 0;
    } else {
        instanceName[0] = '\0';
        groupAttachName[0] = '\0';
    }
}

kivDbRIB::~kivDbRIB() {
    std::free(partitionList);
    partitionList = nullptr;
}

char kivServerLetter(const char* sqlerrp) {
    struct prefixLetter {
        const char* prefix;
        char letter;
    };
    static const prefixLetter kTable[] = {
        {"XQT", kRibMainframe},
        {"SQL", kRibSameProduct},
        {"JWB", kRibMidrange},
        {"GZP", kRibFurtherEdition},
    };
    if (sqlerrp == nullptr)
        return kRibOther;
    // Exactly three bytes are compared, so the identifier needs no terminator but must have three
    // readable bytes. "SQL09050" matches the "SQL" row and gives 'D'.
    for (const prefixLetter& p : kTable)
        if (std::memcmp(sqlerrp, p.prefix, 3) == 0)
            return p.letter;
    return kRibOther;
}

void kivRibSetPlatform(kivDbRIB& rib, const char* sqlerrp) {
    rib.dbPlatform = kivServerLetter(sqlerrp);
    // For other letters serverCodePage keeps the value it had.
    if (rib.dbPlatform == kRibMainframe)
        rib.serverCodePage = kMainframeCodePage;
}

namespace {

constexpr uint16_t kTrcComponent = 11;
constexpr uint16_t kTrcFunction = 24;
// PREPARE, OPEN, FETCH and CLOSE of one cursor find each other only by the section number, so each
// query keeps its own throughout.
constexpr uint16_t kCatalogSection = 3;
constexpr uint16_t kPartitionSection = 4;
constexpr int kPartitionAttempts = 3;
constexpr const char* kFunction = "getY7NodeList";
constexpr const char* kNodeGroupDef = "SYSCAT.NODEGROUPDEF";

// Both codes report a deadlock or lock timeout: with -911 the unit of work has already been rolled
// back, with -913 it has not.
bool isLock(int sqlcode) { return sqlcode == -911 || sqlcode == -913; }

// One statement of the kivsqlcd module; returns the SQLCODE in ca.  text is
// given for PREPARE, into for FETCH (one SMALLINT, no indicator).
int sqlcdCall(sqlca& ca, uint16_t callType, uint16_t section, const char* text = nullptr,
              int16_t* into = nullptr, uint16_t statementNo = 0) {
    // Every call is bracketed by sqlastrt and sqlastop; the statement text and the output area
    // must be handed over between them, before sqlacall runs the request.
    sqlastrt(kivModuleProgramId(kivModule::sqlcd), kivModuleRuntimeInfo(kivModule::sqlcd), &ca);
    if (text)
        sqlastls(static_cast<uint16_t>(std::strlen(text)), text, nullptr);
    if (into) {
        // The FETCH writes straight into the caller's variable. With no indicator there is nowhere
        // to report a NULL, so the queries have to select columns that are not null.
        sqla_setdata_list v{into, nullptr, SQL_TYP_SMALL, sizeof *into};
        sqlaaloc(SQLA_OUTPUT_DA, 1, statementNo, nullptr);
        sqlasetdata(SQLA_OUTPUT_DA, 0, 1, &v, nullptr, nullptr);
    }
    sqlacall(callType, section, 0, into ? SQLA_OUTPUT_DA : 0, nullptr);
    sqlastop(nullptr);
    return ca.sqlcode;
}

void report(const sqlca& ca, const char* context, const char* operation) {
    kivDbSqlMsg(kFunction, context, operation, &ca, 1);
}

// Failure of an OPEN (either cursor).
int openFailed(const sqlca& ca) {
    if (isLock(ca.sqlcode)) {
        report(ca, "Deadlock SYSCAT.NODEGROUPDEF", "OPEN");
        return 915;
    }
    report(ca, kNodeGroupDef, "OPEN");
    return 904;
}

int fillNodeList(kivDbRIB& rib) {
    // The old list goes first, with pointer and count cleared together, so a failed allocation
    // leaves an empty list and not a dangling pointer.
    std::free(rib.partitionList);
    rib.partitionList = nullptr;
    rib.numListEntries = 0;
    // Used only for message 543: four partitions give 8 bytes.
    const size_t bytes = static_cast<size_t>(rib.numPartitions) * sizeof(uint16_t);
    // Zero-filled: entries that the catalogue does not fill read as 0.
    auto* list = static_cast<uint16_t*>(std::calloc(rib.numPartitions, sizeof(uint16_t)));
    if (list == nullptr) {
        const std::string count = std::to_string(bytes);
        kivDbMsgToLog(543, kFunction, 1, {count.c_str(), "Can not allocate memory for NXQ nodelist"});
        return 801;
    }
    rib.partitionList = list;
    rib.numListEntries = rib.numPartitions;

    int result = 0;
    sqlca ca{};

    // The catalogue partition.
    if (sqlcdCall(ca, SQLA_PREPARE, kCatalogSection, kNodeCatalogQuery) != 0) {
        if (kivDbDebug())
            std::printf("SQL prepare error= %d\n", ca.sqlcode);
        if (isLock(ca.sqlcode))
            return 915;
        report(ca, "Get Node List", "PREPARE");
        return 903;
    }
    if (sqlcdCall(ca, SQLA_OPEN, kCatalogSection) != 0)
        return openFailed(ca);
    // Starts from the value already in the block; SQLCODE 100 (no row) is no error and leaves
    // catalogPartition as it was.
    int16_t catalogNode = static_cast<int16_t>(rib.catalogPartition);
    sqlcdCall(ca, SQLA_FETCH, kCatalogSection, nullptr, &catalogNode, 1);
    if (ca.sqlcode != 0 && ca.sqlcode != 100) {
        if (isLock(ca.sqlcode))
            return 915;
        report(ca, kNodeGroupDef, "FETCH");
        return 905;
    }
    if (ca.sqlcode == 0)
        rib.catalogPartition = static_cast<uint16_t>(catalogNode);
    if (sqlcdCall(ca, SQLA_CLOSE, kCatalogSection) != 0) {
        report(ca, kNodeGroupDef, "CLOSE");
        result = 908;  // the partition list is still read
    }

    // The partition list, catalogue partition first; a lock on its FETCH
    // starts the list again, three attempts in all.
    for (int attempt = 1; attempt <= kPartitionAttempts; ++attempt) {
        if (sqlcdCall(ca, SQLA_PREPARE, kPartitionSection, kNodePartitionQuery) != 0) {
            if (isLock(ca.sqlcode))
                return 915;
            report(ca, "Get Node List", "PREPARE");
            return 903;
        }
        if (sqlcdCall(ca, SQLA_OPEN, kPartitionSection) != 0)
            return openFailed(ca);
        // With catalogue partition 2, four partitions and rows 0, 1, 2, 3 the list becomes 2, 0,
        // 1, 3. A one-partition server has its only entry here and fetches nothing.
        list[0] = rib.catalogPartition;
        uint16_t filled = 1;
        bool again = false;
        while (filled < rib.numPartitions) {
            int16_t node = 0;
            sqlcdCall(ca, SQLA_FETCH, kPartitionSection, nullptr, &node, 2);
            if (ca.sqlcode == 100)
                break;
            if (ca.sqlcode != 0) {
                if (!isLock(ca.sqlcode)) {
                    report(ca, kNodeGroupDef, "FETCH");
                    return 905;
                }
                // A separate SQLCA, because the outcome of this CLOSE is not judged; the cursor
                // has to be closed before the next attempt opens the same section again.
                sqlca closeCa{};
                sqlcdCall(closeCa, SQLA_CLOSE, kPartitionSection);
                if (attempt == kPartitionAttempts)
                    return 915;
                again = true;
                break;
            }
            if (static_cast<uint16_t>(node) == rib.catalogPartition)
                continue;  // already entry 0; the next row takes this place
            list[filled++] = static_cast<uint16_t>(node);
        }
        if (again)
            continue;
        if (sqlcdCall(ca, SQLA_CLOSE, kPartitionSection) != 0) {
            report(ca, kNodeGroupDef, "CLOSE");
            return 908;
        }
        // Still 908 when only the CLOSE of the first cursor failed, although the list has been
        // read.
        return result;
    }
    return result;
}

}  // namespace

int getY7NodeList(kivDbRIB* rib) {
    const unsigned mask = kivDbTrcEntry(kTrcComponent, kTrcFunction);
    int result = 0;
    // Excluding 0 partitions also protects fillNodeList, which writes entry 0 unconditionally.
    // Equal counts mean the list was set up earlier, so repeated calls cost no SQL.
    if (rib != nullptr && rib->numPartitions != 0 && rib->numListEntries != rib->numPartitions)
        result = fillNodeList(*rib);
    if (mask & kTrcLevelExit)
        kivDbTrcExit(kTrcComponent, kTrcFunction, result);
    return result;
}
