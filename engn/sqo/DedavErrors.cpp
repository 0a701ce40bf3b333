// DedavErrors.cpp - the vendor's result codes, their error-catalogue codes and the error reply.
//
// The mapping is one table indexed by the vendor code.  Three vendor codes
// share a catalogue code with a neighbour (22 with 21, 27 with 26, 44 with
// 39); the catalogue's own codes for creating and deleting a resource are
// produced by no vendor code.  Both are intended: the engine relies on these
// exact codes.
#include "Dedav.h"

#include <cstring>

namespace {

const EcfErrorCode kVendorCodeMap[] = {
    0,                                        // 0 success
    ECF_DEDAV_FAILED,                         // 1
    ECF_DEDAV_INTERNAL,                       // 2
    ECF_DEDAV_NOTINITED,                      // 3
    ECF_DEDAV_INVALID_PARAM,                  // 4
    ECF_DEDAV_NOMEM,                          // 5
    ECF_DEDAV_INSUF_MEM,                      // 6
    ECF_DEDAV_OPEN_FAILED,                    // 7
    ECF_DEDAV_CLOSE_FAILED,                   // 8
    ECF_DEDAV_START_CLUSTER_FAILED,           // 9
    ECF_DEDAV_START_NODE_FAILED,              // 10
    ECF_DEDAV_START_RESOURCE_FAILED,          // 11
    ECF_DEDAV_START_RES_GROUP_FAILED,         // 12
    ECF_DEDAV_STOP_CLUSTER_FAILED,            // 13
    ECF_DEDAV_STOP_NODE_FAILED,               // 14
    ECF_DEDAV_STOP_RESOURCE_FAILED,           // 15
    ECF_DEDAV_STOP_RES_GROUP_FAILED,          // 16
    ECF_DEDAV_RESOURCE_NOT_FOUND,             // 17
    ECF_DEDAV_RES_GROUP_NOT_FOUND,            // 18
    ECF_DEDAV_NODE_NOT_FOUND,                 // 19
    ECF_DEDAV_CLUSTER_NOT_FOUND,              // 20
    ECF_DEDAV_CREATE_GROUP_FAILED,            // 21
    ECF_DEDAV_CREATE_GROUP_FAILED,            // 22, the same as 21
    ECF_DEDAV_CREATE_CLUSTER_FAILED,          // 23
    ECF_DEDAV_CREATE_DEPENDENCY_FAILED,       // 24
    ECF_DEDAV_ADD_NODE_FAILED,                // 25
    ECF_DEDAV_DELETE_GROUP_FAILED,            // 26
    ECF_DEDAV_DELETE_GROUP_FAILED,            // 27, the same as 26
    ECF_DEDAV_DELETE_CLUSTER_FAILED,          // 28
    ECF_DEDAV_REMOVE_NODE_FAILED,             // 29
    ECF_DEDAV_DELETE_DEPENDENCY_FAILED,       // 30
    ECF_DEDAV_RESET_RES_GROUP_FAILED,         // 31
    ECF_DEDAV_RESET_RESOURCE_FAILED,          // 32
    ECF_DEDAV_DISABLE_GROUP_FAILED,           // 33
    ECF_DEDAV_ENABLE_GROUP_FAILED,            // 34
    ECF_DEDAV_OBJECT_EXISTS,                  // 35
    ECF_DEDAV_OBJECT_DOES_NOT_EXIST,          // 36
    ECF_DEDAV_MOVE_FAILED,                    // 37
    ECF_DEDAV_QUERY_FAILED,                   // 38
    ECF_DEDAV_UPDATE_ATTR_FAILED,             // 39
    ECF_DEDAV_CLUSTER_TIMEOUT,                // 40
    ECF_DEDAV_CLUSTER_ERROR,                  // 41
    ECF_DEDAV_API_VER_NOTSUPPORTED,           // 42
    ECF_DEDAV_REFRESH_ZUR_STATE_FAILED,       // 43
    ECF_DEDAV_UPDATE_ATTR_FAILED,             // 44, the same as 39
    ECF_DEDAV_CLUSTER_NOT_IN_CONFIG_QUORUM,   // 45
};
static_assert(sizeof kVendorCodeMap / sizeof kVendorCodeMap[0] == 46, "vendor codes 0 to 45");

// Fixed part of an error reply: code, detail code and the two lengths.
constexpr uint32_t kErrorReplyFixed = 4 * 4;

}  // namespace

EcfErrorCode dedavMapzurhaToEcf(_zurhaClusterErrCode code) {
    if (code >= sizeof kVendorCodeMap / sizeof kVendorCodeMap[0])
        return ECF_DEDAV_INTERNAL;
    return kVendorCodeMap[code];
}

EcfErrorCode _dedavProcessVendorError(_zurhaClusterErrCode code, unsigned char* response,
                                      const unsigned char* record) {
    EcfErrorCode mapped = dedavMapzurhaToEcf(code);
    std::memcpy(response, &mapped, sizeof mapped);
    if (mapped == 0 || mapped == ECF_DEDAV_INVALID_PARAM)
        return mapped;

    uint32_t detail;
    std::memcpy(&detail, record + DEDAV_REC_DETAIL, sizeof detail);
    const char* text1 = reinterpret_cast<const char*>(record + DEDAV_REC_TEXT1);
    const char* text2 = reinterpret_cast<const char*>(record + DEDAV_REC_TEXT2);

    // Each text is measured within its field; a length that reaches the cap
    // is cut to it, and a cut text goes without its NUL.
    uint32_t l2 = static_cast<uint32_t>(strnlen(text2, DEDAV_REC_TEXT2_SIZE)) + 1;
    if (l2 > DEDAV_TEXT2_WIRE_CAP)
        l2 = DEDAV_TEXT2_WIRE_CAP;
    uint32_t l1 = static_cast<uint32_t>(strnlen(text1, DEDAV_REC_TEXT1_SIZE)) + 1;
    if (l1 > DEDAV_TEXT1_WIRE_CAP)
        l1 = DEDAV_TEXT1_WIRE_CAP;
    // The second text goes whole; the first gives way so that the reply
    // ends within the area.
    const uint32_t room = VENDOR_AREA_SIZE - kErrorReplyFixed - l2;
    if (l1 > room)
        l1 = room;

    unsigned char* cursor = response + sizeof mapped;
    cursor = writeuint32(cursor, &detail);
    cursor = writeuint32(cursor, &l1);
    cursor = writenString(cursor, text1, l1);
    cursor = writeuint32(cursor, &l2);
    writenString(cursor, text2, l2);
    return mapped;
}
