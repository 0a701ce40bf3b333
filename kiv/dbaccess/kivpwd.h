// kivpwd.h - the password-file reader and the crypto context.
//
// The password file holds 128-byte records: an optional header record that
// names one of five variants, then three records per database alias (alias,
// user id, password).  One reader serves every lookup of a program: it tells
// the variant from the first record, upper-cases the requested alias, finds
// its group and decodes the user id and password (plain text, the crypto
// interface's block cipher, or DES).  The keys it decodes with are settings
// of the reader (kivPwdKeySettings); their defaults are the keys with which
// the companion password tool writes its files.
//
// The password never leaves the reader's result records: nothing here
// writes it to a file, a message or a trace.
#ifndef KIV_DBACCESS_KIVPWD_H
#define KIV_DBACCESS_KIVPWD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The load utility's result record: one found alias.  Entries are pushed at
// the head of the load utility's list and never freed.
struct PasswordEntry {
    PasswordEntry* next;
    char alias[19];     // up to 18 characters, upper case
    char password[19];  // up to 18 characters
    char userid[26];    // up to 25 characters
    // 1 when the user id or password of the file did not fit its field: the
    // entry then holds no usable credentials and must not be used cut.
    uint8_t tooLong;
};
static_assert(offsetof(PasswordEntry, alias) == sizeof(void*));
static_assert(offsetof(PasswordEntry, password) == sizeof(void*) + 19);
static_assert(offsetof(PasswordEntry, userid) == sizeof(void*) + 38);

// Lookup results of the shared reader.
constexpr int kPwdFound = 0;
constexpr int kPwdNoFile = 1;          // no password file configured (connection layer)
constexpr int kPwdAliasEmpty = -5;
constexpr int kPwdAliasTooLong = -6;
constexpr int kPwdAliasNotFound = -9;
// Any other positive result is the system error number of a failed open.

constexpr size_t kPwdRecordSize = 128;
constexpr size_t kPwdAliasMax = 128;   // longest alias that is searched
constexpr char kPwdDefaultFile[] = "kivpwd.aut";

// The six keys of the reader: the crypto-interface keys with their vectors
// (all-encrypted and password-encrypted variants) and the DES keys (V8.0 and
// headerless variants).  One set serves every reader of a program.
struct kivPwdKeySettings {
    std::array<unsigned char, 16> keyALL;
    std::array<unsigned char, 16> ivALL;
    std::array<unsigned char, 16> keyPWD;
    std::array<unsigned char, 16> ivPWD;
    std::array<char, 8> keyV80;
    std::array<char, 8> keyHeaderless;
};

// The settings with their default values.
kivPwdKeySettings kivPwdDefaultKeys();

// The settings in use: the defaults, each replaced by its environment
// variable when that is set (KIVPWD_KEY_ALL, KIVPWD_IV_ALL, KIVPWD_KEY_PWD,
// KIVPWD_IV_PWD: 32 hexadecimal digits; KIVPWD_DES_V80,
// KIVPWD_DES_HEADERLESS: 8 characters), or as set by kivPwdSetKeySettings.
// A malformed variable is ignored with a line on standard error that names
// the variable (never its value).  Read on first use, or again by
// kivPwdLoadKeySettings().
const kivPwdKeySettings& kivPwdKeys();
void kivPwdLoadKeySettings();
void kivPwdSetKeySettings(const kivPwdKeySettings& keys);

// The reader shared by every lookup.  Opens fileName (an empty name opens
// kivpwd.aut in the current folder) in its folder as vetted
// (ossSafeOpenReadVetted): the folder the file is read from - wherever a
// name with "/" or ".." leads - is walked and vetted by the folder rules
// (another user's folder, or one every user may write without the sticky
// bit, is refused, and so is a folder that does not exist), and the file is
// opened inside the descriptor that walk ended on with the services'
// read-open: a symbolic link, a FIFO or device, and - where others may
// write the folder - another user's file or a file with a second name are
// refused as a file that cannot be opened, with the read-open's errno
// (ossSafeOpenReason tells why).  A refused or missing folder gives the
// folder check's errno, and its text ("the folder NAME is refused: REASON")
// in *folderRefusal when that is given (emptied otherwise).  Upper-cases alias in place and looks it
// up.  On kPwdFound userid and password receive the decoded texts
// (each at most 128 characters, terminated; buffers of kPwdRecordSize + 1
// bytes).  Returns kPwdFound, kPwdAliasEmpty, kPwdAliasTooLong,
// kPwdAliasNotFound or the system error number when the file cannot be
// opened.  A short record or one that cannot be decrypted is no failure: it
// yields an empty text or a record that matches nothing.
int kivPwdLookup(const char* fileName, char* alias, char* userid, char* password,
                 std::string* folderRefusal = nullptr);

// The load utility's lookup: sets fnd_pwd_file to 1, looks alias up in
// fileName and on success pushes a PasswordEntry at the head of the load
// utility's list pw.  Returns 0 (found, not found, an empty or too long
// alias, or no file when none was named) or 99 (a named password file that
// cannot be opened; fnd_pwd_file is then 0); the load utility's rc receives
// the result.
int invoking_kivgetpwd(char* fileName, char* alias);

// After a failed CONNECT: turns a lookup's code into messages (8013, then
// 1982, 1976, 1980, 1985, 1984 or 1983 by the code) through the runtime's
// message issuer, when the program has one.
void getPwdRC(const char* function, int code, const char* fileName, const char* alias,
              const char* userid);

// Starts the process's crypto context with the crypto library path of the
// client installation.  Returns what the path lookup returned, or -1 when the
// context cannot be started (message 1980 through the message issuer).
int initCryptContext();

// Ends the crypto context: 0, or -1 (message 1980 through the issuer).
int termCryptContext();

// Where the messages of this component go.  The replication runtime installs
// its issuer when it creates its message logger; a program without one (the
// load utility) gets the results alone.  values holds count texts.
using kivMsgIssuer = void (*)(int msgNo, const char* function, int whereTo, int count,
                              const char* const* values);
void kivSetMsgIssuer(kivMsgIssuer issuer);

#endif
