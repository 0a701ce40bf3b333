// DedavRequestFuzz.cpp - fuzz target of the cluster request decoder and reply encoder.
//
// The input is a request area as the engine would send it (cut or padded to
// 3968 bytes).  The dispatcher decodes it into the vendor record and calls a
// vendor of this file bound into vendorAPITable; the vendor is steered by the
// request's call word, so that the fuzzer reaches the error replies and the
// list replies too:
//   bits 0-7    the vendor's result code (values above 50 count as 0)
//   bits 8-15   the count of every list it hands back (0 to 255)
//   bit 16      hand back a null list array
//   bit 17      hand back a null first entry
//   bit 18      leave the first list entry and the string results unterminated
//   bits 20-31  the length of the error texts
// Opcode 43 (a network probe) is not fuzzed.  The target checks what every
// answer must satisfy and aborts when it does not: a known result code, and
// nothing after the code when the request or the result could not be
// handled.
#include "Dedav.h"
#include "VendorWrappers.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

struct FuzzVendor {
    // Items a list hands back: 512-byte texts and 4-byte values.
    char texts[256][1536];
    char unterminated[600];
    const void* first[256];
    const void* second[256];
    uint32_t values[256];
} vendor;

void setPtr(unsigned char* record, uint32_t at, const void* p) { std::memcpy(record + at, &p, sizeof p); }
void setU32(unsigned char* record, uint32_t at, uint32_t v) { std::memcpy(record + at, &v, sizeof v); }

uint32_t fakeEntry(uint32_t callWord, void* recordPtr, uint32_t opcode) {
    unsigned char* record = static_cast<unsigned char*>(recordPtr);
    const uint32_t size = dedavRecordSize(opcode);
    const uint32_t rc = callWord & 0xff;
    const uint32_t count = (callWord >> 8) & 0xff;
    const bool nullList = callWord & (1u << 16);
    const bool nullEntry = callWord & (1u << 17);
    const bool noNul = callWord & (1u << 18);
    const uint32_t textLength = callWord >> 20;
    if (rc != 0 && rc <= 50) {
        setU32(record, DEDAV_REC_DETAIL, callWord);
        std::memset(record + DEDAV_REC_TEXT1, 'a', textLength < DEDAV_REC_TEXT1_SIZE ? textLength : DEDAV_REC_TEXT1_SIZE - 1);
        std::memset(record + DEDAV_REC_TEXT2, 'b', textLength < DEDAV_REC_TEXT2_SIZE ? textLength : DEDAV_REC_TEXT2_SIZE - 1);
        return rc;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        std::memset(vendor.texts[i], 'a' + i % 26, sizeof vendor.texts[i]);
        for (uint32_t k = 0; k < 3; ++k)
            vendor.texts[i][k * 512 + (i * 7 + k) % 500] = '\0';
        vendor.texts[i][1535] = '\0';
        vendor.values[i] = i;
        vendor.first[i] = vendor.texts[i];
        vendor.second[i] = &vendor.values[i];
    }
    std::memset(vendor.unterminated, 'x', sizeof vendor.unterminated);
    if (nullEntry)
        vendor.first[0] = nullptr;
    if (noNul)
        vendor.first[0] = vendor.unterminated;
    // Fill every count and pointer field the host reads, and every string
    // field in reach (terminated unless asked otherwise).
    for (uint32_t at = DEDAV_REC_FIELDS; at + 512 <= size; at += 512) {
        if (noNul)
            std::memset(record + at, 'y', 512);
    }
    const void* list = nullList ? nullptr : vendor.first;
    switch (opcode) {
    case 0: setU32(record, 0, callWord); break;
    case 17: setU32(record, 4636, count); setPtr(record, 4628, list); setPtr(record, 4632, nullList ? nullptr : vendor.second); break;
    case 35:
        setU32(record, 71196, count);
        setU32(record, 404544, count);
        setU32(record, 139312, count);
        setPtr(record, 139308, list);
        setPtr(record, 139316, list);
        break;
    case 37: setU32(record, 5148, count); setPtr(record, 5140, list); setPtr(record, 5144, list); break;
    default: break;
    }
    return 0;
}

template <uint32_t Op>
uint32_t entry(uint32_t callWord, void* record) {
    return fakeEntry(callWord, record, Op);
}

template <uint32_t... Ops>
void bind(std::integer_sequence<uint32_t, Ops...>) {
    ((vendorAPITable[Ops].entry = entry<Ops>), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool bound = false;
    if (!bound) {
        bind(std::make_integer_sequence<uint32_t, DEDAV_API_ROWS>());
        bound = true;
    }
    static VendorProcessBlock block;
    std::memset(&block, 0, sizeof block);
    std::memcpy(block.request, data, size < VENDOR_AREA_SIZE ? size : VENDOR_AREA_SIZE);
    uint32_t opcode;
    std::memcpy(&opcode, block.request + 4, sizeof opcode);
    if (opcode == DEDAV_OP_IS_NODE_ALIVE)
        return 0;

    dedavInvokeVendorFunction(&block);

    uint32_t code;
    std::memcpy(&code, block.response, sizeof code);
    const bool known = code == 0 || code == ECF_DEDAV_CLUSTER_ERROR || code == ECF_DEDAV_INTERNAL ||
                       (code >= ECF_DEDAV_FAILED && code <= ECF_DEDAV_REFRESH_ZUR_STATE_FAILED);
    if (!known)
        abort();
    // A request or a result that could not be handled answers its code alone.
    bool restZero = true;
    for (uint32_t i = 4; i < VENDOR_AREA_SIZE; ++i)
        restZero = restZero && block.response[i] == 0;
    const uint32_t vendorCode = (block.request[0]);
    if (code == ECF_DEDAV_CLUSTER_ERROR && vendorCode != 41 && !restZero)
        abort();
    if (code == ECF_DEDAV_INVALID_PARAM && !restZero)
        abort();
    return 0;
}
