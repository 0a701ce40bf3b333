// kivccsid.cpp - the CCSID details table and the opening of ICU converters.
//
// The 272-row table is generated once, at first use, from the compact
// lists below (one list per kind of row) into an array sorted by CCSID;
// the lookup is a binary search.  Nothing here is ever written after that.
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kivconv.h"
#include "kivenv.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivtrace.h"

namespace {

// Splits a CCSID into its single-byte and double-byte parts and opens the ICU converter for it,
// using two tables that know nothing of each other. getCCSIDDetails searches the sorted rows built
// by table(); openConverter instead scans kNamed and, for a CCSID without a row there, lets ICU
// choose by number. A CCSID may therefore have parts but no named converter, and a change to one
// table does not touch the other. convSilentRule, read at each successful open, decides how the
// new converter treats characters it cannot convert.
struct CcsidRow {
    int ccsid;
    // Is 0 when there is no single-byte part, as in the rows for 0, 65535 and the kPureDbcs list.
    int sbcs;
    int dbcs;
    // Handed back unchanged by getCCSIDDetails: CONV_RC_PURE_DBCS for rows from kPureDbcs,
    // otherwise 0.
    int rc;
};

// Single-byte and UTF-8 CCSIDs: their own single-byte part, double-byte 1200.
const int kOwnSbcs[] = {
    37,   273,  274,  277,  278,  280,  284,  285,  290,  297,  367,  420,  423,  424,  425,
    437,  500,  737,  803,  806,  813,  819,  833,  836,  838,  850,  852,  855,  856,  857,
    860,  862,  863,  864,  865,  866,  869,  870,  871,  874,  875,  878,  897,  912,  915,
    916,  920,  921,  922,  923,  924,  1008, 1025, 1026, 1027, 1040, 1041, 1042, 1046, 1047,
    1051, 1089, 1112, 1114, 1122, 1123, 1124, 1125, 1126, 1129, 1130, 1131, 1137, 1167, 1168,
    1208, 1232, 1234, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 1275, 1280, 1281,
    1282, 1283, 1394, 4369, 5488, 8612};

// CCSIDs whose two parts are one and the same CCSID: {ccsid, part}.
const int kSamePart[][2] = {
    {808, 866},     {848, 1125},    {849, 1131},    {858, 850},     {867, 862},
    {872, 855},     {901, 921},     {902, 922},     {903, 1042},    {904, 1043},
    {930, 1390},    {932, 942},     {933, 933},     {935, 1388},    {938, 948},
    {939, 1399},    {1004, 1252},   {1140, 37},     {1141, 273},    {1142, 277},
    {1143, 278},    {1144, 280},    {1145, 284},    {1146, 285},    {1147, 297},
    {1148, 500},    {1149, 871},    {1153, 870},    {1154, 1025},   {1155, 1026},
    {1156, 1112},   {1157, 1122},   {1158, 1123},   {1159, 37},     {1160, 838},
    {1161, 874},    {1162, 874},    {1163, 1129},   {1164, 1130},   {1370, 950},
    {1371, 937},    {1392, 5488},   {4899, 803},    {4909, 813},    {4930, 834},
    {4933, 837},    {4971, 875},    {5026, 1390},   {5035, 1399},   {5104, 1008},
    {5123, 1027},   {5210, 1114},   {5222, 1126},   {5346, 1250},   {5347, 1251},
    {5348, 1252},   {5349, 1253},   {5350, 1254},   {5351, 1255},   {5352, 1256},
    {5353, 1257},   {5354, 1258},   {8482, 290},    {8616, 424},    {9027, 835},
    {9044, 852},    {9048, 856},    {9049, 857},    {9061, 869},    {9238, 1046},
    {12708, 420},   {12712, 424},   {13121, 833},   {13124, 836},   {16684, 300},
    {16804, 420},   {17248, 864},   {17584, 13488}, {17586, 13490}, {21427, 947},
    {28709, 37},    {62208, 856},   {62209, 862},   {62210, 916},   {62211, 424},
    {62212, 862},   {62213, 862},   {62214, 862},   {62215, 1255},  {62216, 862},
    {62217, 862},   {62218, 864},   {62219, 862},   {62220, 856},   {62221, 862},
    {62222, 916},   {62223, 1255},  {62224, 420},   {62225, 864},   {62226, 1046},
    {62227, 1089},  {62228, 1256},  {62229, 424},   {62230, 856},   {62231, 862},
    {62232, 916},   {62233, 420},   {62234, 420},   {62235, 424},   {62236, 856},
    {62237, 1255},  {62238, 916},   {62239, 1255},  {62240, 424},   {62241, 856},
    {62242, 862},   {62243, 916},   {62244, 1255},  {62245, 424},   {62246, 1046},
    {62247, 1046},  {62248, 1046},  {62249, 1046},  {62250, 420},   {62251, 425}};

// Mixed CCSIDs with a separate double-byte part: {ccsid, double-byte part}.
const int kMixed[][2] = {
    {934, 926},   {936, 928},    {937, 835},    {942, 301},   {943, 941},  {944, 926},
    {946, 928},   {948, 927},    {949, 951},    {950, 947},   {954, 13488}, {964, 13488},
    {970, 971},   {1363, 1362},  {1364, 834},   {1381, 1380}, {1383, 1382}, {1386, 1385},
    {1388, 837},  {1390, 300},   {1399, 300},   {5039, 1351}};

// Purely double-byte and UTF-16 CCSIDs: {ccsid, double-byte part}, result 823.
const int kPureDbcs[][2] = {
    {300, 300},   {301, 301},   {834, 933},   {835, 835},   {837, 837},   {891, 891},
    {895, 895},   {926, 926},   {927, 927},   {928, 928},   {941, 941},   {947, 947},
    {951, 951},   {971, 971},   {1043, 1043}, {1115, 1115}, {1200, 1200}, {1202, 1200},
    {1351, 1351}, {1362, 1362}, {1380, 1380}, {1382, 1382}, {1385, 1385}, {1393, 1393},
    {4396, 300},  {13488, 1200}, {13490, 1200}};

const std::vector<CcsidRow>& table() {
    // A function-local static is initialised by the first caller while concurrent callers wait, so
    // later calls share the finished rows without a lock.
    static const std::vector<CcsidRow> rows = [] {
        std::vector<CcsidRow> t;
        t.push_back({0, 0, 0, 0});
        t.push_back({65535, 0, 1200, 0});
        // The list shape decides the row: 37 becomes {37, 37, 1200, 0}, 808 becomes {808, 866,
        // 866, 0}, 934 becomes {934, 934, 926, 0}, and 4396 becomes {4396, 0, 300,
        // CONV_RC_PURE_DBCS}.
        for (int c : kOwnSbcs) t.push_back({c, c, 1200, 0});
        for (const auto& p : kSamePart) t.push_back({p[0], p[1], p[1], 0});
        for (const auto& p : kMixed) t.push_back({p[0], p[0], p[1], 0});
        for (const auto& p : kPureDbcs) t.push_back({p[0], 0, p[1], CONV_RC_PURE_DBCS});
        // The binary search in getCCSIDDetails depends on this order. A CCSID must stand in one
        // list only: std::sort is not stable, so with duplicates it would be unspecified which row
        // is found.
        std::sort(t.begin(), t.end(),
                  [](const CcsidRow& a, const CcsidRow& b) { return a.ccsid < b.ccsid; });
        return t;
    }();
    return rows;
}

// The converter table: CCSIDs opened through the converter of another CCSID.
struct NamedConv {
    // Matched exactly by a linear scan in openConverter, so the rows need no particular order.
    int ccsid;
    int opens;            // CCSID of the converter opened
    const char* version;  // table version, or null
};
// CCSID 300 opens "ibm-16684" and 1370 opens "ibm-1373_P100-2002". Rows such as {933, 933} are not
// idle: they make the open go by name instead of by ucnv_openCCSID.
const NamedConv kNamed[] = {
    {300, 16684, nullptr},  {4396, 16684, nullptr}, {834, 933, nullptr},  {933, 933, nullptr},
    {301, 942, nullptr},    {932, 942, nullptr},    {942, 942, nullptr},  {897, 943, nullptr},
    {941, 943, nullptr},    {943, 943, nullptr},    {1351, 943, nullptr}, {5039, 943, nullptr},
    {949, 949, nullptr},    {951, 949, nullptr},    {947, 950, nullptr},  {950, 950, nullptr},
    {1114, 950, nullptr},   {954, 33722, nullptr},  {964, 964, nullptr},  {970, 970, nullptr},
    {971, 970, nullptr},    {1362, 1363, nullptr},  {1363, 1363, nullptr},
    {1370, 1373, "P100-2002"}, {1373, 1373, "P100-2002"},
    {1380, 1381, nullptr},  {1381, 1381, nullptr},  {1382, 1383, nullptr}, {1383, 1383, nullptr},
    {1385, 1386, nullptr},  {1386, 1386, nullptr},  {1392, 1392, nullptr}};

// ICU's converter name for a CCSID: "ibm-<n>", or with a table version
// "ibm-<n>_<version>".
void icuNameOf(const NamedConv& n, char* out, size_t size) {
    if (n.version)
        std::snprintf(out, size, "ibm-%d_%s", n.opens, n.version);
    else
        std::snprintf(out, size, "ibm-%d", n.opens);
}

// Opens a converter only to read its name, then closes it again. The result is an empty string
// when the open or the name query fails, and it lives in a buffer that the next call on the same
// thread overwrites, so callers copy it.
const char* standardName(int ccsid) {
    UErrorCode st = U_ZERO_ERROR;
    UConverter* c = ucnv_openCCSID(ccsid, UCNV_IBM, &st);
    static thread_local char name[64];
    name[0] = 0;
    if (U_SUCCESS(st) && c) {
        UErrorCode s2 = U_ZERO_ERROR;
        const char* n = ucnv_getName(c, &s2);
        // The name is copied while the converter is still open, because ICU's pointer should not
        // be relied on after ucnv_close.
        if (U_SUCCESS(s2) && n) std::snprintf(name, sizeof name, "%s", n);
    }
    if (c) ucnv_close(c);
    return name;
}

}  // namespace

size_t ccsidTableSize() { return table().size(); }
// Gives the CCSIDs in ascending order for i from 0 to ccsidTableSize() - 1, and -1 for an index
// past the end.
int ccsidTableKey(size_t i) { return i < table().size() ? table()[i].ccsid : -1; }

int getCCSIDDetails(int ccsid, int& sbcs, int& dbcs, const char** icuName) {
    const auto& t = table();
    // lower_bound yields the first row not below ccsid, which may be a different one: 38 lands on
    // the row for 273. Hence the equality test before the row is used.
    auto it = std::lower_bound(t.begin(), t.end(), ccsid,
                               [](const CcsidRow& r, int c) { return r.ccsid < c; });
    int rc = 0;
    if (it != t.end() && it->ccsid == ccsid) {
        sbcs = it->sbcs;
        dbcs = it->dbcs;
        rc = it->rc;
    } else {
        // A CCSID without a row is not an error: it stands for both of its parts and the result
        // stays 0.
        sbcs = ccsid;
        dbcs = ccsid;
    }
    if (icuName) {
        // ICU's alias of the converter for 37, 500 and 1047 (resolved once);
        // "UTF-8" for 1208; "unknown" for every other CCSID.
        static const char* const n37 = [] {
            // Each name gets a static buffer of its own, since standardName reuses one buffer and
            // the three names would otherwise overwrite each other. The caller receives a pointer
            // to static storage and must not free it.
            static char b[64];
            std::snprintf(b, sizeof b, "%s", standardName(37));
            return b;
        }();
        static const char* const n500 = [] {
            static char b[64];
            std::snprintf(b, sizeof b, "%s", standardName(500));
            return b;
        }();
        static const char* const n1047 = [] {
            static char b[64];
            std::snprintf(b, sizeof b, "%s", standardName(1047));
            return b;
        }();
        switch (ccsid) {
            case 37: *icuName = n37; break;
            case 500: *icuName = n500; break;
            case 1047: *icuName = n1047; break;
            case 1208: *icuName = "UTF-8"; break;
            default: *icuName = "unknown"; break;
        }
    }
    return rc;
}

// True only when the program name begins with "varered" and parameter 39 is set. It is a prefix
// test, so a longer name with that beginning matches too. Without an environment or parameters the
// answer is false.
bool convSilentRule() {
    // The name field holds at least the seven bytes compared: no call of
    // strncmp on every conversion.
    static_assert(sizeof pKivEnv->rib.programName >= 7);
    if (!pKivEnv || std::memcmp(pKivEnv->rib.programName, "varered", 7) != 0) return false;
    return pKivParm && pKivParm->isParm(39);
}

// On success rc is 0 and the caller owns the converter and must close it with ucnv_close. On
// failure a message is logged and rc is CONV_RC_ICU_OPEN.
UConverter* openConverter(int ccsid, int& rc, int encoding) {
    (void)encoding;  // only traced
    kivTrcScope trc(42, 11);
    rc = 0;
    UErrorCode st = U_ZERO_ERROR;
    UConverter* c = nullptr;
    const NamedConv* named = nullptr;
    for (const auto& n : kNamed)
        if (n.ccsid == ccsid) named = &n;
    if (named) {
        char name[64];
        icuNameOf(*named, name, sizeof name);
        c = ucnv_open(name, &st);
    } else {
        c = ucnv_openCCSID(ccsid, UCNV_IBM, &st);
    }
    // U_FAILURE is true for ICU errors only; a warning status counts as a successful open.
    if (U_FAILURE(st)) {
        char cc[16], sc[16];
        std::snprintf(cc, sizeof cc, "%d", ccsid);
        std::snprintf(sc, sizeof sc, "%d", static_cast<int>(st));
        ML_MsgToLog(568, "openConverter", 1, nullptr, nullptr, 6, "*", "ucnv_open", cc, sc, "*",
                    u_errorName(st));
        rc = CONV_RC_ICU_OPEN;
        // The comma expression records rc in the trace and then returns c.
        return trc.result(rc), c;
    }
    // By default ICU replaces what it cannot convert with a substitution character. The STOP
    // callbacks make the conversion end with an error at such a character, in both directions.
    if (convSilentRule()) {
        UErrorCode s2 = U_ZERO_ERROR;
        ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &s2);
        ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &s2);
    }
    trc.result(0);
    return c;
}
