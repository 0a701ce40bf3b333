// VendorProcess.h - the request block, the wrapper table and the serving loop of zurvend.
//
// zurvend is the fenced vendor process: the engine starts it with pipes as
// its standard input and output and sends it requests, each a function index
// and a fixed-size request area; the process hands the block to the wrapper
// that the index selects and sends back the fixed-size response area.  This
// header holds the block that carries one request and its answer, the
// wrapper table, and the loop that speaks the pipe protocol with the engine.
// The process is single-threaded and serves one request at a time.
#ifndef ZUR_ENGN_SQO_VENDORPROCESS_H
#define ZUR_ENGN_SQO_VENDORPROCESS_H

#include <cstddef>
#include <cstdint>

// Size of the request area and of the response area.  The engine sends and
// reads areas of exactly this size.
constexpr uint32_t VENDOR_AREA_SIZE = 3968;

// Bytes of a function index sent as text (digits, then NULs up to 8).
constexpr uint32_t VENDOR_INDEX_TEXT_SIZE = 8;

// Number of entry points in vendorWrappers: indexes 0 to 10.
constexpr int32_t VENDOR_WRAPPER_COUNT = 11;

// Indexes from this one on are termination slots: they answer with two bytes
// ("0" and a NUL) and end the process.
constexpr int32_t VENDOR_FIRST_TERM_INDEX = 8;

// How long the process waits for the engine's next index or request area
// before it gives up and ends with status 255.  Fixed for the product.
constexpr int VENDOR_REQUEST_WAIT_SECONDS = 1200;

// Pause after each request area has been read, before it is served.
constexpr unsigned VENDOR_REQUEST_PAUSE_MS = 10;

// Exit statuses of the process.
constexpr int VENDOR_EXIT_DONE = 0;
constexpr int VENDOR_EXIT_FAILED = 255;

// The one block that carries a request and its answer.  Allocated once at
// start-up, zero-filled, and handed to every wrapper.  The wrappers address
// the two areas by offset, and the areas travel on the pipes byte for byte.
struct VendorProcessBlock {
    uint32_t status;                            // a wrapper's own failure code; never sent
    unsigned char request[VENDOR_AREA_SIZE];    // filled from the request pipe
    unsigned char response[VENDOR_AREA_SIZE];   // sent on the reply pipe
};
static_assert(offsetof(VendorProcessBlock, status) == 0, "status word first");
static_assert(offsetof(VendorProcessBlock, request) == 4, "request area after the status word");
static_assert(offsetof(VendorProcessBlock, response) == 4 + VENDOR_AREA_SIZE,
              "response area after the request area");
static_assert(sizeof(VendorProcessBlock) == 4 + 2 * VENDOR_AREA_SIZE, "no padding in the block");

// A wrapper reads the request area, fills the response area and may set the
// status word.  It is called on the main thread between the read of a
// request and the write of its answer.
typedef void (*VendorWrapper)(VendorProcessBlock* block);

// The 11 entry points, by function index (VendorWrappers.cpp).
extern const VendorWrapper vendorWrappers[VENDOR_WRAPPER_COUNT];

// The two process-wide pipe ends of the conversation with the engine.
struct VendorPipes {
    int request;   // requests are read from it (a duplicate of descriptor 0)
    int reply;     // answers are written to it (a duplicate of descriptor 1)
};

// Parses a function index as an unsigned decimal number the way the C
// library's unsigned conversion does on a 32-bit platform (leading white
// space, an optional sign, digits up to the first non-digit, saturating at
// 4294967295) and takes the result as a signed 32-bit value.  A text without
// digits gives 0; "2147483648" and larger, and "-1", give negative values.
int32_t zurvendParseIndex(const char* text);

// Reads the first request area, then serves requests starting with
// firstIndex until the process must end, and returns its exit status:
// VENDOR_EXIT_DONE after a termination slot or an index outside 0 to 10,
// VENDOR_EXIT_FAILED when a read, a write or a wait fails, input ends, or the
// engine stays silent for VENDOR_REQUEST_WAIT_SECONDS.  wrappers holds
// VENDOR_WRAPPER_COUNT entry points (vendorWrappers in the product).
int zurvendServe(VendorPipes pipes, VendorProcessBlock* block, int32_t firstIndex,
                 const VendorWrapper* wrappers);

#endif
