// ossTrapFileLinux.cpp - the XML trap-file writer.
//
// This file is organised in five divisions:
//   1. XML output helpers: escaping of outside text and CDATA content;
//   2. the prolog and its positioning (writeXMLProlog);
//   3. the sections of dump() in the order they are written;
//   4. the stack trace, code bytes, raw stack and process objects;
//   5. the signal-handler table and the symbolisation line.
//
// Nothing here allocates or logs: every text is formatted into a stack area
// and written through OSSPrimitiveFileOp, and stack memory is read only
// through ossSafeMemoryRead, because the writer runs inside the handler of
// the fault it describes.
//
// Register and address forms: the 32-bit build writes the IA-32 registers
// and 8-digit addresses; the 64-bit build writes the x86-64 registers in the
// same style and addresses at 16 digits.
#include "ossTrapFile.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include "ossLogFac.h"
#include "ossProcess.h"
#include "ossStackWalk.h"
#include "ossString.h"
#include "ossThread.h"

// Turns the state of a signalled process into the sections of an XML document. The caller opens
// the file, lets writeXMLProlog place the file position, writes its own start tags and calls dump,
// which tests the section flags in turn and passes the file object to the section writers. The
// stack trace starts from the registers in the signal context, or from the writer's own frame when
// there is none, and follows the saved frame pointers upwards. Outside text is escaped on its way
// out, and stack and code memory is read through a checked read, so an unreadable address ends a
// walk instead of raising another fault.
extern char** environ;

#ifndef ZUR_TRAP_STYLESHEET_LOCATION
// Scheme and host of the stylesheet that renders trap files (a deployment
// setting; the prolog's length is fixed at build time).
#define ZUR_TRAP_STYLESHEET_LOCATION "http://localhost"
#endif

// writeXMLProlog compares existing files with exactly these bytes. A build with another stylesheet
// location does not recognise a file begun with this text and appends at its end.
const char OSS_TRAP_PROLOG[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<?xml-stylesheet href=\"" ZUR_TRAP_STYLESHEET_LOCATION
    "/zurtrapfile.xsl\" type=\"text/xsl\"?>\n";

namespace {

// Leaves out the terminating zero. The same length serves as the size of the window searched at
// the end of a file, so the root end tag has to begin within that many bytes of the end.
constexpr size_t kPrologLength = sizeof(OSS_TRAP_PROLOG) - 1;
constexpr uintptr_t kLowestValidAddress = 4096;
// Upper bound on the distance between two neighbouring frames; a larger step is taken for a
// damaged frame pointer and stops the walk.
constexpr uintptr_t kLargestFrameStep = 0x100000;  // 1 MiB

// Addresses and stack words at the width of a pointer.
#if defined(ZUR_BUILD_32)
#define OSS_TRAP_ADDR "%08llX"
#else
#define OSS_TRAP_ADDR "%016llX"
#endif

// Widens to the type that the %llX conversions expect, so one format works for 32-bit and 64-bit
// pointers.
inline unsigned long long asNumber(uintptr_t value)
{
    return static_cast<unsigned long long>(value);
}
inline unsigned long long asNumber(const void* value)
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value));
}

// =============================================================================
// 1. XML output helpers
// =============================================================================

inline bool isForbiddenControl(unsigned char c)
{
    // Bytes from 0x80 upwards pass unchanged: the prolog declares ISO-8859-1, in which each of
    // them is one character, so nothing has to be decoded.
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Writes outside text into the document: in element content '&', '<' and
// '>' become references; inside a CDATA section a "]]>" is split across two
// sections.  Control characters that XML cannot carry become '?'.
class XmlTextWriter {
public:
    XmlTextWriter(OSSPrimitiveFileOp* file, bool cdata) : file_(file), cdata_(cdata) {}
    // Buffered text reaches the file at the latest here. Anything written to the file directly
    // must wait for this or for an explicit flush, or it would overtake the buffered text.
    ~XmlTextWriter() { flush(); }
    // A copy would hold the same pending bytes and write them a second time.
    XmlTextWriter(const XmlTextWriter&) = delete;
    XmlTextWriter& operator=(const XmlTextWriter&) = delete;

    void put(const char* data, size_t length)
    {
        for (size_t i = 0; i < length; ++i) {
            putChar(static_cast<unsigned char>(data[i]));
        }
    }
    void put(const char* text) { put(text, strlen(text)); }

    void flush()
    {
        if (used_ > 0) {
            file_->write(buffer_, static_cast<unsigned int>(used_));
            used_ = 0;
        }
    }

private:
    void append(const char* text)
    {
        size_t n = strlen(text);
        // The longest piece passed in is the 13-character CDATA split, so after a flush it fits
        // the 512-byte buffer. The terminating zero is not copied.
        if (used_ + n > sizeof buffer_) {
            flush();
        }
        memcpy(buffer_ + used_, text, n);
        used_ += n;
    }

    void putChar(unsigned char c)
    {
        if (isForbiddenControl(c)) {
            c = '?';
        }
        if (cdata_) {
            // The two brackets have already gone out when '>' arrives, so the section is closed
            // and a new one opened in front of it. "a]]>b" is written as "a]]]]><![CDATA[>b",
            // which a parser joins back to the original text.
            if (c == '>' && closingBrackets_ >= 2) {
                append("]]><![CDATA[>");
                closingBrackets_ = 0;
                return;
            }
            // Counts the current run of brackets and starts over at any other character. The count
            // is a member, so a sequence split over two put calls is still caught, and three or
            // more brackets before '>' count as well.
            closingBrackets_ = c == ']' ? closingBrackets_ + 1 : 0;
            char one[2] = {static_cast<char>(c), '\0'};
            append(one);
            return;
        }
        switch (c) {
        case '&':
            append("&amp;");
            break;
        case '<':
            append("&lt;");
            break;
        case '>':
            append("&gt;");
            break;
        default: {
            char one[2] = {static_cast<char>(c), '\0'};
            append(one);
        }
        }
    }

    OSSPrimitiveFileOp* file_;
    bool cdata_;
    char buffer_[512];
    size_t used_ = 0;
    int closingBrackets_ = 0;
};

// Escapes outside text for element content into out (cut to fit).
const char* xmlEscape(const char* in, char* out, size_t outSize)
{
    size_t used = 0;
    // A null input gives an empty string, so the result can be passed to a %s in any case.
    for (; in != nullptr && *in != '\0'; ++in) {
        unsigned char c = static_cast<unsigned char>(*in);
        const char* piece = nullptr;
        char one[2] = {static_cast<char>(isForbiddenControl(c) ? '?' : c), '\0'};
        switch (c) {
        case '&':
            piece = "&amp;";
            break;
        case '<':
            piece = "&lt;";
            break;
        case '>':
            piece = "&gt;";
            break;
        default:
            piece = one;
        }
        size_t n = strlen(piece);
        // Pieces go in whole or not at all, so a reference is never cut in half, and one byte
        // stays free for the terminator. With outSize 200 and 195 bytes used, "&lt;" still fits
        // (199) while "&amp;" ends the copy (200).
        if (used + n >= outSize) {
            break;
        }
        memcpy(out + used, piece, n);
        used += n;
    }
    out[used] = '\0';
    return out;
}

void startTag(OSSPrimitiveFileOp* file, const char* name)
{
    file->fwrite("<%s>\n", name);
}

void endTag(OSSPrimitiveFileOp* file, const char* name)
{
    file->fwrite("</%s>\n", name);
}

// Reads the interrupted thread's instruction and frame pointers.
bool contextPointers(void* context, uintptr_t* ip, uintptr_t* fp)
{
    // The outputs are left untouched without a context, so callers set them beforehand.
    if (context == nullptr) {
        return false;
    }
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(ZUR_BUILD_32)
    *ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
    *fp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EBP]);
#else
    *ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    *fp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
#endif
    return true;
}

// The next frame of the chain from fp, within the walk's bounds: false at
// the end of the chain or where the stack cannot be read.
bool nextFrame(uintptr_t fp, uintptr_t* savedFp, uintptr_t* returnAddress)
{
    if (fp < kLowestValidAddress) {
        return false;
    }
    // Relies on the usual x86 frame layout: the word at the frame pointer is the caller's frame
    // pointer, and the word above it is the return address. Code built without frame pointers does
    // not keep this chain.
    uintptr_t words[2];
    if (!ossSafeMemoryRead(reinterpret_cast<const void*>(fp), words, sizeof words)) {
        return false;
    }
    *savedFp = words[0];
    *returnAddress = words[1];
    return true;
}

bool frameStepAllowed(uintptr_t from, uintptr_t to)
{
    // Callers' frames lie at higher addresses because the stack grows downwards. The order is
    // tested before the subtraction, which would otherwise wrap around. From 0x7000 a step to
    // 0x107000 is just allowed, one to 0x107008 is not.
    return to >= kLowestValidAddress && to >= from && to - from <= kLargestFrameStep;
}

// =============================================================================
// Signal names and si_code names
// =============================================================================

const char* signalName(int signal)
{
    // The index is the signal number as Linux numbers signals on x86, so entries cannot be moved;
    // 0 and 16 are gaps. Gaps and numbers from 32 up, the real-time signals among them, get the
    // fallback text, so the result is never null.
    static const char* const names[] = {
        nullptr,     "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT",
        "SIGBUS",    "SIGFPE",  "SIGKILL",   "SIGUSR1", "SIGSEGV",  "SIGUSR2", "SIGPIPE",
        "SIGALRM",   "SIGTERM", nullptr,     "SIGCHLD", "SIGCONT",  "SIGSTOP", "SIGTSTP",
        "SIGTTIN",   "SIGTTOU", "SIGURG",    "SIGXCPU", "SIGXFSZ",  "SIGVTALRM", "SIGPROF",
        "SIGWINCH",  "SIGPOLL", "SIGPWR",    "SIGSYS"};
    if (signal > 0 && signal < static_cast<int>(sizeof names / sizeof names[0]) &&
        names[signal] != nullptr) {
        return names[signal];
    }
    return "unknown signal name";
}

struct CodeName {
    const char* name;
    const char* text;
};

// Names of si_code 1, 2, ... for the signals that have their own codes.
struct SignalCodes {
    int signal;
    const CodeName* codes;
    int count;
};

// The position in each of these tables is the code: the first row is si_code 1, and ILL_BADSTK in
// the eighth row is 8. A row inserted in the middle would shift the names of all later codes.
constexpr CodeName kIllCodes[] = {
    {"ILL_ILLOPC", "Illegal opcode."},          {"ILL_ILLOPN", "Illegal operand."},
    {"ILL_ILLADR", "Illegal addressing mode."}, {"ILL_ILLTRP", "Illegal trap."},
    {"ILL_PRVOPC", "Privileged opcode."},       {"ILL_PRVREG", "Privileged register."},
    {"ILL_COPROC", "Coprocessor error."},       {"ILL_BADSTK", "Internal stack error."}};
constexpr CodeName kFpeCodes[] = {
    {"FPE_INTDIV", "Integer divide by zero."},
    {"FPE_INTOVF", "Integer overflow."},
    {"FPE_FLTDIV", "Floating point divide by zero."},
    {"FPE_FLTOVF", "Floating point overflow."},
    {"FPE_FLTUND", "Floating point underflow."},
    {"FPE_FLTRES", "Floating point inexact result."},
    {"FPE_FLTINV", "Floating point invalid operation."},
    {"FPE_FLTSUB", "Subscript out of range."}};
constexpr CodeName kSegvCodes[] = {{"SEGV_MAPERR", "Address not mapped to object."},
                                   {"SEGV_ACCERR", "Invalid permissions for mapped object."}};
constexpr CodeName kBusCodes[] = {{"BUS_ADRALN", "Invalid address alignment."},
                                  {"BUS_ADRERR", "Non-existent physical address."},
                                  {"BUS_OBJERR", "Object specific hardware error."}};
constexpr CodeName kTrapCodes[] = {{"TRAP_BRKPT", "Process breakpoint."},
                                   {"TRAP_TRACE", "Process trace trap."}};
constexpr CodeName kChldCodes[] = {{"CLD_EXITED", "Child has exited."},
                                   {"CLD_KILLED", "Child was killed."},
                                   {"CLD_DUMPED", "Child terminated abnormally."},
                                   {"CLD_TRAPPED", "Traced child has trapped."},
                                   {"CLD_STOPPED", "Child has stopped."},
                                   {"CLD_CONTINUED", "Stopped child has continued."}};
constexpr CodeName kPollCodes[] = {{"POLL_IN", "Data input available."},
                                   {"POLL_OUT", "Output buffers available."},
                                   {"POLL_MSG", "Input message available."},
                                   {"POLL_ERR", "I/O error."},
                                   {"POLL_PRI", "High priority input available."},
                                   {"POLL_HUP", "Device disconnected."}};

// Takes the row count from the size of the array, so it works only with a real array and not with
// a pointer.
#define OSS_CODES(signal, table) {signal, table, static_cast<int>(sizeof table / sizeof table[0])}
constexpr SignalCodes kSignalCodes[] = {OSS_CODES(4, kIllCodes),  OSS_CODES(8, kFpeCodes),
                                        OSS_CODES(11, kSegvCodes), OSS_CODES(7, kBusCodes),
                                        OSS_CODES(5, kTrapCodes), OSS_CODES(17, kChldCodes),
                                        OSS_CODES(29, kPollCodes)};
#undef OSS_CODES

// The name and text of si_code for signal, or nullptr.
const CodeName* codeName(int signal, int code)
{
    static const CodeName kGeneral[] = {
        {"SI_ASYNCNL", "Sent by asynch name lookup completion."},
        {"SI_SIGIO", "Sent by queued SIGIO."},
        {"SI_ASYNCIO", "Sent by AIO completion."},
        {"SI_MESGQ", "Sent by real time mesq state change."},
        {"SI_TIMER", "Sent by timer expiration."},
        {"SI_QUEUE", "Sent by sigqueue."},
        {"SI_USER", "Sent by kill, sigsend, raise."},
        {"SI_KERNEL", "Send by kernel."}};
    // Runs parallel to kGeneral, index by index: -60 belongs to SI_ASYNCNL and 128 to SI_KERNEL. A
    // change to one list needs the same change in the other.
    static const int kGeneralCodes[] = {-60, -5, -4, -3, -2, -1, 0, 128};
    const CodeName* found = nullptr;
    for (size_t i = 0; i < sizeof kGeneralCodes / sizeof kGeneralCodes[0]; ++i) {
        if (kGeneralCodes[i] == code) {
            found = &kGeneral[i];
        }
    }
    // Codes from 1 up to the table length depend on the signal and do not collide with the general
    // ones. Signal 11 with code 2 picks the second row, SEGV_ACCERR; signal 11 with code 3 finds
    // nothing, and the caller prints the bare number.
    for (const SignalCodes& s : kSignalCodes) {
        if (s.signal == signal && code >= 1 && code <= s.count) {
            found = &s.codes[code - 1];
        }
    }
    return found;
}

}  // namespace

// =============================================================================
// 2. Opening and the prolog
// =============================================================================

int OSSTrapFile::open(const char* path, unsigned int flags)
{
    return openNoFollow(path, flags | OSS_PRIMITIVE_OPEN_EXACT_MODE, 0600);
}

int OSSTrapFile::open(const char* path, unsigned long flags)
{
    return open(path, static_cast<unsigned int>(flags));
}

void OSSTrapFile::initialize(int, siginfo_t*, void*, const char*)
{
    m_initialized = 1;
}

bool OSSTrapFile::isInitialized() const
{
    return true;
}

namespace {

// Reads exactly length bytes at offset; false when they cannot be had.
bool readAt(OSSPrimitiveFileOp* file, int64_t offset, char* buffer, unsigned int length)
{
    OSSPrimitiveFileOp::offsetType at = {offset};
    // The file position is moved and not restored, so writeXMLProlog seeks again before it returns
    // on this path.
    file->seekToOffset(at);
    unsigned int done = 0;
    while (done < length) {
        unsigned int count = 0;
        // One read may deliver fewer bytes than asked for, hence the loop. A count of zero means
        // the end of the file and counts as failure, as otherwise the loop would not end.
        if (file->read(length - done, buffer + done, &count) != 0 || count == 0) {
            return false;
        }
        done += count;
    }
    return true;
}

}  // namespace

bool OSSTrapFile::writeXMLProlog()
{
    offsetType size = {0};
    if (getSize(&size) != 0 || size.offset <= 0) {
        write(OSS_TRAP_PROLOG, static_cast<unsigned int>(kPrologLength));
        return true;
    }
    char head[kPrologLength];
    // The length is tested first: a shorter file cannot hold the prolog, and the tail offset
    // computed below would be negative.
    if (size.offset >= static_cast<int64_t>(kPrologLength) &&
        readAt(this, 0, head, kPrologLength) && memcmp(head, OSS_TRAP_PROLOG, kPrologLength) == 0) {
        const int64_t tailStart = size.offset - static_cast<int64_t>(kPrologLength);
        char tail[kPrologLength];
        if (readAt(this, tailStart, tail, kPrologLength)) {
            // Searches backwards, and only the last '<' decides. If it opens an end tag, the
            // position goes there and the next record overwrites that tag; otherwise the record is
            // appended. Were the prolog 100 bytes long and the file 5000, the window would start
            // at 4900, and a '<' at index 90 would give offset 4990.
            for (size_t i = kPrologLength; i-- > 0;) {
                if (tail[i] == '<') {
                    // The bound matters when '<' is the very last byte of the file, where there is
                    // no following character to look at.
                    if (i + 1 < kPrologLength && tail[i + 1] == '/') {
                        offsetType at = {tailStart + static_cast<int64_t>(i)};
                        seekToOffset(at);
                        return false;
                    }
                    break;
                }
            }
        }
    }
    // A file that does not begin with the prolog keeps what it holds.
    seekToEnd();
    return false;
}

// =============================================================================
// 3. dump() and its sections
// =============================================================================

void OSSTrapFile::dump(unsigned long flags, int signal, siginfo_t* info, void* context)
{
    dump(static_cast<unsigned int>(flags), signal, info, context);
}

void OSSTrapFile__dump(OSSTrapFile* file, unsigned long flags, int signal, siginfo_t* info,
                       void* context)
{
    file->dump(static_cast<unsigned int>(flags), signal, info, context);
}

void OSSTrapFile::dump(unsigned int flags, int signal, siginfo_t* info, void* context)
{
    if (!isValid()) {
        return;
    }
    if (flags & OSS_TRAP_SIGNAL_NUMBER) {
        fwrite("Signal #%d\n", signal);
    }
    if (flags & OSS_TRAP_UNAME) {
        struct utsname names;
        // With the structure zeroed, a failed uname prints five empty fields instead of leftover
        // stack bytes.
        memset(&names, 0, sizeof names);
        if (uname(&names) != 0) {
            memset(&names, 0, sizeof names);
        }
        // One buffer per field, because all five texts must still exist when the line is
        // formatted. Escaping can lengthen a field up to five times; what exceeds 199 characters
        // is cut.
        char s[200], r[200], v[200], m[200], n[200];
        fwrite("uname: S:%s R:%s V:%s M:%s N:%s\n", xmlEscape(names.sysname, s, sizeof s),
               xmlEscape(names.release, r, sizeof r), xmlEscape(names.version, v, sizeof v),
               xmlEscape(names.machine, m, sizeof m), xmlEscape(names.nodename, n, sizeof n));
    }
    if (flags & OSS_TRAP_IDS) {
        const unsigned long long tid = ossThreadIDAsInt();
        fwrite("process id: %u\nthread id : %llu (0x%llX)\n",
               static_cast<unsigned>(ossProcessID()), tid, tid);
        // The caller opened this element. If it leaves out OSS_TRAP_IDS, it has to close the
        // element itself.
        endTag(this, "Header");
    }
    if (flags & OSS_TRAP_SIGNAL_DETAILS) {
        ossDumpSigInfo(this, info);
    }
    if (flags & OSS_TRAP_RESOURCE_LIMITS) {
        static const int kLimits[] = {RLIMIT_CPU,   RLIMIT_FSIZE,  RLIMIT_DATA, RLIMIT_STACK,
                                      RLIMIT_CORE,  RLIMIT_NOFILE, RLIMIT_AS};
        unsigned long long soft[7];
        for (size_t i = 0; i < 7; ++i) {
            struct rlimit limit;
            // The soft limit is the one in force. A failed query shows eight F digits, whereas an
            // unlimited value in the 64-bit build shows sixteen. The order of kLimits must match
            // the labels in the format below.
            soft[i] = getrlimit(kLimits[i], &limit) == 0
                          ? static_cast<unsigned long long>(limit.rlim_cur)
                          : 0xFFFFFFFFull;
        }
        startTag(this, "ResourceLimits");
        // A zero increment moves nothing and just returns the current end of the data segment.
        fwrite("Data seg top [sbrk(0)] = 0x" OSS_TRAP_ADDR "\n", asNumber(sbrk(0)));
        // Limits print with at least 8 digits; a 64-bit limit keeps all of its.
        fwrite("Cur cpu time limit (seconds)  = 0x%08llX\nCur file limit (bytes)  = 0x%08llX\n"
               "Cur data size (bytes)  = 0x%08llX\nCur stack size (bytes) = 0x%08llX\n"
               "Cur core size (bytes)  = 0x%08llX\nCur nofiles (descriptors)  = 0x%08llX\n"
               "Cur memory size (bytes)  = 0x%08llX\n",
               soft[0], soft[1], soft[2], soft[3], soft[4], soft[5], soft[6]);
        endTag(this, "ResourceLimits");
    }
    if (flags & OSS_TRAP_REGISTERS) {
        ossDumpSigContextInfo(context);
    }
    // The flags are handed on because the code bytes, the raw stack and the process objects are
    // chosen in there, between the registers and the signal handlers.
    ossDumpStackTrace(this, signal, info, context, flags);
    if (flags & OSS_TRAP_SIGNAL_HANDLERS) {
        ossDumpSignalHandlers(this);
    }
    if (flags & OSS_TRAP_ENVIRONMENT) {
        startTag(this, "EnvironmentVariables");
        fwrite("%s\n", "<![CDATA[");
        {
            // The inner block ends the writer's life, and so flushes it, before the closing "]]>"
            // goes straight to the file. Without it the last buffered variables would land after
            // the end of the section.
            XmlTextWriter text(this, true);
            for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
                text.put(*e);
                text.put("\n", 1);
            }
        }
        write("]]>", 3);
        endTag(this, "EnvironmentVariables");
    }
}

void ossDumpSigInfo(OSSTrapFile* file, siginfo_t* info)
{
    // A null or very small pointer value cannot be a real record, so the whole section is left
    // out, tags included.
    if (reinterpret_cast<uintptr_t>(info) <= 256) {
        return;
    }
    startTag(file, "SignalDetails");
    file->fwrite("<%s %s>\n", "Siginfo_t", "length=\"128\"");
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(info);
    // A row of 16 bytes takes 32 digits, 3 spaces and a newline, 36 characters in all. Eight rows
    // use 288 of the 297 bytes, which leaves room for the terminator.
    char hex[8 * 37 + 1];
    size_t used = 0;
    for (int i = 0; i < 128; ++i) {
        used += static_cast<size_t>(snprintf(hex + used, sizeof hex - used, "%02X", bytes[i]));
        // Tested before the multiple of four, because every sixteenth byte meets both conditions
        // and should end the row rather than add a space.
        if ((i + 1) % 16 == 0) {
            hex[used++] = '\n';
        } else if ((i + 1) % 4 == 0) {
            hex[used++] = ' ';
        }
    }
    hex[used] = '\0';
    file->write(hex, static_cast<unsigned int>(used));
    endTag(file, "Siginfo_t");

    const int signal = info->si_signo;
    const int code = info->si_code;
    const CodeName* name = codeName(signal, code);
    const char* sigName = signalName(signal);
    // Much of siginfo_t is a union, so the signal decides which members may be read: sender and
    // value in the first group, the fault address in the second, the child's status for SIGCHLD. A
    // signal added here belongs in the group whose members are filled in for it.
    switch (signal) {
    case 2:
    case 5:
    case 6:
    case 23:
    case 27:
    case 31:
        if (name != nullptr) {
            file->fwrite("Signal #%d (%s): si_code is %d (%s:%s) si_pid is %d, si_uid is %d, "
                         "si_value is %08X\n",
                         signal, sigName, code, name->name, name->text, info->si_pid,
                         static_cast<int>(info->si_uid),
                         static_cast<unsigned>(info->si_value.sival_int));
        } else {
            file->fwrite("Signal #%d (%s): si_pid is %d, si_uid is %d, si_value is %08X\n", signal,
                         sigName, info->si_pid, static_cast<int>(info->si_uid),
                         static_cast<unsigned>(info->si_value.sival_int));
        }
        break;
    case 4:
    case 7:
    case 8:
    case 11:
        // A null dereference, signal 11 with code 1, gives "Signal #11 (SIGSEGV): si_addr is
        // 0x0000000000000000, si_code is 0x00000001 (SEGV_MAPERR:Address not mapped to object.)"
        // in the 64-bit build.
        if (name != nullptr) {
            file->fwrite("Signal #%d (%s): si_addr is 0x" OSS_TRAP_ADDR
                         ", si_code is 0x%08X (%s:%s)\n",
                         signal, sigName, asNumber(info->si_addr), static_cast<unsigned>(code),
                         name->name, name->text);
        } else {
            file->fwrite("Signal #%d (%s): si_addr is 0x" OSS_TRAP_ADDR ", si_code is 0x%08X\n",
                         signal, sigName, asNumber(info->si_addr), static_cast<unsigned>(code));
        }
        break;
    case 17:
        if (name != nullptr) {
            file->fwrite("Signal #%d (SIGCHLD); si_code: %d (%s:%s) ; child_pid %d ; status "
                         "0x%08X\n",
                         signal, code, name->name, name->text, info->si_pid,
                         static_cast<unsigned>(info->si_status));
        } else {
            file->fwrite("Signal #%d (SIGCHLD); si_code: %d ; child_pid %d ; status 0x%08X\n",
                         signal, code, info->si_pid, static_cast<unsigned>(info->si_status));
        }
        break;
    default:
        if (name != nullptr) {
            file->fwrite("Signal #%d (%s); si_code: %d (%s:%s)\n", signal, sigName, code,
                         name->name, name->text);
        } else {
            file->fwrite("Signal #%d (%s); si_code: %d\n", signal, sigName, code);
        }
        break;
    }
    endTag(file, "SignalDetails");
}

void OSSTrapFile::ossDumpSigContextInfo(void* context)
{
    startTag(this, "Registers");
    if (context == nullptr) {
        write("\nUnable to dump registers\n", 0);
    } else {
        // These are the values saved when the signal arrived, not the registers of the running
        // handler.
        const ucontext_t* uc = static_cast<const ucontext_t*>(context);
        const greg_t* g = uc->uc_mcontext.gregs;
        // The longer 64-bit text comes to 421 characters, so registers can be added without
        // enlarging the area.
        char text[1024];
#if defined(ZUR_BUILD_32)
        ossSnprintf(text, sizeof text,
                    "EAX %08X  EBX %08X  ECX %08X  EDX %08X\n"
                    "EBP %08X  ESP %08X  EDI %08X  ESI %08X\n"
                    "EIP %08X  EFLAGS %08X\n"
                    "CS %04hx  SS %04hx  DS %04hx  ES %04hx  FS %04hx  GS %04hx\n",
                    static_cast<unsigned>(g[REG_EAX]), static_cast<unsigned>(g[REG_EBX]),
                    static_cast<unsigned>(g[REG_ECX]), static_cast<unsigned>(g[REG_EDX]),
                    static_cast<unsigned>(g[REG_EBP]), static_cast<unsigned>(g[REG_ESP]),
                    static_cast<unsigned>(g[REG_EDI]), static_cast<unsigned>(g[REG_ESI]),
                    static_cast<unsigned>(g[REG_EIP]), static_cast<unsigned>(g[REG_EFL]),
                    static_cast<unsigned short>(g[REG_CS]), static_cast<unsigned short>(g[REG_SS]),
                    static_cast<unsigned short>(g[REG_DS]), static_cast<unsigned short>(g[REG_ES]),
                    static_cast<unsigned short>(g[REG_FS]), static_cast<unsigned short>(g[REG_GS]));
#else
        // CS, GS, FS and SS share one saved word, 16 bits each from the low end.
        const unsigned long long segments = static_cast<unsigned long long>(g[REG_CSGSFS]);
        // The saved registers are signed; the conversion makes them fit the %llX format.
        auto r = [g](int index) { return static_cast<unsigned long long>(g[index]); };
        // The arguments follow the printed order CS, SS, FS, GS, not the order in the saved word.
        // A word of 0x002B000000000033 prints CS 0033, SS 002b, FS 0000 and GS 0000.
        ossSnprintf(text, sizeof text,
                    "RAX %016llX  RBX %016llX  RCX %016llX  RDX %016llX\n"
                    "RBP %016llX  RSP %016llX  RDI %016llX  RSI %016llX\n"
                    "R8  %016llX  R9  %016llX  R10 %016llX  R11 %016llX\n"
                    "R12 %016llX  R13 %016llX  R14 %016llX  R15 %016llX\n"
                    "RIP %016llX  EFLAGS %08X\n"
                    "CS %04hx  SS %04hx  FS %04hx  GS %04hx\n",
                    r(REG_RAX), r(REG_RBX), r(REG_RCX), r(REG_RDX), r(REG_RBP), r(REG_RSP),
                    r(REG_RDI), r(REG_RSI), r(REG_R8), r(REG_R9), r(REG_R10), r(REG_R11),
                    r(REG_R12), r(REG_R13), r(REG_R14), r(REG_R15), r(REG_RIP),
                    static_cast<unsigned>(g[REG_EFL]),
                    static_cast<unsigned short>(segments & 0xFFFF),
                    static_cast<unsigned short>((segments >> 48) & 0xFFFF),
                    static_cast<unsigned short>((segments >> 32) & 0xFFFF),
                    static_cast<unsigned short>((segments >> 16) & 0xFFFF));
#endif
        write(text, 0);
    }
    endTag(this, "Registers");
}

// =============================================================================
// 4. Stack trace, code bytes, raw stack, process objects
// =============================================================================

namespace {

void writeCodeBytes(OSSTrapFile* file, uintptr_t ip)
{
    startTag(file, "POFDisassembly");
    ossTraceFunction(reinterpret_cast<const void*>(ip), file, "\t");
    uint32_t words[2];
    // The instruction pointer may itself be the bad address, for instance after a call through a
    // wild pointer, so the eight bytes at it are fetched with the checked read.
    if (ossSafeMemoryRead(reinterpret_cast<const void*>(ip), words, sizeof words)) {
        char first[16], second[16];
        file->fwrite("\n\t0x" OSS_TRAP_ADDR " : %s", asNumber(ip), ossMCode(words[0], first));
        file->fwrite("%s\n", ossMCode(words[1], second));
    } else {
        file->fwrite("\n\t0x" OSS_TRAP_ADDR " : %s\n", asNumber(ip), "(code bytes not readable)");
    }
    endTag(file, "POFDisassembly");
}

void writeFrameChain(OSSTrapFile* file, uintptr_t ip, uintptr_t fp)
{
    // The first line pairs the frame with the interrupted instruction; each later line pairs a
    // saved frame pointer with the return address found beside it. If the words at 0x7000 are
    // 0x7080 and R, the next line shows 0x7080 and the function that contains R.
    file->fwrite("0x" OSS_TRAP_ADDR, asNumber(fp));
    ossTraceFunction(reinterpret_cast<const void*>(ip), file, "\n\t\t");
    uintptr_t savedFp = 0;
    uintptr_t returnAddress = 0;
    // Ends at a frame that cannot be read, at a saved pointer of zero, which marks the outermost
    // frame, or at a step outside the allowed range.
    while (nextFrame(fp, &savedFp, &returnAddress) && savedFp != 0 &&
           frameStepAllowed(fp, savedFp)) {
        file->fwrite("0x" OSS_TRAP_ADDR, asNumber(savedFp));
        ossTraceFunction(reinterpret_cast<const void*>(returnAddress), file, "\n\t\t");
        fp = savedFp;
    }
}

// The words of each frame from fp upwards, with a heading at every frame.
void writeRawStack(OSSTrapFile* file, uintptr_t fp)
{
    uintptr_t current = fp;
    uintptr_t next = 0;
    uintptr_t returnAddress = 0;
    // The next frame pointer is the upper end of the words to print, so without a usable one
    // nothing is written.
    if (!nextFrame(current, &next, &returnAddress) || next == 0 ||
        !frameStepAllowed(current, next)) {
        return;
    }
    for (uintptr_t at = current;;) {
        // With frames at 0x7000 and 0x7040, the 64-bit build prints the eight words from 0x7000 to
        // 0x7038, then the heading, and goes on from 0x7040. The outermost frame has no upper end,
        // so its words are not printed.
        if (at >= next) {
            file->write("------------------------------------------\nlocation  contents  offset\n",
                        0);
            current = next;
            if (!nextFrame(current, &next, &returnAddress) || next == 0 ||
                !frameStepAllowed(current, next)) {
                return;
            }
            at = current;
        }
        uintptr_t word = 0;
        if (!ossSafeMemoryRead(reinterpret_cast<const void*>(at), &word, sizeof word)) {
            return;
        }
        file->fwrite(OSS_TRAP_ADDR "  " OSS_TRAP_ADDR " ", asNumber(at), asNumber(word));
        // Each word is looked up as if it were a code address, which makes return addresses stand
        // out by their function names. A zero word merely ends the line.
        ossTraceFunction(reinterpret_cast<const void*>(word), file, "\n\t");
        at += sizeof word;
    }
}

}  // namespace

void ossDumpStackTrace(OSSTrapFile* file, int signal, siginfo_t*, void* context, unsigned int flags)
{
    uintptr_t ip = 0;
    uintptr_t fp = 0;
    const bool haveContext = contextPointers(context, &ip, &fp);
    if (!haveContext) {
        // Without the interrupted thread's registers the trace shows the
        // writer's own stack, from its caller on.
        fp = reinterpret_cast<uintptr_t>(ossGetCurrentFramePointer(0));
        uintptr_t savedFp = 0;
        // The return address in the writer's frame takes the place of the interrupted instruction.
        // If it cannot be read, ip is zero and the first trace line shows the frame address alone.
        if (!nextFrame(fp, &savedFp, &ip)) {
            ip = 0;
        }
    }
    // Without a context ip points into the writer's own callers, whose code bytes say nothing
    // about the signal.
    if (haveContext && (flags & OSS_TRAP_DISASSEMBLY)) {
        writeCodeBytes(file, ip);
    }
    startTag(file, "StackTrace");
    file->write("--Frame--- ------Function + Offset------\n", 0);
    if (!haveContext) {
        file->write("No signal context: the stack of the trap-file writer follows.\n", 0);
    }
    writeFrameChain(file, ip, fp);
    endTag(file, "StackTrace");
    // The variable only has to exist; even an empty value turns on the raw stack when the flag is
    // not given.
    if (getenv("ZIDE_LINUX_STACK_DUMP") != nullptr || (flags & OSS_TRAP_RAW_STACK)) {
        writeRawStack(file, fp);
    }
    if (flags & OSS_TRAP_PROCESS_OBJECTS) {
        startTag(file, "ProcessObjects");
        // For these two signals the section just names another file. Process 1234 on node 5 gives
        // "1234.005.processObj.txt", the node being padded to three digits.
        if (signal == SIGUSR1 || signal == SIGUSR2) {
            file->fwrite("Process Objects were dumped in %d.%.3d.processObj.txt\n",
                         static_cast<int>(ossProcessID()), static_cast<int>(ossGetNodeNum()));
        } else {
            ossReadWriteProcPidMaps(file);
        }
        endTag(file, "ProcessObjects");
    }
}

void ossReadWriteProcPidMaps(int descriptor)
{
    OSSPrimitiveFileOp out;
    out.setFileHandle(descriptor);
    ossReadWriteProcPidMaps(&out);
}

void ossReadWriteProcPidMaps(OSSPrimitiveFileOp* file)
{
    OSSPrimitiveFileOp& out = *file;
    char name[40];
    snprintf(name, sizeof name, "/proc/%d/maps", static_cast<int>(getpid()));
    int fd;
    // A signal may interrupt the open; only that error is tried again.
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        out.write("Unable to open maps file.\n", 26);
        return;
    }
    // The text goes out as element content, not CDATA, so '&' and '<' in mapped path names are
    // turned into references.
    XmlTextWriter text(&out, false);
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read error ends the copy just as the end of the file does, and what was copied before
        // it stays in the output. Escaping works byte by byte, so it does not matter where a
        // 4096-byte block ends.
        if (got <= 0) {
            break;
        }
        text.put(buffer, static_cast<size_t>(got));
    }
    text.flush();
    ::close(fd);
}

// =============================================================================
// 5. Signal handlers and the symbolisation line
// =============================================================================

void ossDumpSignalHandlers(OSSTrapFile* file)
{
    static const int kSignals[] = {SIGABRT, SIGBUS,  SIGCHLD, SIGILL,  SIGXCPU, SIGINT,
                                   SIGSEGV, SIGSYS,  SIGTRAP, SIGALRM, SIGURG,  SIGPROF,
                                   SIGPIPE, SIGHUP,  SIGFPE,  SIGUSR1, SIGUSR2};
    startTag(file, "SignalHandlers");
    for (int signal : kSignals) {
        struct sigaction action;
        // With a null new action the call only asks for the present one and changes nothing. A
        // signal that cannot be queried gets no line.
        if (sigaction(signal, nullptr, &action) != 0) {
            continue;
        }
        char line[200];
        // The two handler members may share storage, and SA_SIGINFO tells which one is valid, so
        // sa_handler is compared only when the flag is clear.
        if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN) {
            ossSnprintf(line, sizeof line, "\t %s \t: ignored\n", signalName(signal));
        } else if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL) {
            ossSnprintf(line, sizeof line, "\t %s \t: default\n", signalName(signal));
        } else {
            void* handler = (action.sa_flags & SA_SIGINFO)
                                ? reinterpret_cast<void*>(action.sa_sigaction)
                                : reinterpret_cast<void*>(action.sa_handler);
            ossSnprintf(line, sizeof line, "\t %s \t: %p\n", signalName(signal), handler);
        }
        file->write(line, 0);
    }
    endTag(file, "SignalHandlers");
}

void ossTraceFunction(const void* address, OSSPrimitiveFileOp* file, const char* separator)
{
    char line[1024];
    // The newline is still needed, because callers have already written the start of the line.
    if (address == nullptr) {
        file->write("\n", 1);
        return;
    }
    Dl_info info;
    memset(&info, 0, sizeof info);
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (dladdr(address, &info) != 0) {
        // Each text is cut to 399 characters, so both fit the 1024-byte line together with the
        // offset and the short separators used in this file.
        char symbol[400], path[400];
        xmlEscape(info.dli_fname != nullptr ? info.dli_fname : "", path, sizeof path);
        // The object is known but may offer no symbol for the address. With a symbol at 0x4000,
        // the address 0x4012 prints as the name followed by "+ 0x0012".
        if (info.dli_saddr != nullptr) {
            xmlEscape(info.dli_sname != nullptr ? info.dli_sname : "", symbol, sizeof symbol);
            ossSnprintf(line, sizeof line, " %s + 0x%04lx %s(%s)\n", symbol,
                        static_cast<unsigned long>(a - reinterpret_cast<uintptr_t>(info.dli_saddr)),
                        separator, path);
        } else {
            // The offset from the load address stays the same wherever the library is loaded:
            // 0x7F0000001234 in an object loaded at 0x7F0000000000 gives 0x00001234.
            const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
            ossSnprintf(line, sizeof line,
                        " address: 0x" OSS_TRAP_ADDR " ; dladdress: 0x" OSS_TRAP_ADDR
                        " ; offset in lib: 0x%08lX ; %s(%s)\n",
                        asNumber(a), asNumber(base), static_cast<unsigned long>(a - base),
                        separator, path);
        }
    } else {
        ossSnprintf(line, sizeof line, " address: %p\n", address);
    }
    file->write(line, 0);
}
