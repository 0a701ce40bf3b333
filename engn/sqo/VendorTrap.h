// VendorTrap.h - signal dispositions and trap records of zurvend.
//
// A fatal signal makes zurvend write an XML trap record (process, signal,
// registers, stack, resource limits, signal dispositions, environment) into
// a trap file named after the trap-file prefix from the command line, the
// process and the thread, and then lets the signal take its default course.
// SIGURG asks a running process for the same record; the process carries
// on.  A few signals are ignored altogether.
#ifndef ZUR_ENGN_SQO_VENDORTRAP_H
#define ZUR_ENGN_SQO_VENDORTRAP_H

#include <signal.h>

// The texts of a trap record.  Readers of trap files rely on them byte for
// byte; the tests read the same constants.
namespace vendortrap {
constexpr const char NAME_FORMAT[] = "%s%u.%u.%.3d.trap.txt";
constexpr const char START_TAG_ATTR_FORMAT[] = "<%s %s>\n";
constexpr const char START_TAG_FORMAT[] = "<%s>\n";
constexpr const char END_TAG_FORMAT[] = "</%s>\n";
constexpr const char ROOT_ELEMENT[] = "ZURTrapFile";
constexpr const char ROOT_ATTRIBUTES[] = "version=\"1.0\"";
constexpr const char TRAP_ELEMENT[] = "Trap";
constexpr const char HEADER_ELEMENT[] = "Header";
constexpr const char BUILD_FORMAT[] = "ZUR build information: %s %s %s\n";
constexpr const char BUILD_PRODUCT[] = "ZUR v9.7.0.4";
constexpr const char BUILD_DATE[] = "s110330";
constexpr const char BUILD_LEVEL[] = "SQL09074";
constexpr const char TIME_FORMAT[] = "timestamp: %04d-%02d-%02d-%02d.%02d.%02d\n";
constexpr const char PROCESS_FORMAT[] = "Process name: %s\n";
constexpr const char PROCESS_NAME[] = "zurvend_ZURNAME";
// The dump sections of every record: signal number, system name, process
// and thread, signal details, resource limits, registers, code bytes and
// stack trace, process objects, signal dispositions, environment.
constexpr unsigned DUMP_FLAGS = 0x37ef;
}  // namespace vendortrap

// Size of the trap-file prefix buffer: the prefix holds at most 255
// characters of the command-line argument and is always terminated.
constexpr unsigned VENDOR_TRAP_PATH_SIZE = 256;

// The trap-file prefix, set once at start-up from the command line before
// the handlers are installed, and only read afterwards (also inside the
// handler).  Process-wide.
extern char cTrapFilePath[VENDOR_TRAP_PATH_SIZE];

// The process name written into every trap record ("zurvend_ZURNAME").
// Process-wide and never changed.
extern const char cNameBuffer[66];

// The signals routed to zurvendCodeTrapHandler and the signals ignored, in
// the order in which they are installed.
constexpr int VENDOR_SIGS_TO_CATCH_COUNT = 10;
constexpr int VENDOR_SIGS_TO_IGNORE_COUNT = 5;
extern const int sigsToCatch[VENDOR_SIGS_TO_CATCH_COUNT];
extern const int sigsToIgnore[VENDOR_SIGS_TO_IGNORE_COUNT];

// Copies the command-line prefix into cTrapFilePath (first 255 characters).
void zurvendSetTrapFilePath(const char* prefix);

// Installs zurvendCodeTrapHandler for sigsToCatch and ignores sigsToIgnore,
// each with signal information, restarted system calls and an empty mask.
void zurvendInstallSignalHandlers();

// The handler of sigsToCatch.  Except for SIGURG it first puts the signal's
// default action back, so that a second delivery is not caught; it then
// appends a trap record to the trap file and, for SIGTERM and SIGABRT,
// raises the signal again so that the process ends by it.  Other signals
// return: a fault repeats and ends the process, SIGURG lets it carry on.
void zurvendCodeTrapHandler(int signal, siginfo_t* info, void* context);

// Appends the same trap record to the same trap file, leaving the signal's
// disposition alone and raising nothing.  For writing a record on demand.
void zurvendDumpDiagnostics(int signal, siginfo_t* info, void* context);

#endif
