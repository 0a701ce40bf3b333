// ossTrapFile.h - XML trap files written on fatal signals.
//
// A trap file is one XML document that may hold several trap records:
//   the prolog (XML declaration and a stylesheet instruction);
//   the root start tag, written by the caller when writeXMLProlog says so;
//   per record: the caller's "Trap" and "Header" start tags and header
//   lines, then the sections that dump() writes (it closes "Header"), then
//   the caller's "Trap" end tag;
//   the root end tag, written by the caller after every record.
// writeXMLProlog positions a file that already holds records on its root end
// tag, so the next record lands inside the root.
//
// Everything here runs inside a signal handler or while another failure is
// reported: it allocates nothing, formats into fixed stack areas, writes
// through OSSPrimitiveFileOp and logs nothing.  Text from outside (names,
// paths, the environment) is escaped, so the file always parses.
#ifndef ZIDE_LINUX_OSSTRAPFILE_H
#define ZIDE_LINUX_OSSTRAPFILE_H

#include <signal.h>
#include <stdint.h>

#include "ossPrimitiveFileOp.h"

// Section flags of OSSTrapFile::dump, in the order the sections are written.
enum : uint32_t {
    OSS_TRAP_SIGNAL_NUMBER = 0x2000,   // "Signal #%d"
    OSS_TRAP_UNAME = 0x1,              // uname line
    OSS_TRAP_IDS = 0x200,              // process and thread ids; ends "Header"
    OSS_TRAP_SIGNAL_DETAILS = 0x40,    // "SignalDetails"
    OSS_TRAP_RESOURCE_LIMITS = 0x100,  // "ResourceLimits"
    OSS_TRAP_REGISTERS = 0x8,          // "Registers"
    OSS_TRAP_DISASSEMBLY = 0x400,      // "POFDisassembly"
    OSS_TRAP_RAW_STACK = 0x10,         // raw stack words (or ZIDE_LINUX_STACK_DUMP)
    OSS_TRAP_PROCESS_OBJECTS = 0x20,   // "ProcessObjects"
    OSS_TRAP_SIGNAL_HANDLERS = 0x80,   // "SignalHandlers"
    OSS_TRAP_ENVIRONMENT = 0x2,        // "EnvironmentVariables"
    OSS_TRAP_ALL_SECTIONS = 0x37EF,    // what the programs pass
};

// The prolog every trap file begins with (its length is P).
extern const char OSS_TRAP_PROLOG[];

class OSSTrapFile : public OSSPrimitiveFileOp {
public:
    OSSTrapFile() : m_initialized(0) {}
    // Leaves the descriptor open.
    ~OSSTrapFile() {}

    // Opens a trap file as OSSPrimitiveFileOp::open does, except that a
    // created file gets mode 0600, a symbolic link is never followed and an
    // existing file of this user with a wider mode (an earlier build's, a
    // process id used again) is made afresh at 0600 rather than appended
    // to: a trap file holds the process's registers, stack and environment,
    // and a descriptor opened on the wider file must not read them.
    int open(const char* path, unsigned int flags);
    int open(const char* path, unsigned long flags);
    // For flags written as plain int constants.
    int open(const char* path, int flags) { return open(path, static_cast<unsigned int>(flags)); }

    // Sets the initialised flag; the arguments are not kept.
    void initialize(int signal, siginfo_t* info, void* context, const char* name);
    // True.
    bool isInitialized() const;

    // Prepares the open file for a record.  An empty file (or one whose size
    // cannot be read) gets the prolog and the answer true: the caller writes
    // the root start tag.  A file that begins with the prolog is positioned
    // on its root end tag (the caller writes it again after the record), or
    // at its end when its last bytes hold no end tag; the answer is false.
    // Any other file is positioned at its end and the answer is false.
    bool writeXMLProlog();

    // Writes the sections that flags select (see above; "StackTrace" always).
    // context is the handler's third argument (a ucontext_t) or NULL.
    // Nothing happens without a descriptor.
    void dump(unsigned int flags, int signal, siginfo_t* info, void* context);
    void dump(unsigned long flags, int signal, siginfo_t* info, void* context);
    void dump(int flags, int signal, siginfo_t* info, void* context)
    {
        dump(static_cast<unsigned int>(flags), signal, info, context);
    }

    // "Registers": the interrupted thread's general registers.
    void ossDumpSigContextInfo(void* context);

private:
    uint8_t m_initialized;
};

void OSSTrapFile__dump(OSSTrapFile* file, unsigned long flags, int signal, siginfo_t* info,
                       void* context);

// Section writers that dump calls.
void ossDumpSigInfo(OSSTrapFile* file, siginfo_t* info);
void ossDumpSignalHandlers(OSSTrapFile* file);
void ossDumpStackTrace(OSSTrapFile* file, int signal, siginfo_t* info, void* context,
                       unsigned int flags);

// Writes one symbolisation line for address into file.
void ossTraceFunction(const void* address, OSSPrimitiveFileOp* file, const char* separator);

// Copies /proc/<own pid>/maps to descriptor (escaped for XML), or the line
// "Unable to open maps file." when it cannot be opened.
void ossReadWriteProcPidMaps(int descriptor);
// The same through file, whose firstWriteError then tells of these writes.
void ossReadWriteProcPidMaps(OSSPrimitiveFileOp* file);

#endif
