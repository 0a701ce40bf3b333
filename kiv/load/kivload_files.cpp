// kivload_files.cpp - work-file names, the message and trace writers, the
// time stamp and the removal of the work files.
#include "kivload_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kivload_state.h"
#include "ossSafeOpen.h"
#include "zursql.h"

namespace kivload {

const char* const kMsgApplyPathRefused = "  ERR: The apply path cannot be used: %s";
const char* const kFmtSqlWarning = "\n  *** KIVLOAD WARNING ***:  %s";
const char* const kFmtSqlError = "\n  *** KIVLOAD ERROR ***:  %s";
const char* const kMsgFileName = "       %s";

namespace {

// The writers' formatting buffers (file scope; the writers are not reentrant).
char messagestring[kWriterBufferSize];
char tracestring[kWriterBufferSize];

// Formats into buffer; returns the length of the text kept.
size_t formatInto(char* buffer, const char* format, va_list args) {
    int n = std::vsnprintf(buffer, kWriterBufferSize, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < static_cast<size_t>(kWriterBufferSize)
               ? static_cast<size_t>(n)
               : static_cast<size_t>(kWriterBufferSize - 1);
}

// Writes text as lines of at most 130 characters, each followed by a
// newline.  A newline inside the text ends its line; a longer line is broken
// at its last blank within the width (the blank gives way to the newline),
// never inside a word: a word longer than the width (a long file name) is
// written whole on a line of its own, so that it can be copied from the
// file.  An empty text writes nothing.
void writeLines(FILE* f, const char* text, size_t length) {
    if (length == 0)
        return;
    size_t pos = 0;
    for (;;) {
        const char* newline = static_cast<const char*>(std::memchr(text + pos, '\n', length - pos));
        const size_t end = newline ? static_cast<size_t>(newline - text) : length;
        size_t start = pos;
        while (end - start > static_cast<size_t>(kLineWidth)) {
            // The last blank at which the line can end within the width, or
            // else the first blank after it.
            size_t cut = start + static_cast<size_t>(kLineWidth);
            while (cut > start && text[cut] != ' ')
                --cut;
            if (cut == start) {
                cut = start + static_cast<size_t>(kLineWidth);
                while (cut < end && text[cut] != ' ')
                    ++cut;
                if (cut == end)
                    break;
            }
            std::fwrite(text + start, 1, cut - start, f);
            std::fputc('\n', f);
            start = cut + 1;
        }
        std::fwrite(text + start, 1, end - start, f);
        std::fputc('\n', f);
        if (!newline)
            return;
        pos = end + 1;
    }
}

// Writes a formatted message: a name line (the format kMsgFileName) whole
// on its line, whatever the name holds (its own blanks are part of it and
// no place to break it); any other text by writeLines.
void writeMessage(FILE* f, const char* format, const char* text, size_t length) {
    if (format == kMsgFileName) {
        std::fwrite(text, 1, length, f);
        std::fputc('\n', f);
        return;
    }
    writeLines(f, text, length);
}

}  // namespace

void build_msgfile_name() {
    gLMSGFILE = apply_path + "kivload" + app_qual + ".msg";
}

void init() {
    const std::string stem = apply_path + "KIVA" + app_qual + set_name + cntl_srvr;
    DATAFILE = stem + "." + "IXF";
    datafile = DATAFILE;
    DATAFILE2 = stem + "2." + "IXF";
    DLINFILE = stem + ".IN";
    DLOUTFILE = stem + ".OUT";
    EMSGFILE = apply_path + "kivaEXPT" + app_qual + ".msg";
    IMSGFILE = apply_path + "kivaIMPT" + app_qual + ".msg";
    sLMSGFILE = apply_path + "kivaLOAD" + app_qual + ".msg";
    build_msgfile_name();
}

const char* refusal_reason(int error) {
    if (error == EISDIR)
        return "a folder";
    return ossSafeOpenReason(error);
}

int vet_apply_path() {
    char why[kPathWidth + 200];
    if (ossSafeFolderCheck(apply_path.c_str(), why, sizeof why) == 0)
        return 0;
    std::fprintf(stderr, kMsgApplyPathRefused, why);
    std::fputc('\n', stderr);
    return kRcGeneralError;
}

namespace {

// The run report and the trace are appended to files in the apply path,
// which others may write, inside the apply path as vetted (walked again,
// the file opened in the descriptor the walk ended on): never through a
// link at the name, never into a file of another user, never blocking on a
// FIFO.  A refused file or folder is named on standard error and the run
// writes there instead.
FILE* openAppendFile(const std::string& name) {
    char folder[4096 + 160];
    FILE* f = ossSafeFopenVetted(name.c_str(), "a+", 0666, 0, folder, sizeof folder);
    if (!f)
        std::fprintf(stderr, "kivload: cannot open %s: %s\n", name.c_str(),
                     folder[0] != '\0' ? folder : std::strerror(errno));
    return f;
}

}  // namespace

void open_tracefile() {
    trcname = apply_path + "kivload" + app_qual + ".trc";
    ftrc = openAppendFile(trcname);
}

void open_msgfile() {
    floadxmsg = openAppendFile(gLMSGFILE);
}

void printkivloadmsg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t length = formatInto(messagestring, format, args);
    va_end(args);
    FILE* f = floadxmsg ? floadxmsg : stderr;
    writeMessage(f, format, messagestring, length);
    std::fflush(f);
}

void trace(const char* format, ...) {
    if (!trc)
        return;
    va_list args;
    va_start(args, format);
    size_t length = formatInto(tracestring, format, args);
    va_end(args);
    writeMessage(ftrc ? ftrc : stdout, format, tracestring, length);
    if (ftrc)
        std::fflush(ftrc);
}

void prt_err(struct sqlca* ca) {
    struct sqlca* area = ca ? ca : &sqlca;
    if (sqlaintp_api(msg_buffer, kMsgBufferSize, 80, "zursql.mo", area) < 0)
        return;
    const char* format = area->sqlcode > 0 ? kFmtSqlWarning : kFmtSqlError;
    if (trc)
        trace(format, msg_buffer);
    printkivloadmsg(format, msg_buffer);
}

void gettimestamp(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = "";
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) == 0)
        text[0] = '\0';
    std::snprintf(buffer, size, "%s", text);
}

}  // namespace kivload
