// kivconv.h - the code-page conversion manager ConvMgr, the CCSID details,
// the converter opening and the description of a foreign encoding with its
// value readers.
//
// Every conversion passes through UTF-16: the source converter turns the
// bytes into UTF-16 text, the target converter turns that into the target
// code page.  The process keeps one master converter per CCSID (opened once,
// guarded by a recursive latch); every ConvMgr instance works on its own
// clones of the masters, so conversions take no lock.  An instance is used
// by one thread at a time.
#ifndef KIV_CATALOG_KIVCONV_H
#define KIV_CATALOG_KIVCONV_H

#include <cstddef>
#include <cstdint>

#include "kivlatch.h"
#include "kivtypes.h"
#include "kivutil.h"

struct UConverter;

// Result codes of the conversion manager.
enum : int {
    CONV_RC_NOT_INIT = 1000,   // process-wide part not initialised, or no clone
    CONV_RC_ICU_OPEN = 5000,   // ICU could not open, clone or name a converter
    CONV_RC_ICU_CONV = 5001,   // ICU reported a conversion error
    CONV_RC_TRUNCATED = 5003,  // the target is too small
    CONV_RC_BAD_FLOAT = 5004,  // the encoding has no floating-point format
    CONV_RC_MSGBUF = 6024,     // the message buffer of cpcvb is too small
    CONV_RC_PURE_DBCS = 823,   // getCCSIDDetails: purely double-byte or UTF-16
};

// Host encoding value: integers little-endian, IEEE little-endian.
constexpr int HOST_ENCODING = 546;

// Bits of encodeInfo::flags (also the encoding argument of the conversions).
enum : uint32_t {
    ENC_INT_REVERSED = 1,
    ENC_INT_NORMAL = 2,
    ENC_FLOAT_IEEE_REVERSED = 4,
    ENC_FLOAT_OTHER = 16,
    ENC_FLOAT_HEX = 32,
    ENC_SAME_CODEPAGE = 64,
    ENC_FLOAT_IEEE_NORMAL = 128,
};

// ---------------------------------------------------------------------------
// CCSID details and converter opening.

// Splits ccsid into its single-byte (and mixed) part and its double-byte
// part.  Returns 0, or 823 for a purely double-byte or UTF-16 CCSID (sbcs is
// then 0).  icuName, when given, receives the row's ICU name or "unknown".
// A CCSID outside the table is its own single- and double-byte part.
int getCCSIDDetails(int ccsid, int& sbcs, int& dbcs, const char** icuName);

// Number of rows in the CCSID table and the row at index i (for tests).
size_t ccsidTableSize();
int ccsidTableKey(size_t i);

// Opens the ICU converter for ccsid (East Asian families by the converter
// table, every other CCSID by ICU's CCSID numbering).  rc 0 on success;
// 5000 after message 568 when ICU fails.  Under the silent-conversion rule
// the converter stops at the first unconvertible character.
UConverter* openConverter(int ccsid, int& rc, int encoding);

// True when the program is the queue-apply program ("varered...") and its
// boolean parameter 39 is set.
bool convSilentRule();

// ---------------------------------------------------------------------------
// Conversion manager.

struct ConvListItem {
    int32_t ccsid = 0;
    UConverter* conv = nullptr;
    ConvListItem* next = nullptr;

    ConvListItem() = default;
    // Takes a clone from ConvMgr::getConverter; rc 0, or the failure code
    // (the CCSID then stays 0).
    ConvListItem(int ccsid, int& rc, int encoding);
    ~ConvListItem();
    ConvListItem(const ConvListItem&) = delete;
    ConvListItem& operator=(const ConvListItem&) = delete;
};

// The message buffer that cpcvb fills.
struct kivMsgBuffer {
    char* start;
    int used;
    int free;
};

// A bump allocator of linked blocks; reset keeps the default-size blocks.
class convArena {
public:
    static constexpr size_t DEFAULT_CAPACITY = 32713;
    convArena();
    ~convArena();
    convArena(const convArena&) = delete;
    convArena& operator=(const convArena&) = delete;

    // A request of n bytes, no alignment; null when memory is exhausted.
    char* getPtr(size_t n) { return take(n, 1); }
    // A request of (n + 4) rounded down to even, aligned to 4.
    char* getPtr4(size_t n) { return take((n + 4) & ~size_t(1), 4); }
    // A request of n + 8 bytes, aligned to 8.
    char* getPtr8(size_t n) { return take(n + 8, 8); }
    // Gives back the last n bytes taken from the current block.
    void giveBack(size_t n);
    // Gives back everything taken from the current block behind end, a
    // position within the last request (so its alignment slack goes too).
    void keepUpTo(const char* end) {
        used_ = static_cast<size_t>(end - reinterpret_cast<const char*>(current_ + 1));
    }
    // Frees the blocks above the default capacity and empties the rest.
    void reset() {
        if (first_ != nullptr && first_->next == nullptr) {
            // One block, which stays whatever its size.
            current_ = first_;
            used_ = 0;
        } else {
            resetBlocks();
        }
    }
    int32_t blocks() const { return numBlocks_; }

private:
    struct Block {
        Block* next;
        size_t capacity;
    };
    static_assert(sizeof(Block) == 16, "arena block header is two words");
    // A request of r bytes, aligned up to align (1, 4 or 8).
    char* take(size_t r, size_t align) {
        if (current_ && current_->capacity - used_ >= r) {
            uintptr_t a = reinterpret_cast<uintptr_t>(current_ + 1) + used_;
            used_ += r;
            return reinterpret_cast<char*>((a + align - 1) & ~(uintptr_t(align) - 1));
        }
        return takeFromNext(r, align);
    }
    char* takeFromNext(size_t r, size_t align);
    void resetBlocks();
    static Block* newBlock(size_t capacity);
    Block* first_ = nullptr;
    Block* current_ = nullptr;
    size_t default_ = DEFAULT_CAPACITY;
    size_t used_ = 0;
    int32_t numBlocks_ = 0;
};

struct encodeInfo;

class ConvMgr {
public:
    // Process-wide: init before the first lookup, cleanup when conversions
    // are over (init may then run again).
    static void init();
    static void cleanup();
    // A new private clone of the master converter for ccsid (the master is
    // opened on first use), or null with rc set (1000, 1001, 801, 5000).
    static UConverter* getConverter(int ccsid, int& rc, int encoding);
    static int isInitialized;

    // Builds a pool of slots items (none for 0 or fewer) and the arenas.
    explicit ConvMgr(int slots);
    // Closes every clone (pool slots and overflow items) and frees the
    // pool and both arenas.
    ~ConvMgr();
    ConvMgr(const ConvMgr&) = delete;
    ConvMgr& operator=(const ConvMgr&) = delete;

    // The instance's item for ccsid, created when missing and moved to the
    // head of the list; null with rc set on failure.
    ConvListItem* lookupAddConv(int ccsid, int& rc, int encoding);
    // ICU's name of the converter for ccsid, or null with rc set.
    const char* getName(int ccsid, int& rc, int encoding);
    // The first item with this CCSID (0 finds an unused pool slot), or null.
    ConvListItem* isInList(int ccsid);
    // The list as text ("List: 37 1208 0 \n"); returns the count written
    // without the final newline.  print writes it to standard output.
    int format(char* buf, unsigned size);
    void print();

    // The core conversion: source [*srcBuffer, srcBufferEnd) into the
    // caller's target [*targBuffer, targBufferEnd) or, with *targBuffer null,
    // into a result record taken from the result arena (length prefix of 2
    // or, with longLength, 4 bytes, the data and a terminator).  Returns 0,
    // 801, 1000, 1001, 5000, 5001, 5003 (the output was cut; for an
    // allocated target also when the output exceeds the 16-bit prefix, in
    // which case nothing is handed out).
    int cpcv(int srcCcsid, const char** srcBuffer, const char* srcBufferEnd, int targCcsid,
             char** targBuffer, char* targBufferEnd, int encoding, KIVBOOL longLength,
             KIVBOOL quiet, KIVBOOL graphic);
    // Converts srcLen bytes into the free part of buf; 6024 when the free
    // room is below srcLen + 2 or the output does not fit.
    int cpcvb(int srcCcsid, int targCcsid, const char* src, int srcLen, kivMsgBuffer& buf,
              int encoding);
    // Length-prefixed conversion; a supplied *targ holds its capacity in
    // its length field.  5003 when the result does not fit or exceeds
    // 65,535 bytes (nothing handed out then).
    int cpcvl(int srcCcsid, lpdata* src, int targCcsid, lpdata** targ, int encoding,
              KIVBOOL graphic, KIVBOOL halveLength);
    // Character data with a separate 16-bit length; a negative srcLen ends
    // the source at its first zero byte.  5003 when the source (also one
    // that needs no conversion) or the result exceeds 32,767 bytes, or the
    // result the supplied target; nothing is handed out then.  5001 for a
    // UTF-16 source of an odd number of bytes (also in cpcv and cpcvl).
    int cpcvc(int srcCcsid, char* src, int targCcsid, short* targLen, char** targ, short srcLen,
              int encoding, KIVBOOL graphic, KIVBOOL halveLength);

    // Value readers: a pointer to the value in host form (the value's own
    // bytes or a copy in the result arena), or null with rc 801 or 5004.
    const short* readShortPtr(const char* data, const encodeInfo& enc, int& rc);
    const int* readIntPtr(const char* data, const encodeInfo& enc, int& rc);
    const long long* readLongLongPtr(const char* data, const encodeInfo& enc, int& rc);
    // FLOAT of length 4 or 8.
    const void* readFloatPtr(const char* data, int length, const encodeInfo& enc, int& rc);

    char* getPtr(size_t n) { return result_.getPtr(n); }
    char* getPtr4(size_t n) { return result_.getPtr4(n); }
    char* getPtr8(size_t n) { return result_.getPtr8(n); }

    int16_t slotCount() const { return slots_; }
    uint16_t inUse() const { return inUse_; }

private:
    // The converters that the last conversion looked up, kept for the
    // instance's life (items never move or go before the instance does).  A
    // stream of values between the same two CCSIDs takes them from here as
    // long as the list still starts with them, so that skipping the lookups
    // leaves the list exactly as the lookups would.  Like the rest of the
    // instance it belongs to the one thread that uses the instance.
    struct LastPair {
        bool valid = false;
        int32_t src = 0, targ = 0;
        ConvListItem* s = nullptr;  // null for a UTF-16 form without converter
        ConvListItem* t = nullptr;
    };
    bool lastPairInPlace() const {
        // Looking up s and then t leaves t at the head with s behind it.
        ConvListItem* top = last_.t ? last_.t : last_.s;
        if (top == nullptr) return true;  // two UTF-16 forms: no lookups at all
        if (head_ != top) return false;
        return !(last_.s && last_.t && last_.s != last_.t) || top->next == last_.s;
    }

    int16_t slots_;
    uint16_t inUse_ = 0;
    ConvListItem* pool_ = nullptr;
    ConvListItem* head_ = nullptr;
    LastPair last_;
    convArena result_;
    convArena scratch_;
};

// ---------------------------------------------------------------------------
// Message encoding.

struct encodeInfo {
    uint32_t flags = 0;
    uint32_t encoding = 0;
    int32_t nativeSbcsCcsid = 0;
    int32_t nativeDbcsCcsid = 0;
    int32_t msgSbcsCcsid = 0;
    int32_t msgDbcsCcsid = 0;

    // Fills the record from the foreign encoding value, the foreign code
    // page and the host code page.  Returns 0, or 823 when one of the code
    // pages is purely double-byte (the record is then only partly filled).
    int setup(int encoding, int codepage, int nativeCodepage);
};
static_assert(sizeof(encodeInfo) == 24, "encodeInfo is six 32-bit words");

// Converts a hexadecimal floating-point value of len bytes (4 or 8) into
// the 8 bytes of an IEEE 754 double, most significant byte first.
// Always 0.
int sqlvhfx2flt(const unsigned char* src, int len, unsigned char* dst);

#endif
