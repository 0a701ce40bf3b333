// kivconv.cpp - the conversion manager: the process-wide master converters,
// the instance's private list of clones, its two arenas and the four
// conversion entry points.
//
// Organisation: arenas first, then the process-wide part (init, cleanup,
// getConverter), then the instance's list, then the conversions.
#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "kivconv.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivtrace.h"
#include "kivtrcrec.h"

namespace {

// The component number for the trace calls in this code. The number beside it picks the function,
// such as 13 for cpcv or 5 for lookupAddConv, so changing either one files the records elsewhere.
constexpr uint16_t kComp = 42;

// The process-wide master list and its guard.  Every read or write of
// masterList happens with stateGuard held.
kivLatch stateGuard;
ConvListItem* masterList = nullptr;

// Message inserts are strings, so the size is formatted here. A 64-bit number needs at most 20
// characters with its sign, which fits the 24 with the closing zero.
void msg543(const char* function, long long size, const char* what) {
    char s[24];
    std::snprintf(s, sizeof s, "%lld", size);
    ML_MsgToLog(543, function, 1, nullptr, nullptr, 2, s, what);
}

// The error goes out twice, as ICU's number and as its symbolic name. The six is the number of
// inserts that follow and has to change with them.
void msg568(const char* function, const char* icuCall, int ccsid, UErrorCode st) {
    char cc[16], sc[16];
    std::snprintf(cc, sizeof cc, "%d", ccsid);
    std::snprintf(sc, sizeof sc, "%d", static_cast<int>(st));
    ML_MsgToLog(568, function, 1, nullptr, nullptr, 6, "*", icuCall, cc, sc, "*",
                u_errorName(st));
}

// UTF-16 forms that ICU takes as its own text (host order): no converter.
bool isIcuUtf16(int ccsid) { return ccsid == 1202 || ccsid == 13490 || ccsid == 17586; }
// Every UTF-16 form, in either byte order: its text has an even length.
bool isUtf16(int ccsid) { return isIcuUtf16(ccsid) || ccsid == 1200 || ccsid == 13488 || ccsid == 17584; }

// UTF-16 text of an odd number of bytes: a cut character, reported as the
// conversion would report it (message 568 with ICU's truncated-character
// code, unless the silent rule holds) and answered with 5001.  For the
// copies that equal CCSIDs make without converting.
int oddUtf16(const char* function, int ccsid) {
    // The silent rule drops only the message. The caller still gets 5001 and must treat the text
    // as unusable.
    if (!convSilentRule())
        msg568(function, isIcuUtf16(ccsid) ? "ucnv_fromUnicode" : "ucnv_toUnicode", ccsid, U_TRUNCATED_CHAR_FOUND);
    return CONV_RC_ICU_CONV;
}

// The label is itself the format string, so it has to hold exactly one %d, which receives the
// length. The bytes follow as two hexadecimal digits each, for example 0E41 for the two bytes 0x0E
// and 0x41.
void debugDump(const char* label, const char* data, size_t len) {
    std::printf(label, static_cast<int>(len));
    for (size_t i = 0; i < len; ++i) std::printf("%02X", static_cast<unsigned char>(data[i]));
    std::printf("\n");
}

bool debugOn() { return pKivParm && pKivParm->isParm(1); }

// A data record of one object (type 3 a text, type 1 raw bytes) when the
// trace asks for that level of the function.
void trcObject(uint16_t function, const char* label, uint16_t level, int type, const void* data,
               size_t length) {
    // The mask is tested here as well, so a caller may skip its own check. The recorded length is
    // capped at 65535: a text of 70000 bytes shows its first 65535 only.
    if (trcEnabled(kComp, function) & level)
        _trcData(kComp, function, label, level, 1, type,
                 static_cast<int>(length > 0xFFFF ? 0xFFFF : length), data);
}

// The level-2 record of cpcv's inputs; kept out of line, as is message 619,
// so that the conversion itself carries no text buffers.
[[gnu::noinline, gnu::cold]] void trcInputs(int srcCcsid, int targCcsid, int encoding, const char* src,
                                            const char* srcBufferEnd, const char* targBuffer,
                                            const char* targBufferEnd, size_t n) {
    char t[400];
    // The source has no terminating zero, so the precision, at most 50 and no more than n, is what
    // keeps the %s from reading past the end of the text.
    int k = std::snprintf(
        t, sizeof t,
        "src CCSID: %d, targ CCSID: %d, encoding: %d, *srcBuffer: %lu, srcBufferEnd: %lu, "
        "*targBuffer: %lu, targBufferEnd: %lu, src[0..50] = \"%.*s\", output provided: %c",
        srcCcsid, targCcsid, encoding, reinterpret_cast<unsigned long>(src),
        reinterpret_cast<unsigned long>(srcBufferEnd), reinterpret_cast<unsigned long>(targBuffer),
        reinterpret_cast<unsigned long>(targBufferEnd), static_cast<int>(n < 50 ? n : 50), src,
        targBuffer ? 'Y' : 'N');
    // snprintf returns the length the full text would have had, which may exceed the buffer. The
    // length is therefore cut to 399, and a negative return becomes an empty record.
    trcObject(13, "inputs", 2, 3, t, k < 0 ? 0 : std::min<size_t>(k, sizeof t - 1));
}

[[gnu::noinline, gnu::cold]] void msg619(int srcCcsid, int targCcsid) {
    char a[16], b[16];
    std::snprintf(a, sizeof a, "%i", srcCcsid);
    std::snprintf(b, sizeof b, "%i", targCcsid);
    ML_MsgToLog(619, "ConvMgr::cpcv", 1, nullptr, nullptr, 2, a, b);
}

}  // namespace

// ---------------------------------------------------------------------------
// Arenas.

convArena::convArena() {
    // If this allocation fails, the arena starts without a block. That state is legal: take then
    // goes to takeFromNext, which tries to allocate a first block again.
    first_ = current_ = newBlock(default_);
    numBlocks_ = first_ ? 1 : 0;
}

// Blocks of the default capacity that instances have given up, kept for the
// next instance.  An instance that hands out many results fills megabytes of
// blocks; freed, they go back to the system at once (the heap is trimmed)
// and the next instance's results take a page fault for every page they are
// written to, which costs more than the conversions themselves.  At most
// kSpareMax blocks (about 4 MB) are kept; ConvMgr::cleanup frees them.
namespace {
constexpr int kSpareMax = 128;
std::mutex spareGuard;
void* spareHead = nullptr;  // each block's first word links the next
int spareCount = 0;

// The block comes back with its first word still holding the list link and with no check of its
// size. This works because the destructor files default-capacity blocks only and newBlock rewrites
// both header fields.
void* takeSpare() {
    std::lock_guard<std::mutex> g(spareGuard);
    void* p = spareHead;
    if (p) {
        spareHead = *static_cast<void**>(p);
        --spareCount;
    }
    return p;
}

// False when the list is full (the caller frees the block).
bool keepSpare(void* p) {
    std::lock_guard<std::mutex> g(spareGuard);
    // A full list refuses the block without touching it, so ownership stays with the caller.
    if (spareCount >= kSpareMax) return false;
    *static_cast<void**>(p) = spareHead;
    spareHead = p;
    ++spareCount;
    return true;
}

void freeSpares() {
    std::lock_guard<std::mutex> g(spareGuard);
    while (spareHead) {
        // The link lies inside the block, so it has to be read before the block is freed.
        void* n = *static_cast<void**>(spareHead);
        std::free(spareHead);
        spareHead = n;
    }
    spareCount = 0;
}
}  // namespace

convArena::~convArena() {
    for (Block* b = first_; b;) {
        Block* n = b->next;
        // Only blocks of exactly the default capacity may be kept, because takeSpare hands them
        // out as such. Larger ones, and those the full list refuses, are freed here.
        if (b->capacity != DEFAULT_CAPACITY || !keepSpare(b)) std::free(b);
        b = n;
    }
}

convArena::Block* convArena::newBlock(size_t capacity) {
    void* p = capacity == DEFAULT_CAPACITY ? takeSpare() : nullptr;
    // A default block takes 16 + 32713 + 8 = 32737 bytes, and 128 spare ones take 4,190,336 bytes,
    // the 4 MB named above.
    if (!p) p = std::malloc(sizeof(Block) + capacity + 8);
    if (!p) return nullptr;
    Block* b = static_cast<Block*>(p);
    b->next = nullptr;
    b->capacity = capacity;
    return b;
}

// The request that does not fit the current block.
char* convArena::takeFromNext(size_t r, size_t align) {
    char* room = nullptr;
    // Blocks behind current_ are left over from before a reset and count as empty, so the next one
    // is reused from its start. What is left of the current block stays unused until the next
    // reset.
    if (current_ && current_->next && current_->next->capacity >= r) {
        current_ = current_->next;
        used_ = r;
        room = reinterpret_cast<char*>(current_ + 1);
    } else {
        // A request above the default gets a block of exactly its own size. For example, 40000
        // bytes get a 40000-byte block, while 100 bytes get one of 32713.
        Block* b = newBlock(std::max(r, default_));
        if (!b) return nullptr;
        if (current_) {
            // The new block goes between the current one and its successors, not at the end.
            // Default blocks kept by a reset thus stay reachable for later requests.
            b->next = current_->next;
            current_->next = b;
        } else {
            // current_ is null only when no block could be allocated so far, so this block becomes
            // the first one.
            b->next = first_;
            first_ = b;
        }
        current_ = b;
        used_ = r;
        ++numBlocks_;
        room = reinterpret_cast<char*>(b + 1);
    }
    uintptr_t a = reinterpret_cast<uintptr_t>(room);
    a = (a + align - 1) & ~(uintptr_t(align) - 1);
    return reinterpret_cast<char*>(a);
}

// Since the arena only moves one offset, the bytes given back are those of the most recent
// request. Giving back in the middle would release what was taken after it. A count above used_
// stops at 0 instead of wrapping round.
void convArena::giveBack(size_t n) { used_ = n > used_ ? 0 : used_ - n; }

// Every pointer handed out before this call is void afterwards, because the same bytes are handed
// out again. The first block stays even if it is oversized, since current_ has to have a block to
// return to.
void convArena::resetBlocks() {
    if (!first_) return;
    Block* prev = first_;
    for (Block* b = first_->next; b;) {
        Block* n = b->next;
        if (b->capacity > default_) {
            // prev moves on only past blocks that stay, so the chain remains whole when several
            // oversized blocks follow each other.
            prev->next = n;
            std::free(b);
            --numBlocks_;
        } else {
            prev = b;
        }
        b = n;
    }
    current_ = first_;
    used_ = 0;
}

// ---------------------------------------------------------------------------
// Process-wide part.

int ConvMgr::isInitialized = 0;

// The list pointer is simply overwritten here, so cleanup has to run before init is run a second
// time, or the masters already opened are lost.
void ConvMgr::init() {
    stateGuard.init(&masterList);
    masterList = nullptr;
    isInitialized = 1;
}

// Only the masters are deleted here; clones belong to the instances, which close their own.
void ConvMgr::cleanup() {
    int lrc = stateGuard.lock();
    for (ConvListItem* i = masterList; i;) {
        ConvListItem* n = i->next;
        delete i;
        i = n;
    }
    masterList = nullptr;
    isInitialized = 0;
    if (lrc == 0) stateGuard.unlock();
    // The spare list has its own mutex and needs no latch. An arena destroyed after this point
    // files its blocks again, so instances should go first if the list is to stay empty.
    freeSpares();
}

// Finds the master for the CCSID, opens it if there is none, and clones it, all under one hold of
// the latch. Two threads asking for the same new CCSID therefore cannot both open a master. The
// encoding matters only to the call that opens the master; later calls get clones of that one
// whatever they pass.
UConverter* ConvMgr::getConverter(int ccsid, int& rc, int encoding) {
    rc = 0;
    if (!isInitialized) {
        ML_MsgToLog(569, "ConvMgr::getConverter", 1, nullptr, nullptr, 1,
                    "static ConvMgr not initialized");
        rc = CONV_RC_NOT_INIT;
        return nullptr;
    }
    if (stateGuard.lock() != 0) {
        rc = KIV_RC_LOCKFAIL;
        ML_TrcBackMsg("ConvMgr::getConverter", "ConvMgr::stateGuard.lock", rc, nullptr);
        return nullptr;
    }
    UConverter* clone = nullptr;
    ConvListItem* master = nullptr;
    for (ConvListItem* i = masterList; i; i = i->next)
        if (i->ccsid == ccsid) master = i;
    if (!master) {
        ConvListItem* item = new (std::nothrow) ConvListItem();
        if (!item) {
            msg543("ConvMgr::getConverter", sizeof(ConvListItem), "ConvListItem");
            rc = KIV_RC_NOSTORAGE;
        } else {
            item->conv = openConverter(ccsid, rc, encoding);
            if (rc != 0) {
                ML_TrcBackMsg("ConvMgr::getConverter", "openConverter", rc, nullptr);
                // The failed item is dropped before it is linked, so the master list holds open
                // converters only, and the next request for this CCSID tries again.
                delete item;
            } else {
                item->ccsid = ccsid;
                item->next = masterList;
                masterList = item;
                master = item;
            }
        }
    }
    if (master) {
        // The clone call allocates its own memory; the instance that owns
        // the clone closes it.
        UErrorCode st = U_ZERO_ERROR;
        // The master is never used to convert, only as the pattern for clones. It therefore keeps
        // its initial state, and each clone starts from it.
        clone = ucnv_clone(master->conv, &st);
        if (U_FAILURE(st)) {
            msg568("ConvMgr::getConverter", "ucnv_safeClone", ccsid, st);
            if (clone) ucnv_close(clone);
            clone = nullptr;
            rc = CONV_RC_ICU_OPEN;
        } else if (!clone) {
            ML_MsgToLog(569, "ConvMgr::getConverter", 1, nullptr, nullptr, 1,
                        "no clone returned by ICU !!");
            rc = CONV_RC_NOT_INIT;
        }
    }
    int urc = stateGuard.unlock();
    if (urc != 0) {
        ML_TrcBackMsg("ConvMgr::getConverter", "ConvMgr::stateGuard.unlock", urc, nullptr);
        // An unlock failure is reported only when nothing went wrong before it, so the first error
        // is the one that reaches the caller.
        if (rc == 0) rc = urc;
    }
    return clone;
}

// ---------------------------------------------------------------------------
// Instance list.

ConvListItem::ConvListItem(int c, int& rc, int encoding) {
    kivTrcScope trc(kComp, 7);
    rc = 0;
    conv = ConvMgr::getConverter(c, rc, encoding);
    if (!conv) {
        // A missing clone must not go with rc 0, because lookupAddConv judges the new item by rc
        // alone.
        if (rc == 0) rc = CONV_RC_NOT_INIT;
        ML_TrcBackMsg("ConvListItem::ConvListItem", "ConvMgr::getConverter", rc, nullptr);
    } else {
        ccsid = c;
    }
}

ConvListItem::~ConvListItem() {
    if (conv) ucnv_close(conv);
}

// The pool only saves single allocations. With no slots, or when its allocation fails, the
// instance still works: lookupAddConv then creates each item on the heap.
ConvMgr::ConvMgr(int slots) : slots_(static_cast<int16_t>(slots > 0 ? slots : 0)) {
    kivTrcScope trc(kComp, 1);
    if (slots_ > 0) {
        pool_ = new (std::nothrow) ConvListItem[slots_];
        if (!pool_) {
            msg543("ConvMgr::ConvMgr", static_cast<long long>(slots_) * sizeof(ConvListItem),
                   "ConvListItem");
            slots_ = 0;
        } else {
            // The last slot keeps its null next. All slots start with CCSID 0 and no converter,
            // which is how an unused slot is recognised.
            for (int i = 0; i + 1 < slots_; ++i) pool_[i].next = &pool_[i + 1];
            head_ = pool_;
        }
    }
}

ConvMgr::~ConvMgr() {
    kivTrcScope trc(kComp, 2);
    for (ConvListItem* i = head_; i;) {
        ConvListItem* n = i->next;
        // Moves to the head mix pool slots and heap items in the list, so position says nothing
        // about origin; only the address does. A pool slot must not be deleted singly, as it is
        // part of one array.
        bool inPool = pool_ && i >= pool_ && i < pool_ + slots_;
        if (!inPool) delete i;
        i = n;
    }
    delete[] pool_;  // closes the clones of the pool's slots
}

// Unlike lookupAddConv, this neither creates nor moves an item, so the order of the list, on which
// cpcv's shortcut depends, stays as it is.
ConvListItem* ConvMgr::isInList(int ccsid) {
    kivTrcScope trc(kComp, 4);
    for (ConvListItem* i = head_; i; i = i->next)
        if (i->ccsid == ccsid) return i;
    return nullptr;
}

// The list keeps its used items in front and its unused slots behind them. The search can thus
// stop at the first item without a converter, which is also the slot to fill. Heap items are added
// only once no unused slot is left, and they go to the head, which preserves that order.
ConvListItem* ConvMgr::lookupAddConv(int ccsid, int& rc, int encoding) {
    kivTrcScope trc(kComp, 5);
    rc = 0;
    ConvListItem* prev = nullptr;
    ConvListItem* hit = nullptr;
    ConvListItem* i = head_;
    for (; i && i->conv; prev = i, i = i->next)
        if (i->ccsid == ccsid) {
            hit = i;
            break;
        }
    if (!hit && i) {
        // An unused pool slot.
        i->conv = getConverter(ccsid, rc, encoding);
        if (!i->conv) {
            // The slot keeps CCSID 0 and no converter, so it stays available and the next lookup
            // can fill it.
            if (rc == 0) rc = CONV_RC_NOT_INIT;
            ML_TrcBackMsg("ConvMgr::lookupAddConv", "openConverter", rc, nullptr);
            trc.result(rc);
            return nullptr;
        }
        i->ccsid = ccsid;
        ++inUse_;
        hit = i;
    } else if (!hit) {
        ConvListItem* item = new (std::nothrow) ConvListItem(ccsid, rc, encoding);
        if (!item) {
            msg543("ConvMgr::lookupAddConv", sizeof(ConvListItem), "ConvListItem");
            rc = KIV_RC_NOSTORAGE;
            return nullptr;
        }
        if (rc != 0) {
            ML_TrcBackMsg("ConvMgr::lookupAddConv", "ConvListItem::ConvListItem", rc, nullptr);
            delete item;
            trc.result(rc);
            return nullptr;
        }
        item->next = head_;
        head_ = item;
        ++inUse_;
        return item;
    }
    // prev is set here, because a hit that is not the head had at least one item before it. For
    // example, the list 37, 1208, 0 becomes 1208, 37, 0 after a lookup of 1208. Only links change,
    // so item pointers held elsewhere remain good.
    if (hit != head_) {
        prev->next = hit->next;
        hit->next = head_;
        head_ = hit;
    }
    return hit;
}

// This is a full lookup: it may open a converter and it moves the item to the head. The name
// belongs to the instance's clone, so it must not be used after the instance is gone.
const char* ConvMgr::getName(int ccsid, int& rc, int encoding) {
    ConvListItem* i = lookupAddConv(ccsid, rc, encoding);
    if (!i) return nullptr;
    UErrorCode st = U_ZERO_ERROR;
    const char* n = ucnv_getName(i->conv, &st);
    if (U_FAILURE(st)) {
        msg568("ConvMgr::getName", "ucnv_getName", ccsid, st);
        rc = CONV_RC_ICU_OPEN;
        return nullptr;
    }
    return n;
}

int ConvMgr::format(char* buf, unsigned size) {
    if (!buf || size == 0) return 0;
    int n = 0;
    auto add = [&](const char* text) {
        int room = static_cast<int>(size) - n;
        if (room <= 0) return;
        int w = std::snprintf(buf + n, room, "%s", text);
        // snprintf reports the length it wanted to write. Cutting that to room - 1 keeps n at the
        // characters really stored, and so keeps n below size.
        n += std::min(w, room - 1);
    };
    if (!head_) {
        add("No converters in the list.\n");
    } else {
        add("List: ");
        for (ConvListItem* i = head_; i && n < static_cast<int>(size); i = i->next) {
            // The loop stops when fewer than 10 bytes remain, so that a number is less likely to
            // be cut. With size 20, "List: 1208 " uses 11 and leaves 9, and the next item is left
            // out even if it would fit.
            if (static_cast<int>(size) - n < 10) break;
            char t[16];
            std::snprintf(t, sizeof t, "%d ", i->ccsid);
            add(t);
        }
    }
    int count = n;
    // The newline needs a byte for itself and one for the terminator. The count was taken before
    // it.
    if (n < static_cast<int>(size) - 1) add("\n");
    return count;
}

void ConvMgr::print() {
    kivTrcScope trc(kComp, 3);
    if (!head_) {
        std::fputs("No converters in the list.\n\n", stdout);
        return;
    }
    std::fputs("List: ", stdout);
    for (ConvListItem* i = head_; i; i = i->next) std::printf("%d ", i->ccsid);
    std::fputs("\n", stdout);
}

// ---------------------------------------------------------------------------
// Conversions.

int ConvMgr::cpcv(int srcCcsid, const char** srcBuffer, const char* srcBufferEnd, int targCcsid,
                  char** targBuffer, char* targBufferEnd, int encoding, KIVBOOL longLength,
                  KIVBOOL quiet, KIVBOOL graphic) {
    kivTrcScope trc(kComp, 13);
    // The steps depend on their order: mend or wrap the source, take the target record, find the
    // converters, convert, pad, terminate and trim the record. Source copies come from the result
    // arena before the record does, so the record is the last request, as giveBack and keepUpTo
    // require. *srcBuffer is only read and is not moved on for the caller.
    const char* src = *srcBuffer;
    size_t n = srcBufferEnd > src ? static_cast<size_t>(srcBufferEnd - src) : 0;
    // The data records of this call, by the mask taken at its entry.
    const unsigned traced = trcEnabled(kComp, 13);
    if (traced & 2u)
        trcInputs(srcCcsid, targCcsid, encoding, src, srcBufferEnd, *targBuffer, targBufferEnd, n);
    if (traced & 4u) trcObject(13, "cpcv hex input", 4, 1, src, n);

    // Mend Korean mixed data whose last shift-out has no shift-in.
    if (srcCcsid == 933 && n > 0) {
        // After the scan, open tells whether the last shift byte seen was a shift-out. For
        // example, 0E 41 42 ends open and becomes 0E 41 42 0F, with n going from 3 to 4; 0E 41 42
        // 0F is left alone.
        bool open = false;
        for (size_t i = 0; i < n; ++i) {
            if (src[i] == 0x0E) open = true;
            else if (src[i] == 0x0F) open = false;
        }
        if (open) {
            char* copy = result_.getPtr4(n + 1);
            if (!copy) {
                msg543("fixBrokenData", static_cast<long long>(n) + 1, "Graphic SHIFT-IN buffer");
                ML_TrcBackMsg("ConvMgr::cpcv", "fixBrokenData", KIV_RC_NOSTORAGE, "CHAR/VARCHAR");
                return trc.result(KIV_RC_NOSTORAGE);
            }
            std::memcpy(copy, src, n);
            copy[n] = 0x0F;
            src = copy;
            ++n;
            if (debugOn()) debugDump("KOR: Data after adding SHIFT bytes (%d): ", copy, n);
        }
    }
    // Shift bytes around graphic data.
    bool shifted = false;
    // The padding further down needs the length of the caller's data, without the two shift bytes.
    size_t lenBeforeShift = n;
    if (graphic && (srcCcsid == 834 || srcCcsid == 930 || srcCcsid == 939)) {
        char* copy = result_.getPtr4(n + 2);
        if (!copy) {
            msg543("addShiftBytesGraphic", static_cast<long long>(n) + 2, "Graphic SHIFT buffer");
            ML_TrcBackMsg("ConvMgr::cpcv", "addShiftBytesToData", KIV_RC_NOSTORAGE, "GRAPHIC");
            return trc.result(KIV_RC_NOSTORAGE);
        }
        // Graphic data arrives as bare double-byte characters. The shift-out and shift-in around
        // them tell a converter for mixed data to read them as double-byte text. Four bytes of
        // data thus become six.
        copy[0] = 0x0E;
        if (n) std::memcpy(copy + 1, src, n);
        copy[n + 1] = 0x0F;
        src = copy;
        n += 2;
        shifted = true;
        if (debugOn()) debugDump("SOSI: Data after adding SHIFT bytes (%d): ", copy, n);
    }

    // Target.
    const size_t prefix = longLength ? 4 : 2;
    // A null target asks for a record from the result arena. The same flag later decides whether
    // *targBuffer receives the record's start or the end of the output.
    const bool allocated = *targBuffer == nullptr;
    char* out;
    size_t cap;
    size_t taken = 0;
    char* record = nullptr;
    if (!allocated) {
        out = *targBuffer;
        cap = targBufferEnd > out ? static_cast<size_t>(targBufferEnd - out) : 0;
    } else {
        // Four bytes are allowed for each source byte, plus two for a terminator: 10 source bytes
        // give 42. An empty source still gets 2, so its record can be terminated.
        cap = 4 * n + 2;
        record = result_.getPtr4(prefix + cap);
        if (!record) {
            msg543("ConvMgr::cpcv", static_cast<long long>(prefix + cap), "Target Codepage buffer");
            return trc.result(KIV_RC_NOSTORAGE);
        }
        // This repeats the rounding in getPtr4, because giveBack needs the number of bytes really
        // taken. With n = 5 and a 2-byte prefix, 24 are asked for and 28 are taken. The two
        // formulas must change together.
        taken = ((prefix + cap + 4) & ~size_t(1));
        out = record + prefix;
        // Results follow each other in the arena: ask for the lines the next
        // ones will be written to, so that a stream of small values does not
        // wait for each new line.
        __builtin_prefetch(record + 256, 1, 3);
    }

    int rc = 0;
    ConvListItem* s = nullptr;
    ConvListItem* t = nullptr;
    const bool srcU = isIcuUtf16(srcCcsid);
    const bool tgtU = isIcuUtf16(targCcsid);
    size_t outLen = 0;
    bool wroteUtf16 = false;
    // A remembered pair is not enough by itself, since another lookup, such as one by getName, may
    // have reordered the list. Tracing of function 5 must also be off, because lookupAddConv opens
    // that scope and skipping it would lose its records.
    if (last_.valid && last_.src == srcCcsid && last_.targ == targCcsid && lastPairInPlace() &&
        trcEnabled(kComp, 5) == 0) {
        // The same pair as before, still at the head of the list: the
        // lookups would find these items and leave the list as it is.
        s = last_.s;
        t = last_.t;
    } else {
        // The pair is invalidated before the lookups, so that a failure in either one leaves no
        // half-updated pair for the next call.
        last_.valid = false;
        if (!srcU) {
            s = lookupAddConv(srcCcsid, rc, encoding);
            if (!s) ML_TrcBackMsg("ConvMgr::cpcv", "ConvMgr::lookupAddConv", rc, "src converter");
        }
        // The source comes first and the target second, the order that lastPairInPlace expects to
        // find at the head. The source item stays valid while the target lookup relinks the list.
        if (rc == 0 && !tgtU) {
            t = lookupAddConv(targCcsid, rc, encoding);
            if (!t) ML_TrcBackMsg("ConvMgr::cpcv", "ConvMgr::lookupAddConv", rc, "targ converter");
        }
        if (rc == 0) last_ = {true, srcCcsid, targCcsid, s, t};
    }
    // The clones may have moved in the list, but the items stay.
    auto convError = [&](const char* call, int ccsid, UErrorCode st) {
        // Both conditions suppress only the message; 5001 is set in any case.
        if (!quiet && !convSilentRule()) msg568("ConvMgr::cpcv", call, ccsid, st);
        rc = CONV_RC_ICU_CONV;
    };
    if (rc == 0 && isUtf16(srcCcsid) && (n % 2) != 0) {
        // UTF-16 text with an odd byte at its end, in either byte order: a
        // cut character, never a replacement character.
        convError(srcU ? "ucnv_fromUnicode" : "ucnv_toUnicode", srcCcsid, U_TRUNCATED_CHAR_FOUND);
    }
    if (rc == 0) {
        UErrorCode st = U_ZERO_ERROR;
        // Four cases follow. Two code pages go through a UTF-16 buffer in scratch_; with ICU's own
        // UTF-16 on one side, a single call works directly on the caller's text or target; with it
        // on both sides, bytes are copied. CCSIDs 1200, 13488 and 17584 are not in that form and
        // so use a converter.
        if (!srcU && !tgtU) {
            size_t scap = 4 * n + 2;
            char* uni = scratch_.getPtr4(scap);
            if (!uni) {
                msg543("ConvMgr::cpcv", static_cast<long long>(scap), "Unicode buffer");
                rc = KIV_RC_NOSTORAGE;
            } else {
                UChar* u = reinterpret_cast<UChar*>(uni);
                UChar* uEnd = u + scap / 2;
                UChar* up = u;
                const char* sp = src;
                // The whole source is passed at once with flush set to 1, so a character cut off
                // at the end is reported instead of being held for a later call.
                ucnv_toUnicode(s->conv, &up, uEnd, &sp, src + n, nullptr, 1, &st);
                // A failure here, a full buffer included, counts as a conversion error. Only the
                // step that writes the target can answer 5003.
                if (U_FAILURE(st)) {
                    convError("ucnv_toUnicode", srcCcsid, st);
                } else {
                    char* op = out;
                    const UChar* cup = u;
                    ucnv_fromUnicode(t->conv, &op, out + cap, &cup, up, nullptr, 1, &st);
                    outLen = static_cast<size_t>(op - out);
                    // The overflow code has to be tested first, because it also satisfies
                    // U_FAILURE and would otherwise be reported as 5001.
                    if (st == U_BUFFER_OVERFLOW_ERROR) rc = CONV_RC_TRUNCATED;
                    else if (U_FAILURE(st)) convError("ucnv_fromUnicode", targCcsid, st);
                }
            }
        } else if (srcU && !tgtU) {
            char* op = out;
            const UChar* up = reinterpret_cast<const UChar*>(src);
            // The limit is counted in 16-bit units. An odd source length would lose its last byte
            // in n / 2, which is why it was refused above.
            ucnv_fromUnicode(t->conv, &op, out + cap, &up,
                             reinterpret_cast<const UChar*>(src) + n / 2, nullptr, 1, &st);
            outLen = static_cast<size_t>(op - out);
            if (st == U_BUFFER_OVERFLOW_ERROR) rc = CONV_RC_TRUNCATED;
            else if (U_FAILURE(st)) convError("ucnv_fromUnicode", targCcsid, st);
        } else if (!srcU && tgtU) {
            UChar* u = reinterpret_cast<UChar*>(out);
            UChar* up = u;
            const char* sp = src;
            // cap / 2 rounds down, so the odd last byte of a target such as 7 bytes is not used: 3
            // units are the most it takes.
            ucnv_toUnicode(s->conv, &up, u + cap / 2, &sp, src + n, nullptr, 1, &st);
            outLen = static_cast<size_t>(reinterpret_cast<char*>(up) - out);
            wroteUtf16 = true;
            if (st == U_BUFFER_OVERFLOW_ERROR) rc = CONV_RC_TRUNCATED;
            else if (U_FAILURE(st)) convError("ucnv_toUnicode", srcCcsid, st);
        } else {
            // memmove allows the supplied target to overlap the source. When the source is longer,
            // the part that fits is still delivered, with 5003.
            outLen = std::min(n, cap);
            if (outLen) std::memmove(out, src, outLen);
            wroteUtf16 = true;
            if (n > cap) rc = CONV_RC_TRUNCATED;
        }
    }
    // Korean graphic padding up to the width the target writes per unit.
    if ((rc == 0 || rc == CONV_RC_TRUNCATED) && shifted && srcCcsid == 834 && !wroteUtf16 && t) {
        size_t width = static_cast<size_t>(ucnv_getMaxCharSize(t->conv));
        // Two source bytes make one unit. Four bytes are 2 units, and with a width of 2 the output
        // should fill 4 bytes; an output of 2 bytes receives two blanks (0x20). A supplied target
        // limits this to its capacity.
        size_t expected = (lenBeforeShift / 2) * width;
        if (outLen < expected) {
            size_t upto = std::min(expected, cap);
            std::memset(out + outLen, 0x20, upto - outLen);
            outLen = upto;
        }
    }
    if (rc == 0 || rc == CONV_RC_TRUNCATED) {
        // The terminator is written only if it fits and is not counted in outLen. A supplied
        // target that is filled exactly therefore ends without one, and that is not an error.
        size_t room = cap - outLen;
        if (wroteUtf16) {
            if (room >= 2) out[outLen] = out[outLen + 1] = 0;
        } else if (room >= 1) {
            out[outLen] = 0;
        }
        if (allocated) {
            // With 5 bytes of single-byte output, the record keeps 2 + 5 + 1 = 8 bytes and the
            // rest of the generous request returns to the arena.
            const size_t term = wroteUtf16 ? 2 : 1;
            if (!longLength && outLen > 65535) {
                rc = CONV_RC_TRUNCATED;  // the 16-bit prefix cannot hold it
                result_.giveBack(taken);
                record = nullptr;
            } else {
                if (longLength) {
                    uint32_t l = static_cast<uint32_t>(outLen);
                    std::memcpy(record, &l, 4);
                } else {
                    uint16_t l = static_cast<uint16_t>(outLen);
                    std::memcpy(record, &l, 2);
                }
                // The record ends behind its terminator (or its last byte).
                result_.keepUpTo(out + std::min(cap, outLen + term));
            }
            *targBuffer = record;
        } else {
            *targBuffer = out + outLen;
        }
    } else if (allocated) {
        // Nothing may have been taken from the result arena since the record, or this would
        // release the wrong bytes. The converter buffer comes from scratch_ for that reason.
        result_.giveBack(taken);
        *targBuffer = nullptr;
        if (!convSilentRule()) msg619(srcCcsid, targCcsid);
    }
    if ((traced & 4u) && (rc == 0 || rc == CONV_RC_TRUNCATED))
        trcObject(13, "cpcv hex output", 4, 1, out, outLen);
    // A conversion that consumed its whole source with flush set leaves ICU's
    // converters in their initial state; any other end may leave a partial
    // character in them, which the resets drop before the next conversion.
    if (rc != 0) {
        if (s) {
            ucnv_resetToUnicode(s->conv);
            ucnv_reset(s->conv);
        }
        if (t) {
            ucnv_resetFromUnicode(t->conv);
            ucnv_reset(t->conv);
        }
    }
    // The intermediate UTF-16 text lives only for one call, while results stay in result_ for the
    // caller.
    scratch_.reset();
    return trc.result(rc);
}

int ConvMgr::cpcvb(int srcCcsid, int targCcsid, const char* src, int srcLen, kivMsgBuffer& buf,
                   int encoding) {
    kivTrcScope trc(kComp, 18);
    // Room for srcLen + 2 is the least that is accepted, not a promise that the text fits. Text
    // that grows beyond the free part makes cpcv answer 5003, which becomes 6024 below.
    if (srcLen < 0 || buf.free < srcLen + 2) return trc.result(CONV_RC_MSGBUF);
    char* target = buf.start + buf.used;
    char* end = target + buf.free;
    int reserved = buf.free;
    // The whole free part is reserved during the conversion and the unused tail is returned on
    // success. With 100 bytes free and 30 written, used grows by 30 and free ends at 70. The
    // terminator is not counted, so the next text overwrites it.
    buf.used += reserved;
    buf.free = 0;
    const char* sp = src;
    char* tp = target;
    int rc = cpcv(srcCcsid, &sp, src + srcLen, targCcsid, &tp, end, encoding, 0, 0, 0);
    if (rc == 0) {
        int unused = static_cast<int>(end - tp);
        buf.used -= unused;
        buf.free += unused;
        return trc.result(0);
    }
    if (rc == CONV_RC_TRUNCATED) return trc.result(CONV_RC_MSGBUF);
    ML_TrcBackMsg("ConvMgr::cpcvb", "ConvMgr::cpcv", rc, "do conversion");
    return trc.result(rc);
}

namespace {

// Equal CCSIDs skip conversion, except big-endian UCS-2 received in
// big-endian order.
bool conversionNeeded(int src, int targ, int encoding) {
    // A source CCSID of 0 is taken over byte for byte, whatever the target is.
    if (src == 0) return false;
    if (src != targ) return true;
    return (src == 13488 || src == 1200) && !(encoding & ENC_INT_REVERSED);
}

// Copies n bytes into a supplied target of cap bytes with the terminator
// rules; 5003 when it does not fit.
int copyInto(char* out, size_t cap, const char* src, size_t n, size_t& produced) {
    // The part that fits is copied before the size is judged, so after 5003 the target is already
    // overwritten while produced is untouched. For 4 bytes, a capacity of 6 or more gets two zero
    // bytes, 5 gets one and 4 gets none.
    std::memcpy(out, src, std::min(n, cap));
    if (n > cap) return CONV_RC_TRUNCATED;
    if (cap >= n + 2) out[n] = out[n + 1] = 0;
    else if (cap == n + 1) out[n] = 0;
    produced = n;
    return 0;
}

}  // namespace

int ConvMgr::cpcvl(int srcCcsid, lpdata* src, int targCcsid, lpdata** targ, int encoding,
                   KIVBOOL graphic, KIVBOOL halveLength) {
    kivTrcScope trc(kComp, 16);
    const unsigned char* lb = reinterpret_cast<const unsigned char*>(&src->length);
    // The length is put together from its bytes in the sender's order. The bytes 05 00 mean 5 with
    // ENC_INT_REVERSED, and so do 00 05 without it.
    size_t len = (encoding & ENC_INT_REVERSED) ? (lb[0] | (lb[1] << 8)) : ((lb[0] << 8) | lb[1]);
    // For graphic data the length counts double-byte characters, so the byte count is twice as
    // large and can reach 131070.
    size_t n = graphic ? 2 * len : len;
    lpdata* given = *targ;
    if (!conversionNeeded(srcCcsid, targCcsid, encoding) && isUtf16(srcCcsid) && n % 2 != 0)
        return trc.result(oddUtf16("ConvMgr::cpcvl", srcCcsid));
    if (conversionNeeded(srcCcsid, targCcsid, encoding)) {
        const char* sp = src->data;
        if (given) {
            char* tp = given->data;
            int rc = cpcv(srcCcsid, &sp, src->data + n, targCcsid, &tp, given->data + given->length,
                          encoding, 0, 0, graphic);
            if (rc != 0) {
                if (!convSilentRule())
                    ML_TrcBackMsg("ConvMgr::cpcvl", "ConvMgr::cpcv", rc, "do conversion");
                return trc.result(rc);
            }
            // The capacity came from this same 16-bit field, so the number of bytes written fits
            // it. The field now holds the result's length and must be set again before the target
            // is reused.
            given->length = static_cast<uint16_t>(tp - given->data);
            if (halveLength) given->length /= 2;
            return trc.result(0);
        }
        char* rec = nullptr;
        // With longLength 0 the record is a 2-byte length followed by the data, the layout in
        // which it is handed out as an lpdata below.
        int rc = cpcv(srcCcsid, &sp, src->data + n, targCcsid, &rec, nullptr, encoding, 0, 0,
                      graphic);
        if (rc == 0 && !rec) rc = CONV_RC_TRUNCATED;
        if (rc != 0) {
            if (!convSilentRule())
                ML_TrcBackMsg("ConvMgr::cpcvl", "ConvMgr::cpcv", rc, "do conversion");
            return trc.result(rc);
        }
        *targ = reinterpret_cast<lpdata*>(rec);
        if (halveLength) (*targ)->length /= 2;
        return trc.result(0);
    }
    if (given) {
        size_t produced = 0;
        int rc = copyInto(given->data, given->length, src->data, n, produced);
        if (rc != 0) return trc.result(rc);
        given->length = static_cast<uint16_t>(produced);
        if (halveLength) given->length /= 2;
        return trc.result(0);
    }
    if (encoding & ENC_INT_REVERSED) {
        *targ = src;
        // The source's length is already in host order, so the source itself is the result and no
        // copy is made. The result is then good only as long as the source is.
        return trc.result(0);
    }
    if (n > 65535) return trc.result(CONV_RC_TRUNCATED);
    // The two zero bytes are added only while the request stays within a default block: 32709
    // bytes still get them, 32710 do not. Readers must go by the length, not by a terminator.
    const bool term = n + 4 <= convArena::DEFAULT_CAPACITY;
    size_t req = n + 2 + (term ? 2 : 0);
    char* copy = result_.getPtr4(req);
    if (!copy) {
        msg543("ConvMgr::cpcvl", static_cast<long long>(req), "getPtr4");
        return trc.result(KIV_RC_NOSTORAGE);
    }
    uint16_t l = static_cast<uint16_t>(n);
    // The copy exists because the source's length is in the other byte order; the new prefix is
    // written in host order.
    std::memcpy(copy, &l, 2);
    std::memcpy(copy + 2, src->data, n);
    if (term) copy[n + 2] = copy[n + 3] = 0;
    *targ = reinterpret_cast<lpdata*>(copy);
    if (halveLength) (*targ)->length /= 2;
    return trc.result(0);
}

int ConvMgr::cpcvc(int srcCcsid, char* src, int targCcsid, short* targLen, char** targ,
                   short srcLen, int encoding, KIVBOOL graphic, KIVBOOL halveLength) {
    kivTrcScope trc(kComp, 17);
    size_t len = srcLen < 0 ? std::strlen(src) : static_cast<size_t>(srcLen);
    // A zero-terminated source longer than the 16-bit length can give back
    // is refused whole, never cut: nothing is handed out.
    if (len > 32767) return trc.result(CONV_RC_TRUNCATED);
    // The limit above applies to the length as given, in characters for graphic data. 20000
    // graphic characters pass it and make 40000 source bytes.
    size_t n = graphic ? 2 * len : len;
    if (!conversionNeeded(srcCcsid, targCcsid, encoding)) {
        if (isUtf16(srcCcsid) && n % 2 != 0) return trc.result(oddUtf16("ConvMgr::cpcvc", srcCcsid));
        if (!*targ) {
            *targ = src;
            *targLen = static_cast<short>(len);
            return trc.result(0);
        }
        size_t produced = 0;
        // On entry *targLen is the capacity of the supplied target, and zero or a negative value
        // counts as no room at all.
        int rc = copyInto(*targ, *targLen > 0 ? *targLen : 0, src, n, produced);
        if (rc != 0) return trc.result(rc);
        if (produced > 32767) return trc.result(CONV_RC_TRUNCATED);
        *targLen = static_cast<short>(halveLength ? produced / 2 : produced);
        return trc.result(0);
    }
    const char* sp = src;
    int rc;
    size_t produced = 0;
    if (*targ) {
        char* tp = *targ;
        rc = cpcv(srcCcsid, &sp, src + n, targCcsid, &tp, *targ + (*targLen > 0 ? *targLen : 0),
                  encoding, 0, 0, graphic);
        // cpcv moves tp to the end of the output, terminator not included. If it failed, rc is
        // tested below before this number is used.
        produced = static_cast<size_t>(tp - *targ);
    } else {
        char* rec = nullptr;
        rc = cpcv(srcCcsid, &sp, src + n, targCcsid, &rec, nullptr, encoding, 0, 0, graphic);
        if (rc == 0) {
            uint16_t l;
            std::memcpy(&l, rec, 2);
            produced = l;
            // The record's prefix holds up to 65535, but the caller's length is a signed short: a
            // result of 40000 bytes is fine for cpcv and refused here. On success the caller
            // receives the data behind the 2-byte prefix.
            if (produced > 32767) rc = CONV_RC_TRUNCATED;  // nothing handed out
            else *targ = rec + 2;
        }
    }
    if (rc != 0) {
        if (!convSilentRule()) ML_TrcBackMsg("ConvMgr::cpcvc", "ConvMgr::cpcv", rc, "do conversion");
        return trc.result(rc);
    }
    *targLen = static_cast<short>(halveLength ? produced / 2 : produced);
    return trc.result(0);
}
