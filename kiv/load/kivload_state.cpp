// kivload_state.cpp - the run state of kivload and the copy of its arguments.
#include "kivload_state.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kivload_files.h"
#include "kivload_ini.h"
#include "kivload_lob.h"

namespace kivload {

// Holds the process-wide records of a load run and fills them from the command line.
// copy_arguments checks the argument count, the widths, the DATALINK number and the select length
// before it writes the statement text and the argument records. A failed check goes through
// refuse, which reports the line, sets rc and opens the message file when the folder and qualifier
// arguments can be used. resetRunState must come before another run in the same process, since the
// records otherwise keep the previous run's values.
char trg_srvr[kAliasWidth + 1];
char trg_owner[kNameWidth + 1];
char trg_tbl[kNameWidth + 1];
int16_t trc;
char src_srvr[kAliasWidth + 1];
char src_owner[kNameWidth + 1];
char src_table[kNameWidth + 1];
char cntl_srvr[kAliasWidth + 1];
char app_qual[kQualWidth + 1];
char set_name[kQualWidth + 1];
std::string apply_path;
char loadx_type[kLoadTypeWidth + 1];
std::string pwdfile;
int32_t numDatalinkCol;
uint16_t strlen_applypath;
uint16_t strlen_pwdfile;

int32_t rc;
int32_t xCryptRc;
// A signal handler writes this while the steps read it, so it needs a type that can be stored in
// one piece and that is read afresh each time.
volatile sig_atomic_t stopSignal = 0;
varText<32767> sql;
varText<9001> sql_repl;
varText<31999> temp_stmt;
char msg_buffer[kMsgBufferSize];
char timestmpstr[kTimestampSize];
int16_t num_stmt = 1;
int16_t curr_stmt;
struct ::sqlca sqlca;

std::string DATAFILE, datafile, DATAFILE2, DLINFILE, DLOUTFILE;
std::string EMSGFILE, IMSGFILE, sLMSGFILE, gLMSGFILE, trcname;
FILE* floadxmsg;
FILE* ftrc;

PasswordEntry* pw;
uint8_t fnd_pwd_file;
int pwd_open_errno;
std::string pwd_folder_refusal;
uint8_t fnd_pwd;
char cServer[kAliasWidth + 1];
char cUsrid[kConnectFieldWidth + 1];
char cPwd[kConnectFieldWidth + 1];

const char* const kMsgTooFewArguments =
    "  ERR: kivload needs 14 arguments before the select text; %s given.";
const char* const kMsgArgumentsDescribed = "       The README's section \"kivload's command line\" describes them.";
// The arguments of the snprintf call must keep this order and these types: int, string, size_t,
// int.
const char* const kMsgArgumentTooLong =
    "  ERR: Argument %d (%s) is %zu characters long, at most %d are allowed.";
const char* const kMsgDatalinkRange =
    "  ERR: Argument 14 (dl_flag) '%s' is not a number of DATALINK columns.";
const char* const kMsgSelectTooLong =
    "  ERR: The select text is %zu characters long, at most %d are allowed.";

// Strings are emptied by ending them at their first byte, so older bytes stay behind the zero. A
// record added to this file needs its line here too.
void resetRunState() {
    stopSignal = 0;
    trg_srvr[0] = trg_owner[0] = trg_tbl[0] = '\0';
    src_srvr[0] = src_owner[0] = src_table[0] = '\0';
    cntl_srvr[0] = app_qual[0] = set_name[0] = loadx_type[0] = '\0';
    trc = 0;
    apply_path.clear();
    pwdfile.clear();
    numDatalinkCol = 0;
    strlen_applypath = strlen_pwdfile = 0;
    rc = 0;
    xCryptRc = 0;
    // Length and terminating zero are reset together, because a varText can be read through
    // either.
    sql.length = 0;
    sql.data[0] = '\0';
    sql_repl.length = 0;
    sql_repl.data[0] = '\0';
    temp_stmt.length = 0;
    temp_stmt.data[0] = '\0';
    msg_buffer[0] = '\0';
    timestmpstr[0] = '\0';
    // The one counter whose starting value is not zero; it matches the initializer at its
    // definition.
    num_stmt = 1;
    curr_stmt = 0;
    std::memset(&sqlca, 0, sizeof sqlca);
    for (std::string* s : {&DATAFILE, &datafile, &DATAFILE2, &DLINFILE, &DLOUTFILE, &EMSGFILE,
                           &IMSGFILE, &sLMSGFILE, &gLMSGFILE, &trcname})
        s->clear();
    floadxmsg = nullptr;
    ftrc = nullptr;
    pw = nullptr;
    fnd_pwd_file = fnd_pwd = 0;
    pwd_open_errno = 0;
    pwd_folder_refusal.clear();
    cServer[0] = cUsrid[0] = cPwd[0] = '\0';
    clearMediaList(LobPathList);
    clearMediaList(LobFileList);
    point_to_common = ifv = nullptr;
}

namespace {

// The table of these has an entry for the program name at index 0, so that an index equals the
// argv position. A width of 0 skips the length check: trc is only compared with "no", and dl_flag
// is checked as a number.
struct ArgumentWidth {
    const char* name;  // the name the start trace gives the argument
    int width;         // 0: no width of its own
};

// Positions 1 to 14.
const ArgumentWidth kWidths[kArgumentCount + 1] = {
    {"pgmname", 0},
    {"trg_srvr", kAliasWidth},  {"trg_owner", kNameWidth}, {"trg_tbl", kNameWidth},
    {"trc", 0},                 {"src_srvr", kAliasWidth}, {"src_owner", kNameWidth},
    {"src_table", kNameWidth},  {"cntl_srvr", kAliasWidth}, {"app_qual", kQualWidth},
    {"set_name", kQualWidth},   {"apply_path", kPathWidth}, {"loadx_type", kLoadTypeWidth},
    {"pwdfile", kPathWidth},    {"dl_flag", 0},
};

// Reads a decimal integer as the C library's atoi does (leading white space,
// an optional sign, the digits up to the first other character; no digits
// give 0), but refuses a value outside 32 bits instead of wrapping it.
bool readInt32(const char* text, int32_t& value) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Lets 2147483648 through, since it is valid after a minus sign. Stopping here also keeps
        // v far below the limit of long long, however many digits follow.
        if (v > static_cast<long long>(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    // Decides the case left open in the loop: "-2147483648" is accepted, "2147483648" is refused.
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Needs a dest of the argument's width plus one and a src already measured: by the width loop in
// copy_arguments, or by the test in refuse.
void copyField(char* dest, const char* src) {
    // The width was checked before; the copy stays bounded by the check.
    std::strcpy(dest, src);
}

// Reports a refused argument list: on standard error, and in the message file
// when the arguments that name it are usable.
void refuse(int argc, char** argv, const char* line, const char* hint = nullptr) {
    std::fprintf(stderr, "%s\n", line);
    if (hint)
        std::fprintf(stderr, "%s\n", hint);
    // The count is tested first because a short list may lack these positions. Both lengths are
    // measured again because refuse can run before the width loop, or because one of these two
    // arguments was too long.
    if (argc > 11 && std::strlen(argv[9]) <= static_cast<size_t>(kQualWidth) &&
        std::strlen(argv[11]) <= static_cast<size_t>(kPathWidth)) {
        apply_path = argv[11];
        if (!apply_path.empty() && apply_path.back() != '/')
            apply_path += '/';
        copyField(app_qual, argv[9]);
        // Only in a folder that the run may work in (else the refusal of
        // the folder follows the line on standard error).
        if (vet_apply_path() != 0) {
            // copy_arguments returns rc after each refusal, so this early exit has to set it as
            // well.
            rc = kRcGeneralError;
            return;
        }
        build_msgfile_name();
        open_msgfile();
        // Without an open message file the printed lines would go to standard error, where they
        // already stand.
        if (floadxmsg) {
            // The line may contain argument text, so it is passed as data; a percent sign in it
            // must not act as a format.
            printkivloadmsg("%s", line);
            if (hint)
                printkivloadmsg("%s", hint);
        }
    }
    rc = kRcGeneralError;
}

}  // namespace

int copy_arguments(int argc, char** argv) {
    char line[512];
    const int given = argc - 1;
    // Has to come first: the code below reads argv[1] to argv[14] without testing argc again.
    if (given < kArgumentCount) {
        char count[32];
        if (given == 1)
            std::snprintf(count, sizeof count, "1 was");
        else
            std::snprintf(count, sizeof count, "%d were", given < 0 ? 0 : given);
        std::snprintf(line, sizeof line, kMsgTooFewArguments, count);
        refuse(argc, argv, line, kMsgArgumentsDescribed);
        return rc;
    }
    for (int i = 1; i <= kArgumentCount; ++i) {
        size_t length = std::strlen(argv[i]);
        // A length equal to the width passes: 18 characters of app_qual fill the record, and its
        // extra byte takes the zero.
        if (kWidths[i].width > 0 && length > static_cast<size_t>(kWidths[i].width)) {
            std::snprintf(line, sizeof line, kMsgArgumentTooLong, i, kWidths[i].name, length,
                          kWidths[i].width);
            refuse(argc, argv, line);
            return rc;
        }
    }
    int32_t datalinks = 0;
    // "3x" is read as 3 and text without digits as 0; what is refused is a value outside 32 bits.
    if (!readInt32(argv[14], datalinks)) {
        std::snprintf(line, sizeof line, kMsgDatalinkRange, argv[14]);
        refuse(argc, argv, line);
        return rc;
    }
    // The select words: an initial blank, then a blank and each word.
    size_t selectLength = 1;
    // The words SELECT and 1 give 1 + 7 + 2 = 10, the exact number of bytes the copy below writes
    // before the zero.
    for (int i = kArgumentCount + 1; i < argc; ++i)
        selectLength += 1 + std::strlen(argv[i]);
    if (selectLength > static_cast<size_t>(sql.capacity)) {
        std::snprintf(line, sizeof line, kMsgSelectTooLong, selectLength, sql.capacity);
        refuse(argc, argv, line);
        return rc;
    }

    // No check follows from here on, so the records are filled completely.
    rc = 0;
    char* out = sql.data;
    *out++ = ' ';
    for (int i = kArgumentCount + 1; i < argc; ++i) {
        *out++ = ' ';
        size_t n = std::strlen(argv[i]);
        std::memcpy(out, argv[i], n);
        out += n;
    }
    *out = '\0';
    // The capacity check keeps this at 32767 or less, so it fits 16 bits.
    sql.length = static_cast<uint16_t>(out - sql.data);

    copyField(trg_srvr, argv[1]);
    copyField(trg_owner, argv[2]);
    copyField(trg_tbl, argv[3]);
    // The comparison is exact: "NO" or an empty argument also switches the trace on.
    trc = std::strcmp(argv[4], "no") == 0 ? 0 : 1;
    copyField(src_srvr, argv[5]);
    copyField(src_owner, argv[6]);
    copyField(src_table, argv[7]);
    copyField(cntl_srvr, argv[8]);
    copyField(app_qual, argv[9]);
    copyField(set_name, argv[10]);
    apply_path = argv[11];
    // Taken before the slash is added: "/work" gives 5, while apply_path becomes "/work/".
    strlen_applypath = static_cast<uint16_t>(apply_path.size());
    if (!apply_path.empty() && apply_path.back() != '/')
        apply_path += '/';
    copyField(loadx_type, argv[12]);
    // Any argument that starts with a dash means no password file, so a relative name starting
    // with one cannot be given.
    if (argv[13][0] == '-')
        pwdfile.clear();
    else
        pwdfile = argv[13];
    strlen_pwdfile = static_cast<uint16_t>(pwdfile.size());
    numDatalinkCol = datalinks;
    return rc;
}

}  // namespace kivload
