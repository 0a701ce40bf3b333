// DedavWire.cpp - the cursor helpers and the bounded reader and writer of the cluster call format.
//
// The named cursor helpers are the wire primitives the cluster interface
// has always offered; the three names of each integer helper behave alike.
// The operations themselves go through DedavReader and DedavWriter, which
// know where the 3968-byte area ends: a request whose fields run past it,
// or a reply that would not fit, is reported instead of read or written.
#include "Dedav.h"

#include <cstring>

namespace {

// Copies sizeof(T) bytes through memcpy, so the cursor needs no alignment. A null value or cursor
// gives null, and since the result is the next call's cursor, a chain of helpers stays null after
// one failure. Nothing here knows where the buffer ends: the caller must have sizeof(T) bytes
// left.
template <typename T>
unsigned char* readValue(T* value, unsigned char* cursor) {
    if (value == nullptr || cursor == nullptr)
        return nullptr;
    std::memcpy(value, cursor, sizeof(T));
    return cursor + sizeof(T);
}

template <typename T>
unsigned char* writeValue(unsigned char* cursor, const T* value) {
    if (value == nullptr || cursor == nullptr)
        return nullptr;
    std::memcpy(cursor, value, sizeof(T));
    return cursor + sizeof(T);
}

}  // namespace

// The header travels as the raw image of the struct, so changing a member of DedavHeader changes
// the wire format.
unsigned char* readDedavHeader(unsigned char* cursor, DedavHeader* header) {
    return readValue(header, cursor);
}
unsigned char* writeDedavHeader(unsigned char* cursor, const DedavHeader* header) {
    return writeValue(cursor, header);
}
// No integer helper swaps bytes: values travel in the host's byte order.
unsigned char* sqlhareadUint32(uint32_t* value, unsigned char* cursor) { return readValue(value, cursor); }
unsigned char* readuint32(uint32_t* value, unsigned char* cursor) { return readValue(value, cursor); }
unsigned char* readsqluint32(uint32_t* value, unsigned char* cursor) { return readValue(value, cursor); }
unsigned char* sqlhawriteUint32(unsigned char* cursor, const uint32_t* value) { return writeValue(cursor, value); }
unsigned char* writeuint32(unsigned char* cursor, const uint32_t* value) { return writeValue(cursor, value); }
unsigned char* writesqluint32(unsigned char* cursor, const uint32_t* value) { return writeValue(cursor, value); }
unsigned char* sqlhareadUint64(uint64_t* value, unsigned char* cursor) { return readValue(value, cursor); }
unsigned char* readuint64(uint64_t* value, unsigned char* cursor) { return readValue(value, cursor); }
unsigned char* readsqluint64(uint64_t* value, unsigned char* cursor) { return readValue(value, cursor); }
unsigned char* sqlhawriteUint64(unsigned char* cursor, const uint64_t* value) { return writeValue(cursor, value); }
unsigned char* writeuint64(unsigned char* cursor, const uint64_t* value) { return writeValue(cursor, value); }
unsigned char* writesqluint64(unsigned char* cursor, const uint64_t* value) { return writeValue(cursor, value); }
unsigned char* readECFval(EcfErrorCode* value, unsigned char* cursor) { return readValue(value, cursor); }
unsigned char* writeECFval(unsigned char* cursor, const EcfErrorCode* value) { return writeValue(cursor, value); }

// Copies exactly n bytes and adds no terminator; the caller vouches for the room on both sides.
unsigned char* readnString(char* destination, unsigned char* cursor, uint32_t n) {
    if (destination == nullptr || cursor == nullptr)
        return nullptr;
    std::memcpy(destination, cursor, n);
    return cursor + n;
}

unsigned char* writenString(unsigned char* cursor, const char* source, uint32_t n) {
    if (source == nullptr || cursor == nullptr)
        return nullptr;
    std::memcpy(cursor, source, n);
    return cursor + n;
}

// ---------------------------------------------------------------------------
// DedavReader

bool DedavReader::take(void* out, uint32_t n) {
    // Comparing with the space left avoids a sum at_ + n that could wrap. With size_ 3968 and at_
    // 3966, a 4-byte take fails because 4 > 2. The failure sticks, so later takes fail too, even
    // ones that would fit.
    if (failed_ || n > size_ - at_) {
        failed_ = true;
        return false;
    }
    std::memcpy(out, area_ + at_, n);
    at_ += n;
    return true;
}

bool DedavReader::u32(uint32_t* value) { return take(value, sizeof *value); }

bool DedavReader::u64(uint64_t* value) { return take(value, sizeof *value); }

bool DedavReader::string(unsigned char* field) {
    uint32_t length = 0;
    if (!u32(&length))
        return false;
    // The length counts the terminator, so a length equal to DEDAV_STRING_FIELD still fits; the
    // field must have room for that many bytes.
    if (length > DEDAV_STRING_FIELD) {
        failed_ = true;
        return false;
    }
    // An empty string leaves the field as the caller had it, and returning here keeps length - 1
    // below from wrapping.
    if (length == 0)
        return true;
    if (!take(field, length))
        return false;
    // The last byte received is overwritten whatever it was: "abc" sent with length 3 and no NUL
    // becomes "ab".
    field[length - 1] = '\0';
    return true;
}

bool DedavReader::count(uint32_t* count) {
    if (!u32(count))
        return false;
    // The value is already stored in the caller's variable when this check refuses it, so only the
    // return value tells whether it may be used as a loop bound.
    if (*count > DEDAV_LIST_SLOTS) {
        failed_ = true;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// DedavWriter

bool DedavWriter::bytes(const void* data, uint32_t n) {
    // A refused write leaves the area and at_ unchanged, and blocks every later write.
    if (failed_ || n > size_ - at_) {
        failed_ = true;
        return false;
    }
    std::memcpy(area_ + at_, data, n);
    at_ += n;
    return true;
}

bool DedavWriter::u32(uint32_t value) { return bytes(&value, sizeof value); }

bool DedavWriter::u64(uint64_t value) { return bytes(&value, sizeof value); }

bool DedavWriter::text(const char* text, uint32_t limit) {
    if (text == nullptr) {
        failed_ = true;
        return false;
    }
    // At most limit bytes are examined. Reaching limit means no NUL was found among them, so the
    // longest accepted text has limit - 1 characters, and text that is too long is refused, not
    // cut.
    uint32_t length = static_cast<uint32_t>(strnlen(text, limit));
    if (length == limit) {
        failed_ = true;
        return false;
    }
    // Length and text go together or not at all.
    if (failed_ || length + 1 + 4 > size_ - at_) {
        failed_ = true;
        return false;
    }
    // For "abc" this writes the length 4, then four bytes including the NUL: 8 bytes in all, the
    // form DedavReader::string takes.
    return u32(length + 1) && bytes(text, length + 1);
}
