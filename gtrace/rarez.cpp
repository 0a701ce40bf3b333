// rarez.cpp - the ring buffer: initialisation, reservation, sealing and the
// control operations a dumper uses.
//
// The record path (reserve, write, seal) is lock-free: one atomic add on the
// counter hands every writer its own slots, and the seal is stored after the
// record with release order, so a reader that sees a matching complement
// sees the whole record.  Every slot of a fresh reservation is first marked
// with its sequence number (markSlots), so that a reader of an instant dump
// can reject a record that a writer of another lap, overtaken in a wrap ring,
// has written into.  Control operations take the one-byte latch at
// offset 128 of the control block, which writers never take.
#include <string.h>

#include "ossAtomic.h"
#include "ossLatch.h"
#include "ossTime.h"
#include "rarez.h"

const char RAREZ_HEAD_EYE_CATCHER[8] = {'@', 'H', 'E', 'A', 'D', '\n', ' ', '\0'};
const char RAREZ_TAIL_EYE_CATCHER[8] = {'@', 'T', 'A', 'I', 'L', '\n', ' ', '\0'};

namespace {

// The full-buffer callback, process-wide; set by the host before tracing.
void (*g_rarezFullCallback)() = nullptr;

// The reservation hook of the tests, process-wide; set while no writer runs.
void (*g_rarezReserveHook)(const RarezReservation*) = nullptr;

inline bool isValidSize(uint32_t size)
{
    return size >= 0x80000u && size <= 0x40000000u && (size & (size - 1)) == 0;
}

inline uint32_t chunkHeaderBytes(uint32_t size)
{
    const uint32_t chunks = size / RAREZ_CHUNK_BYTES;
    return (chunks * 20u + 7u) & ~7u;
}

inline unsigned char* base(RarezControlBlock* control)
{
    return reinterpret_cast<unsigned char*>(control);
}

inline RarezChunkHeader* chunkHeader(RarezControlBlock* control, uint32_t chunk)
{
    return reinterpret_cast<RarezChunkHeader*>(base(control) + control->chunkHeaderOffset) + chunk;
}

inline unsigned char* slotAddress(RarezControlBlock* control, uint32_t slot)
{
    return base(control) + control->slotOffset + static_cast<size_t>(slot) * RAREZ_SLOT_SIZE;
}

EcfErrorCode checkControl(const RarezControlBlock* control)
{
    if (control == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    if (memcmp(control->eyeCatcher, RAREZ_CB_EYE_CATCHER, 8) != 0) {
        return ECF_RAREZ_NOT_INITIALIZED;
    }
    return 0;
}

// Waits while auto-dump is on until the chunk accepts lap.  The lap is read
// with a compare-and-swap of the lap with itself, as the writers of other
// processes update it.
void waitForLap(RarezControlBlock* control, RarezChunkHeader* chunk, uint32_t lap)
{
    while (__atomic_load_n(&control->autoDump, __ATOMIC_ACQUIRE) != 0) {
        const uint32_t seen = ossLinuxIA32CompareSwapAndReturn32Internal(&chunk->lap, lap, lap);
        if (seen == lap) {
            return;
        }
        ossYield();
    }
}

// Hands out a part of a record that does not fit before the end of a chunk
// ring empty: waits for its chunk, zeroes it and accounts for it.
void skipChunkPart(RarezControlBlock* control, uint32_t firstSlot, uint32_t slots, uint32_t lap)
{
    RarezChunkHeader* chunk = chunkHeader(control, firstSlot / RAREZ_CHUNK_SLOTS);
    waitForLap(control, chunk, lap);
    memset(slotAddress(control, firstSlot), 0, static_cast<size_t>(slots) * RAREZ_SLOT_SIZE);
    if (__atomic_load_n(&control->autoDump, __ATOMIC_ACQUIRE) != 0) {
        ossLinuxIA32FetchAndAdd32Internal(&chunk->count, slots);
    }
}

// Marks every slot of a fresh reservation as this record's: slot k of the
// record starts with the seal that a record beginning there would carry
// (sequence number + k, 0xCAFE, n - k).  The record's own bytes cover these
// marks again, except in a last slot that the record does not reach; a slot
// of the record whose first word names another sequence was written over by
// a writer of another lap, which lets a dump reader reject the record.
inline void markSlots(const RarezReservation* reservation)
{
    unsigned char* slot = reservation->slot;
    const uint32_t n = reservation->slots;
    for (uint32_t k = 0; k < n; ++k, slot += RAREZ_SLOT_SIZE) {
        const RarezSlotSeal mark{reservation->sequence + k,
                                 static_cast<uint16_t>(RAREZ_SEAL_MAGIC),
                                 static_cast<uint16_t>(n - k)};
        memcpy(slot, &mark, sizeof(mark));
    }
}

void* reserve(RarezControlBlock* control, uint32_t n, RarezReservation* reservation)
{
    const uint32_t numSlots = control->numSlots;
    const uint32_t mask = control->indexMask;
    for (;;) {
        const uint32_t c = ossLinuxIA32FetchAndAdd32Internal(&control->counter, n);
        const uint32_t i = c & mask;
        if (i + n > numSlots) {
            if (control->wrap == 0) {
                // Stop when full: the record goes to the scratch area, never dumped.
                if (g_rarezFullCallback != nullptr) {
                    g_rarezFullCallback();
                }
                reservation->slot = base(control) + control->scratchOffset;
                reservation->chunk = nullptr;
                reservation->sequence = 0;
                reservation->slots = 1;
                reservation->slotsInFirstChunk = 1;
                reservation->scratch = true;
                return reservation->slot + 8;
            }
            if (control->chunks != 0) {
                const uint32_t lap = c / numSlots;
                skipChunkPart(control, i, numSlots - i, lap);
                skipChunkPart(control, 0, i + n - numSlots, rarezNextLap(lap, numSlots));
            }
            continue;  // the skipped slots keep or lose their old contents; reserve again
        }
        reservation->slot = slotAddress(control, i);
        reservation->sequence = c;
        reservation->slots = static_cast<uint16_t>(n);
        reservation->scratch = false;
        reservation->chunk = nullptr;
        reservation->slotsInFirstChunk = static_cast<uint16_t>(n);
        if (g_rarezReserveHook != nullptr) {
            g_rarezReserveHook(reservation);
        }
        if (control->chunks != 0) {
            const uint32_t lap = c / numSlots;
            RarezChunkHeader* chunk = chunkHeader(control, i / RAREZ_CHUNK_SLOTS);
            waitForLap(control, chunk, lap);
            const uint32_t inFirst = RAREZ_CHUNK_SLOTS - i % RAREZ_CHUNK_SLOTS;
            if (inFirst < n) {
                waitForLap(control, chunk + 1, lap);
                reservation->slotsInFirstChunk = static_cast<uint16_t>(inFirst);
            }
            reservation->chunk = chunk;
        }
        markSlots(reservation);
        return reservation->slot + 8;
    }
}

}  // namespace

uint32_t rarezGetAllocSize(uint32_t size)
{
    if (!isValidSize(size)) {
        return 0;
    }
    return size + chunkHeaderBytes(size) + RAREZ_CONTROL_SIZE + RAREZ_SCRATCH_SIZE;
}

uint32_t rarezRoundNearest2(uint32_t x)
{
    if (x == 0) {
        return 0;
    }
    return 1u << (31 - __builtin_clz(x));
}

EcfErrorCode rarezInitialize(RarezControlBlock* control, uint32_t size, uint32_t mode)
{
    if (!isValidSize(size)) {
        return ECF_RAREZ_INVALID_BUFFER_SIZE;
    }
    if (control == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    memset(control, 0, sizeof(*control));
    OSSLatchHolder hold(&control->latch);
    control->chunkHeaderOffset = RAREZ_CONTROL_SIZE;
    control->counter = 0;
    control->sequenceBase = 0;
    control->size = size;
    control->slotOffset = RAREZ_CONTROL_SIZE + chunkHeaderBytes(size);
    control->scratchOffset = control->slotOffset + size;
    control->numChunks = size / RAREZ_CHUNK_BYTES;
    control->numSlots = size / RAREZ_SLOT_SIZE;
    memset(base(control) + control->slotOffset, 0, size);
    switch (mode) {
    case RAREZ_MODE_WRAP:
        control->wrap = 1;
        break;
    case RAREZ_MODE_STOP_WHEN_FULL:
        break;
    case RAREZ_MODE_CHUNKS:
        control->wrap = control->chunks = control->autoDump = 1;
        break;
    default:
        return ECF_INVALID_PARAMETER;
    }
    control->indexMask = control->wrap ? control->numSlots - 1 : 2 * control->numSlots - 1;
    for (uint32_t k = 0; k < control->numChunks; ++k) {
        RarezChunkHeader* chunk = chunkHeader(control, k);
        memcpy(chunk->eyeCatcher, RAREZ_CHUNK_EYE_CATCHER, 8);
        chunk->count = 0;
        chunk->lap = 0;
        chunk->index = k;
    }
    __atomic_thread_fence(__ATOMIC_RELEASE);
    memcpy(control->eyeCatcher, RAREZ_CB_EYE_CATCHER, 8);
    return 0;
}

void rarezSetCallBack(void (*callback)())
{
    g_rarezFullCallback = callback;
}

void rarezSetReserveHook(void (*hook)(const RarezReservation*))
{
    g_rarezReserveHook = hook;
}

void* rarezReserveOneSlot(RarezControlBlock* control, RarezReservation* reservation)
{
    if (control->chunks == 0 && control->wrap != 0) {
        // Fast path of a plain wrap ring: the last slot is always a fit.
        const uint32_t c = ossLinuxIA32FetchAndAdd32Internal(&control->counter, 1);
        reservation->slot = slotAddress(control, c & control->indexMask);
        reservation->sequence = c;
        reservation->slots = 1;
        reservation->slotsInFirstChunk = 1;
        reservation->chunk = nullptr;
        reservation->scratch = false;
        if (g_rarezReserveHook != nullptr) {
            g_rarezReserveHook(reservation);
        }
        markSlots(reservation);
        return reservation->slot + 8;
    }
    return reserve(control, 1, reservation);
}

void* rarezReserveSlots(RarezControlBlock* control, uint32_t bytes, RarezReservation* reservation)
{
    uint32_t n = rarezSlotsFor(bytes);
    if (n > RAREZ_MAX_RECORD_SLOTS) {
        n = RAREZ_MAX_RECORD_SLOTS;
    }
    return reserve(control, n, reservation);
}

void rarezSync(RarezControlBlock* control, RarezReservation* reservation)
{
    if (reservation->scratch) {
        return;
    }
    unsigned char* slot = reservation->slot;
    const uint32_t n = reservation->slots;
    RarezSlotSeal seal{reservation->sequence, static_cast<uint16_t>(RAREZ_SEAL_MAGIC),
                       static_cast<uint16_t>(n)};
    memcpy(slot, &seal, sizeof(seal));
    uint32_t* complement = reinterpret_cast<uint32_t*>(slot + n * RAREZ_SLOT_SIZE - 4);
    __atomic_store_n(complement, ~reservation->sequence, __ATOMIC_RELEASE);
    if (reservation->chunk != nullptr && __atomic_load_n(&control->autoDump, __ATOMIC_ACQUIRE)) {
        ossLinuxIA32FetchAndAdd32Internal(&reservation->chunk->count,
                                          reservation->slotsInFirstChunk);
        if (n > reservation->slotsInFirstChunk) {
            ossLinuxIA32FetchAndAdd32Internal(&(reservation->chunk + 1)->count,
                                              n - reservation->slotsInFirstChunk);
        }
    }
}

EcfErrorCode rarezNewSequence(RarezControlBlock* control)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (control->chunks != 0) {
        return ECF_NOT_SUPPORTED;
    }
    OSSLatchHolder hold(&control->latch);
    const uint32_t numSlots = control->numSlots;
    if (control->wrap == 0) {
        uint32_t old = __atomic_load_n(&control->counter, __ATOMIC_ACQUIRE);
        for (;;) {
            const uint32_t next = old - (old & control->indexMask) + 2 * numSlots;
            const uint32_t seen = ossLinuxIA32CompareSwapAndReturn32Internal(&control->counter,
                                                                             old, next);
            if (seen == old) {
                break;
            }
            old = seen;
        }
    } else {
        const uint32_t old = ossLinuxIA32FetchAndAdd32Internal(&control->counter, numSlots);
        control->sequenceBase = old + numSlots;
    }
    return 0;
}

EcfErrorCode rarezGetDumpHeaderBuffer(RarezControlBlock* control, uint8_t instant,
                                      RarezDumpHeader* header, void** slots, uint32_t* size)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (header == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    OSSLatchHolder hold(&control->latch);
    memcpy(header->eyeCatcher, RAREZ_HEAD_EYE_CATCHER, 8);
    header->size = control->size;
    header->kind = static_cast<uint16_t>(instant ? RAREZ_DUMP_INSTANT : RAREZ_DUMP_CONTINUOUS);
    header->wrap = control->wrap;
    header->zero = 0;
    if (slots != nullptr) {
        *slots = slotAddress(control, 0);
    }
    if (size != nullptr) {
        *size = control->size;
    }
    return 0;
}

EcfErrorCode rarezGetDumpTail(RarezControlBlock* control, RarezDumpTail* tail)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (tail == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    OSSLatchHolder hold(&control->latch);
    memcpy(tail->eyeCatcher, RAREZ_TAIL_EYE_CATCHER, 8);
    const uint32_t counter = __atomic_load_n(&control->counter, __ATOMIC_ACQUIRE);
    tail->truncated = 0;
    if (control->wrap != 0) {
        tail->counter = counter;
        tail->index = counter & control->indexMask;
        tail->sequenceBase = control->sequenceBase;
    } else {
        tail->counter = counter;
        tail->index = 0;
        tail->sequenceBase = 0;
        if ((counter & control->indexMask) > control->numSlots) {
            tail->truncated = 1;
            tail->counter = counter - counter % control->numSlots;
        }
    }
    return 0;
}

EcfErrorCode rarezAutoDumpEnabled(RarezControlBlock* control, uint8_t on)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (control->chunks == 0) {
        return ECF_RAREZ_AUTO_DUMP_NOT_ALLOWED;
    }
    OSSLatchHolder hold(&control->latch);
    __atomic_store_n(&control->autoDump, static_cast<uint8_t>(on ? 1 : 0), __ATOMIC_RELEASE);
    return 0;
}

EcfErrorCode rarezInitializeChunkWalker(RarezControlBlock* control, RarezChunkWalker* walker)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (control->chunks == 0) {
        return ECF_RAREZ_AUTO_DUMP_NOT_ALLOWED;
    }
    if (walker == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    walker->control = control;
    walker->chunkHeaders = chunkHeader(control, 0);
    walker->currentChunk = 0;
    walker->firstSlot = slotAddress(control, 0);
    return 0;
}
