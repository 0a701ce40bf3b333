// gtmMask.cpp - the hierarchical trace mask GTM_TRC_MASK.
//
// The mask is one block of bitmaps (products, global components, and per
// global component its record types and functions) plus a small hash of
// scan points and exclusions chained through 16-bit indexes, so that it can
// sit inside the options record in shared memory and be copied into dump
// files.  It has no lock: one managing thread changes it while tracing
// threads read it, and a half-done change at worst admits or refuses one
// record.
//
// The file is organised as: bit helpers and the global component table;
// entry (hash) handling; setters; deleters; queries.
#include <string.h>

#include "gtraceTypes.h"

namespace {

// Product table: {components reserved, base of the global numbers}.
struct GtmProduct {
    uint32_t reserved;
    uint32_t base;
};
// Row 0 is a placeholder, as product 0 is refused. Each later base is the previous base plus its
// reserved count: product 1 owns 1 to 32, product 2 owns 33 to 64, product 3 owns 65 to 288.
// Changing a row moves the meaning of bits in stored masks.
const GtmProduct kProducts[4] = {{0, 0}, {32, 1}, {32, 33}, {224, 65}};

// Bits are numbered from the lowest bit of the first byte: n = 10 is bit 2 of byte 1. The set and
// clear helpers use the same order, and none of them checks n against the bitmap's size.
inline bool bitTest(const uint8_t* bits, uint32_t n)
{
    return (bits[n / 8] >> (n % 8)) & 1u;
}
inline void bitSet(uint8_t* bits, uint32_t n)
{
    bits[n / 8] = static_cast<uint8_t>(bits[n / 8] | (1u << (n % 8)));
}
inline void bitClear(uint8_t* bits, uint32_t n)
{
    bits[n / 8] = static_cast<uint8_t>(bits[n / 8] & ~(1u << (n % 8)));
}

// Packs product, component and function; bits 16 to 18 stay zero. For product 1, component 2,
// function 3 the result is 0x08100003. gtmIsElemInMask clears those three bits before a lookup so
// that both sides compare equal.
inline uint32_t makeId(uint32_t p, uint32_t c, uint32_t f)
{
    return (p << 27) | ((c & 0xFFu) << 19) | (f & 0xFFFFu);
}

inline bool allZero(const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

inline bool allOnes(const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

// The process-wide position of gtmScanPointsHash; not protected.
uint32_t g_gtmScanPosition = 0;

}  // namespace

// Maps a product and its component to one index into comp and the component bitmap; product 2,
// component 5 gives 33 + 5 = 38. 0 means no such component, and callers must test for it.
uint32_t gtmGlobalComponent(uint32_t product, uint32_t component)
{
    if (product == 0 || product > 3) {
        return 0;
    }
    // Added in 64 bits: in 32 bits a huge component number would wrap round to a small,
    // valid-looking index.
    const uint64_t g = static_cast<uint64_t>(kProducts[product].base) + component;
    return g < GTM_NUM_GLOBAL_COMPONENTS ? static_cast<uint32_t>(g) : 0;
}

namespace {

// The component bitmap: 288 bits in 36 bytes at offset 4.  The bit of g = 288
// falls on the byte that follows, the first byte of the record of g = 0; the
// bitmap is therefore addressed from the start of the mask, as stored masks
// rely on.
inline uint8_t* compBits(GTM_TRC_MASK* m)
{
    return reinterpret_cast<uint8_t*>(m) + offsetof(GTM_TRC_MASK, components);
}
inline const uint8_t* compBits(const GTM_TRC_MASK* m)
{
    return reinterpret_cast<const uint8_t*>(m) + offsetof(GTM_TRC_MASK, components);
}

}  // namespace

// --- entries -----------------------------------------------------------------

uint32_t GTM_TRC_MASK::findEntry(uint32_t funcId, bool withProbe, uint32_t probe) const
{
    // The low bits of the function id pick the bucket, so GTM_NUM_HASH_BUCKETS must be a power of
    // two. All probes of one function share a chain, which lets a search without a probe find any
    // of them.
    uint32_t index = buckets[funcId & (GTM_NUM_HASH_BUCKETS - 1)];
    // Index 0 ends a chain and doubles as the not-found result. The range test and the step limit
    // keep a reader inside the array and finite even if the chain changes under it.
    for (uint32_t guard = 0; index != 0 && index < GTM_NUM_HASH_ENTRIES && guard < GTM_NUM_HASH_ENTRIES;
         ++guard) {
        const GTM_TRC_POINT& e = entries[index];
        if (e.funcId == funcId && (!withProbe || e.probe == static_cast<uint16_t>(probe))) {
            return index;
        }
        index = e.next;
    }
    return 0;
}

// Unlinks entry index from its bucket and puts it on the free chain.
void GTM_TRC_MASK::removeEntry(uint32_t index)
{
    // The bucket is derived from the entry's own function id, so unlinking has to come before the
    // fields are zeroed.
    GTM_TRC_POINT& e = entries[index];
    // link points at the 16-bit index that leads to the entry, be it the bucket head or a next
    // field, so both cases are unlinked by the same assignment.
    uint16_t* link = &buckets[e.funcId & (GTM_NUM_HASH_BUCKETS - 1)];
    for (uint32_t guard = 0; *link != 0 && guard < GTM_NUM_HASH_ENTRIES; ++guard) {
        if (*link == index) {
            *link = e.next;
            break;
        }
        link = &entries[*link].next;
    }
    // Bit 2 of data marks an exclusion. It is read before data is zeroed, so that the exclusions
    // count can be lowered below.
    const bool exclusion = (e.data & 2u) != 0;
    e.funcId = 0;
    e.probe = 0;
    e.data = 0;
    e.next = firstFree;
    firstFree = static_cast<uint16_t>(index);
    if (inUse > 0) {
        --inUse;
    }
    if (exclusion && exclusions > 0) {
        --exclusions;
    }
}

// Takes an entry from the free chain and returns 1, or 0 when none is left. It does not look for
// an equal entry; callers run findEntry first.
uint32_t GTM_TRC_MASK::addEntry(uint32_t funcId, uint64_t data, uint32_t probe)
{
    const uint32_t index = firstFree;
    if (index == 0 || index >= GTM_NUM_HASH_ENTRIES) {
        return 0;
    }
    GTM_TRC_POINT& e = entries[index];
    // next still holds the free-chain link here; it must be saved before the field is reused for
    // the bucket chain.
    firstFree = e.next;
    e.funcId = funcId;
    e.data = data;
    e.probe = static_cast<uint16_t>(probe);
    uint16_t& head = buckets[funcId & (GTM_NUM_HASH_BUCKETS - 1)];
    e.next = head;
    // The head is changed last, once the entry is filled in and points at the old head.
    head = static_cast<uint16_t>(index);
    ++inUse;
    if (data & 2u) {
        ++exclusions;
    }
    return 1;
}

// Removes every entry of one function; the walk continues from the next link
// read before each removal.
void GTM_TRC_MASK::removeFunctionEntries(uint32_t funcId)
{
    uint32_t index = buckets[funcId & (GTM_NUM_HASH_BUCKETS - 1)];
    for (uint32_t guard = 0; index != 0 && index < GTM_NUM_HASH_ENTRIES && guard < GTM_NUM_HASH_ENTRIES;
         ++guard) {
        // removeEntry reuses next for the free chain, so following it afterwards would lead into
        // free entries.
        const uint32_t next = entries[index].next;
        if (entries[index].funcId == funcId) {
            removeEntry(index);
        }
        index = next;
    }
}

// --- setters -----------------------------------------------------------------

uint32_t GTM_TRC_MASK::gtmClearMask()
{
    // Zeroing alone is not enough: firstFree would be 0 and addEntry would report a full table.
    // The loop chains entries 1, 2, 3 up to the last, which ends with 0. Entry 0 is left out
    // because its index means none.
    memset(this, 0, sizeof(*this));
    for (uint32_t i = 1; i < GTM_NUM_HASH_ENTRIES; ++i) {
        entries[i].next = static_cast<uint16_t>(i + 1 < GTM_NUM_HASH_ENTRIES ? i + 1 : 0);
    }
    firstFree = 1;
    return 0;
}

void GTM_TRC_MASK::_gtmSetProdMask(uint32_t p)
{
    // A shift by 32 or more is undefined for a 32-bit value, so larger numbers are ignored.
    if (p < 32) {
        products |= 1u << p;
    }
}

void GTM_TRC_MASK::_gtmSetCompMask(uint32_t p, uint32_t c)
{
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g != 0) {
        bitSet(compBits(this), g);
    }
}

void GTM_TRC_MASK::_gtmSetFuncMask(uint32_t p, uint32_t c, uint32_t f)
{
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g != 0 && f < GTM_NUM_FUNCTIONS) {
        bitSet(comp[g].functions, f);
    }
}

// Type bits belong to the component, not to a function: setting one applies it to all functions
// selected in that component. Numbers from 16 up, other than GTM_ALL, are ignored.
void GTM_TRC_MASK::_gtmSetTypeMask(uint32_t p, uint32_t c, uint32_t t)
{
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g == 0) {
        return;
    }
    if (t == GTM_ALL) {
        comp[g].types[0] = comp[g].types[1] = 0xFF;
    } else if (t < 16) {
        bitSet(comp[g].types, t);
    }
}

// Sets the function and type bits but not the component's own bit; callers set that separately.
// The fill covers the whole function bitmap, whether or not a function exists for each number.
void GTM_TRC_MASK::_gtmFillAllFuncs(uint32_t p, uint32_t c, uint32_t t)
{
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g == 0) {
        return;
    }
    memset(comp[g].functions, 0xFF, sizeof(comp[g].functions));
    _gtmSetTypeMask(p, c, t);
}

void GTM_TRC_MASK::_gtmFillAllComps(uint32_t p, uint32_t t)
{
    if (p == 0 || p > 3) {
        return;
    }
    // Covers the product's whole reserved range, not just the components that ecfGetNumComponents
    // reports.
    for (uint32_t c = 0; c < kProducts[p].reserved; ++c) {
        _gtmSetCompMask(p, c);
        _gtmFillAllFuncs(p, c, t);
    }
}

void GTM_TRC_MASK::_gtmFillAllProds(uint32_t t)
{
    products = 0xFFFFFFFFu;
    memset(compBits(this), 0xFF, 36);
    // Starts at 1, since global number 0 stands for no component.
    for (uint32_t g = 1; g < GTM_NUM_GLOBAL_COMPONENTS; ++g) {
        memset(comp[g].functions, 0xFF, sizeof(comp[g].functions));
        if (t == GTM_ALL) {
            comp[g].types[0] = comp[g].types[1] = 0xFF;
        } else if (t < 16) {
            bitSet(comp[g].types, t);
        }
    }
}

// Selects from the top level down, and GTM_ALL at a level fills everything below it. With flag bit
// 0 set, t is a scan point number instead of a record type and goes into the hash. The result is 1
// even for ignored input; 0 means the hash had no free entry.
uint32_t GTM_TRC_MASK::gtmSetMask(uint32_t p, uint32_t c, uint32_t f, uint32_t t, uint32_t flags,
                                  uint64_t data)
{
    const bool probe = (flags & 1u) != 0;
    if (p == GTM_ALL) {
        if (!probe) {
            _gtmFillAllProds(t);
        }
        return 1;
    }
    // Also done for a scan point, because gtmIsElemInMask tests the product, component and
    // function bits before it looks at the hash.
    _gtmSetProdMask(p);
    if (c == GTM_ALL) {
        if (!probe) {
            _gtmFillAllComps(p, t);
        }
        return 1;
    }
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g == 0) {
        return 1;  // no such component: ignored
    }
    _gtmSetCompMask(p, c);
    if (f == GTM_ALL) {
        if (!probe) {
            _gtmFillAllFuncs(p, c, t);
        }
        return 1;
    }
    if (f >= GTM_NUM_FUNCTIONS) {
        return 1;  // ignored
    }
    _gtmSetFuncMask(p, c, f);
    if (!probe) {
        _gtmSetTypeMask(p, c, t);
        return 1;
    }
    const uint32_t id = makeId(p, c, f);
    // One entry per function and scan point: an existing one is kept with its data. A duplicate
    // would take a free entry and survive a later delete, which removes a single match.
    if (findEntry(id, true, t) != 0) {
        return 1;
    }
    return addEntry(id, data, t);
}

// --- deleters ----------------------------------------------------------------

void GTM_TRC_MASK::_gtmDelProdMask(uint32_t p)
{
    if (p < 32) {
        products &= ~(1u << p);
    }
}

void GTM_TRC_MASK::_gtmDelCompMask(uint32_t p, uint32_t c)
{
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g != 0) {
        bitClear(compBits(this), g);
    }
}

void GTM_TRC_MASK::_gtmDelFuncMask(uint32_t p, uint32_t c, uint32_t f)
{
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g != 0 && f < GTM_NUM_FUNCTIONS) {
        bitClear(comp[g].functions, f);
    }
}

// Looks up functions 1 to count - 1 one by one, as the hash has no index by component.
void GTM_TRC_MASK::_gtmDelCompFromHash(uint32_t p, uint32_t c)
{
    const uint32_t count = ecfGetNumFunctions(p, c);
    for (uint32_t f = 1; f < count && f < GTM_NUM_FUNCTIONS; ++f) {
        removeFunctionEntries(makeId(p, c, f));
    }
}

// Type bits are shared by the component's functions, so they are cleared only if no other function
// is selected. With functions 3 and 7 selected, deleting type 2 of function 3 changes nothing,
// while deleting GTM_ALL drops function 3 and its entries. With 3 alone, bit 2 is cleared.
void GTM_TRC_MASK::_gtmDelTypeMask(uint32_t p, uint32_t c, uint32_t f, uint32_t t)
{
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g == 0) {
        return;
    }
    if (f != GTM_ALL && !_gtmIsOnlyFuncInMask(p, c, f)) {
        if (t == GTM_ALL) {
            removeFunctionEntries(makeId(p, c, f));
            _gtmDelFuncMask(p, c, f);
        }
        return;
    }
    if (t != GTM_ALL) {
        if (t < 16) {
            bitClear(comp[g].types, t);
        }
        return;
    }
    // All types go, so the component's scan points and exclusions go with them.
    comp[g].types[0] = comp[g].types[1] = 0;
    _gtmDelCompFromHash(p, c);
}

void GTM_TRC_MASK::_gtmDelAllFuncs(uint32_t p, uint32_t c, uint32_t t)
{
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g == 0) {
        return;
    }
    _gtmDelTypeMask(p, c, GTM_ALL, t);
    // Functions stay selected while a type bit or a hash entry remains, since either may still
    // need them. Deleting one type of several therefore leaves the functions as they are.
    if (_gtmIsTypeMaskEmpty(p, c) && !_gtmFindCompInHash(p, c)) {
        memset(comp[g].functions, 0, sizeof(comp[g].functions));
        _gtmDelCompMask(p, c);
    }
}

void GTM_TRC_MASK::_gtmDelAllComps(uint32_t p, uint32_t t)
{
    const uint32_t count = ecfGetNumComponents(p);
    for (uint32_t c = 1; c < count; ++c) {
        const uint32_t g = gtmGlobalComponent(p, c);
        if (g == 0) {
            continue;
        }
        _gtmDelAllFuncs(p, c, t);
        // A component left without functions cannot admit a record, so its bit is cleared; the
        // product bit follows when none of its components is left.
        if (_gtmIsFuncMaskEmpty(p, c)) {
            _gtmDelCompMask(p, c);
        }
    }
    if (_gtmIsCompMaskEmpty(p)) {
        _gtmDelProdMask(p);
    }
}

void GTM_TRC_MASK::_gtmDelAllProds(uint32_t t)
{
    const uint32_t n = ecfGetNumProducts();
    for (uint32_t q = 1; q <= n; ++q) {
        _gtmDelAllComps(q, t);
    }
}

// Mirrors gtmSetMask, with the same meaning of flag bit 0 and t. The result is 1 on all paths,
// including ignored input.
uint32_t GTM_TRC_MASK::gtmDelMask(uint32_t p, uint32_t c, uint32_t f, uint32_t t, uint32_t flags)
{
    const bool probe = (flags & 1u) != 0;
    if (p == GTM_ALL) {
        if (!probe) {
            _gtmDelAllProds(t);
        }
        return 1;
    }
    if (c == GTM_ALL) {
        if (!probe) {
            _gtmDelAllComps(p, t);
        }
        return 1;
    }
    if (gtmGlobalComponent(p, c) == 0) {
        return 1;
    }
    if (f == GTM_ALL) {
        if (!probe) {
            _gtmDelAllFuncs(p, c, t);
        }
        return 1;
    }
    if (f >= GTM_NUM_FUNCTIONS) {
        return 1;
    }
    if (!probe) {
        _gtmDelTypeMask(p, c, f, t);
    } else {
        const uint32_t id = makeId(p, c, f);
        const uint32_t index = findEntry(id, true, t);
        if (index != 0) {
            removeEntry(index);
        } else if (p < 32 && (products & (1u << p)) && gtmIsCompInMask(p, c) &&
                   gtmIsFuncInMask(p, c, f) && gtmIsProbeTypesInMask(p, c)) {
            addEntry(id, 2, t);
        }
    }
    // Clean-up of the levels above the function.
    if (_gtmIsTypeMaskEmpty(p, c) && _gtmCheckHashGroup(p, c, f) == 0) {
        _gtmDelFuncMask(p, c, f);
    }
    if (_gtmIsFuncMaskEmpty(p, c)) {
        _gtmDelCompMask(p, c);
    }
    if (_gtmIsCompMaskEmpty(p)) {
        _gtmDelProdMask(p);
    }
    return 1;
}

// --- queries -----------------------------------------------------------------

bool GTM_TRC_MASK::gtmIsProdMaskFull() const
{
    return products == 0xFFFFFFFFu;
}

// Checks the component bits from 1 up to the reported count and not the functions or types below
// them. A product with no such components counts as full.
bool GTM_TRC_MASK::gtmIsCompMaskFull(uint32_t p) const
{
    const uint32_t count = ecfGetNumComponents(p);
    for (uint32_t c = 1; c < count; ++c) {
        if (!gtmIsCompInMask(p, c)) {
            return false;
        }
    }
    return true;
}

bool GTM_TRC_MASK::gtmIsCompInMask(uint32_t p, uint32_t c) const
{
    const uint32_t g = gtmGlobalComponent(p, c);
    return g != 0 && bitTest(compBits(this), g);
}

bool GTM_TRC_MASK::gtmIsFuncInMask(uint32_t p, uint32_t c, uint32_t f) const
{
    const uint32_t g = gtmGlobalComponent(p, c);
    return g != 0 && f < GTM_NUM_FUNCTIONS && bitTest(comp[g].functions, f);
}

bool GTM_TRC_MASK::gtmIsTypeInMask(uint32_t p, uint32_t c, uint32_t t) const
{
    const uint32_t g = gtmGlobalComponent(p, c);
    return g != 0 && t < 16 && bitTest(comp[g].types, t);
}

// Requires all bytes of the bitmap to be 0xFF, the state that a GTM_ALL fill leaves, so numbers
// without a real function count too.
bool GTM_TRC_MASK::gtmIsFuncMaskFull(uint32_t p, uint32_t c) const
{
    const uint32_t g = gtmGlobalComponent(p, c);
    return g != 0 && allOnes(comp[g].functions, sizeof(comp[g].functions));
}

bool GTM_TRC_MASK::gtmIsTypeMaskFull(uint32_t p, uint32_t c) const
{
    const uint32_t g = gtmGlobalComponent(p, c);
    return g != 0 && allOnes(comp[g].types, 2);
}

bool GTM_TRC_MASK::gtmIsProbeTypesInMask(uint32_t p, uint32_t c) const
{
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g == 0) {
        return false;
    }
    // Joins the two bytes so that bit t stands for type t, the numbering GTM_PROBE_TYPES uses.
    const uint32_t types = comp[g].types[0] | (static_cast<uint32_t>(comp[g].types[1]) << 8);
    return (types & GTM_PROBE_TYPES) != 0;
}

bool GTM_TRC_MASK::_gtmIsCompMaskEmpty(uint32_t p) const
{
    // Products outside 1 to 3 have no components and read as empty.
    if (p == 0 || p > 3) {
        return true;
    }
    for (uint32_t c = 0; c < kProducts[p].reserved; ++c) {
        if (gtmIsCompInMask(p, c)) {
            return false;
        }
    }
    return true;
}

bool GTM_TRC_MASK::_gtmIsFuncMaskEmpty(uint32_t p, uint32_t c) const
{
    const uint32_t g = gtmGlobalComponent(p, c);
    return g == 0 || allZero(comp[g].functions, sizeof(comp[g].functions));
}

bool GTM_TRC_MASK::_gtmIsTypeMaskEmpty(uint32_t p, uint32_t c) const
{
    const uint32_t g = gtmGlobalComponent(p, c);
    return g == 0 || allZero(comp[g].types, 2);
}

// Asks whether any function other than f is selected. The bit of f itself is not tested, so the
// answer is also true when nothing is selected.
bool GTM_TRC_MASK::_gtmIsOnlyFuncInMask(uint32_t p, uint32_t c, uint32_t f) const
{
    if (f == GTM_ALL) {
        return true;
    }
    const uint32_t g = gtmGlobalComponent(p, c);
    if (g == 0) {
        return true;
    }
    for (uint32_t other = 1; other < GTM_NUM_FUNCTIONS; ++other) {
        if (other != f && bitTest(comp[g].functions, other)) {
            return false;
        }
    }
    return true;
}

// Exclusions count as well as scan points, because the search does not look at data.
bool GTM_TRC_MASK::_gtmFindCompInHash(uint32_t p, uint32_t c) const
{
    const uint32_t count = ecfGetNumFunctions(p, c);
    for (uint32_t f = 1; f < count && f < GTM_NUM_FUNCTIONS; ++f) {
        if (findEntry(makeId(p, c, f), false, 0) != 0) {
            return true;
        }
    }
    return false;
}

// Returns the index of the function's first entry found, or 0; callers use it as a yes or no.
uint32_t GTM_TRC_MASK::_gtmCheckHashGroup(uint32_t p, uint32_t c, uint32_t f) const
{
    return findEntry(makeId(p, c, f), false, 0);
}

// The test made for a record: product, component and function bits must all be set, then either
// its type bit or a hash entry must admit it. The cheap bit tests come first, so most refusals
// need no chain walk.
bool GTM_TRC_MASK::gtmIsElemInMask(uint32_t funcId, uint32_t type, uint32_t probe) const
{
    const uint32_t p = ECF_FUNCID_PRODUCT(funcId);
    if (!(products & (1u << p))) {
        return false;
    }
    const uint32_t g = gtmGlobalComponent(p, ECF_FUNCID_COMPONENT(funcId));
    if (g == 0 || !bitTest(compBits(this), g)) {
        return false;
    }
    const uint32_t f = ECF_FUNCID_FUNCTION(funcId);
    if (f >= GTM_NUM_FUNCTIONS || !bitTest(comp[g].functions, f)) {
        return false;
    }
    const uint32_t id = funcId & ~0x70000u;
    if (type < 16 && bitTest(comp[g].types, type)) {
        // Exclusions apply to probe types alone, and the count spares the hash lookup while there
        // are none.
        if (((GTM_PROBE_TYPES >> type) & 1u) && exclusions != 0) {
            const uint32_t index = findEntry(id, true, probe);
            if (index != 0 && (entries[index].data & 2u)) {
                return false;
            }
        }
        return true;
    }
    // The type is not selected for the component, so what counts here is an entry for this very
    // function and probe.
    return findEntry(id, true, probe) != 0;
}

// Flattens the hierarchy into separate bitmaps. Product 1, component 2, function 3 plus product 2,
// component 4, function 5 become products 1 and 2, components 2 and 4, functions 3 and 5; which
// belonged together is lost. Bits are added to out, so the caller must have cleared it.
void GTM_TRC_MASK::gtmReplicateMask(GTMask* out) const
{
    bool anyType = false;
    const uint32_t numProducts = ecfGetNumProducts();
    for (uint32_t p = 1; p <= numProducts && p < 32; ++p) {
        if (!(products & (1u << p))) {
            continue;
        }
        bitSet(out->products, p);
        const uint32_t numComps = ecfGetNumComponents(p);
        for (uint32_t c = 1; c < numComps && c < 256; ++c) {
            if (!gtmIsCompInMask(p, c)) {
                continue;
            }
            const uint32_t g = gtmGlobalComponent(p, c);
            bitSet(out->components, c);
            const uint32_t numFuncs = ecfGetNumFunctions(p, c);
            for (uint32_t f = 1; f < numFuncs && f < GTM_NUM_FUNCTIONS; ++f) {
                if (!bitTest(comp[g].functions, f)) {
                    continue;
                }
                bitSet(out->functions, f);
                // Scan points have no type bits of their own in the mask, so a function with an
                // entry adds the probe types to the flat type map.
                if (findEntry(makeId(p, c, f), false, 0) != 0) {
                    const uint32_t extra = GTM_PROBE_TYPES | 0x7C0u;
                    out->types[0] = static_cast<uint8_t>(out->types[0] | (extra & 0xFF));
                    out->types[1] = static_cast<uint8_t>(out->types[1] | (extra >> 8));
                    anyType = true;
                }
            }
            const uint8_t t0 = static_cast<uint8_t>(comp[g].types[0] & 0xFE);  // types 1 to 15
            const uint8_t t1 = comp[g].types[1];
            if (t0 != 0 || t1 != 0) {
                out->types[0] = static_cast<uint8_t>(out->types[0] | t0);
                out->types[1] = static_cast<uint8_t>(out->types[1] | t1);
                anyType = true;
            }
        }
    }
    // category is filled only if some type was carried over; otherwise it keeps the caller's
    // value.
    if (anyType) {
        out->category = 0xFF;
    }
}

// Steps through the used entries in array order, one per call. The caller starts with *funcId at 0
// and then passes back the id it received. With entries 1 and 4 in use, the calls give 1, then 4,
// then false. Exclusions are returned too and can be told by bit 2 of data.
bool GTM_TRC_MASK::gtmScanPointsHash(uint32_t* funcId, uint64_t* data, uint16_t* probe) const
{
    if (funcId == nullptr || data == nullptr || probe == nullptr) {
        return false;
    }
    if (*funcId == 0) {
        g_gtmScanPosition = 0;  // the caller's start: begin again at the first entry
    }
    while (g_gtmScanPosition + 1 < GTM_NUM_HASH_ENTRIES) {
        // Advanced before use, so the first entry read is 1 and the unused entry 0 is passed over.
        const uint32_t index = ++g_gtmScanPosition;
        if (entries[index].funcId != 0) {
            *funcId = entries[index].funcId;
            *data = entries[index].data;
            *probe = entries[index].probe;
            return true;
        }
    }
    // Parks the position at the end, so further calls keep returning false until one arrives with
    // *funcId at 0.
    g_gtmScanPosition = GTM_NUM_HASH_ENTRIES;
    return false;
}
