// kivbind.cpp - bind option lists, the five bind probes, the rebind decision
// and the bind of a module's bind file.
//
// Organisation: first the option list, then the bind (bindThisFilePVN and
// bindThisFile), then the decision after a probe (rebindIfNeeded), then the
// probes and bindCommonLibFiles.
#include "kivbind.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kivdbreport.h"
#include "kivmodules.h"
#include "ossString.h"
#include "zursql.h"

namespace {

// bindProbeText picks one of these three by server letter, and runProbe only PREPAREs it, so no
// row is ever read. The length handed over is strlen of the text, which includes the trailing
// blanks.
constexpr const char* kProbeMidrange = "SELECT COUNT(*) FROM JWBSYS2.SYSTABLES      ";
constexpr const char* kProbeFurther = "SELECT COUNT(*) FROM SYSTEM.SYSCATALOG      ";
constexpr const char* kProbeDefault = "SELECT COUNT(*) FROM RURORU.SYSDUMMY1      ";

// Trace points (component, function).
constexpr uint16_t kTrcBind = 2;
constexpr uint16_t kFnBindThisFilePVN = 19;
constexpr uint16_t kFnRebindIfNeeded = 20;
constexpr uint16_t kFnBindCommonLibFiles = 21;
constexpr uint16_t kTrcConn = 11;
constexpr uint16_t kFnBindDbZURConn = 120;
constexpr uint16_t kFnBindDbPVNConn = 137;

// The collection the probes bind into: none in every module.
constexpr const char* COMMON_BIND_COLLECTION = nullptr;

// Writes at index used without looking at the allocated count, so the caller's list must have room
// for one more entry. The count lives in the caller's variable until prepareSqlOpts stores it in
// the header.
void appendOption(sqlopt* options, uint32_t& used, uint32_t type, uint64_t value) {
    sqlopt_option* entries = &options->option[0];
    entries[used].type = type;
    entries[used].gap = 0;
    entries[used].val = value;
    ++used;
}

}  // namespace

// Bits 12 to 15 give no entry, so 0x1121 and 0x2121 build the same list of three: type 4 value 2,
// type 5 value 1, type 47 value 1. Adding 0x200000 appends type 92 with value 1.
void prepareSqlOpts(sqlopt* options, int flags, const pkgCollection* collection) {
    uint32_t used = 0;
    if (const int v = flags & 0xF) {
        // This start value also serves a group with several bits set: 3 matches none of the tests
        // below and yields 2, just as 1 does.
        uint64_t value = 2;
        if (v == 1) value = 2;
        else if (v == 2) value = 1;
        else if (v == 4) value = 3;
        else if (v == 8) value = 0;
        appendOption(options, used, kOptIsolation, value);
    }
    // 0x10 gives 0 and 0x40 gives 2; other non-zero values, such as the 0x20 in the probes' flag
    // words, keep 1.
    if (const int v = flags & 0xF0) {
        uint64_t value = 1;
        if (v == 0x10) value = 0;
        else if (v == 0x40) value = 2;
        appendOption(options, used, kOptBlocking, value);
    }
    if (const int v = flags & 0xF00) {
        uint64_t value = 1;
        if (v == 0x200) value = 0;
        else if (v == 0x400) value = 32767;
        appendOption(options, used, kOptInsert, value);
    }
    if (const int v = flags & 0xF0000)
        appendOption(options, used, kOpt62, v == 0x20000 ? 1 : 0);
    if (const int v = flags & 0xF00000)
        appendOption(options, used, kOptConcurrentAccess, v == 0x200000 ? 1 : 0);
    // The entry holds the address and not a copy, so the collection must live until the list has
    // been used by the bind.
    if (collection != nullptr)
        appendOption(options, used, kOptCollection, reinterpret_cast<uintptr_t>(collection));
    options->header.used = used;
}

// A failed SQLCODE of whatever kind leads to another try while tries remain; the codes only decide
// between 914 and 915.
int bindThisFilePVN(const char* bindFile, int tries, int flags, const char* collection,
                    char* path, sqlca& ca) {
    const unsigned mask = kivDbTrcEntry(kTrcBind, kFnBindThisFilePVN);
    // This value stands when sqloInstancePath fails, as nothing below then runs.
    int result = 918;
    char instance[1024] = "";
    // path and ca are cleared before the first step that can fail, because bindThisFile puts both
    // into its message, even after 918.
    path[0] = '\0';
    std::memset(&ca, 0, sizeof ca);
    if (sqloInstancePath(-1, instance) == 0) {
        ossSnprintf(path, kBindPathWidth + 1, "%s%s%s", instance, "/bnd/", bindFile);

        pkgCollection pkg{};
        if (collection != nullptr) {
            ossSnprintf(pkg.name, sizeof pkg.name, "%s", collection);  // at most 127 characters
            pkg.length = static_cast<uint16_t>(std::strlen(pkg.name));
        }
        // Zeroed first, so the unused entries and the used count start at 0; prepareSqlOpts does
        // not touch the allocated count.
        kivBindOptions options{};
        options.header.allocated = kBindOptionsAllocated;
        // pkg is declared in the same block as the try loop because the list points into it for as
        // long as sqlabndx is called.
        prepareSqlOpts(asSqlopt(options), flags, collection ? &pkg : nullptr);

        // The tries follow each other without a pause; a deadlock or lock
        // timeout of a concurrent bind of the same package is tried again too.
        for (int t = 0; t < tries; ++t) {
            if (mask & kTrcLevelBindData)
                kivDbTrcData(kTrcBind, kFnBindThisFilePVN, "binding:", path, std::strlen(path));
            sqlabndx(path, nullptr, asSqlopt(options), &ca);
            if (ca.sqlcode != 0 && (mask & kTrcLevelBindData)) {
                char text[64];
                ossSnprintf(text, 10, "sqlcode %d", ca.sqlcode);
                kivDbTrcData(kTrcBind, kFnBindThisFilePVN, "sqlabndx() returned:", text,
                             std::strlen(text));
                // sqlerrmc has no terminator to rely on, so the length is forced into 0 to 70 and
                // given to the format as its precision.
                const int tokens = ca.sqlerrml < 0 ? 0 : ca.sqlerrml > 70 ? 70 : ca.sqlerrml;
                ossSnprintf(text, 50, "sqlerrm %.*s.", tokens, ca.sqlerrmc);
                kivDbTrcData(kTrcBind, kFnBindThisFilePVN, "sqlabndx() returned:", text,
                             std::strlen(text));
            }
            // The positive codes 20 and 25 are warnings and count as a finished bind, so the
            // remaining tries are dropped.
            if (ca.sqlcode == 0 || ca.sqlcode == 20 || ca.sqlcode == 25) {
                result = 0;
                break;
            }
            // Each failed try overwrites the result: -911 and then -805 ends as 914, while -911
            // and then 0 ends as 0.
            result = (ca.sqlcode == -1392 || ca.sqlcode == -913 || ca.sqlcode == -911) ? 915 : 914;
        }
        // With no try made, result would still be 918, which tells callers that the instance path
        // is missing.
        if (tries <= 0)
            result = 914;  // nothing was bound
    }
    if (mask & kTrcLevelExit)
        kivDbTrcExit(kTrcBind, kFnBindThisFilePVN, result);
    return result;
}

int bindThisFile(const char* bindFile, int tries, int flags, const char* collection) {
    char path[kBindPathWidth + 1];
    sqlca ca{};
    const int result = bindThisFilePVN(bindFile, tries, flags, collection, path, ca);
    // After 918 the message carries an empty path and code 0, since no bind was attempted.
    if (result != 0) {
        const std::string code = std::to_string(ca.sqlcode);
        kivDbMsgToLog(540, "bindThisFile", 1, {bindFile, path, code.c_str()});
    }
    return result;
}

char* makeBndFileName(const char* sourceFile, char* out) {
    const char* dot = std::strrchr(sourceFile, '.');
    const size_t stem = dot ? static_cast<size_t>(dot - sourceFile) : 0;
    std::memcpy(out, sourceFile, stem);
    // Five bytes take the terminator along. For example "a.b.c" has a stem of three characters and
    // becomes "a.b.bnd".
    std::memcpy(out + stem, ".bnd", 5);
    return out;
}

// A successful bind turns the result into 0 without preparing the probe again, so 0 does not mean
// that the statement was retried.
int rebindIfNeeded(sqlca* probeCa, const char* sourceFile, int flags, const char* collection) {
    const unsigned mask = kivDbTrcEntry(kTrcBind, kFnRebindIfNeeded);
    int result = 0;
    const int sqlcode = probeCa->sqlcode;
    if (sqlcode == 0) {
        result = 0;
    } else if (sqlcode == -911 || sqlcode == -913 || sqlcode == -818 || sqlcode == -805 ||
               sqlcode == -804 || sqlcode == -20249) {
        // The extra five bytes cover the suffix and its terminator whatever the stem. The string
        // may keep NUL bytes after the name, so it is passed on through c_str().
        std::string name(std::strlen(sourceFile) + 5, '\0');
        makeBndFileName(sourceFile, name.data());
        result = bindThisFile(name.c_str(), kBindTries, flags, collection);
        if (result != 0) {
            // bindThisFile has already logged the bind's own SQLCODE; this adds the probe's SQLCA,
            // which shows why a bind was tried.
            kivDbSqlMsg("rebindIfNeeded", sourceFile, "SELECT/VALUES", probeCa, 1);
            kivDbTrcBack("rebindIfNeeded", "bindThisFile", result, nullptr);
        }
    } else {
        // A bind is not attempted for these codes; the probe's error is reported and ends the
        // decision.
        kivDbSqlMsg("rebindIfNeeded", sourceFile, "SELECT/VALUES", probeCa, 1);
        result = 914;
    }
    if (mask & kTrcLevelExit)
        kivDbTrcExit(kTrcBind, kFnRebindIfNeeded, result);
    return result;
}

const char* bindProbeText(char dbPlatform) {
    if (dbPlatform == kRibMidrange)
        return kProbeMidrange;
    if (dbPlatform == kRibFurtherEdition)
        return kProbeFurther;
    return kProbeDefault;
}

// Version 9 release 7 of the same product gets 0x201121, while version 9 release 5 stays at
// 0x1121.
int bindProbeFlags(const kivDbRIB& rib) {
    int flags = rib.dbPlatform == kRibMainframe ? kBindFlagsMainframe : kBindFlagsDefault;
    if (rib.dbPlatform == kRibSameProduct &&
        (rib.version > 9 || (rib.version == 9 && rib.release >= 7)))
        flags |= kBindFlagWaitForOutcome;
    return flags;
}

namespace {

struct probeDef {
    kivModule module;
    uint16_t section;
    bool sameProductOnly;  // binds only for server letter 'D'
    uint16_t trcComponent;   // 0: not traced
    uint16_t trcFunction;
};

// PREPAREs the probe text under the module's package and decides.
int runProbe(kivDbRIB& rib, const probeDef& def) {
    // An untraced probe gets mask 0, which also suppresses the exit trace below.
    const unsigned mask = def.trcComponent ? kivDbTrcEntry(def.trcComponent, def.trcFunction) : 0;
    const char* text = bindProbeText(rib.dbPlatform);
    sqlca ca{};
    // The calls from sqlastrt to sqlastop form one statement: the first names the module's program
    // and the SQLCA, sqlastls supplies the text, and sqlacall prepares it in the given section.
    sqlastrt(kivModuleProgramId(def.module), kivModuleRuntimeInfo(def.module), &ca);
    sqlastls(static_cast<uint16_t>(std::strlen(text)), text, nullptr);
    sqlacall(SQLA_PREPARE, def.section, 0, 0, nullptr);
    sqlastop(nullptr);
    int result = 0;
    // The PREPARE above has run in either case; for a module limited to the same product, its
    // SQLCODE is ignored on other servers and the result stays 0.
    if (!def.sameProductOnly || rib.dbPlatform == kRibSameProduct)
        result = rebindIfNeeded(&ca, kivModuleOf(def.module).sourceFile, bindProbeFlags(rib),
                                COMMON_BIND_COLLECTION);
    if (mask & kTrcLevelExit)
        kivDbTrcExit(def.trcComponent, def.trcFunction, result);
    return result;
}

}  // namespace

// The only probe limited to the same product; the other four act on the SQLCODE for every server
// letter that reaches them.
int bindSQLCs(kivDbRIB& rib) { return runProbe(rib, {kivModule::sqlcd, 1, true, 0, 0}); }
int bindDbCon(kivDbRIB& rib) { return runProbe(rib, {kivModule::dbcon, 1, false, 0, 0}); }
// The statement manager's slots use sections 1 to 321; its probe takes the next one.
int bindZurSqlStmt(kivDbRIB& rib) { return runProbe(rib, {kivModule::zursq, 322, false, 0, 0}); }
int bindDbZURConn(kivDbRIB& rib) {
    return runProbe(rib, {kivModule::zurcn, 1, false, kTrcConn, kFnBindDbZURConn});
}
int bindDbPVNConn(kivDbRIB& rib) {
    return runProbe(rib, {kivModule::pvncon, 1, false, kTrcConn, kFnBindDbPVNConn});
}

int bindCommonLibFiles(kivDbRIB& rib) {
    const unsigned mask = kivDbTrcEntry(kTrcBind, kFnBindCommonLibFiles);
    int result = 0;
    if (rib.dbPlatform != 'O') {
        struct step {
            int (*probe)(kivDbRIB&);
            const char* name;
        };
        // The table order is the probe order, and the name is used only to trace the step that
        // failed.
        static const step kSteps[] = {
            {bindSQLCs, "bindSQLCs"},           {bindDbCon, "bindDbCon"},
            {bindZurSqlStmt, "bindZurSqlStmt"}, {bindDbZURConn, "bindDbZURConn"},
            {bindDbPVNConn, "bindDbPVNConn"},
        };
        for (const step& s : kSteps) {
            result = s.probe(rib);
            if (result != 0) {
                // dbName is terminated within its width only once a connect filled it.
                const std::string dbName(rib.dbName, strnlen(rib.dbName, sizeof rib.dbName));
                kivDbTrcBack("bindCommonLibFiles", s.name, result, dbName.c_str());
                break;
            }
        }
    }
    if (mask & kTrcLevelExit)
        kivDbTrcExit(kTrcBind, kFnBindCommonLibFiles, result);
    return result;
}
