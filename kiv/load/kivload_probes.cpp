// kivload_probes.cpp - the server environment probes of kivload.
//
// The file holds, in this order: the records, helpers, the directory scan
// (serverlocations), the per-server record (get_cfg_values), the LOB count
// (checkiflobs), the nickname's server-option check with its server
// type and version test, and the probe sequence that runs them.
#include "kivload_probes.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kivload_connect.h"
#include "kivload_control.h"
#include "kivload_files.h"
#include "kivload_stmt.h"
#include "zurenv.h"

namespace kivload {

// The records have static storage, but psrcConfig and ptrgtConfig stay null until probe_servers
// points them here. get_cfg_values reads the target record through ptrgtConfig when the source is
// local, and both nickname checks read psrcConfig, so none of these may run before the pointers
// are set.
repl_srvr_config sConfig;
repl_srvr_config tConfig;
repl_srvr_config* psrcConfig;
repl_srvr_config* ptrgtConfig;

// checkiflobs sets this to 1 when it counts no LOB columns and never sets it back to 0;
// resetProbeState does that.
uint8_t push_load;
int16_t lobcount;
// Starts at 1, and checkSrcNickUsesWFO changes it to 0 when it finds the option absent on a server
// that supports it, or set to a value it does not accept. The result outlives a single
// probe_servers call, as does the flag below.
uint8_t srcNickUsesWFO = 1;
uint8_t haveCheckedServerOptions;

// Each buffer holds one character and its closing zero byte. t_type keeps the answer of the latest
// table-type lookup: after a full probe run that is the source table's type if the source was
// looked up in the catalogue, otherwise whatever the target's lookup left.
char t_type[2];
char part_mode[2];
char r_srvr[kNameWidth + 1];
char s_type[31];

// The server-type and table-not-found texts are themselves passed as format strings, so their
// placeholders must match the arguments: one string for the first, and owner, table and server
// alias, in that order, for the second. The other two are printed through "%s".
const char* const kMsgUnknownVersion = "  WRN: Unknown ZUR Version";
const char* const kMsgUnknownServerType = "  WRN: Unknown Server type: %s";
const char* const kMsgUnknownPartitionMode = "  WRN: Unknown partitionmode";
const char* const kMsgTableNotFound = "  ERR: Table %s.%s was not found in the catalogue of %s";

namespace {

// Server types whose level 9.7 and later know CONCURRENT_ACCESS_RESOLUTION;
// each is compared over its own length.
const char* const kCarServerTypes[] = {"ZUR/CS",  "ZUR/FEP", "ZUR/NT",  "ZUR/SUN",   "ZUR/HP",
                                       "ZUR/HPUX", "ZUR/PYX", "ZUR/TOLV", "ZUR/PE",    "ZUR/PTX",
                                       "ZUR/SCO", "ZUR/LINUX", "ZUR/NXQ", "ZUR/2"};

const char* yesNo(bool value) { return value ? "TRUE" : "FALSE"; }

// The sqlstate field is five characters without a closing zero byte, so the length has to be given
// here; passing the field straight to a "%s" would read past its end.
std::string sqlstateText() { return std::string(sqlca.sqlstate, 5); }

// A directory text field cut at its first white-space character.
std::string dirField(const char* field, size_t width) {
    // Stops at the field width as well as at a zero byte or white space, because a full field has
    // no terminator. An eight-byte "SALES   " gives "SALES", and a blank-filled field gives an
    // empty string, which serverlocations relies on for the node name. The cast keeps isspace
    // defined for characters above 127.
    size_t n = 0;
    while (n < width && field[n] != '\0' && !std::isspace(static_cast<unsigned char>(field[n])))
        ++n;
    return std::string(field, n);
}

// The value of a two-digit field: its leading decimal digits, 0 without any.
int16_t twoDigits(const char* p) {
    // The loop ends at the first character that is not a digit: "09" gives 9, "7 " gives 7 and
    // "x1" gives 0.
    int16_t value = 0;
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i)
        value = static_cast<int16_t>(value * 10 + (p[i] - '0'));
    return value;
}

// An integer read with the usual integer-literal rules (optional sign, 0x
// for hexadecimal, a leading 0 for octal, else decimal), taken as 32 bits.
int32_t integerLiteral(const char* text) {
    // Conversion stops at the first character that cannot belong to the number, so a whole version
    // text can be passed: "9.7" gives 9. Text without a leading number gives 0.
    return static_cast<int32_t>(std::strtoll(text, nullptr, 0));
}

}  // namespace

// Puts the probe variables back to their starting values, including the remembered result of the
// nickname option check, which probe_servers itself does not clear. After this the record pointers
// are null again until the next probe_servers call.
void resetProbeState() {
    std::memset(&sConfig, 0, sizeof sConfig);
    std::memset(&tConfig, 0, sizeof tConfig);
    psrcConfig = ptrgtConfig = nullptr;
    push_load = 0;
    lobcount = 0;
    srcNickUsesWFO = 1;
    haveCheckedServerOptions = 0;
    t_type[0] = part_mode[0] = r_srvr[0] = s_type[0] = '\0';
}

// ---- serverlocations ---------------------------------------------------------

int serverlocations(repl_srvr_config* src, repl_srvr_config* tgt) {
    // Both records must be zeroed beforehand: a target alias that is not in the directory leaves
    // tgt->local as it was, so it then counts as remote. The two local flags mean different
    // things: for the target, that its directory entry names no node; for the source, that it is
    // the same database as the target.
    rc = 0;
    trace("\n Determine if Source/Target server is local or remote (serverlocations)");
    trace("  Invoking OpenDBDirectoryScanAPI (zurDbDirOpenScan)");
    zurDbDirOpenScanStruct open{};
    open.piPath = nullptr;
    int result = zurDbDirOpenScan(kDbDirScanVersion, &open, &sqlca);
    if (result != 0 || sqlca.sqlcode != 0) {
        trace("  ERR: DatabaseDirectoryScan failed rc is %d, sqlcode is %d,sqlstate is %s.", result, sqlca.sqlcode,
              sqlstateText().c_str());
        prt_err();
        rc = kRcGeneralError;
        return rc;
    }

    trace("  Getting DBDirectoryEntries (zurDbDirGetNextEntry)");
    // Entries are fetched one after another from the open scan, and the walk ends at the first
    // whose alias equals trg_srvr. The null test on the returned pointer must come before the
    // entry is used below.
    for (uint16_t i = 0; i < open.oNumEntries; ++i) {
        zurDbDirNextEntryStruct next{};
        next.iHandle = open.oHandle;
        result = zurDbDirGetNextEntry(kDbDirScanVersion, &next, &sqlca);
        if (result != 0 || sqlca.sqlcode != 0 || next.poDbDirEntry == nullptr) {
            trace("  ERR: Couldn't get DBDirectory Entry  rc is %d, sqlcode is %d, sqlstate is %s.", result,
                  sqlca.sqlcode, sqlstateText().c_str());
            prt_err();
            rc = kRcGeneralError;
            return rc;
        }
        const zurDbDirEntry& entry = *next.poDbDirEntry;
        if (dirField(entry.alias, sizeof entry.alias) == trg_srvr) {
            // An entry without a node name describes a database on this machine, while a cataloged
            // remote database names the node it is reached through.
            tgt->local = dirField(entry.nodename, sizeof entry.nodename).empty() ? 1 : 0;
            trace("  INF: Targetserver '%s' is local: %s", trg_srvr, yesNo(tgt->local));
            break;
        }
    }

    trace("  Closing the DBDirectoryScan API called (zurDbDirCloseScan)");
    zurDbDirCloseScanStruct close{};
    close.iHandle = open.oHandle;
    // A failed close is traced as a warning and leaves rc at 0, since the answer has already been
    // found by then.
    result = zurDbDirCloseScan(kDbDirScanVersion, &close, &sqlca);
    if (result != 0 || sqlca.sqlcode != 0)
        trace("  WRN: Couldn't close  DBDirectory Scan rc is %d, sqlcode is %d, sqlstate is %s.", result,
              sqlca.sqlcode, sqlstateText().c_str());

    // The aliases are compared as text, case included, and the directory is not consulted. Two
    // different aliases of one database therefore count as different servers, and the source gets
    // a connection of its own.
    src->local = std::strcmp(src_srvr, trg_srvr) == 0 ? 1 : 0;
    trace("  INF: Sourceserver '%s' is local to the target is: %s", src_srvr, yesNo(src->local));
    trace(" Exiting serverlocations with return code %d\n", rc);
    return rc;
}

// ---- get_cfg_values --------------------------------------------------------------

int get_cfg_values(repl_srvr_config* cfg) {
    // Fills one record in four steps: product and version, classification by product, optional
    // catalogue lookups, and control values if this server also holds them. serverRole selects
    // whose alias, owner and table are used. The target has to be done before a local source,
    // which copies the target's product data and sends its lookups over the connection the
    // target's call opened.
    rc = 0;
    const bool isSource = cfg->serverRole == 1;
    char* alias = isSource ? src_srvr : trg_srvr;
    const char* owner = isSource ? src_owner : trg_owner;
    const char* table = isSource ? src_table : trg_tbl;
    const char* role = isSource ? "Sourceserver" : "Targetserver";
    trace("\n Getting the configuration for the %s (get_cfg_values): %s", role, alias);
    // Keeps the global rc and the returned code equal on the exits that go through it, because
    // callers such as probe_servers return rc rather than the call's own result.
    auto finish = [](int code) {
        rc = code;
        trace(" Exiting get_cfg_values with return code %d\n", rc);
        return rc;
    };

    // Product identifier.
    if (isSource && cfg->local) {
        // Source and target are one database: the target's connection serves.
        std::memcpy(cfg->prodId, ptrgtConfig->prodId, sizeof cfg->prodId);
        std::memcpy(cfg->prodPrefix, ptrgtConfig->prodPrefix, sizeof cfg->prodPrefix);
        cfg->version = ptrgtConfig->version;
        cfg->releaseNo = ptrgtConfig->releaseNo;
    } else {
        if (connect_db(alias) != 0)
            return finish(rc);
        // After a connect, sqlerrp holds the server's product signature: three letters, then two
        // digits each for version and release, then the modification level. "SQL09075" gives
        // prefix "SQL", version 9 and release 7. Clearing the fields first leaves a zero byte
        // behind the copied characters.
        std::memset(cfg->prodId, 0, sizeof cfg->prodId);
        std::memcpy(cfg->prodId, sqlca.sqlerrp, 8);
        std::memset(cfg->prodPrefix, 0, sizeof cfg->prodPrefix);
        std::memcpy(cfg->prodPrefix, cfg->prodId, 3);
        cfg->version = twoDigits(cfg->prodId + 3);
        cfg->releaseNo = twoDigits(cfg->prodId + 5);
    }

    // Classification; `catalogue` says whether the catalogue is asked for
    // the table type, `partitioning` whether for the target's partitioning.
    bool catalogue = false, partitioning = false;
    // The order of the tests matters. Servers of the first two prefixes get no catalogue lookups
    // at all. For "SQL", versions below 2 end with the alternate refresh, 2 to 7 skip the nickname
    // lookup but still have the target's partitioning read, and 8 upwards take the full path. An
    // unknown prefix also ends with the alternate refresh.
    const std::string prefix = cfg->prodPrefix;
    if (prefix == "JWB" || prefix == "XQT") {
        cfg->sameProduct = 0;
        cfg->nickname = 0;
        cfg->nickServerType[0] = '\0';
        if (!isSource)
            cfg->multinode = 0;
    } else if (prefix == "SQL" && cfg->version < 2) {
        trace("%s", kMsgUnknownVersion);
        printkivloadmsg("%s", kMsgUnknownVersion);
        return finish(kRcAlternateRefresh);
    } else if (prefix == "SQL" && cfg->version <= 7) {
        cfg->sameProduct = 1;
        cfg->nickname = 0;
        cfg->nickServerType[0] = '\0';
        partitioning = !isSource;
    } else if (prefix == "SQL") {
        cfg->sameProduct = 1;
        catalogue = true;
    } else {
        trace(kMsgUnknownServerType, cfg->prodPrefix);
        printkivloadmsg(kMsgUnknownServerType, cfg->prodPrefix);
        return finish(kRcAlternateRefresh);
    }

    if (catalogue) {
        setStatement("SELECT TYPE FROM SYSCAT.TABLES WHERE TABSCHEMA = ? AND TABNAME = ?");
        dynCursor cur(kSectTableType);
        if (!openLookup(cur, {inputText(owner), inputText(table)}))
            return finish(kRcGeneralError);
        t_type[0] = '\0';
        if (!fetchLookup(cur, {textVar(t_type, sizeof t_type)},
                         "  FETCH from Cursor sqlcode is %d,sqlstate is %s")) {
            // Sqlcode 100 means that no row matched, so the user is told which table is missing on
            // which server. Other fetch errors end with the same return code but without this
            // message.
            if (sqlca.sqlcode == 100)
                printkivloadmsg(kMsgTableNotFound, owner, table, alias);
            return finish(kRcGeneralError);
        }
        cur.close();
        // Type 'N' marks a nickname. For a source this sets the flag and nothing more; for a
        // target the type of the data source behind it is looked up as well. Partitioning is never
        // requested for a source, so its multinode value stays at the 0 set by probe_servers.
        if (t_type[0] != 'N') {
            cfg->nickname = 0;
            cfg->nickServerType[0] = '\0';
            partitioning = !isSource;
        } else {
            cfg->nickname = 1;
            if (!isSource) {
                // The target nickname's data source.
                setStatement("SELECT S.SERVERNAME, S.SERVERTYPE FROM SYSCAT.TABOPTIONS O, SYSCAT.SERVERS S "
                             "WHERE O.TABSCHEMA = ? AND O.TABNAME = ? AND O.OPTION = 'SERVER' "
                             "AND S.SERVERNAME = CAST(O.SETTING AS VARCHAR(128))");
                dynCursor server(kSectNickServer);
                if (!openLookup(server, {inputText(owner), inputText(table)}))
                    return finish(kRcGeneralError);
                // A null column value is reported through a negative indicator, not through the
                // buffer, so s_type is emptied explicitly below when the server type is null.
                int16_t typeInd = 0;
                r_srvr[0] = s_type[0] = '\0';
                if (!fetchLookup(server, {textVar(r_srvr, sizeof r_srvr), textVar(s_type, sizeof s_type, &typeInd)},
                                 "  FETCH from Cursor sqlcode is %d, sqlstate is %s"))
                    return finish(kRcGeneralError);
                server.close();
                if (typeInd < 0)
                    s_type[0] = '\0';
                // Copies the full 31 bytes of s_type, terminator included, so nickServerType must
                // not be declared shorter than s_type.
                std::memcpy(cfg->nickServerType, s_type, sizeof s_type);
                partitioning = true;
            }
        }
    }

    if (partitioning) {
        setStatement("SELECT PARTITION_MODE FROM SYSCAT.TABLES WHERE TABSCHEMA = ? AND TABNAME = ?");
        dynCursor cur(kSectPartMode);
        if (!openLookup(cur, {inputText(owner), inputText(table)}))
            return finish(kRcGeneralError);
        int16_t modeInd = 0;
        part_mode[0] = '\0';
        if (!fetchLookup(cur, {textVar(part_mode, sizeof part_mode, &modeInd)},
                         "  FETCH from Cursor sqlcode is %d, sqlstate is %s"))
            return finish(kRcGeneralError);
        cur.close();
        // Null, blank and empty all mean that the table is not partitioned, and 'H' means that it
        // is. Other modes are not interpreted: the run ends with the alternate refresh instead of
        // loading on a guess.
        if (modeInd < 0 || part_mode[0] == ' ' || part_mode[0] == '\0') {
            cfg->multinode = 0;
        } else if (part_mode[0] == 'H') {
            cfg->multinode = 1;
        } else {
            trace("%s", kMsgUnknownPartitionMode);
            printkivloadmsg("%s", kMsgUnknownPartitionMode);
            return finish(kRcAlternateRefresh);
        }
    }

    // probe_servers sets alsoCntl on at most one record, and only when the source is not local.
    // The control values are then read over the connection this call has just opened, which saves
    // a separate connect to the control server.
    if (cfg->alsoCntl == 1) {
        trace("  INF: %s '%s' is also Controlserver, using actual connection to get ctrlsrvr values.", role, alias);
        if (get_ctrlsrvr_values() != 0)
            return finish(rc);
    }

    trace("  Configuration for %s '%s':", role, alias);
    trace("  ZUR Type       : %s", cfg->prodPrefix);
    trace("  ZUR PVN        : %s", yesNo(cfg->sameProduct));
    trace("  Version        : %d", cfg->version);
    trace("  Release        : %d", cfg->releaseNo);
    trace("  Local          : %s", yesNo(cfg->local));
    trace("  Table is nick  : %s", yesNo(cfg->nickname));
    trace("  Nicknametype   : %s", cfg->nickServerType);
    if (isSource) {
        trace("  Loadx_src_n_owner: %s", cfg->loadxSrcNOwner);
        trace("  Loadx_src_n_table: %s", cfg->loadxSrcNTable);
    } else {
        trace("  Target is multinode: %s", yesNo(cfg->multinode));
    }
    return finish(0);
}

// ---- checkiflobs ------------------------------------------------------------------

int checkiflobs() {
    // Counts the LOB columns that the control tables list for this subscription member, so no
    // table data is read. The query runs on the control server, and the function does not
    // reconnect to the earlier server before it returns.
    rc = 0;
    trace("\n Check the Control Server if Sourcetable contains LOBs (checkiflobs)");
    if (connect_db(cntl_srvr) != 0)
        return rc;
    auto finish = [](int code) {
        rc = code;
        trace(" Exiting checkiflobs with return code %d\n", rc);
        return rc;
    };
    setStatement("SELECT COUNT(*) FROM KIV.VIDOZUR_SUBS_COLS WHERE APPLY_QUAL = ? AND SET_NAME = ? "
                 "AND WHOS_ON_FIRST = 'S' AND TARGET_OWNER = ? AND TARGET_TABLE = ? AND COL_TYPE = 'L'");
    dynCursor cur(kSectLobCount);
    if (!openLookup(cur, {inputText(app_qual), inputText(set_name), inputText(trg_owner), inputText(trg_tbl)}))
        return finish(kRcGeneralError);
    lobcount = 0;
    if (!fetchLookup(cur, {smallVar(&lobcount)},
                     "  FETCH from Cursor sqlcode is %d,sqlstate is %s"))
        return finish(kRcGeneralError);
    trace("  INF: The sourcetable has '%d' lob column(s)", lobcount);
    // With no LOB columns push_load is switched on; with one or more it keeps its earlier value.
    if (lobcount == 0)
        push_load = 1;
    cur.close();
    return finish(0);
}

// ---- the nickname's server option ------------------------------------------------

bool checkServTypeAndVersAllowsCAR() {
    // Answers false unless the server is proven to qualify: a failed query, no matching row, or a
    // null type or version all leave this unchanged. psrcConfig must already hold the nickname's
    // owner and table.
    bool allows = false;
    trace("\n Entering checkServTypeAndVersAllowsCAR\n");
    setStatement("SELECT SERVERTYPE, SERVERVERSION FROM SYSCAT.SERVERS WHERE SERVERNAME IN "
                 "(SELECT SERVERNAME FROM SYSCAT.NICKNAMES WHERE TABNAME = ? AND TABSCHEMA = ?)");
    dynCursor cur(kSectServerVersion);
    if (openLookup(cur, {inputText(psrcConfig->loadxSrcNTable), inputText(psrcConfig->loadxSrcNOwner)})) {
        varText<30> type{};
        varText<18> version{};
        int16_t typeInd = 0, versionInd = 0;
        int code = cur.fetch({varcharVar(&type, 30, &typeInd), varcharVar(&version, 18, &versionInd)});
        if (code < 0) {
            trace("  ERR: %s failed, sqlcode is %d, sqlstate is %s", temp_stmt.data, code, sqlstateText().c_str());
            prt_err();
        } else if (code == 100) {
            trace("\n NO matching row in SYSCAT.SERVERS\n");
        } else if (typeInd < 0 || versionInd < 0) {
            trace("\n SERVERTYPE (%d) or SERVERVERSION (%d) were NULL\n", typeInd, versionInd);
        } else {
            // The fetched values carry a length instead of a terminator, while the string
            // functions below read up to a zero byte.
            type.data[type.length] = '\0';
            version.data[version.length] = '\0';
            trace("\n SERVERTYPE is %.*s and SERVERVERSION is %.*s. \n Checking for CONCURRENT_ACCESS_RESOLUTION "
                  "support\n",
                  static_cast<int>(type.length), type.data, static_cast<int>(version.length), version.data);
            bool known = false;
            // Matching over the length of the listed name makes each entry a prefix: a server type
            // of "ZUR/LINUXX" matches "ZUR/LINUX".
            for (const char* name : kCarServerTypes)
                known = known || std::strncmp(type.data, name, std::strlen(name)) == 0;
            if (known) {
                int32_t major = integerLiteral(version.data);
                const char* dot = std::strchr(version.data, '.');
                // A version without a dot, or with nothing after it, has minor level 0. So "9.7"
                // and "10" qualify, while "9.5" and "9" do not. The minor level is compared as a
                // number, which lets "9.10" pass because 10 is at least 7.
                int32_t minor = dot && dot[1] != '\0' ? integerLiteral(dot + 1) : 0;
                allows = major >= 10 || (major == 9 && minor >= 7);
            }
        }
        cur.close();
    }
    trace("\n Exiting checkServTypeAndVersAllowsCAR with %s\n", yesNo(allows));
    return allows;
}

// Looks up the option on the server that the source nickname belongs to. Three outcomes matter: a
// value starting with W in either case is accepted, another value sets srcNickUsesWFO to 0, and an
// absent option does so only if the server type and version support it. When the query fails, the
// earlier value is returned unchanged.
uint8_t checkSrcNickUsesWFO() {
    trace("\n Entering checkSrcNickUsesWFO\n");
    setStatement("SELECT SETTING FROM SYSCAT.SERVEROPTIONS WHERE OPTION = 'CONCURRENT_ACCESS_RESOLUTION' "
                 "AND SERVERNAME IN (SELECT SERVERNAME FROM SYSCAT.NICKNAMES WHERE TABNAME = ? AND TABSCHEMA = ?)");
    dynCursor cur(kSectServerOption);
    if (!openLookup(cur, {inputText(psrcConfig->loadxSrcNTable), inputText(psrcConfig->loadxSrcNOwner)}))
        return srcNickUsesWFO;
    varText<2> setting{};
    int code = cur.fetch({varcharVar(&setting, 2)});
    if (code < 0) {
        trace("  ERR: %s failed, sqlcode is %d, sqlstate is %s", temp_stmt.data, code, sqlstateText().c_str());
        prt_err();
    } else if (code == 100) {
        // The option is not set: a server that supports it must have it.
        // The cursor is closed first; the server check runs a query of its own.
        cur.close();
        if (checkServTypeAndVersAllowsCAR()) {
            srcNickUsesWFO = 0;
            trace("  ERR: The federated server supports option ");
            trace("       CONCURRENT_ACCESS_RESOLUTION, but that ");
            trace("       option does not seem to be enabled. ");
            trace("       This option must be set for servers for FEP");
            trace("       databases of version 9.7 or higher.");
        }
        return srcNickUsesWFO;
    } else {
        // Only the first character decides, so the two-character buffer is enough. An empty
        // setting yields a zero byte here, which is not W and is therefore rejected like any other
        // unsupported value.
        const char first = setting.length > 0 ? setting.data[0] : '\0';
        if (first != 'W' && first != 'w') {
            srcNickUsesWFO = 0;
            // An empty setting shows as a blank rather than as a zero byte.
            trace("  ERR: The federated server option value '%c'", first ? first : ' ');
            trace("       for option CONCURRENT_ACCESS_RESOLUTION ");
            trace("       is not supported for load type LOAD with CURSOR");
        }
    }
    cur.close();
    return srcNickUsesWFO;
}

// ---- the probe sequence --------------------------------------------------------

int probe_servers() {
    // Zeroing comes first because later steps rely on 0 as the default for local, alsoCntl and
    // multinode. The order after that is fixed too: server locations, control values, target,
    // nickname option, source. Each step uses flags, values or the connection left by the ones
    // before it, and a failing step ends the sequence with its code in rc.
    std::memset(&sConfig, 0, sizeof sConfig);
    std::memset(&tConfig, 0, sizeof tConfig);
    psrcConfig = &sConfig;
    psrcConfig->serverRole = 1;
    ptrgtConfig = &tConfig;
    ptrgtConfig->serverRole = 2;

    if (serverlocations(psrcConfig, ptrgtConfig) != 0)
        return rc;

    // Where the control values come from.
    if (psrcConfig->local || loadx_type[0] == '4' || loadx_type[0] == '5') {
        // Not needed: no cross-load from a nickname.
    } else if (std::strcmp(trg_srvr, cntl_srvr) == 0) {
        // When the target and the control server are the same, the control values are fetched
        // inside the target's get_cfg_values call. The source is tested second, so if all three
        // names could match, the target would take precedence; the separate connect below is for a
        // control server distinct from both.
        ptrgtConfig->alsoCntl = 1;
    } else if (std::strcmp(src_srvr, cntl_srvr) == 0) {
        psrcConfig->alsoCntl = 1;
    } else {
        if (connect_db(cntl_srvr) != 0)
            return rc;
        if (get_ctrlsrvr_values() != 0)
            return rc;
    }

    if (get_cfg_values(ptrgtConfig) != 0)
        return rc;

    // The option check of the nickname runs on the target's connection,
    // where the nickname is defined.
    if (!haveCheckedServerOptions && psrcConfig->nickState == kNickUsable)
        checkSrcNickUsesWFO();
    // Stands outside the check above on purpose of repeated calls: the records are zeroed each
    // time, so a 0 remembered from an earlier call has to be written into nickState again.
    if (srcNickUsesWFO == 0)
        psrcConfig->nickState = kNickNoCAR;
    trace("\n Exiting checkSrcNickUsesWFO with srcNickUsesWFO %d\n", srcNickUsesWFO);
    // From here on further calls skip the option query and reuse srcNickUsesWFO, until
    // resetProbeState clears the flag.
    haveCheckedServerOptions = 1;

    rc = 0;
    return get_cfg_values(psrcConfig);
}

}  // namespace kivload
