// kivload_ini.cpp - reads kivload.ini into the section list.
//
// This file is organised in four divisions: the line reader and the parser's
// file-scope state; section headers; keyword lines with their value readers;
// list values (LOB paths and LOB file names) with their continuation lines.
// Every refusal ends the parse with 98 after its message; some messages go
// to the trace file only, as the users of the trace expect.
#include "kivload_ini.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kivload_files.h"
#include "kivload_lob.h"
#include "kivload_state.h"
#include "ossSafeOpen.h"

namespace kivload {

// Head of the list. It stays null until set_defaults() succeeds, so it can still be null after
// parse_inifile() returns 98.
LoadIniSection* point_to_common;
// Points to [COMMON] from the start of a parse, so keyword lines before any section header fill
// the defaults; each accepted header moves it. The value readers write through it without a null
// check.
LoadIniSection* ifv;
// Static storage makes names null before the first parse, so the free at the start of
// parse_inifile() is valid on the first call too.
double_commands double_command;

namespace {

// ---- Division 1: file-scope state and the line reader ----------------------

char inifilelinebuffer[kIniLineBufferSize];
// Characters in the buffer including a newline, 0 after a failed read. It is signed because the
// position helpers return -1 for an empty range that starts at 0.
int len_inifilelinebuffer;
// True while the last line that is not blank was a comment line. parseLines() tests it at the end
// of the file, and blank lines leave it as it is.
bool check_if_commentline;
FILE* finifile;
// Set for a repeated section and for a server that is not part of the run. Until the next header,
// lines are then passed over unread, so even malformed keyword lines there raise no error.
bool skipSection;  // the current section's lines are skipped

// The order must match enum Keyword and the seen flags: check_keyword() uses the position found
// here as the index for both. A new keyword needs an entry here, an enumerator, a switch case and
// a higher kIniKeywordCount.
const char* const kKeywords[kIniKeywordCount] = {
    "statistics", "lobpath", "lobfile", "maxlobs", "copy", "copyto",
    "data_buffer_size", "cpu_parallelism", "disk_parallelism", "COMMIT_COUNT"};
enum Keyword { STATISTICS, LOBPATH, LOBFILE, MAXLOBS, COPY, COPYTO, DATA_BUFFER_SIZE,
               CPU_PARALLELISM, DISK_PARALLELISM, COMMIT_COUNT };

// Names that a continuation line may not start with, looked up with their
// brackets as a whole name.
const char* const kListKeywords =
    "[statistics][lobpath][lobfile][maxlobs][copy][copyto][data_buffer_size]"
    "[cpu_parallelism][disk_parallelism]";

// The cast is needed because isspace() is undefined for negative values, which a plain char can
// hold for characters beyond ASCII. Newline and carriage return count as white here, so trimming
// also removes line ends.
inline bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// Narrower than isWhite(): used inside list values, whose lines were already trimmed of their line
// ends.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Both destinations.
#define TRACE_AND_WRITE(...) \
    do {                     \
        trace(__VA_ARGS__);  \
        printkivloadmsg(__VA_ARGS__); \
    } while (0)

// End and Error are kept apart because the end of the file is normal between lines, yet an error
// inside a continued list. TooLong leaves the part already read in the buffer.
enum class ReadResult { Line, End, Error, TooLong };

// Reads one line into the buffer.  A read of 1,000 characters without a
// newline is a line too long (also a last line of 1,000 characters).
ReadResult readLine() {
    // fgets() stops after 1,000 characters to leave room for the terminator. A line of 999
    // characters plus its newline therefore still fits, as the last character read is then the
    // newline.
    if (std::fgets(inifilelinebuffer, kIniLineBufferSize, finifile) == nullptr) {
        len_inifilelinebuffer = 0;
        inifilelinebuffer[0] = '\0';
        return std::ferror(finifile) ? ReadResult::Error : ReadResult::End;
    }
    len_inifilelinebuffer = static_cast<int>(std::strlen(inifilelinebuffer));
    if (len_inifilelinebuffer == kIniLineBufferSize - 1 &&
        inifilelinebuffer[len_inifilelinebuffer - 1] != '\n')
        return ReadResult::TooLong;
    return ReadResult::Line;
}

// First non-white position of text, or its end.
int gofirstcharacter(const char* text, int from, int end) {
    // Returns end for a blank range, which callers compare with the line length to recognise an
    // empty line.
    while (from < end && isWhite(text[from]))
        ++from;
    return from;
}

// Last non-white position before end, or from - 1 when there is none.
int golastcharacter(const char* text, int from, int end) {
    // The end is exclusive but the result is inclusive, so callers compute a length as last -
    // first + 1. For a blank range that gives from - 1 - from + 1 = 0, which is a valid empty
    // string.
    int last = end - 1;
    while (last >= from && isWhite(text[last]))
        --last;
    return last;
}

// The line as messages show it: from its first non-blank character, without
// its line end.
std::string shownLine() {
    int first = gofirstcharacter(inifilelinebuffer, 0, len_inifilelinebuffer);
    int last = golastcharacter(inifilelinebuffer, first, len_inifilelinebuffer);
    return std::string(inifilelinebuffer + first, static_cast<size_t>(last - first + 1));
}

// ---- Division 2: sections --------------------------------------------------

void reset_double_commands() {
    // Clears the keyword flags alone. The section names must outlive each section, since they are
    // what reveals a repeated header.
    std::memset(double_command.seen, 0, sizeof double_command.seen);
}

LoadIniSection* set_defaults() {
    // calloc() supplies the remaining defaults: no next section, empty LOB lists with count 0, and
    // 0 for the buffer size and both parallelism values.
    auto* common = static_cast<LoadIniSection*>(std::calloc(1, sizeof(LoadIniSection)));
    if (common == nullptr)
        return nullptr;
    std::snprintf(common->name, sizeof common->name, "COMMON");
    common->statistics = true;
    common->maxlobs = 200000;
    common->copy = kCopyNotGiven;
    // An apply_path longer than kCopytoWidth is cut here; parse_inifile() checks the length right
    // afterwards and refuses the run's ini file with 98.
    std::snprintf(common->copyto, sizeof common->copyto, "%s", apply_path.c_str());
    // The number reader accepts digits only, so a file cannot set -1. A section that still holds
    // -1 had no commit count given, either in itself or in [COMMON].
    common->COMMIT_COUNT = -1;
    return common;
}

LoadIniSection* create_new_section(const char* name) {
    auto* section = static_cast<LoadIniSection*>(std::malloc(sizeof(LoadIniSection)));
    if (section == nullptr)
        return nullptr;
    // A copy of [COMMON]'s current values; the LOB lists are shared.
    *section = *point_to_common;
    // The copy also brought over [COMMON]'s next pointer. It must be cleared before the walk
    // below, or the new last section would point back into the list.
    section->next = nullptr;
    std::snprintf(section->name, sizeof section->name, "%s", name);
    // Appending at the tail keeps file order. [COMMON] exists by now, so the walk has a start.
    LoadIniSection* last = point_to_common;
    while (last->next)
        last = last->next;
    last->next = section;
    return section;
}

bool appendSectionName(const char* name) {
    size_t used = double_command.names ? std::strlen(double_command.names) : 0;
    // Room for the name and its two brackets; the terminator is added in the realloc. With
    // "[COMMON]" stored and TGTDB to add, used is 8, add is 7, and 16 bytes are requested.
    size_t add = std::strlen(name) + 2;
    auto* grown = static_cast<char*>(std::realloc(double_command.names, used + add + 1));
    // A failed realloc() leaves the old block valid and double_command.names still points to it,
    // so the next parse can free it.
    if (grown == nullptr)
        return false;
    // Writes over the old terminator. On the first call used is 0 and the text starts at the
    // beginning of the new block.
    std::snprintf(grown + used, add + 1, "[%s]", name);
    double_command.names = grown;
    return true;
}

// Decides whether the following lines are read, and into which section. The tests run in a fixed
// order: form, repetition, alias, then the position of [COMMON]. A 0 result can mean either an
// accepted or a skipped section; skipSection tells which.
int handle_section_header(const char* srcAlias, const char* trgAlias, const char* cntlAlias) {
    int first = gofirstcharacter(inifilelinebuffer, 0, len_inifilelinebuffer);
    int last = golastcharacter(inifilelinebuffer, first, len_inifilelinebuffer);
    // A lone "[" gives last == first and is refused, which keeps nameLength from going negative.
    // Text after the closing bracket, such as a trailing comment, is refused as well.
    if (last <= first || inifilelinebuffer[last] != ']') {
        TRACE_AND_WRITE("  ERR: Wrong section header: %s", shownLine().c_str());
        return kRcGeneralError;
    }
    // For "[tgtdb]" first is 0 and last is 6, so the length is 5. Blanks inside the brackets are
    // counted and stay part of the name.
    int nameLength = last - first - 1;
    // Must come before the copy below, since name holds kSectionNameWidth characters and a
    // terminator.
    if (nameLength > kSectionNameWidth) {
        trace("  ERR: Section header is too long");
        return kRcGeneralError;
    }
    char name[kSectionNameWidth + 1];
    for (int i = 0; i < nameLength; ++i)
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(inifilelinebuffer[first + 1 + i])));
    name[nameLength] = '\0';

    // The brackets make the search match whole names: "[DB1]" is not found in "[DB10]", though DB1
    // alone would be.
    std::string bracketed = std::string("[") + name + "]";
    // Only accepted sections are in names, so repeated sections of other servers get no warning.
    // Because this test comes first, a second [COMMON] header is skipped with a warning even after
    // server sections.
    if (double_command.names && std::strstr(double_command.names, bracketed.c_str())) {
        trace("\n  WRN: double section header found: [%s] - the first one was used", name);
        skipSection = true;
        return 0;
    }
    const bool isCommon = strcasecmp(name, "COMMON") == 0;
    // name is upper case and strcmp() is exact, so an alias has to be passed in upper case to
    // select its section.
    if (std::strcmp(name, srcAlias) != 0 && std::strcmp(name, trgAlias) != 0 &&
        std::strcmp(name, cntlAlias) != 0 && !isCommon) {
        skipSection = true;  // a server of no interest to this run
        return 0;
    }
    if (isCommon) {
        // Each server section copies [COMMON] when it is created, so values read into [COMMON]
        // later would not reach it. A next pointer shows that such a copy already exists.
        if (point_to_common->next != nullptr) {
            trace("  ERR: [COMMON] is only allowed to be the first section header");
            return kRcGeneralError;
        }
        ifv = point_to_common;
    } else {
        LoadIniSection* section = create_new_section(name);
        if (section == nullptr) {
            trace("  ERR: an internal error occured ");
            trace("       ...memory allocation error for sections");
            return kRcGeneralError;
        }
        ifv = section;
    }
    skipSection = false;
    // A keyword may appear again in a new section, where it overrides the value copied from
    // [COMMON].
    reset_double_commands();
    trace("\n -- Reading values for section [%s] --", name);
    printkivloadmsg("  INF: Reading values for section [%s]", name);
    if (!appendSectionName(name)) {
        trace("  ERR: an internal error occured ");
        trace("       ...memory allocation error for double_commands");
        return kRcGeneralError;
    }
    return 0;
}

// ---- Division 3: keyword lines and single values ----------------------------

// The quoting rule of every single value: a value that begins with a double
// quote must end with one and be longer than one character (the quotes are
// then removed); one that ends with a double quote must begin with one.
bool check_quotes(std::string& value) {
    const bool opens = !value.empty() && value.front() == '"';
    const bool closes = !value.empty() && value.back() == '"';
    if (opens) {
        // The size test catches a value that is a single quote character, where front and back are
        // the same one. Two quotes alone pass and leave an empty value; quotes further inside are
        // not examined.
        if (value.size() < 2 || !closes)
            return false;
        value = value.substr(1, value.size() - 2);
        return true;
    }
    return !closes;
}

// The value between the two positions of the current line, with the quoting
// rule applied; false (after its message) when the quotes are wrong.
bool read_character_value(int valueStart, int valueEnd, std::string& value) {
    // Both positions are inclusive. handle_keyword_line() has already refused an empty range, so
    // the value holds at least one character before its quotes are removed.
    value.assign(inifilelinebuffer + valueStart, static_cast<size_t>(valueEnd - valueStart + 1));
    if (!check_quotes(value)) {
        TRACE_AND_WRITE("  ERR: Wrong set quotes in commandline: %s", shownLine().c_str());
        return false;
    }
    return true;
}

bool read_bool_value(int valueStart, int valueEnd, bool& on) {
    std::string value;
    if (!read_character_value(valueStart, valueEnd, value))
        return false;
    // Quotes are gone by now, so y and "y" mean the same. An empty quoted value fails on its size.
    if (value.size() == 1 && std::strchr("yYnN", value[0]) != nullptr) {
        on = value[0] == 'y' || value[0] == 'Y';
        return true;
    }
    trace("  ERR: Valid values are only: y,Y,n,N");
    printkivloadmsg("  ERR: Valid values are only: y,Y,n,N. Line: %s", shownLine().c_str());
    return false;
}

// Decimal digits only; two quotes with nothing between them give 0.  A number
// beyond 32 bits is refused like any other non-integer.
bool read_num_value(int valueStart, int valueEnd, int32_t& number) {
    std::string value;
    if (!read_character_value(valueStart, valueEnd, value))
        return false;
    long long n = 0;
    bool ok = true;
    for (char c : value) {
        // Testing n before the multiplication keeps the sum within 64 bits however many digits
        // follow: n is at most 2147483647 when it is multiplied by 10. A sign or a blank inside
        // the number is refused here too.
        if (c < '0' || c > '9' || n > INT32_MAX) {
            ok = false;
            break;
        }
        n = n * 10 + (c - '0');
    }
    // Catches a value that passes the limit with its last digit, which the loop does not test
    // again: 2147483648 enters the last step as 214748364 and leaves it too large.
    if (!ok || n > INT32_MAX) {
        trace("  ERR: The value must be of type integer");
        printkivloadmsg("  ERR: The value must be of type integer. Line: %s", shownLine().c_str());
        number = 0;
        return false;
    }
    number = static_cast<int32_t>(n);
    return true;
}

// Adds the keyword to the reason already reported by the value reader and supplies the error code
// that ends the parse.
int couldNotRead(const char* keyword) {
    TRACE_AND_WRITE("  ERR: Couldn't read value for keyword %s", keyword);
    return kRcGeneralError;
}

int check_statistics_value(int valueStart, int valueEnd) {
    bool on = true;
    if (!read_bool_value(valueStart, valueEnd, on))
        return couldNotRead("statistics");
    ifv->statistics = on;
    return 0;
}

int check_copy_value(int valueStart, int valueEnd) {
    bool on = false;
    if (!read_bool_value(valueStart, valueEnd, on))
        return couldNotRead("copy");
    // Storing kCopyOff for n keeps an explicit "no" distinct from kCopyNotGiven.
    ifv->copy = on ? kCopyOn : kCopyOff;
    return 0;
}

int check_copyto_value(int valueStart, int valueEnd) {
    std::string value;
    if (!read_character_value(valueStart, valueEnd, value))
        return couldNotRead("copyto");
    // The limit applies after the quotes are removed, so they do not count. It guarantees that the
    // snprintf() below does not cut the path.
    if (value.size() > static_cast<size_t>(kCopytoWidth)) {
        trace("  ERR: The value is longer than the allowed '%d' characters.", kCopytoWidth);
        return couldNotRead("copyto");
    }
    std::snprintf(ifv->copyto, sizeof ifv->copyto, "%s", value.c_str());
    return 0;
}

// Binds straight to the field of the current section. A refused value leaves 0 in that field, but
// the error also ends the parse.
int check_number(int valueStart, int valueEnd, int32_t& field, const char* keyword) {
    if (!read_num_value(valueStart, valueEnd, field))
        return couldNotRead(keyword);
    return 0;
}

int check_maxlobs_value(int s, int e) { return check_number(s, e, ifv->maxlobs, "maxlobs"); }
int check_databuffersize_value(int s, int e) {
    return check_number(s, e, ifv->data_buffer_size, "data_buffer_size");
}
int check_cpuparallelism_value(int s, int e) {
    return check_number(s, e, ifv->cpu_parallelism, "cpu_parallelism");
}
int check_diskparallelism_value(int s, int e) {
    return check_number(s, e, ifv->disk_parallelism, "disk_parallelism");
}
int check_commitcount_value(int s, int e) {
    int result = check_number(s, e, ifv->COMMIT_COUNT, "commit_count");
    if (result == 0)
        trace("kivparseini: commit_count = %d", ifv->COMMIT_COUNT);
    return result;
}

// ---- Division 4: list values ------------------------------------------------

// Gathers a list value whose last character is a comma over the following
// lines (only consumes them when keep is false).
int read_multiple_valuelines(std::string* value, bool keep) {
    // Loops until a line does not end in a comma. Blank lines and comment lines may stand between
    // the parts of a list and do not end it.
    for (;;) {
        ReadResult r = readLine();
        if (r == ReadResult::End) {
            trace("  ERR: unexpected end of file");
            return kRcGeneralError;
        }
        if (r == ReadResult::Error) {
            trace("  ERR: Can not read in the ini file - file access error");
            return kRcGeneralError;
        }
        if (r == ReadResult::TooLong) {
            trace("  ERR: inifile command line is too long ");
            trace("       allowed are '%d' characters:", kIniLineBufferSize - 1);
            return kRcGeneralError;
        }
        int first = gofirstcharacter(inifilelinebuffer, 0, len_inifilelinebuffer);
        if (first == len_inifilelinebuffer)
            continue;
        if (inifilelinebuffer[first] == ';') {
            check_if_commentline = true;
            continue;
        }
        // A header here means the list was left open by its last comma. Refusing it keeps the
        // section name from being taken as an entry.
        if (inifilelinebuffer[first] == '[') {
            trace("  ERR: No section header allowed. %s", shownLine().c_str());
            printkivloadmsg("  ERR: No section header allowed, expecting continuing value");
            printkivloadmsg("   --- See commandline: %s", shownLine().c_str());
            return kRcGeneralError;
        }
        // An equals sign alone is no error, because paths may contain one. For "/a=b/" the text
        // before it becomes "[/a]", which is not in kListKeywords, so the line is accepted as a
        // value.
        if (const char* eq = std::strchr(inifilelinebuffer + first, '=')) {
            int eqPos = static_cast<int>(eq - inifilelinebuffer);
            int kwLast = golastcharacter(inifilelinebuffer, first, eqPos);
            std::string bracketed =
                kwLast < first ? std::string()
                               : "[" + std::string(inifilelinebuffer + first,
                                                   static_cast<size_t>(kwLast - first + 1)) + "]";
            if (!bracketed.empty() && std::strstr(kListKeywords, bracketed.c_str())) {
                printkivloadmsg("  ERR: Inifileline must be a continuing value, because of a comma, "
                                "set in the previous line...");
                printkivloadmsg("   --- See commandline: %s", shownLine().c_str());
                return kRcGeneralError;
            }
        }
        int last = golastcharacter(inifilelinebuffer, first, len_inifilelinebuffer);
        // Parts are joined without a separator, as the comma that ends each part already serves as
        // one: "/a/," followed by "/b/" becomes "/a/,/b/".
        if (keep)
            value->append(inifilelinebuffer + first, static_cast<size_t>(last - first + 1));
        // The last character decides, whether or not it lies within quotes. A line that ends in a
        // comma is continued by the next one.
        if (inifilelinebuffer[last] != ',') {
            check_if_commentline = false;
            return 0;
        }
    }
}

// Splits a list value into its entries: separated by commas, blanks after a
// comma skipped and before one dropped; an entry in double quotes may hold
// commas.  Returns false after its trace line when the value is malformed.
bool splitList(const std::string& value, std::vector<std::string>& entries) {
    size_t i = 0;
    const size_t end = value.size();
    for (;;) {
        while (i < end && isBlank(value[i]))
            ++i;
        if (i < end && value[i] == '"') {
            // The next quote closes the entry; there is no escape for a quote inside one.
            size_t close = value.find('"', i + 1);
            if (close == std::string::npos) {
                trace("  ERR: Wrong set quotes for Lobpath/Lobfile value");
                return false;
            }
            if (close == i + 1) {
                trace("  ERR: Wrong set quotes in for Lobpath/Lobfile value");
                return false;
            }
            entries.push_back(value.substr(i + 1, close - i - 1));
            i = close + 1;
            while (i < end && isBlank(value[i]))
                ++i;
            if (i == end)
                return true;
            // After a closing quote, only blanks may stand before the comma or the end of the
            // value.
            if (value[i] != ',') {
                trace("  ERR: Wrong set Lobpath/Lobfile value");
                return false;
            }
            ++i;
            continue;
        }
        size_t comma = value.find(',', i);
        size_t stop = comma == std::string::npos ? end : comma;
        size_t last = stop;
        while (last > i && isBlank(value[last - 1]))
            --last;
        // An empty entry, as in "a,,b", ends up here: at the second comma stop equals i and
        // nothing is left.
        if (last == i) {
            trace("  ERR: Wrong set value - check commas");
            return false;
        }
        entries.push_back(value.substr(i, last - i));
        if (comma == std::string::npos)
            return true;
        i = comma + 1;
    }
}

// Collects entries into an array that starts with room for 50 and grows by
// 50, then is cut to the exact count.
template <typename Entry>
bool growTo(Entry*& array, int32_t& room, int32_t count) {
    // count is the number of entries in use, so the slot at index count must exist. The first call
    // finds room 0 and allocates 50; the call with count 50 raises room to 100.
    if (count < room)
        return true;
    // The result goes to a separate pointer because after a failure the old array still exists and
    // the caller has to free it.
    auto* grown = static_cast<Entry*>(std::realloc(array, sizeof(Entry) * static_cast<size_t>(room + 50)));
    if (grown == nullptr)
        return false;
    array = grown;
    room += 50;
    return true;
}

// Fills a local array and hands it to the section at the very end, so an error on the way leaves
// the section's previous list in place.
int build_lobpath_list(const std::string& value) {
    std::vector<std::string> entries;
    if (!splitList(value, entries))
        return kRcGeneralError;
    sqlu_media_entry* list = nullptr;
    int32_t room = 0, count = 0;
    for (std::string& entry : entries) {
        if (entry.size() > static_cast<size_t>(kLobPathWidth)) {
            trace("  ERR: Lobpath entry is longer than %d characters", kLobPathWidth);
            trace("   --- See entry: %s", entry.c_str());
            std::free(list);
            return kRcGeneralError;
        }
        // Every stored path ends in "/". back() is valid because splitList() yields no empty
        // entries.
        if (entry.back() != '/') {
            if (entry.size() == static_cast<size_t>(kLobPathWidth)) {
                std::free(list);  // no room for the closing "/"
                return kRcGeneralError;
            }
            entry += '/';
        }
        if (!growTo(list, room, count)) {
            trace("  ERR: an internal error occured       ");
            trace("       ...memory allocation error for Lobpathlist");
            std::free(list);
            return kRcGeneralError;
        }
        setLobPath(list[count++], entry.c_str());
    }
    // count is at least 1 here, so the size is not zero and a null result means a real failure,
    // with list still to be freed.
    auto* exact = static_cast<sqlu_media_entry*>(std::realloc(list, sizeof(sqlu_media_entry) * count));
    if (exact == nullptr) {
        trace("  ERR: An internal error occured");
        trace("       ...memory allocation error for Lobpathlist");
        std::free(list);
        return kRcGeneralError;
    }
    // The pointer replaced here may be [COMMON]'s list, which other sections share, so it must not
    // be freed. From now on this section has its own list.
    ifv->lobpath = exact;
    ifv->lobpathCount = count;
    return 0;
}

// Works like build_lobpath_list(), but the entries are stored as written, with no closing "/"
// added.
int build_lobfile_list(const std::string& value) {
    std::vector<std::string> entries;
    if (!splitList(value, entries))
        return kRcGeneralError;
    sqlu_location_entry* list = nullptr;
    int32_t room = 0, count = 0;
    for (const std::string& entry : entries) {
        if (entry.size() > static_cast<size_t>(kLobFileWidth)) {
            trace("  ERR: Lobfile entry is longer than %d characters", kLobFileWidth);
            trace("  ---  See entry: %s", entry.c_str());
            std::free(list);
            return kRcGeneralError;
        }
        if (!growTo(list, room, count)) {
            trace("  ERR: an internal error occured ");
            trace("       ...memory allocation error for Lobfilelist");
            std::free(list);
            return kRcGeneralError;
        }
        setLobFile(list[count++], entry.c_str());
    }
    auto* exact = static_cast<sqlu_location_entry*>(std::realloc(list, sizeof(sqlu_location_entry) * count));
    if (exact == nullptr) {
        trace("  ERR: an internal error occured");
        trace("  --- ...memory allocation error for Lobpath/Lobfilelist");
        std::free(list);
        return kRcGeneralError;
    }
    // As with the paths, the list replaced may belong to [COMMON] and must be left alone.
    ifv->lobfile = exact;
    ifv->lobfileCount = count;
    return 0;
}

// LOB lists matter only to the load types that export.
bool listsAreEvaluated() {
    // loadx_type is compared as text, and "NULL" is that word, not a null pointer. For other types
    // the lists are read past without being split or checked, and the section keeps what it had.
    return std::strcmp(loadx_type, "NULL") == 0 || std::strcmp(loadx_type, "2") == 0 ||
           std::strcmp(loadx_type, "4") == 0 || std::strcmp(loadx_type, "5") == 0;
}

int check_list_value(int valueStart, int valueEnd, bool keep, bool paths) {
    // The copy must be made before the continuation lines are read, because they overwrite the
    // line buffer. The value has at least one character, so back() is valid.
    std::string value(inifilelinebuffer + valueStart, static_cast<size_t>(valueEnd - valueStart + 1));
    if (value.back() == ',') {
        int result = read_multiple_valuelines(&value, keep);
        if (result != 0)
            return result;
    }
    // Comes after the continuation lines so that they are consumed even for a list nobody needs.
    // Otherwise parseLines() would take them for keyword lines and refuse them.
    if (!keep)
        return 0;
    return paths ? build_lobpath_list(value) : build_lobfile_list(value);
}

int check_lobpath_value(int s, int e) { return check_list_value(s, e, listsAreEvaluated(), true); }
int check_lobfile_value(int s, int e) { return check_list_value(s, e, listsAreEvaluated(), false); }

// ---- Keyword dispatch ---------------------------------------------------------

int check_keyword(const char* keyword, int valueStart, int valueEnd) {
    trace("  Checking the keyword %s (check_keyword)", keyword);
    int index = -1;
    for (int i = 0; i < kIniKeywordCount; ++i) {
        // Upper and lower case are treated alike, so "LOBPATH" and "lobpath" share one flag and
        // count as a repetition.
        if (strcasecmp(keyword, kKeywords[i]) == 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        TRACE_AND_WRITE("  ERR: '%s' of inifilesection '%s' is no valid keyword", keyword, ifv->name);
        return kRcGeneralError;
    }
    // For a repeated single value the text is not even examined, so a malformed second maxlobs
    // passes without a message.
    if (double_command.seen[index]) {
        // The first occurrence in a section wins; a repeated list still has
        // its continuation lines consumed.
        if (index == LOBPATH || index == LOBFILE)
            return check_list_value(valueStart, valueEnd, false, index == LOBPATH);
        return 0;
    }
    int result = 0;
    switch (static_cast<Keyword>(index)) {
    case STATISTICS: result = check_statistics_value(valueStart, valueEnd); break;
    case LOBPATH: result = check_lobpath_value(valueStart, valueEnd); break;
    case LOBFILE: result = check_lobfile_value(valueStart, valueEnd); break;
    case MAXLOBS: result = check_maxlobs_value(valueStart, valueEnd); break;
    case COPY: result = check_copy_value(valueStart, valueEnd); break;
    case COPYTO: result = check_copyto_value(valueStart, valueEnd); break;
    case DATA_BUFFER_SIZE: result = check_databuffersize_value(valueStart, valueEnd); break;
    case CPU_PARALLELISM: result = check_cpuparallelism_value(valueStart, valueEnd); break;
    case DISK_PARALLELISM: result = check_diskparallelism_value(valueStart, valueEnd); break;
    case COMMIT_COUNT: result = check_commitcount_value(valueStart, valueEnd); break;
    }
    // Set after the reader has run, and also when it failed; that makes no difference, as the
    // error ends the parse.
    double_command.seen[index] = 1;
    return result;
}

int handle_keyword_line(int first) {
    // The first equals sign divides the line, so further ones belong to the value.
    const char* eq = std::strchr(inifilelinebuffer + first, '=');
    if (eq == nullptr) {
        TRACE_AND_WRITE("  ERR: no valid commandline: %s", shownLine().c_str());
        return kRcGeneralError;
    }
    int eqPos = static_cast<int>(eq - inifilelinebuffer);
    // In "maxlobs = 500" the equals sign is at position 8 and the keyword ends at 6; the value
    // then runs from 10 to 12. A line that begins with the equals sign gives kwLast < first.
    int kwLast = golastcharacter(inifilelinebuffer, first, eqPos);
    if (kwLast < first) {
        trace("  ERR: No keyword in line: %s", shownLine().c_str());
        return kRcGeneralError;
    }
    std::string keyword(inifilelinebuffer + first, static_cast<size_t>(kwLast - first + 1));
    int valueStart = gofirstcharacter(inifilelinebuffer, eqPos + 1, len_inifilelinebuffer);
    int valueEnd = golastcharacter(inifilelinebuffer, valueStart, len_inifilelinebuffer);
    if (valueEnd < valueStart) {
        trace("  ERR: Cannot use keyword '%s', because no value specified", keyword.c_str());
        return kRcGeneralError;
    }
    return check_keyword(keyword.c_str(), valueStart, valueEnd);
}

void trace_inifilevalues() {
    trace("\n  Inifilevalues/Defaultvalues: ");
    trace("     - If there is no common section specified in the inifile,");
    trace("       the traced common values represent kivload defaults");
    trace("     - Note: Lobfiles and Lobpaths will not be evaluated if preset loadx_type 3,");
    trace("             because they won't be needed");
    // Shows the effective values: a section that set nothing itself lists what it copied from
    // [COMMON]. Empty lists have count 0, so their null pointers are not touched.
    for (LoadIniSection* s = point_to_common; s; s = s->next) {
        trace("\n  Section: [%s]", s->name);
        trace("  Statistics: %s", s->statistics ? "ON" : "OFF");
        for (int32_t i = 0; i < s->lobpathCount; ++i)
            trace("  Lobpath %d: %s", i, lobPathText(s->lobpath[i]));
        for (int32_t i = 0; i < s->lobfileCount; ++i)
            trace("  Lobfile %d: %s", i, lobFileText(s->lobfile[i]));
        trace("  Maxlobs (# of lobfilebasenames): %d", s->maxlobs);
        if (s->copy == kCopyNotGiven)
            trace("  Copy: Default will be set when calling the load utility");
        else if (s->copy == kCopyOff)
            trace("  Copy: OFF");
        else
            trace("  Copy: ON");
        trace("  Copyto: %s ", s->copyto);
        trace("  Data_buffer_size: %d", s->data_buffer_size);
        trace("  Cpu_parallelism: %d ", s->cpu_parallelism);
        trace("  Disk_parallelism: %d", s->disk_parallelism);
    }
}

int parseLines(const char* srcAlias, const char* trgAlias, const char* cntlAlias) {
    for (;;) {
        ReadResult r = readLine();
        if (r == ReadResult::End)
            break;
        if (r == ReadResult::Error) {
            trace("  ERR: Cannot read in the ini file; file access error");
            return kRcGeneralError;
        }
        int first = gofirstcharacter(inifilelinebuffer, 0, len_inifilelinebuffer);
        // A read of 1,000 blanks also has first == len_inifilelinebuffer. The extra test sends it
        // to the length error below instead of passing it as an empty line.
        if (first == len_inifilelinebuffer && r != ReadResult::TooLong)
            continue;
        if (r == ReadResult::TooLong) {
            trace("  ERR: inifile command line is too long allowed are: %d characters.",
                  kIniLineBufferSize - 1);
            return kRcGeneralError;
        }
        if (inifilelinebuffer[first] == ';') {
            check_if_commentline = true;
            continue;
        }
        // Cleared for lines of skipped sections as well, so the rule about the last line covers
        // the whole file.
        check_if_commentline = false;
        int result = 0;
        // Headers are examined even while skipping, since a header is what can end the skipping.
        if (inifilelinebuffer[first] == '[')
            result = handle_section_header(srcAlias, trgAlias, cntlAlias);
        else if (!skipSection)
            result = handle_keyword_line(first);
        if (result != 0)
            return result;
    }
    // The flag starts out false, so an empty file or one of blank lines is refused too. Blank
    // lines after the closing comment do no harm.
    if (!check_if_commentline) {
        TRACE_AND_WRITE("  ERR: Last line of the ini file is not a commentline ");
        return kRcGeneralError;
    }
    return 0;
}

}  // namespace

int parse_inifile(char* srcAlias, char* cntlAlias, char* trgAlias) {
    // rc is shared state that callers can read afterwards, so it is reset along with the parser's
    // own variables. This allows a second call, which starts a new section list.
    rc = 0;
    point_to_common = ifv = nullptr;
    std::free(double_command.names);
    double_command.names = nullptr;
    reset_double_commands();
    check_if_commentline = false;
    skipSection = false;
    finifile = nullptr;

    printkivloadmsg("\n Parsing the inifile");
    trace(" *** ");
    trace(" Parsing the ini file (parse_inifile)");

    // Done before the file is opened, so that the run has a complete [COMMON] even when no file
    // can be read.
    point_to_common = ifv = set_defaults();
    if (point_to_common == nullptr) {
        trace("  ERR: an internal error occured ");
        trace("       ...memory allocation error for the common section");
        rc = kRcGeneralError;
    } else if (apply_path.size() > static_cast<size_t>(kCopytoWidth)) {
        trace("  ERR: Unexpected Error - apply_path is too long for COPYTO");
        rc = kRcGeneralError;
    } else {
        std::string name = apply_path + "kivload.ini";
        // Read in the apply path as vetted (walked again, the file opened
        // in the descriptor the walk ended on).
        char folder[4096 + 160];
        finifile = ossSafeFopenReadVetted(name.c_str(), folder, sizeof folder);
        if (finifile == nullptr) {
            // Evaluated right after the failed open, before the trace and message calls can change
            // errno. A null result selects the plain "no inifile" message below. rc stays 0 in
            // both cases.
            const char* refused = folder[0] != '\0' ? folder : refusal_reason(errno);
            trace("%s", kTrcIniOpenFailed);
            trace(kTrcIniName, name.c_str());
            if (refused != nullptr) {
                trace(kTrcIniRefused, refused);
                printkivloadmsg(kMsgIniRefused, name.c_str(), refused);
            } else {
                printkivloadmsg("%s", kMsgIniMissing);
            }
        } else {
            // parseLines() takes the target alias before the control alias, the reverse of this
            // function's own parameters. Sections are selected by a match with any of the three.
            rc = parseLines(srcAlias, trgAlias, cntlAlias);
        }
    }
    if (rc == 0 && trc)
        trace_inifilevalues();
    if (trc) {
        trace(" Exiting parse_inifile with return code %d", rc);
        trace(" *** ");
    }
    if (rc != 0)
        printkivloadmsg(" An error occured when parsing the inifile, rc is %d", rc);
    printkivloadmsg(" Exiting Parsing the inifile\n");
    // finifile is null when no file was opened. Resetting it after the close leaves no stale
    // handle in the shared variable.
    if (finifile) {
        std::fclose(finifile);
        finifile = nullptr;
    }
    return rc;
}

}  // namespace kivload
