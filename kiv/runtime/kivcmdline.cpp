// kivcmdline.cpp - command-line parsing of the parameter table: the
// positional database name, the pre-scan, the parse and the identifier
// normalisation of the qualifier.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "kivmsg.h"
#include "kivparm.h"
#include "kivrecovery.h"
#include "kivtrace.h"
#include "zurenv.h"
#include "ossSafeOpen.h"

namespace {

// Checks command-line arguments and the environment's default database name against the rows of a
// parameter table and stores the accepted values with their origin. processCommandLine runs
// preCmdLine first, which stores defaults and the qualifier (row 2), and then parseCmdLine, which
// handles each NAME=value or bare word by the type of its row and afterwards completes the
// database name, the folder and the password file. Both stages pass the qualifier through
// normaliseIdentifier. getPositionalDBName is a separate entry that decides whether the first word
// is the database name. An argument or value that is refused gets a numbered message and a nonzero
// return code, and later arguments are then not looked at.
std::string upperCopy(const char* s, size_t n) {
    std::string u(s, n);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Compares just the length of the prefix, so what follows it in s does not matter. An s shorter
// than the prefix does not match, because its terminator differs.
bool startsWithNoCase(const char* s, const std::string& prefix) {
    return strncasecmp(s, prefix.c_str(), prefix.size()) == 0;
}

// Sets the locale from the environment for the lifetime of the object and
// restores the previous one.
class LocaleFromEnvironment {
public:
    LocaleFromEnvironment() {
        // The name is copied into saved_ because a later setlocale call may overwrite the string
        // that this one returns. The locale belongs to the whole process, so other threads see the
        // change until the destructor runs.
        const char* cur = std::setlocale(LC_ALL, nullptr);
        saved_ = cur ? cur : "C";
        std::setlocale(LC_ALL, "");
    }
    ~LocaleFromEnvironment() { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

}  // namespace

// Turns the qualifier into its stored form: quotes around it are removed and its case kept, and
// without quotes it becomes upper case. For example abc_1 becomes ABC_1, "Abc" in quotes becomes
// Abc, and ab-c returns false because only letters, digits and the underscore pass. On false the
// row keeps its old text.
bool kivParmClass::normaliseIdentifier() {
    if (parmCount <= 2 || rows[2].type != PT_STRING) return false;
    const char* cur = rows[2].strValue ? rows[2].strValue : "";
    std::string text(cur);
    LocaleFromEnvironment locale;
    // With a null target mbstowcs just counts the characters in the environment's locale. The
    // result (size_t)-1 means the bytes are no valid text there.
    size_t chars = mbstowcs(nullptr, text.c_str(), 0);
    if (chars == static_cast<size_t>(-1)) return false;
    std::string out;
    // As many characters as bytes means that each character is one byte, so the bytes can be
    // tested directly. Otherwise the text goes through wide characters, as a test of single bytes
    // would cut a multibyte letter apart.
    if (chars == text.size()) {
        bool delimited = text.size() >= 2 && text.front() == '"' && text.back() == '"';
        std::string inner = delimited ? text.substr(1, text.size() - 2) : text;
        for (char& c : inner) {
            unsigned char u = static_cast<unsigned char>(c);
            if (!std::isalnum(u) && c != '_') return false;
            if (!delimited) c = static_cast<char>(std::toupper(u));
        }
        out = inner;
    } else {
        // One element more than the count leaves room for the terminator, which ws then leaves
        // out.
        std::vector<wchar_t> w(chars + 1);
        mbstowcs(w.data(), text.c_str(), chars + 1);
        std::wstring ws(w.data(), chars);
        bool delimited = ws.size() >= 2 && ws.front() == L'"' && ws.back() == L'"';
        std::wstring inner = delimited ? ws.substr(1, ws.size() - 2) : ws;
        for (wchar_t& c : inner) {
            if (!std::iswalnum(static_cast<wint_t>(c)) && c != L'_') return false;
            if (!delimited) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        }
        // The size is measured again after the case change, since an upper-case letter can need a
        // different number of bytes than its lower-case form.
        size_t bytes = wcstombs(nullptr, inner.c_str(), 0);
        if (bytes == static_cast<size_t>(-1)) return false;
        out.resize(bytes);
        wcstombs(out.data(), inner.c_str(), bytes + 0);
        out.resize(bytes);
    }
    // A result that is no longer than the old text fits into the row's own buffer with its
    // terminator. The shared kivParmEmptyText must not be written to, and a longer result needs
    // new storage; storeText gets the row's present origin in that case.
    if (out.size() <= text.size() && rows[2].strValue != kivParmEmptyText)
        std::memcpy(rows[2].strValue, out.c_str(), out.size() + 1);  // in place
    else if (out != text)
        storeText(rows[2], out.c_str(), out.size(), rows[2].origin);
    return true;
}

// Any nonzero code from preCmdLine ends the work before the parse, including the 416 that follows
// a printed usage text.
int kivParmClass::processCommandLine(long argc, char** argv) {
    kivTrcScope trc(2, 14);
    int rc = preCmdLine(argc, argv);
    if (rc != 0) {
        ML_TrcBackMsg("kivParmClass::processCommandLine", "preCmdLine", rc, nullptr);
        return trc.result(rc);
    }
    rc = parseCmdLine(argc, argv);
    if (rc != 0) ML_TrcBackMsg("kivParmClass::processCommandLine", "parseCmdLine", rc, nullptr);
    return trc.result(rc);
}

int kivParmClass::preCmdLine(long argc, char** argv) {
    const char* label = "kivParmClass::preCmdLine";
    // The usage text is printed when the first argument is exactly "?"; a "?" further back is
    // treated like any other argument.
    if (argc > 1 && std::strcmp(argv[1], "?") == 0) {
        kivOwnWriteScope ownWrite;
        int failed = 0;
        if (std::printf("%s", usageText) < 0) failed = errno;
        // Standard output may be buffered, so printf can succeed although the write fails later.
        // The flush brings such an error out while ownWrite can still be told of it.
        if (std::fflush(stdout) != 0) failed = errno;
        ownWrite.failedWith(failed);
        return 416;
    }
    // The name field is read with a bound of 32 because it may be filled without a terminator. The
    // prefix holds the full name and "=", so a shortened spelling of the qualifier is not picked
    // up here but left to parseCmdLine.
    std::string qualPrefix = parmCount > 2 ? std::string(rows[2].name, strnlen(rows[2].name, 32)) + "=" : "";
    for (long i = 1; i < argc; ++i) {
        // The loop does not stop at the first match: if the qualifier is given twice, each one is
        // stored and checked in turn.
        if (!qualPrefix.empty() && startsWithNoCase(argv[i], qualPrefix)) {
            int rc = setParm(2, argv[i] + qualPrefix.size(), PO_COMMANDLINE);
            if (rc != 0) {
                ML_TrcBackMsg(label, "setParm", rc, nullptr);
                return rc;
            }
            if (!normaliseIdentifier()) {
                ML_MsgToLog(500, label, 2, nullptr, nullptr, 2, rows[2].strValue, rows[2].name);
                return 2002;
            }
        }
        if (startsWithNoCase(argv[i], "KIVPLACEHOLDER")) {
            ML_MsgToLog(504, "kivParmClass:preCmdLine", 2, nullptr, nullptr, 1, argv[i]);
            return 2002;
        }
    }
    // dflt stays null when the environment gives no default database name, and row 0 is then left
    // as it is.
    char* dflt = nullptr;
    sqloGetEnvInternal(45, &dflt);
    if (dflt != nullptr) {
        int rc = setParm(0, dflt, PO_DEFAULT);
        if (rc != 0) {
            ML_TrcBackMsg(label, "setParm", rc, nullptr);
            return rc;
        }
    }
    if (parmCount > 7) {
        // The buffer is one byte longer than the size given to getcwd and starts zeroed, so it is
        // terminated in every case. If getcwd fails, the folder is stored as an empty text.
        std::vector<char> cwd(4097, 0);
        if (getcwd(cwd.data(), 4096) == nullptr) cwd[0] = 0;
        int rc = setParm(7, cwd.data(), PO_DEFAULT);
        if (rc != 0) {
            ML_TrcBackMsg(label, "setParm", rc, nullptr);
            return rc;
        }
    }
    // The qualifier reaches the message object before the parse starts, so messages of
    // parseCmdLine are written with it already set.
    if (pML && parmCount > 2 && rows[2].type == PT_STRING) pML->setQualifier(rows[2].strValue);
    return 0;
}

// Expects the defaults of preCmdLine in the table. The arguments are stored one by one, and the
// checks that concern the whole table follow the loop, so the order of arguments on the command
// line does not matter to them.
int kivParmClass::parseCmdLine(long argc, char** argv) {
    const char* label = "kivParmClass::parseCmdLine";
    const char* setter = "kivParmClass::setParm";
    bool commandSeen = false;
    for (long i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* eq = std::strchr(arg, '=');
        // For abc=5 the name is ABC and the value 5. Without "=" the whole argument is the name
        // and value stays null, which the cases below tell apart from the empty value of "abc=".
        size_t nameLen = eq ? static_cast<size_t>(eq - arg) : std::strlen(arg);
        if (nameLen > static_cast<size_t>(KIV_PARM_NAMELEN)) {
            ML_MsgToLog(504, label, 1, nullptr, nullptr, 1, arg);
            return 2002;
        }
        std::string name = upperCopy(arg, nameLen);
        // The second argument of matchRow tells it whether the word came without "=".
        int k = name.compare(0, 14, "KIVPLACEHOLDER") == 0 ? -1 : matchRow(name.c_str(), eq == nullptr);
        // A row whose index is -1 is in the table but not accepted from the command line, and is
        // refused like an unknown name.
        if (k < 0 || rows[k].index == -1) {
            ML_MsgToLog(504, label, 1, nullptr, nullptr, 1, arg);
            return 2002;
        }
        parmStruct& r = rows[k];
        // The length counts the "=" too, so the longest value accepted has KIV_PARM_TEXTMAX - 1
        // characters.
        if (eq && std::strlen(eq) > static_cast<size_t>(KIV_PARM_TEXTMAX)) {
            char l[24];
            std::snprintf(l, sizeof l, "%zu", std::strlen(eq));
            ML_MsgToLog(502, label, 1, nullptr, nullptr, 4, eq + 1, l, r.name, "4096");
            return 2002;
        }
        const char* value = eq ? eq + 1 : nullptr;
        int rc = 0;
        switch (r.type) {
        case PT_BOOLEAN: {
            // A bare name means yes. "NAME=" with nothing behind it is not the same: the empty
            // text is neither yes nor no and gives message 501.
            int v = 1;
            if (value) {
                std::string u = upperCopy(value, std::strlen(value));
                if (u == "Y" || u == "YES") v = 1;
                else if (u == "N" || u == "NO") v = 0;
                else {
                    ML_MsgToLog(501, label, 1, nullptr, nullptr, 2, value, r.name);
                    return 2002;
                }
            }
            rc = setParmBool(k, v, PO_COMMANDLINE);
            break;
        }
        case PT_COMMAND:
            // One command per command line: a second one is refused even if it repeats the first.
            if (commandSeen) {
                ML_MsgToLog(518, label, 1, nullptr, nullptr, 0);
                return 2002;
            }
            commandSeen = true;
            rc = setParm(k, 1, value && *value ? value : nullptr, PO_COMMANDLINE);
            break;
        case PT_INTEGER: {
            if (value == nullptr || *value == 0) {
                ML_MsgToLog(500, label, 1, nullptr, nullptr, 2, "", r.name);
                return 2002;
            }
            // strtoll sets errno on an error but does not clear it on success, so an old ERANGE
            // would look like an overflow.
            errno = 0;
            char* end = nullptr;
            long long v = std::strtoll(value, &end, 10);
            bool overflow = errno == ERANGE;
            // end == value means there were no digits at all, and a character left at end means
            // text such as 12x.
            if (*end != 0 || end == value) {
                ML_MsgToLog(overflow ? 503 : 500, label, 1, nullptr, nullptr, 2, value, r.name);
                return 2002;
            }
            // The two limits themselves are refused as well: 2147483646 is the largest value
            // accepted and -2147483647 the smallest.
            if (overflow || v >= INT_MAX || v <= INT_MIN) {
                ML_MsgToLog(503, label, 1, nullptr, nullptr, 2, value, r.name);
                return 2002;
            }
            rc = setParm(k, static_cast<int>(v), PO_COMMANDLINE);
            break;
        }
        case PT_STRING:
            if (value == nullptr || *value == 0) {
                ML_MsgToLog(500, label, 1, nullptr, nullptr, 2, "", r.name);
                return 2002;
            }
            rc = setParm(k, value, PO_COMMANDLINE);
            break;
        default:
            ML_MsgToLog(504, label, 1, nullptr, nullptr, 1, arg);
            return 2002;
        }
        if (rc != 0) {
            ML_TrcBackMsg(label, setter, rc, nullptr);
            return rc;
        }
    }
    // Rows 0 and 2 must hold a text by now, wherever it came from. The test comes after the loop
    // so that a default database name from the environment is enough.
    for (int idx : {0, 2}) {
        if (parmCount <= idx || rows[idx].type != PT_STRING || rows[idx].strValue[0] == 0) {
            ML_MsgToLog(524, label, 1, nullptr, nullptr, 1, parmCount > idx ? rows[idx].name : "");
            return 2002;
        }
    }
    // Needed again although preCmdLine did it: the loop above has stored the qualifier once more
    // as it was typed, quotes and case included.
    if (!normaliseIdentifier()) {
        ML_MsgToLog(500, label, 1, nullptr, nullptr, 2, rows[2].strValue, rows[2].name);
        return 2002;
    }
    if (pML) pML->setQualifier(rows[2].strValue);
    if (parmCount > 7 && rows[7].type == PT_STRING) {
        // The folder ends in "/" from here on, because the password file's name is appended to it
        // directly: /tmp/a and kivpwd.aut give /tmp/a/kivpwd.aut.
        std::string path = rows[7].strValue;
        if (path.empty() || path.back() != '/') {
            path += '/';
            // Bypass the precedence test: the row keeps its own origin.
            int rc = setParm(7, path.c_str(), rows[7].origin);
            if (rc != 0) {
                ML_TrcBackMsg(label, setter, rc, nullptr);
                return rc;
            }
        }
    }
    // The PATH folder holds the password file that the start and every
    // connection read by name (and the dump): vetted here, where it is
    // named, as the log folder is where setMsgOutLog names it.  In a folder
    // where another user may rename this user's files, another file of this
    // user could be put at the password file's name.  A refused folder gets
    // no password file read from it: a file named by parameter 6 fails the
    // start (545), the default one counts as missing.  The password file
    // itself is read in the folder it actually lies in as vetted then
    // (ossSafeFopenReadVetted, here and at every connection): a name with
    // "/" or ".." reaches another folder than PATH, and a PATH missing now
    // may be another user's folder at the read; the folder is walked and
    // the file opened through the descriptor the walk ended on, so a
    // refused or missing folder gets nothing read from it.
    bool pathRefused = false;
    if (parmCount > 7 && rows[7].type == PT_STRING) {
        char why[700];
        if (ossSafeFolderCheck(rows[7].strValue, why, sizeof why) != 0 && errno != ENOENT) {
            pathRefused = true;
            ML_TrcBackMsg(label, "ossSafeFolderCheck", 803,
                          (std::string("No password file is read: ") + why).c_str());
        }
    }
    if (parmCount > 7 && rows[6].type == PT_STRING) {
        // Decides what a file that cannot be read means: one named by the user ends the parse with
        // 806, while a default one just leaves the row empty.
        const bool named = rows[6].origin != PO_DEFAULT;
        if (pathRefused) {
            if (named) {
                ML_MsgToLog(545, label, 1, nullptr, nullptr, 1,
                            (std::string(rows[7].strValue) + rows[6].strValue).c_str());
                return 806;
            }
            setParm(6, "", PO_DEFAULT);
        } else {
            // The standard name is filled in when the row is empty and still has its default
            // origin; a default text already in the row is kept.
            if (!named && rows[6].strValue[0] == 0) setParm(6, "kivpwd.aut", PO_DEFAULT);
            std::string path = std::string(rows[7].strValue) + rows[6].strValue;
            char why[700];
            FILE* f = ossSafeFopenReadVetted(path.c_str(), why, sizeof why);
            // Saved at once, since the calls below may change errno.
            const int error = errno;
            if (f != nullptr) {
                // The file is opened to learn whether it can be read, and nothing is taken from it
                // here.
                std::fclose(f);
            } else {
                if (why[0] && error != ENOENT)
                    ML_TrcBackMsg(label, "ossSafeFolderCheck", 803,
                                  (std::string("No password file is read: ") + why).c_str());
                if (named) {
                    ML_MsgToLog(545, label, 1, nullptr, nullptr, 1, path.c_str());
                    return 806;
                }
                setParm(6, "", PO_DEFAULT);
            }
        }
    }
    // Done in place, as the length does not change. The loop over rows 0 and 2 above has made sure
    // that this text is not empty.
    for (char* c = rows[0].strValue; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return 0;
}

// Expects argv[0] to be the first argument, not the program's name, unlike the other methods here.
// *positional becomes 1 just when argv[0] itself was stored as the database name; in the other
// cases the word or its NAME=value form is still to be handled by the caller.
int kivParmClass::getPositionalDBName(long argc, char** argv, int* positional) {
    const char* label = "kivParmClass::getPositionalDBName";
    *positional = 0;
    std::string dbName(rows[0].name, strnlen(rows[0].name, KIV_PARM_NAMELEN));
    bool named = false;
    for (long i = 0; i < argc && !named; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) continue;
        size_t n = static_cast<size_t>(eq - argv[i]);
        std::string part = upperCopy(argv[i], n);
        // Accepts a shortened name of at least minAbbrev characters. If the row were called
        // DATABASE with a minAbbrev of 2, db=x would count as naming it, but d=x would not.
        if (n >= static_cast<size_t>(rows[0].minAbbrev) && n <= dbName.size() &&
            dbName.compare(0, n, part) == 0)
            named = true;
    }
    char* dflt = nullptr;
    sqloGetEnvInternal(45, &dflt);
    if (argc < 1) return 0;
    // A first argument with "=" cannot be a bare database name, so the name must come from another
    // argument or from the environment; otherwise 2003 is returned.
    if (std::strchr(argv[0], '=')) {
        if (!named && dflt == nullptr) {
            ML_MsgToLog(524, label, 1, nullptr, nullptr, 1, dbName.c_str());
            return 2003;
        }
        return 0;
    }
    std::string first = upperCopy(argv[0], std::strlen(argv[0]));
    int k = first.compare(0, 14, "KIVPLACEHOLDER") == 0 ? -1 : matchRow(first.c_str(), false);
    // The digit tells in the trace which way was taken: 1 for a word that is no parameter, 2 for a
    // parameter's name used as database name for want of another, 3 for the environment's default.
    const char* callee = "setParm 1";
    const char* value = argv[0];
    int origin = PO_COMMANDLINE;
    // The first word is also the name of a parameter. It is read as that parameter if the database
    // name is given elsewhere or by the environment, and as the database name if neither holds.
    if (k >= 0 && rows[k].index != -1) {
        if (named) return 0;
        if (dflt != nullptr) {
            callee = "setParm 3";
            value = dflt;
            origin = PO_DEFAULT;
        } else {
            callee = "setParm 2";
        }
    }
    int rc = setParm(0, value, origin);
    if (rc != 0) {
        ML_TrcBackMsg(label, callee, rc, nullptr);
        return rc;
    }
    if (origin == PO_COMMANDLINE) *positional = 1;
    return 0;
}
