// rarezDump.cpp - the ring dump file reader: validation of the ring part of
// a dump file and the record parser.
//
// A dump holds slots in one of three arrangements, and the parser walks each
// as a sequence of slot positions:
//   - an instant dump of a wrap ring: an image of the whole buffer, walked
//     from the tail's index (the oldest slot) round to the newest; a record
//     counts only when its sequence number lies in the S numbers before the
//     tail's counter (taken modulo 2^32);
//   - an instant dump of a stop-when-full ring: the slots written in the
//     current sequence, from slot 0;
//   - a continuous dump: a stream of slots in file order, or, when the trace
//     had a dump limit, a circular file whose newest record is the one with
//     the highest sequence number (serial comparison modulo 2^32); the walk
//     starts after it and wraps from the file's end to its start, and a
//     record running past the end continues at the start.
// A valid record is skipped over as a whole, so slots inside it are never
// examined as records; in an instant dump of a wrap ring they are examined
// for the marks of another lap's writer (reason 6).  Reverse parsing returns exactly the records of the forward walk,
// newest first: the forward walk is made once at open and its record
// positions kept.
#include <stdlib.h>
#include <string.h>

#include "gtraceInternal.h"
#include "ossFile.h"
#include "ossMem.h"
#include "ossParam.h"
#include "rarez.h"

namespace {

#define RAREZ_PARSER_MAX_BUFFER (1024u * 1024u)
#define RAREZ_RECORD_BUFFER (RAREZ_MAX_RECORD_SLOTS * RAREZ_SLOT_SIZE)

EcfErrorCode seekTo(OSSHFile* file, uint64_t position)
{
    OSSFileSeekParam param{OSS_PARAM_VERSION, static_cast<int64_t>(position), OSS_FILE_SEEK_BEGIN, 0};
    return file->seek(&param, nullptr);
}

EcfErrorCode currentPosition(OSSHFile* file, uint64_t* position)
{
    OSSFileSeekParam param{OSS_PARAM_VERSION, 0, OSS_FILE_SEEK_CURRENT, 0};
    return file->seek(&param, position);
}

// Validation with the header and tail it read.
EcfErrorCode validate(OSSHFile* file, RarezDumpHeader* header, RarezDumpTail* tail)
{
    if (file == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    uint64_t start = 0;
    EcfErrorCode rc = currentPosition(file, &start);
    if (rc != 0) {
        return rc;
    }
    uint32_t got = 0;
    rc = gtraceReadFull(file, header, sizeof(*header), &got);
    if (rc == ECF_FILE_EOF || (rc == 0 && got < sizeof(*header))) {
        return ECF_RAREZ_DUMP_HEADER_TRUNCATED;
    }
    if (rc != 0) {
        return rc;
    }
    if (memcmp(header->eyeCatcher, RAREZ_HEAD_EYE_CATCHER, 8) != 0) {
        rc = ECF_RAREZ_INVALID_DUMP_HEADER_EYE_CATCHER;
    } else if (header->kind != RAREZ_DUMP_INSTANT && header->kind != RAREZ_DUMP_CONTINUOUS) {
        rc = ECF_RAREZ_INVALID_DUMP_TYPE;
    } else if (header->size < GTRACE_MIN_SIZE || header->size > GTRACE_MAX_SIZE) {
        rc = ECF_RAREZ_INVALID_DUMP_BUFFER_SIZE;
    } else if (header->kind == RAREZ_DUMP_INSTANT) {
        OSSFileSeekParam skip{OSS_PARAM_VERSION, static_cast<int64_t>(header->size),
                              OSS_FILE_SEEK_CURRENT, 0};
        rc = file->seek(&skip, nullptr);
        if (rc == 0) {
            rc = gtraceReadFull(file, tail, sizeof(*tail), &got);
            if (rc == ECF_FILE_EOF || (rc == 0 && got < sizeof(*tail))) {
                rc = ECF_RAREZ_INSTANT_DUMP_TRUNCATED;
            } else if (rc == 0 && memcmp(tail->eyeCatcher, RAREZ_TAIL_EYE_CATCHER, 8) != 0) {
                rc = ECF_RAREZ_INVALID_DUMP_TAIL_EYE_CATCHER;
            } else if (rc == 0 && tail->index >= header->size / RAREZ_SLOT_SIZE) {
                rc = ECF_RAREZ_INVALID_DUMP_SLOT_INDEX;
            }
        }
    } else {
        uint64_t size = 0;
        uint64_t here = 0;
        rc = file->getSize(&size);
        if (rc == 0) {
            rc = currentPosition(file, &here);
        }
        if (rc == 0) {
            const uint64_t rest = size > here ? size - here : 0;
            if (rest != 0 && rest < RAREZ_SLOT_SIZE) {
                rc = ECF_RAREZ_DUMP_TRUNCATED;
            }
        }
    }
    const EcfErrorCode restore = seekTo(file, start);
    return rc != 0 ? rc : restore;
}

// Slot position k steps after start in the parser's slot space.
inline uint64_t advance(const RarezParser* p, uint64_t start, uint64_t k)
{
    const uint64_t i = start + k;
    return p->circular ? i % p->numSlots : i;
}

unsigned char* recordBuffer(RarezParser* p)
{
    return p->buffer + static_cast<size_t>(p->bufferSlots) * RAREZ_SLOT_SIZE;
}

// The address of slot i inside the window, refilled from the file when the
// slot is not buffered; null when it cannot be read.
const unsigned char* slotAt(OSSHFile* file, RarezParser* p, uint64_t i, bool* shortRead)
{
    if (i < p->bufferStart || i >= p->bufferStart + p->bufferedSlots) {
        const uint64_t total = p->fileSlots;
        if (i >= total) {
            return nullptr;
        }
        // Forward the window starts at the slot; in reverse it ends a record's
        // length after it, so that the record itself stays buffered.
        uint64_t start = i;
        if (!p->forward) {
            const uint64_t margin = p->bufferSlots / 2 < RAREZ_MAX_RECORD_SLOTS
                                        ? p->bufferSlots / 2
                                        : RAREZ_MAX_RECORD_SLOTS;
            const uint64_t end = i + 1 + margin;
            start = end > p->bufferSlots ? end - p->bufferSlots : 0;
            if (start > i) {
                start = i;
            }
        }
        uint64_t count = total - start;
        if (count > p->bufferSlots) {
            count = p->bufferSlots;
        }
        p->bufferedSlots = 0;
        if (seekTo(file, p->firstSlotPosition + start * RAREZ_SLOT_SIZE) != 0) {
            return nullptr;
        }
        uint32_t got = 0;
        const EcfErrorCode rc = gtraceReadFull(file, p->buffer,
                                               static_cast<uint32_t>(count * RAREZ_SLOT_SIZE), &got);
        if (got < count * RAREZ_SLOT_SIZE) {
            if (shortRead != nullptr && (rc == 0 || rc == ECF_FILE_EOF)) {
                *shortRead = true;
            }
            count = got / RAREZ_SLOT_SIZE;
        }
        p->bufferStart = start;
        p->bufferedSlots = static_cast<uint32_t>(count);
        if (i >= start + count) {
            return nullptr;
        }
    }
    return p->buffer + (i - p->bufferStart) * RAREZ_SLOT_SIZE;
}

// Checks for a valid record at walk position pos with left slots left in the
// walk.  Returns its slot count (0: not a record); sets *unreadable when the
// file could not be read.
uint32_t recordAt(OSSHFile* file, RarezParser* p, uint64_t pos, uint64_t left, bool* shortRead,
                  bool* unreadable)
{
    const unsigned char* first = slotAt(file, p, pos, shortRead);
    if (first == nullptr) {
        *unreadable = true;
        return 0;
    }
    RarezSlotSeal seal;
    memcpy(&seal, first, sizeof(seal));
    if (seal.magic != RAREZ_SEAL_MAGIC) {
        return 0;  // reason 1
    }
    const uint32_t n = seal.slots;
    if (n < 1 || n > RAREZ_MAX_RECORD_SLOTS || n > left) {
        return 0;  // reason 2, or slots beyond the walk (reason 3)
    }
    if (p->kind == RAREZ_DUMP_INSTANT && pos + n > p->fileSlots) {
        return 0;  // records never wrap in the ring
    }
    const unsigned char* last = slotAt(file, p, advance(p, pos, n - 1), shortRead);
    if (last == nullptr) {
        *unreadable = true;
        return 0;
    }
    uint32_t complement;
    memcpy(&complement, last + RAREZ_SLOT_SIZE - 4, 4);
    if (complement != ~seal.sequence) {
        return 0;  // reason 4
    }
    if (p->kind == RAREZ_DUMP_INSTANT &&
        static_cast<uint32_t>(p->counter - 1u - seal.sequence) >= p->numSlots) {
        return 0;  // reason 5: outside the window of the last S sequence numbers
    }
    if (p->kind == RAREZ_DUMP_INSTANT && p->circular && n > 1) {
        // Reason 6: a slot of the record belongs to another lap.  Every
        // writer marks each of its slots with the seal a record beginning
        // there would carry; a mark at the start of a later slot that names
        // another record (a writer of an older lap, overtaken, that wrote
        // into this record) means the record is not whole.  The record's
        // own bytes or its own marks fill those places otherwise.
        for (uint32_t k = 1; k < n; ++k) {
            const uint64_t at = advance(p, pos, k);
            const unsigned char* slot = slotAt(file, p, at, shortRead);
            if (slot == nullptr) {
                *unreadable = true;
                return 0;
            }
            RarezSlotSeal mark;
            memcpy(&mark, slot, sizeof(mark));
            if (mark.magic == RAREZ_SEAL_MAGIC && mark.sequence % p->numSlots == at &&
                mark.sequence - k != seal.sequence) {
                return 0;
            }
        }
    }
    return n;
}

// Copies the record of n slots at pos (contiguous in the walk) into the
// record buffer; false when a slot cannot be read.
bool gatherRecord(OSSHFile* file, RarezParser* p, uint64_t pos, uint32_t n)
{
    unsigned char* out = recordBuffer(p);
    for (uint32_t k = 0; k < n; ++k) {
        const unsigned char* slot = slotAt(file, p, advance(p, pos, k), nullptr);
        if (slot == nullptr) {
            return false;
        }
        memcpy(out + static_cast<size_t>(k) * RAREZ_SLOT_SIZE, slot, RAREZ_SLOT_SIZE);
    }
    return true;
}

uint32_t deliver(OSSHFile* file, RarezParser* p, uint64_t pos, uint32_t n, uint64_t* recordOffset,
                 void* out, uint32_t outLength)
{
    if (!gatherRecord(file, p, pos, n)) {
        return 0;
    }
    const uint32_t length = n * RAREZ_SLOT_SIZE - 12;
    if (recordOffset != nullptr) {
        *recordOffset = p->firstSlotPosition + pos * RAREZ_SLOT_SIZE + 8;
    }
    if (out != nullptr && outLength != 0) {
        memcpy(out, recordBuffer(p) + 8, outLength < length ? outLength : length);
    }
    return length;
}

// The next record of the forward walk: its slot count, with *pos its
// position; 0 at the end.
uint32_t nextForward(OSSHFile* file, RarezParser* p, uint64_t* pos, bool* shortRead,
                     bool* unreadable)
{
    while (p->slotsLeft > 0) {
        const uint64_t here = p->slotIndex;
        const uint32_t n = recordAt(file, p, here, p->slotsLeft, shortRead, unreadable);
        if (*unreadable) {
            return 0;
        }
        const uint32_t step = n != 0 ? n : 1;
        p->slotIndex = advance(p, here, step);
        p->slotsLeft -= step;
        p->currentOffset = p->slotIndex * RAREZ_SLOT_SIZE;
        p->bytesToParse = p->slotsLeft * RAREZ_SLOT_SIZE;
        if (n != 0) {
            *pos = here;
            return n;
        }
    }
    return 0;
}

void releaseParser(RarezParser* p)
{
    if (p->buffer != nullptr) {
        void* buffer = p->buffer;
        _ossMemFree(&buffer, 0, 0, "rarez", __LINE__);
        p->buffer = nullptr;
    }
    free(p->reverseList);
    p->reverseList = nullptr;
    p->reverseCount = 0;
    p->open = 0;
}

// Finds the newest record of a circular file: the scan follows the seals
// from slot 0.  Returns 0 or ECF_RAREZ_DUMP_TRUNCATED when the file shrank.
EcfErrorCode scanCircular(OSSHFile* file, RarezParser* p, bool* found, uint64_t* newestPos,
                          uint32_t* newestSlots, uint32_t* firstSequence)
{
    *found = false;
    bool haveFirst = false;
    uint32_t newest = 0;
    uint64_t pos = 0;
    while (pos < p->numSlots) {
        bool shortRead = false;
        bool unreadable = false;
        const uint32_t n = recordAt(file, p, pos, p->numSlots, &shortRead, &unreadable);
        if (shortRead || unreadable) {
            return ECF_RAREZ_DUMP_TRUNCATED;
        }
        if (n == 0) {
            ++pos;
            continue;
        }
        const unsigned char* first = slotAt(file, p, pos, nullptr);
        if (first == nullptr) {
            return ECF_RAREZ_DUMP_TRUNCATED;
        }
        RarezSlotSeal seal;
        memcpy(&seal, first, sizeof(seal));
        if (!haveFirst) {
            haveFirst = true;
            *firstSequence = pos == 0 ? seal.sequence : 1;
        }
        if (!*found || static_cast<int32_t>(seal.sequence - newest) > 0) {
            *found = true;
            newest = seal.sequence;
            *newestPos = pos;
            *newestSlots = n;
        }
        pos += n;
    }
    p->counter = newest;
    return 0;
}

}  // namespace

EcfErrorCode rarezValidateDumpFile(OSSHFile* file)
{
    RarezDumpHeader header;
    RarezDumpTail tail;
    return validate(file, &header, &tail);
}

EcfErrorCode rarezOpenDumpFileParser(OSSHFile* file, RarezParser* parser, uint8_t forward)
{
    return rarezOpenDumpFileLimitParser(file, parser, forward, 0);
}

EcfErrorCode rarezOpenDumpFileLimitParser(OSSHFile* file, RarezParser* parser, uint8_t forward,
                                          uint8_t limited)
{
    if (file == nullptr || parser == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    RarezDumpHeader header;
    RarezDumpTail tail;
    EcfErrorCode rc = validate(file, &header, &tail);
    if (rc != 0) {
        return rc;
    }
    uint64_t start = 0;
    rc = currentPosition(file, &start);
    if (rc != 0) {
        return rc;
    }
    memset(parser, 0, sizeof(*parser));
    RarezParser* p = parser;
    p->kind = header.kind;
    p->forward = 1;  // the walk below is always made forward
    p->firstSlotPosition = start + sizeof(RarezDumpHeader);
    p->numSlots = header.size / RAREZ_SLOT_SIZE;
    uint64_t walkStart = 0;
    if (header.kind == RAREZ_DUMP_INSTANT) {
        p->counter = tail.counter;
        p->fileSlots = p->numSlots;
        if (header.wrap != 0) {
            p->circular = 1;
            walkStart = tail.index;
            p->slotsLeft = p->numSlots;
            p->wrapped = static_cast<uint32_t>(tail.counter - tail.sequenceBase) > p->numSlots;
        } else {
            const uint32_t r = tail.counter % p->numSlots;
            p->slotsLeft = r != 0 ? r : p->numSlots;
            p->fileSlots = p->slotsLeft;
            p->truncated = tail.truncated;
        }
    } else {
        uint64_t size = 0;
        rc = file->getSize(&size);
        if (rc != 0) {
            return rc;
        }
        const uint64_t bytes = size > p->firstSlotPosition ? size - p->firstSlotPosition : 0;
        p->fileSlots = bytes / RAREZ_SLOT_SIZE;
        p->slotsLeft = p->fileSlots;
        if (limited) {
            if (p->fileSlots > 0xFFFFFFFFu) {
                return ECF_RAREZ_DUMP_TRUNCATED;
            }
            p->numSlots = static_cast<uint32_t>(p->fileSlots);
            p->circular = p->numSlots != 0 ? 1 : 0;
        }
    }
    const uint64_t rangeBytes = p->fileSlots * RAREZ_SLOT_SIZE;
    uint64_t windowBytes = rangeBytes < RAREZ_PARSER_MAX_BUFFER ? rangeBytes : RAREZ_PARSER_MAX_BUFFER;
    if (windowBytes < RAREZ_SLOT_SIZE) {
        windowBytes = RAREZ_SLOT_SIZE;
    }
    void* buffer = nullptr;
    rc = _ossMemAlloc(&buffer, 0, static_cast<uint32_t>(windowBytes + RAREZ_RECORD_BUFFER), 0,
                      "rarez", __LINE__);
    if (rc != 0) {
        return rc;
    }
    p->buffer = static_cast<unsigned char*>(buffer);
    p->bufferSlots = static_cast<uint32_t>(windowBytes / RAREZ_SLOT_SIZE);
    p->bufferStart = 0;
    p->bufferedSlots = 0;
    p->open = 1;

    if (header.kind == RAREZ_DUMP_CONTINUOUS && limited && p->numSlots != 0) {
        bool found = false;
        uint64_t newestPos = 0;
        uint32_t newestSlots = 0;
        uint32_t firstSequence = 0;
        rc = scanCircular(file, p, &found, &newestPos, &newestSlots, &firstSequence);
        if (rc != 0) {
            releaseParser(p);
            return rc;
        }
        if (found) {
            const uint64_t end = newestPos + newestSlots;
            walkStart = end % p->numSlots;
            p->wrapped = (end != p->numSlots || firstSequence != 0) ? 1 : 0;
        }
    }
    p->slotIndex = walkStart;
    p->currentOffset = walkStart * RAREZ_SLOT_SIZE;
    p->bytesToParse = p->slotsLeft * RAREZ_SLOT_SIZE;

    if (!forward) {
        // Make the forward walk once and keep the record positions.
        uint64_t capacity = 0;
        for (;;) {
            uint64_t pos = 0;
            bool shortRead = false;
            bool unreadable = false;
            const uint32_t n = nextForward(file, p, &pos, &shortRead, &unreadable);
            if ((shortRead || unreadable) && limited) {
                releaseParser(p);
                return ECF_RAREZ_DUMP_TRUNCATED;
            }
            if (n == 0) {
                break;
            }
            if (p->reverseCount == capacity) {
                capacity = capacity == 0 ? 256 : capacity * 2;
                void* grown = realloc(p->reverseList, capacity * sizeof(uint64_t));
                if (grown == nullptr) {
                    releaseParser(p);
                    return ECF_NO_MEMORY;
                }
                p->reverseList = static_cast<uint64_t*>(grown);
            }
            p->reverseList[p->reverseCount++] = pos;
        }
        p->forward = 0;
    }
    return 0;
}

uint32_t rarezParseDumpFile(OSSHFile* file, RarezParser* parser, uint64_t* recordOffset, void* out,
                            uint32_t outLength)
{
    if (file == nullptr || parser == nullptr || parser->open == 0) {
        return 0;
    }
    RarezParser* p = parser;
    if (p->forward) {
        uint64_t pos = 0;
        bool shortRead = false;
        bool unreadable = false;
        const uint32_t n = nextForward(file, p, &pos, &shortRead, &unreadable);
        if (n == 0) {
            return 0;
        }
        return deliver(file, p, pos, n, recordOffset, out, outLength);
    }
    while (p->reverseCount > 0) {
        const uint64_t pos = p->reverseList[--p->reverseCount];
        const unsigned char* first = slotAt(file, p, pos, nullptr);
        if (first == nullptr) {
            return 0;
        }
        RarezSlotSeal seal;
        memcpy(&seal, first, sizeof(seal));
        // The slot is read again: a file that a trace writes on may hold
        // another seal there by now.  Its slot count sizes the copy into the
        // record buffer, so it must still name a record the buffer holds.
        if (seal.magic != RAREZ_SEAL_MAGIC || seal.slots < 1 ||
            seal.slots > RAREZ_MAX_RECORD_SLOTS) {
            return 0;
        }
        p->slotIndex = pos;
        p->currentOffset = pos * RAREZ_SLOT_SIZE;
        return deliver(file, p, pos, seal.slots, recordOffset, out, outLength);
    }
    return 0;
}

EcfErrorCode rarezCloseDumpFileParser(RarezParser* parser)
{
    if (parser == nullptr || parser->open == 0) {
        return ECF_INVALID_PARAMETER;
    }
    releaseParser(parser);
    return 0;
}

EcfErrorCode rarezWasBufferTruncated(RarezParser* parser, uint8_t* out)
{
    if (parser == nullptr || parser->open == 0 || out == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    *out = parser->truncated;
    return 0;
}

EcfErrorCode rarezDidBufferWrap(RarezParser* parser, uint8_t* out)
{
    if (parser == nullptr || parser->open == 0 || out == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    *out = parser->wrapped;
    return 0;
}
