// kivtrccmd.h - the trace command: _kivTrace turns the trace of a running
// replication program on and off, clears it, dumps it to a file, changes
// and shows its level filters and status, frees a leaked lock and formats a
// trace buffer or file.  The program kivtrc is a thin main over it.
#ifndef KIV_RUNTIME_KIVTRCCMD_H
#define KIV_RUNTIME_KIVTRCCMD_H

#include <cstdint>
#include <cstdio>

#include "kivtypes.h"

// The parsed command line.
struct traceParms {
    int32_t on, off, kill, clr, resetlock, holdlock, dmp, flw, fmt, v7fmt, stat, statlong, statg,
        diag, listsymbols, hex, help, error;
    uint16_t logLevel;   // the global mask given to a buffer
    uint16_t outLevel;   // the global mask used when formatting
    int32_t levelGiven;  // -d was given
    char dbName[256];
    char appKey[256];
    char schema[158];
    char fileName[4096];
    char outFileName[4096];
    uint32_t bufferSize;
    uint32_t maxFileSize;
    int32_t filterCount, filterCapacity;
    char** filterNames;  // the argument strings themselves
    uint16_t* filterLevels;
};

void initDefaultTraceparms(traceParms* p);
// Parses argv[1] onward; errors print their message and set p->error.
void setTraceParms(traceParms* p, int argc, char** argv);
void getTRCINParms(traceParms* p);
// Words of text (blank- or quote-separated, quotes keeping blanks).
int getTraceParmCount(const char* text);
// Copies at most max words of text into new strings in out; returns how
// many.  *rc 1003 with *size the bytes asked when an allocation fails.
int buildTraceArgList(const char* text, int max, char** out, int* rc, int* size);
// 1 when word equals option ignoring case; null-safe.
int _isOption(const char* word, const char* option);
uint32_t _ParseSize(const char* text);
uint16_t _ParseDiagLevel(const char* text);
void _FormatStatus(char* out, uint32_t state);
void _FormatDiagLevel(char* out, uint16_t mask);
// Opens path for appending messages: 0, or 806 with *out null, said on
// standard error (a refused file with what is at the name: "kivtrc: the
// output file NAME is refused: it is a symbolic link").
int openTraceFile(const char* path, FILE** out);
struct trcTraceCB;
void _setFilters(trcTraceCB* cb, int count, char** names, const uint16_t* levels);
// Starts the trace and says so; 0, or _trcStart's code (said, with the
// reason of a refused key file).
int _trc_on(uint32_t size, uint32_t maxFileSize, const char* directory, const char* token,
            const char* fileName, uint16_t globalMask, KIVBOOL commandFlag);
// Sends command (10: attach the trace) to the program of (directory, token).
void _trcSendIPCMsg(const char* directory, const char* token, unsigned command);
// What became of a command message sent to the program of (directory,
// token) with _trcSendIPCMsg: no program queue to send it to, not sent,
// not taken within 10 s (and then taken back out of the queue, so that the
// program never takes it late), taken (and, with a segment attached, the
// segment attached by the program), or taken without the attached segment
// being attached to within 30 s of the taking.
enum class trcSendOutcome { noProgram, notSent, notTaken, taken, takenNotAttached };
trcSendOutcome trcSendIPCMsgAwait(const char* directory, const char* token, unsigned command);

// The whole trace utility; always 0.
int _kivTrace(int argc, char** argv);
// The same, with the result the trace command kivtrc ends with: 0, or 1
// when it could not do what it was asked (a usage error, an instance that
// cannot be named, a trace that is not on, a damaged or locked buffer, a
// file that cannot be read or written).
int kivTraceRun(int argc, char** argv);

// How long the trace command waits for a lock byte of the control block
// before it gives up and names resetlock (60,000 ms in the product; test
// programs only change it).
extern uint32_t trcCommandLockWaitMs;
// The pauses of "on" (500 ms, for the program to attach) and "kill" (2,000
// ms, for the program to see Stop) in the product; test programs only
// change them.
extern uint32_t trcCommandOnSettleMs;
extern uint32_t trcCommandKillSettleMs;
// Called, when set, after the trace command read the header of the trace
// file it lists (tests change the file there); test programs only set it.
extern void (*trcCommandHeaderRead)();
// Called, when set, as the trace command begins to wait for a lock byte of
// the control block ("A" or "B"), holding none while it waits for B; test
// programs only set it.
extern void (*trcCommandLockWait)(const char* which);

#endif
