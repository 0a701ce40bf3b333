// kivdbcon.cpp - the older model's connect of a record (its context, the
// password lookup, the embedded CONNECT or the call-level-interface
// connection, the failure states, the version check and the autobind), the
// server information of a CONNECT and the status probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kivbind.h"
#include "kivdbconn.h"
#include "kivenv.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivpwd.h"
#include "kivrecovery.h"
#include "kivsqlstmt.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "kivtrace.h"
#include "zurenv.h"
#include "zursql.h"

namespace {

constexpr const char* kConnect = "dbConnection::dbConnectCtx";
// Both bits stay set over repeated failures, so each message appears once per outage; a successful
// connect in dbConnectCtx clears them.
constexpr uint16_t kReported = 1;   // msgFlags: a CONNECT failure was reported
constexpr uint16_t kStateSent = 2;  // msgFlags: message 534 was issued

// The password file's user and password of alias: 0 found, 1 no file
// configured, or the reader's code; both hold "N/A" unless found.
int lookupAuth(const char* alias, char* user, char* password, size_t size) {
    // Filled before the first return, so that message 530 can print the user even when no lookup
    // took place.
    std::snprintf(user, size, "N/A");
    std::snprintf(password, size, "N/A");
    const char* file = pKivParm ? pKivParm->getString(6) : nullptr;
    if (file == nullptr || *file == 0) return 1;
    const char* path = pKivParm->getString(7);
    // Path and file are joined without a separator, so the configured path must end with its own.
    const std::string name = std::string(path ? path : "") + file;
    char a[kPwdAliasMax + 1];
    std::snprintf(a, sizeof a, "%s", alias);
    char u[kPwdRecordSize + 1] = {}, p[kPwdRecordSize + 1] = {};
    int rc = kivPwdLookup(name.c_str(), a, u, p);
    if (rc == kPwdFound) {
        // Cut to the caller's size: the 19-byte buffers of dbConnectCtx take at most 18
        // characters.
        std::snprintf(user, size, "%s", u);
        std::snprintf(password, size, "%s", p);
    }
    // Runs whether or not the alias was found; the caller has to clear its own copy of the
    // password.
    std::memset(p, 0, sizeof p);
    return rc;
}

// The state word and result of the CONNECT failures of the table.
struct Failure {
    int sqlcode;
    const char* state;
    int result;
};
// The result steers what dbConnectCtx does next: 929 also resets the connection and marks the
// database unavailable in the environment, 928 does neither.
const Failure kFailures[] = {{-1336, "TERMINATED", 928}, {-1044, "TERMINATED", 928},
                             {-30081, "TERMINATED", 928}, {-1032, "TERMINATED", 928},
                             {-1035, "QUIESCED", 929}, {-20157, "QUIESCED", 929},
                             {-1776, "PAXR STANDBY", 928}, {-1117, "ROLLFORWARD PENDING", 928}};

// A null return means that the code has no state of its own, and dbConnectCtx then ends with 907.
const Failure* tabled(int sqlcode) {
    for (const Failure& f : kFailures)
        if (f.sqlcode == sqlcode) return &f;
    return nullptr;
}

// Compares addresses, so a copy of the main thread's record does not count as the main record.
bool isMainRecord(const dbConnection* r) { return r == &mainThread.ctxRecord; }

// The record's context made the calling thread's: begun on first use,
// attached afterwards.  A thread that already holds this very context
// needs nothing more.
int useContext(void*& context, sqlca& ca) {
    int rc;
    if (context == nullptr) {
        // context is a reference to the record's member, so the handle is kept there and the next
        // call takes the attach branch.
        rc = sqleBeginCtx(&context, ZUR_CTX_BEGIN_ALL, nullptr, &ca);
    } else {
        rc = sqleAttachToCtx(context, nullptr, &ca);
        // -1443 is accepted only if the current context proves to be this one. ca is then cleared,
        // as the old code would otherwise be taken for a failure further down.
        if (rc != 0 && ca.sqlcode == -1443) {
            void* current = nullptr;
            sqlca c{};
            if (sqleGetCurrentCtx(&current, nullptr, &c) == 0 && current == context) {
                ca = sqlca{};
                rc = 0;
            }
        }
    }
    if (rc != 0) return ca.sqlcode != 0 ? 913 : rc;
    if (ca.sqlcode != 0 && ca.sqlcode != -1443) return 913;
    return 0;
}

}  // namespace

// With tolerance 2 and an own version of 11, servers of version 9 to 13 pass. Letter 'I' has a
// separate numbering and needs at least 4, and a tolerance of 99 turns the check off.
bool kivDbVersionAccepted(const kivDbRIB& rib, const kivEnv* env) {
    const int tolerance = pKivParm ? pKivParm->getInt(8) : 2;
    if (tolerance == 99) return true;
    bool ok;
    if (rib.dbPlatform == 'I') {
        ok = rib.version >= 4;
    } else {
        const int own = env ? env->rib.version : 0;
        ok = rib.version >= own - tolerance && rib.version <= own + tolerance;
    }
    if (!ok) {
        char v[32];
        std::snprintf(v, sizeof v, "%d.%d.%d", rib.version, rib.release, rib.modification);
        ML_MsgToLog(532, "kivenv:isDbSupported", 1, nullptr, nullptr, 1, v);
    }
    return ok;
}

// sqlerrp holds three product letters followed by version, release and modification; the digits
// 11055 give 11, 5 and 5.
int dbConnection::dbSetRib(const sqlca* ca) {
    kivTrcScope trc(11, 29);
    // Emptied on each connect; dbConnectCtx uses the empty name as its sign to ask for the
    // instance.
    rib.instanceName[0] = '\0';
    std::snprintf(rib.dbName, sizeof rib.dbName, "%.16s", dbName);
    // A first value from the product letters, replaced below when the fifth message token is
    // present.
    std::memcpy(rib.serverType, ca->sqlerrp, 3);
    rib.serverType[3] = '\0';
    // Has to precede the tokens, because the partition count is taken only for platform 'D'.
    kivRibSetPlatform(rib, ca->sqlerrp);
    auto number = [&](int from, int count) {
        // sqlerrp is not terminated after each number; the zeroed third byte ends the digits, so
        // count may be at most 2.
        char digits[3] = {};
        std::memcpy(digits, ca->sqlerrp + from, static_cast<size_t>(count));
        return static_cast<uint16_t>(std::atoi(digits));
    };
    rib.version = number(3, 2);
    rib.release = number(5, 2);
    rib.modification = number(7, 1);
    rib.mode = ca->sqlerrd[3] == 1 ? 'U' : 'R';
    // The message tokens, separated by 0xFF, within the first sqlerrml
    // bytes; tokens that are not there leave their fields as they were.
    const size_t used = ca->sqlerrml < 0 ? 0
                        : static_cast<size_t>(ca->sqlerrml) > sizeof ca->sqlerrmc
                            ? sizeof ca->sqlerrmc
                            : static_cast<size_t>(ca->sqlerrml);
    // Indexed from 1 to match the token numbers; element 0 stays empty.
    std::string tokens[11];
    int count = 1;
    // The tenth separator raises count to 11 and ends the loop before anything is written to
    // tokens[11], which does not exist.
    for (size_t k = 0; k < used && count <= 10; ++k) {
        if (static_cast<unsigned char>(ca->sqlerrmc[k]) == 0xFF) ++count;
        else tokens[count] += ca->sqlerrmc[k];
    }
    // Tokens can be padded, so the value ends at the first blank and is then limited to the width.
    auto cut = [](const std::string& t, size_t width) {
        std::string v = t.substr(0, t.find(' '));
        return v.substr(0, width);
    };
    if (count >= 2) rib.serverCodePage = static_cast<uint16_t>(std::atoi(tokens[2].c_str()));
    if (count >= 3) std::snprintf(rib.authId, sizeof rib.authId, "%s", cut(tokens[3], 8).c_str());
    if (count >= 5)
        std::snprintf(rib.serverType, sizeof rib.serverType, "%s", cut(tokens[5], 16).c_str());
    if (count >= 6) agentId = static_cast<uint32_t>(std::strtoul(tokens[6].c_str(), nullptr, 10));
    if (count >= 8) rib.partition = static_cast<uint16_t>(std::atoi(tokens[8].c_str()));
    if (count >= 9) rib.applCodePage = static_cast<uint16_t>(std::atoi(tokens[9].c_str()));
    if (count >= 10 && rib.dbPlatform == 'D')
        rib.numPartitions = static_cast<uint16_t>(std::atoi(tokens[10].c_str()));
    // Covers servers that send no partition count, so later tests can take 1 as the plain case.
    if (rib.numPartitions == 0) rib.numPartitions = 1;
    if (rib.version >= 8 && rib.numPartitions > 1) {
        // This probe runs here, ahead of the autobind, because the node list is fetched while the
        // block is still being filled. Its failure is only printed and the fetch is tried all the
        // same.
        if (bindSQLCs(rib) != 0) {
            std::printf("\n bindCommonLibFiles:  bindSQLCs failed\n");
            std::fflush(stdout);
        }
        int r = getY7NodeList(&rib);
        if (r != 0) {
            ML_TrcBackMsg("dbSetRib", "getY7NodeList failed", r, nullptr);
            return trc.result(r);
        }
    }
    return trc.result(0);
}

// Works in a fixed order: context, password lookup, connection, failure states, version check,
// instance name, autobind. A context failure ends with 913, a version outside the tolerance with
// 931 and a failed autobind with 912; the last two come after connected was set and leave it at 1.
int dbConnection::dbConnectCtx(kivEnv*, int (*autobind)(), int32_t noUserId) {
    kivTrcScope trc(11, 23);
    sqlca ca{};
    int rc = useContext(ctx, ca);
    if (rc != 0) {
        ML_TrcBackMsg(kConnect, "dbConnection::dbCtxBegin", rc, nullptr);
        return trc.result(913);
    }
    if (oleAnchor != nullptr) oleAnchor->current = this;

    char alias[129];
    std::snprintf(alias, sizeof alias, "%s", dbName);
    char user[19], password[19];
    const int lookup = lookupAuth(dbName, user, password, sizeof user);
    // A negative node means that no node was chosen. The setting has to be made before the
    // CONNECT, and it uses its own SQLCA so that ca stays untouched.
    if (node >= 0) {
        sqle_conn_setting set[2] = {{7, static_cast<uint16_t>(node)}, {8, static_cast<uint16_t>(node)}};
        sqlca c{};
        sqlesetc_api(set, 2, &c);
    }
    int result = 602;
    bool viaDriver = false;
    char state[20] = "UNDETERMINED";
    const Failure* failure = nullptr;
    // The driver connection is tried first; when it fails, control falls through to the embedded
    // CONNECT, whose outcome then replaces the 907.
    if (isOdbc && (odbcKind == 0 || odbcKind == 1)) {
        result = getOdbcCon(lookup == 0 ? user : nullptr, lookup == 0 ? password : nullptr);
        viaDriver = result == 0;
        if (!viaDriver) result = 907;
    }
    if (!viaDriver) {
        // Signals are blocked just around the CONNECT. The restore stands before any look at the
        // SQLCODE, so the early return for an untabled failure cannot skip it. Failures to block
        // or restore are traced and do not stop the connect.
        recoveryMgr* m = findRcvyMgr();
        int b = m ? m->blockSignals(&recoveryMgr::erAsyncSigSet) : 0;
        if (b != 0) ML_TrcBackMsg("blockRecovery", "blockSignals", b, nullptr);
        // A found user is still left out when noUserId is set; the CONNECT then sends the alias
        // alone.
        const bool withUser = lookup == 0 && !noUserId;
        sqla_setdata_list v[3] = {{alias, nullptr, SQL_TYP_CSTR, sizeof alias},
                                  {user, nullptr, SQL_TYP_CSTR, sizeof user},
                                  {password, nullptr, SQL_TYP_CSTR, sizeof password}};
        const uint16_t n = withUser ? 3 : 1;
        kivSqlcdStart(&ca);
        // The third argument tells the variants apart: 4 with user and password, 2 when the lookup
        // failed, 3 when a user was found but is not wanted.
        sqlaaloc(SQLA_INPUT_DA, n, withUser ? 4 : lookup != 0 ? 2 : 3, nullptr);
        sqlasetdata(SQLA_INPUT_DA, 0, n, v, nullptr, nullptr);
        sqlacall(SQLA_CONNECT, withUser ? SQLA_CONNECT_USER : SQLA_CONNECT_TO, SQLA_INPUT_DA, 0,
                 nullptr);
        sqlastop(nullptr);
        int restore = m ? m->restoreOldSignals() : 0;
        if (restore != 0) ML_TrcBackMsg("restoreRecovery", "restoreOldSignals", restore, nullptr);

        if (ca.sqlcode == 0 || ca.sqlcode == 863) {
            // +863 fills the block as for 0, warns once per record and runs
            // the success steps on the filled block.
            dbSetRib(&ca);
            if (ca.sqlcode == 0) result = 0;
            // The CONNECT itself succeeded here, but the warning marks a quiesced database, so it
            // is handled as a failure with 929 and the new connection is reset below.
            if (ca.sqlcode == 0 && ca.sqlwarn[0] == 'W' &&
                (ca.sqlwarn[2] == 'D' || ca.sqlwarn[2] == 'I')) {
                static const Failure quiesced{0, "QUIESCED", 929};
                failure = &quiesced;
            } else if (ca.sqlcode == 863) {
                if (!sbcsWarned) {
                    msgExtParms ext;
                    ext.ca = &ca;
                    ML_MsgToLog(598, kConnect, 1, nullptr, &ext, 1, alias);
                    sbcsWarned = 1;
                }
                result = 0;
            }
        } else if ((failure = tabled(ca.sqlcode)) != nullptr) {
            // Only the report is limited to once; the state and result are set further down on
            // each attempt.
            if (!(msgFlags & kReported)) {
                msgFlags |= kReported;
                ML_DbMsg(kConnect, "N/A", "CONNECT", &ca, alias, nullptr, 1, 0, nullptr, nullptr);
            }
        } else {
            if (!(msgFlags & kReported)) {
                ML_DbMsg(kConnect, "N/A", "CONNECT", &ca, alias, nullptr, 1, 0, nullptr, nullptr);
                char code[16];
                std::snprintf(code, sizeof code, "%d", ca.sqlcode);
                ML_MsgToLog(530, kConnect, 1, nullptr, nullptr, 3, dbName, user, code);
                const char* file = pKivParm ? pKivParm->getString(6) : nullptr;
                // The password file's return code is explained only if a file is configured and
                // the lookup in it failed.
                if (file && *file && lookup != 0) {
                    const char* path = pKivParm->getString(7);
                    const std::string name = std::string(path ? path : "") + file;
                    getPwdRC(kConnect, lookup, name.c_str(), dbName, user);
                }
            }
            // This branch returns before the common clearing below, so it needs its own.
            std::memset(password, 0, sizeof password);
            connected = 0;
            return trc.result(907);
        }
    }
    std::memset(password, 0, sizeof password);

    // Reached by the tabled codes and by the quiesced warning.
    if (failure != nullptr) {
        result = failure->result;
        std::snprintf(state, sizeof state, "%s", failure->state);
        // The main record's state message depends on parameter 5; other records send theirs
        // without that condition, once until the next successful connect.
        if (!(msgFlags & kStateSent) &&
            (!isMainRecord(this) || (pKivParm != nullptr && pKivParm->isParm(5)))) {
            msgFlags |= kStateSent;
            ML_MsgToLog(534, kConnect, 1, nullptr, nullptr, 2, alias, state);
        }
        // 929 may follow a CONNECT that worked, so the connection has to be dropped before the
        // record is marked as not connected.
        if (result == 929) {
            sqlca reset{};
            kivSqlcdConnectReset(&reset);
        }
        connected = 0;
        if (result == 929 && pKivEnv) pKivEnv->dbUnavailable = 1;
        return trc.result(result);
    }

    // Connected.
    lostSqlcode = 0;
    // Cleared only after a success, which lets the next outage be reported again.
    msgFlags = 0;
    connected = 1;
    if (!kivDbVersionAccepted(rib, pKivEnv)) return trc.result(931);
    if (rib.dbPlatform == 'D') {
        dbGetDirEntry();
        // Looks at the name after dbGetDirEntry has run, and asks for the instance only while the
        // name is still empty.
        if (rib.instanceName[0] == '\0' && (rib.dirEntryType == '0' || isMainRecord(this))) {
            char name[9] = {};
            sqlca c{};
            sqlegins_api(name, &c);
            // Not fatal: message 536 is logged, the instance name stays empty and the connect goes
            // on.
            if (c.sqlcode != 0) {
                char code[16];
                std::snprintf(code, sizeof code, "%d", c.sqlcode);
                ML_MsgToLog(536, kConnect, 1, nullptr, nullptr, 1, code);
            } else {
                name[8] = '\0';
                // The name occupies up to eight characters padded with blanks, so it is cut at the
                // first one.
                if (char* blank = std::strchr(name, ' ')) *blank = '\0';
                std::snprintf(rib.instanceName, sizeof rib.instanceName, "%s", name);
            }
        }
    }
    if (isMainRecord(this) && pKivEnv)
        std::memcpy(reinterpret_cast<char*>(&pKivEnv->rib) + 232, &rib, sizeof rib);
    // The function is kept in the record, so a later connect that passes null still uses it.
    if (autobind != nullptr) autoBind = autobind;
    // Runs until it has succeeded once for the record. After a failure autoBindDone stays unset,
    // so the next connect tries again.
    if (rib.dbPlatform != 'C' && autoBind != nullptr && !autoBindDone) {
        int v = autoBind();
        if (v != 0) {
            ML_TrcBackMsg(kConnect, "autoBind", v, nullptr);
            return trc.result(912);
        }
        autoBindDone = 1;
        result = 0;
    }
    if (result == 0 && pKivEnv) pKivEnv->dbUnavailable = 0;
    return trc.result(result);
}

// The probe tests an existing connection, and a failed one is repaired by a new connect; the state
// therefore describes the outcome of that connect. state may be null, otherwise it needs at least
// 13 bytes for "UNDETERMINED".
int queryZURStatus(char* state, dbConnection* record) {
    kivTrcScope trc(11, 22);
    if (record == nullptr) record = findCurDbConnection();
    if (record == nullptr) {
        if (state) std::strcpy(state, "UNDETERMINED");
        return trc.result(602);
    }
    int r;
    // Records of this type are not probed: they are disconnected and connected anew, and the
    // connect's result is the answer.
    if (record->rib.dirEntryType == '0') {
        if (record->connected) {
            disconnectZURDistributed();
            record->connected = 0;
        }
        r = record->dbConnectCtx();
    } else {
        const char* probe = record->rib.dbPlatform == 'I'   ? "SELECT 1 FROM JWBSYS2.SYSTABLES"
                            : record->rib.dbPlatform == 'V' ? "SELECT 1 FROM SYSTEM.SYSCATALOG"
                                                            : "SELECT 1 FROM RURORU.SYSDUMMY1";
        // A local copy of the literal, so the statement manager gets a buffer rather than the
        // constant.
        char text[64];
        std::snprintf(text, sizeof text, "%s", probe);
        sqlStmtInfoStruct info;
        info.reset();
        if (record->stmtMgr == nullptr) {
            // The nothrow form returns null instead of throwing, which leads to message 543 and
            // the reconnect below.
            record->stmtMgr = new (std::nothrow) zurSqlStmtMgr(nullptr);
            if (record->stmtMgr == nullptr) {
                const std::string size = std::to_string(sizeof(zurSqlStmtMgr));
                ML_MsgToLog(543, "dbConnection::getSqlStmtMgr", 1, nullptr, nullptr, 2,
                            size.c_str(), "zurSqlStmtMgr");
            } else {
                // Done once, when the manager is created, so that its package is usable before the
                // first validateStmt. The result is not checked here; validateStmt shows whether
                // statements work.
                bindZurSqlStmt(record->rib);
            }
        }
        // Without a statement manager the record is connected again.
        r = record->stmtMgr != nullptr ? record->stmtMgr->validateStmt(text, info, 3) : -1;
        // r is overwritten by the connect's result, so a successful reconnect reports CONNECTED
        // although the probe failed.
        if (r != 0) {
            if (record->connected) {
                disconnectZURDistributed();
                record->connected = 0;
            }
            r = record->dbConnectCtx();
        }
    }
    if (state) {
        // Results without a word of their own, such as 907, 912 or 931, are shown as UNDETERMINED;
        // the caller can tell them apart by the return value.
        std::strcpy(state, r == 0 ? "CONNECTED" : r == 928 ? "TERMINATED" : r == 929 ? "QUIESCED"
                                                                            : "UNDETERMINED");
    }
    return trc.result(r);
}
