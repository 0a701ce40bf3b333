// kivtrcfmt.h - the trace formatters: the flow, format and older-style
// listings of a trace buffer copy or a trace file, the header block, the
// per-type object printers and the symbol tables that name components and
// functions (generated from kivtrcids.list).  Every line goes to the trace
// anchor's output stream (trcOut()).
#ifndef KIV_RUNTIME_KIVTRCFMT_H
#define KIV_RUNTIME_KIVTRCFMT_H

#include <cstdint>

#include "kivtrcrec.h"

// Component titles, the function names of each component and their counts.
extern const char* const TRC_CA[TRC_COMPONENTS];
extern const char* const* const TRC_SA[TRC_COMPONENTS];
extern const int32_t TRC_FUNCS_IN_COMPS[TRC_COMPONENTS];
// The 23 data-type names.
extern const char* const TRC_DCA[23];
constexpr unsigned TRC_DATA_TYPES = 23;

// The listings; fromFile 1 when cb is a file header naming its file.
//
// The flow listing (flw) shows each thread's records apart, in the order
// of each thread's first record, indented by their nesting of entries and
// exits ("| " per level); the older-style listing (v7fmt) indents its
// lines by one space per level.  Indentation is shown for at most
// TRC_INDENT_LEVELS levels: a line nested deeper shows that many levels
// and then its true depth as "[depth N] ", so that a listing's size grows
// with its records, never with the square of a trace's nesting.  The flow
// listing reads the records once, whatever the number of threads, and
// then reads again only the records it lists, each once.
constexpr int TRC_INDENT_LEVELS = 32;
void _trcPrintFlow(trcTraceCB* cb, int fromFile);
// The flow listing's comparisons of thread keys so far in this program:
// the work of its thread lookup, which grows with the records times the
// logarithm of the threads whatever ids the trace holds.
uint64_t _trcFlowKeyComparisons();
// Called, when set, between the flow listing's two passes (tests change
// the file there).
extern void (*_trcFlowBetweenPasses)();
void _trcPrintFormat(trcTraceCB* cb, int fromFile, int hex);
void _trcPrintV7Fmt(trcTraceCB* cb, int fromFile);
void _trcPrintHeaderBlock(const trcTraceCB* cb);
void _trcPrint_kivRIB(const unsigned char* rib);
void _trcPrint_kivExtRIB(const unsigned char* rib);

// Copies cb's thread tables into the process tables when the process has
// registered no threads of its own.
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
