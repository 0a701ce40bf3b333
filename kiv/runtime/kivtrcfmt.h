// kivtrcfmt.h - the trace formatters: the flow, format and older-style
// listings of a trace buffer copy or a trace file, the header block, the
// per-type object printers and the symbol tables that name components and
// functions (generated from kivtrcids.list).  Every line goes to the trace
// anchor's output stream (trcOut()).
#ifndef KIV_RUNTIME_KIVTRCFMT_H
#define KIV_RUNTIME_KIVTRCFMT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kivtrcrec.h"

// Component titles, the function names of each component and their counts.
extern const char* const TRC_CA[TRC_COMPONENTS];
extern const char* const* const TRC_SA[TRC_COMPONENTS];
extern const int32_t TRC_FUNCS_IN_COMPS[TRC_COMPONENTS];
// The 23 data-type names.
extern const char* const TRC_DCA[23];
constexpr unsigned TRC_DATA_TYPES = 23;

// The listings; fromFile 1 when cb is a file header naming its file.  file,
// when given, is the open file whose header cb is, from which every pass
// reads the records (the header and its records come from one open file,
// whatever is renamed over its name); else each listing opens cb's file
// name once for all its passes.
//
// The flow listing (flw) shows each thread's records apart, in the order
// of each thread's first record, indented by their nesting of entries and
// exits ("| " per level); the older-style listing (v7fmt) indents its
// lines by one space per level.  Indentation is shown for at most
// TRC_INDENT_LEVELS levels: a line nested deeper shows that many levels
// and then its true depth as "[depth N] ", so that a listing's size grows
// with its records, never with the square of a trace's nesting.
//
// The flow listing's memory is bounded by the threads it tells apart, at
// most TRC_FLOW_THREADS (the records of further threads are not listed,
// which it says before the first thread), and by a window of
// _trcFlowWindowRecords listed records, whatever the number of records.
// It reads the records once to find each thread's nesting, the number of
// its listed records and a digest of them.  When all listed records fit
// the window, it then reads each listed record once more; else it reads
// the records once more and writes each listed record's place (20 bytes)
// into an unnamed work file in the temporary folder ($TMPDIR, else /tmp),
// each thread's places together, then reads each thread's places back a
// window at a time and each of its records once again to show it: the
// work is bounded per record, whatever the layout of the threads.  Where
// no such work file can be made (or it cannot take the places), the work
// file is an unnamed file in memory that holds at most
// _trcFlowMemoryFilePlaces places at a time: the threads are taken in
// batches whose listed records it holds, in their order, each batch read
// again from its first thread's first record (a listing whose places fit
// reads the records as with a work file; a larger one reads them once more
// per batch).  Only where that cannot be made either (or cannot take a
// batch), or for a thread with more listed records than it holds, does it
// list the threads in groups whose listed records fit the window (a thread
// with more is a group alone and is listed a window at a time), reading
// the records again from the group's first record for each group.  A
// record read again must be the one the first read took: its thread, kind
// and level, and its thread's number of listed records and their digest;
// a record changed meanwhile is reported once as damage and the listing
// ends there.
//
// Each listing returns 1 when it listed every record it was to list, and
// 0 when it ended early on a record that it could not read or found
// damaged (or the flow listing on its work file or memory), said on the
// output where it ended: the records listed before stay listed, and the
// trace command fails.
constexpr int TRC_INDENT_LEVELS = 32;
constexpr size_t TRC_FLOW_THREADS = 65536;
constexpr size_t TRC_FLOW_WINDOW = 65536;
int _trcPrintFlow(trcTraceCB* cb, int fromFile, FILE* file = nullptr);
// The listed records the flow listing holds at a time: TRC_FLOW_WINDOW
// unless a test sets fewer (0 counts as 1).
extern size_t _trcFlowWindowRecords;
// The places the flow listing's work file in memory holds at a time:
// TRC_FLOW_MEMORY_FILE_PLACES (20 bytes each: 256 MiB) unless a test sets
// fewer (0 counts as 1).
constexpr size_t TRC_FLOW_MEMORY_FILE_PLACES = (size_t{256} << 20) / 20;
extern size_t _trcFlowMemoryFilePlaces;
// The flow listing's comparisons of thread keys so far in this program:
// the work of its thread lookup, which grows with the records times the
// logarithm of the threads whatever ids the trace holds.
uint64_t _trcFlowKeyComparisons();
// The records the flow listing's cursors have read so far in this program
// (each step and each record read again): the work of its reads.
uint64_t _trcFlowRecordReads();
// Called, when set, between the flow listing's first read and the reading
// again (tests change the file there).
extern void (*_trcFlowBetweenPasses)();
int _trcPrintFormat(trcTraceCB* cb, int fromFile, int hex, FILE* file = nullptr);
int _trcPrintV7Fmt(trcTraceCB* cb, int fromFile, FILE* file = nullptr);
void _trcPrintHeaderBlock(const trcTraceCB* cb);
void _trcPrint_kivRIB(const unsigned char* rib);
void _trcPrint_kivExtRIB(const unsigned char* rib);

// Copies cb's thread tables into the process tables when the process has
// registered no threads of its own, holding the tables' claim meanwhile (a
// first naming waits for it).
void _trcLoadThrInfo(const trcTraceCB* cb, int fromFile);
// Fills info's name from the process tables (UNKNOWN THREAD1 / 2 when the
// id is not there).
void _getThrInfo(const trcTraceCB* cb, uint64_t tid, TrcThreadInfo* info);

// The level mask that decides whether a record of (component, function) is
// listed: function mask, else component mask (each with bit 15), else the
// global mask; 0 for ids out of range.
unsigned trcFilterMask(const trcTraceCB* cb, unsigned component, unsigned function);
// The function's name, or "UNKNOWN FUNCTION".
const char* trcFunctionName(unsigned component, unsigned function);

void _printReturnValue(unsigned type, unsigned length, const unsigned char* data);
void _printRecordNumber(int n);
void _printHexAtom(unsigned length, const unsigned char* data);
// The object printer of type (hex dump for unknown types).
void trcPrintObject(unsigned type, unsigned length, const unsigned char* data);
void _trcPrintHexDump(unsigned length, const unsigned char* data);

#endif
