// kivtrace.h - the process trace anchor and the inline enable test that every
// trace point of the runtime makes before it costs anything.
//
// The anchor is zero at program load and stays so until the trace recorder
// attaches a trace segment: every trace point is then inert (the enable test
// gives 0 and no recorder call is made).  The recorder itself lives behind
// _trcEntry / _trcExit / _trcData, whose calls are only reached when the test
// passes.
#ifndef KIV_RUNTIME_KIVTRACE_H
#define KIV_RUNTIME_KIVTRACE_H

#include <cstdint>
#include <cstdio>

class OSSHIPCMemory;
struct trcTraceCB;

// traceState words (anchor and control block).
enum : uint32_t {
    TRC_STATE_INITIAL = 0x11111111u,
    TRC_STATE_STARTING = 0x0F1E2D3Cu,
    TRC_STATE_RUNNING = 0x4B5A6978u,
    TRC_STATE_STOP = 0x33333333u,
    TRC_STATE_STOPPING = 0x77777777u,
    TRC_STATE_STOPPED = 0xFFFFFFFFu,
};

constexpr unsigned TRC_COMPONENTS = 54;
constexpr unsigned TRC_FUNCTIONS = 250;

// The process trace anchor, one per process.  Written by the recorder's
// attach and detach on the command engine's thread; every trace point reads
// the state word without a lock.
struct _trcTheTrace {
    OSSHIPCMemory* segment;   // attached segment, null when not attached
    trcTraceCB* controlBlock; // start of the segment, null when not attached
    uint32_t segmentBytes;    // bytes of the segment mapped at controlBlock
    uint32_t processId;
    char keyDirectory[4096];
    char keyToken[4096];
    volatile uint32_t state;  // 0 until initialised
    FILE* output;             // null means standard output
};

extern _trcTheTrace theTrace;
extern _trcTheTrace* pTrc;

// The recorder's level mask for (component, function); 0 while no segment is
// attached and running.  Defined with the recorder.
unsigned _trcCurrDiagMask(uint16_t component, uint16_t function);

// The inline enable test: 0 unless the anchor is Running with a control
// block attached, else the effective mask.
inline unsigned trcEnabled(uint16_t component, uint16_t function) {
    if (pTrc == nullptr || pTrc->state != TRC_STATE_RUNNING || pTrc->controlBlock == nullptr ||
        component >= TRC_COMPONENTS || function >= TRC_FUNCTIONS)
        return 0;
    return _trcCurrDiagMask(component, function);
}

// Entry and exit records; reached only when trcEnabled gave bit 0x1.
unsigned _trcEntry(uint16_t component, uint16_t function);
void _trcExit(uint16_t component, uint16_t function, int kind, uint16_t value, int intValue,
              void* pointer);

// Entry/exit pair of one traced function: the mask is taken at entry and the
// exit record written only when bit 0x1 was set.
class kivTrcScope {
public:
    kivTrcScope(uint16_t component, uint16_t function)
        : component_(component), function_(function),
          mask_(trcEnabled(component, function) & 1u ? _trcEntry(component, function) : 0u) {}
    ~kivTrcScope() {
        if (mask_ & 1u)
            _trcExit(component_, function_, kind_, static_cast<uint16_t>(code_), code_, nullptr);
    }
    kivTrcScope(const kivTrcScope&) = delete;
    kivTrcScope& operator=(const kivTrcScope&) = delete;
    // Records the function's return code for the exit record.
    int result(int code) {
        kind_ = 1;
        code_ = code;
        return code;
    }
    unsigned mask() const { return mask_; }

private:
    uint16_t component_;
    uint16_t function_;
    unsigned mask_;
    int kind_ = 0;
    int code_ = 0;
};

#endif
