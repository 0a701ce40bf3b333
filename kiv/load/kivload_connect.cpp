// kivload_connect.cpp - the password lookup of the run and connect_db.
#include "kivload_connect.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "kivload_files.h"
#include "kivload_state.h"
#include "kivpwd.h"
#include "ossSafeOpen.h"

namespace kivload {

// Looks up the run's user ids and passwords once and opens the database connections with them.
// getPasswords drives the password reader over three aliases, and connect_db later searches the
// list behind pw for the alias it is given, so the lookup has to come before the first connect.
// Both return their outcome and leave it in the shared rc as well. The CONNECT takes its values
// from the host variables cServer, cUsrid and cPwd, and its result comes back in sqlca.
const char* const kPackageCreator = "NULLID";
const char* const kPackageName = "KIVAL140";
const char* const kConsistencyToken = "KIVAPPLY";

// The id is built on the first call and kept in a function-local static, so the returned pointer
// stays valid and the statements run here share one id.
const sqla_program_id* kivloadProgramId() {
    static const sqla_program_id id = [] {
        sqla_program_id p;
        zurMakeProgramId(&p, kPackageCreator, kPackageName, kConsistencyToken);
        return p;
    }();
    return &id;
}

namespace {

const sqla_rtinfo kRuntimeInfo{};

// COMMIT of the current unit of work; the outcome lands in sqlca.
void commitWork() {
    sqlastrt(kivloadProgramId(), &kRuntimeInfo, &sqlca);
    sqlacall(SQLA_COMMIT, 0, 0, 0, nullptr);
    sqlastop(nullptr);
}

// CONNECT TO :cServer [USER :cUsrid USING :cPwd]; the outcome lands in sqlca.
void connectTo(bool withUser) {
    sqla_setdata_list vars[3] = {
        {cServer, nullptr, SQL_TYP_CSTR, sizeof cServer},
        {cUsrid, nullptr, SQL_TYP_CSTR, sizeof cUsrid},
        {cPwd, nullptr, SQL_TYP_CSTR, sizeof cPwd},
    };
    // The array holds three variables, but only the first count of them are handed over: 1 passes
    // the server alone, 3 adds user and password. The server therefore has to stay first.
    const uint16_t count = withUser ? 3 : 1;
    sqlastrt(kivloadProgramId(), &kRuntimeInfo, &sqlca);
    sqlaaloc(SQLA_INPUT_DA, count, 1, nullptr);
    sqlasetdata(SQLA_INPUT_DA, 0, count, vars, nullptr, nullptr);
    sqlacall(SQLA_CONNECT, withUser ? SQLA_CONNECT_USER : SQLA_CONNECT_TO, SQLA_INPUT_DA, 0, nullptr);
    sqlastop(nullptr);
}

}  // namespace

int getPasswords(char* srcAlias, char* trgAlias, char* cntlAlias) {
    rc = 0;
    // Path and file name are joined with nothing between them, so apply_path has to end with its
    // own separator.
    std::string name = apply_path + (pwdfile.empty() ? std::string(kPwdDefaultFile) : pwdfile);
    for (char* alias : {srcAlias, trgAlias, cntlAlias}) {
        int result = invoking_kivgetpwd(name.data(), alias);
        if (result != 0) {
            rc = result;
            break;
        }
    }
    // Why the file was not read: the folder it is read from refused (or
    // missing: a name with "/" may lead to another folder than the apply
    // path), a refusal of the read-open, or the system's reason.  Only a
    // refused default file is reported besides a named one: a missing
    // default file is the normal case.
    const char* refused = nullptr;
    // Stays null when a file was read. A refused folder wins over the errno text, except for a
    // default file that is simply absent (ENOENT), which goes on to refusal_reason.
    if (fnd_pwd_file == 0)
        refused = !pwd_folder_refusal.empty() && (!pwdfile.empty() || pwd_open_errno != ENOENT)
                      ? pwd_folder_refusal.c_str()
                      : refusal_reason(pwd_open_errno);
    if (rc == kRcPasswordFile)
        printkivloadmsg(kMsgPasswordFileUnreadable, name.c_str(),
                        refused != nullptr ? refused : std::strerror(pwd_open_errno));
    else if (refused != nullptr)
        printkivloadmsg(kMsgPasswordFileRefused, name.c_str(), refused);
    if (trc) {
        trace(" Receiving the passwords (getPasswords)");
        if (refused != nullptr)
            trace(kTrcPasswordFileRefused, name.c_str(), refused);
        if (pw != nullptr) {
            trace("  PWE: passwordfile used is: '%s'", name.c_str());
            for (PasswordEntry* e = pw; e; e = e->next)
                trace("  PWE: Entry found for alias %s", e->alias);
        } else if (fnd_pwd_file == 1) {
            trace("  PWE: passwordfile used is: '%s',\n       but no entries found", name.c_str());
        } else {
            trace("  PWE: no password file supplied and found");
        }
        trace(" Exiting getPasswords with return code %d\n", rc);
    }
    return rc;
}

int connect_db(char* alias) {
    rc = 0;
    if (trc)
        trace("\n Connecting (connect_db):");
    commitWork();

    // Shared with earlier calls: a hit left over from the previous alias would send this one to
    // the USER form with the other alias's cUsrid and cPwd.
    fnd_pwd = 0;
    bool refused = false;
    if (std::strlen(alias) > static_cast<size_t>(kAliasWidth)) {
        // Not reached through the argument copy, which bounds every alias.
        printkivloadmsg("  ERR: The alias %s is longer than %d characters, the connect is not tried.",
                        alias, kAliasWidth);
        refused = true;
    } else {
        // The extra byte carries the terminator, which connectTo depends on because it passes the
        // buffers as C strings.
        std::memcpy(cServer, alias, std::strlen(alias) + 1);
        for (PasswordEntry* e = pw; e; e = e->next) {
            if (std::strcmp(e->alias, alias) != 0)
                continue;
            // Set before the lengths are checked, so an oversized entry still counts as found and
            // ends in 100, not in 102.
            fnd_pwd = 1;
            if (e->tooLong || std::strlen(e->userid) > static_cast<size_t>(kConnectFieldWidth) ||
                std::strlen(e->password) > static_cast<size_t>(kConnectFieldWidth)) {
                // Never connect with a cut user id or password.
                trace("  ERR: The user id or password of alias %s in the password file is longer than %d "
                      "characters", alias, kConnectFieldWidth);
                printkivloadmsg("  ERR: The user id or password of alias %s in the password file is longer "
                                "than %d characters, the connect is not tried.", alias, kConnectFieldWidth);
                refused = true;
            } else {
                std::memcpy(cUsrid, e->userid, std::strlen(e->userid) + 1);
                std::memcpy(cPwd, e->password, std::strlen(e->password) + 1);
            }
            // The first entry of an alias decides; a later duplicate is not looked at.
            break;
        }
    }

    bool failed = refused;
    if (!refused) {
        if (fnd_pwd && fnd_pwd_file == 1) {
            if (trc)
                trace("  CONNECT TO %s USER %s USING ********", alias, cUsrid);
            connectTo(true);
        } else {
            if (trc)
                trace("  CONNECT TO %s", alias);
            connectTo(false);
        }
        failed = sqlca.sqlcode != 0;
        if (failed) {
            if (trc)
                trace("  ERR: Connect failed, sqlcode is %d, sqlstate is %.5s", sqlca.sqlcode, sqlca.sqlstate);
            prt_err();
        } else if (trc) {
            trace("  INF: CONNECT to server %s successful.", alias);
        }
    }
    // The file is tested before the entry: no file read gives 101, a file with an entry 100, a
    // file without one 102. A refused connect takes the same path as one that the server rejected.
    if (failed)
        rc = fnd_pwd_file == 0 ? kRcConnectNoFile : fnd_pwd ? kRcConnectWithEntry : kRcConnectNoEntry;
    if (trc)
        trace(" Exiting connect_db with return code %d\n", rc);
    if (rc == 0)
        printkivloadmsg(" Connect to database %s - connect successful\n", alias);
    else
        printkivloadmsg(" Connect to database %s - connect failed\n", alias);
    return rc;
}

}  // namespace kivload
