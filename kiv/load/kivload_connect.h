// kivload_connect.h - passwords and connections of kivload.
//
// Before its first connection kivload looks up the source, target and
// control aliases in the password file under the apply path; every later
// connection takes the user and password of its alias from the entries
// found, or connects without them.  The password is never written anywhere:
// the trace shows it as eight asterisks.
#ifndef KIV_LOAD_KIVLOAD_CONNECT_H
#define KIV_LOAD_KIVLOAD_CONNECT_H

#include "zursql.h"

namespace kivload {

// The precompiled module under which every statement of the program runs.
extern const char* const kPackageCreator;   // "NULLID"
extern const char* const kPackageName;      // "KIVAL140"
extern const char* const kConsistencyToken; // "KIVAPPLY"
const sqla_program_id* kivloadProgramId();

// Looks up the three aliases, in this order, stopping at the first nonzero
// result of the password reader.  Returns the new rc: 0, or 99 when a named
// password file cannot be opened.  When the file can be read, each alias is
// upper-cased in place.
// A named password file that cannot be opened is named in the message file
// with the reason (kMsgPasswordFileUnreadable): the system's, why the
// folder it is read from was refused (a name with "/" or ".." reaches
// another folder than the apply path: that folder is vetted as the apply
// path is, and read from through the descriptor vetted), or why the
// read-open refused the file (a link, not a regular file, another user's
// file or a file with a second name where others may write the folder).  The default file kivpwd.aut, when refused, is treated as missing
// (the run goes on without passwords) and named with the reason in the
// message file (kMsgPasswordFileRefused) and the trace (kTrcPasswordFileRefused).
int getPasswords(char* srcAlias, char* trgAlias, char* cntlAlias);

// The message-file line of exit code 99: the file's name and the reason.
inline constexpr const char* kMsgPasswordFileUnreadable = "  ERR: Cannot open the password file %s: %s";
inline constexpr const char* kMsgPasswordFileRefused =
    "  WRN: The password file %s is not read (%s), connecting without passwords";
inline constexpr const char* kTrcPasswordFileRefused = "  PWE: passwordfile '%s' refused: %s";

// Commits the current unit of work, then connects to alias with the user and
// password of its password entry (or without them) and makes it the current
// connection.  Returns the new rc: 0; 100 the connect failed with an entry
// of the password file; 101 no password file was read; 102 the file held no
// entry for the alias.  Any nonzero SQLCODE of the CONNECT is a failure.
// An entry whose user id or password is longer than the CONNECT fields is
// not used cut: the connect is not tried and the result is 100.
int connect_db(char* alias);

}  // namespace kivload

#endif
