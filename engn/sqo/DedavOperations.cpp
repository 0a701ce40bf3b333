// DedavOperations.cpp - the cluster operations: request into vendor record, vendor call, reply.
//
// Every operation follows one skeleton (runOperation): allocate its record
// zero-filled, copy the domain handle, decode the request's fields into the
// record, call the vendor entry point of its opcode, and answer either the
// vendor's error reply or code 0 and the results.  The operations differ in
// their record size and in their fields, so most of them are rows of a
// table (kFixedOperations); the five whose fields depend on a kind or type
// in the request, or whose results are lists the vendor owns, have decode
// and encode functions of their own.
//
// Bounds: the request is never read past its 3968 bytes and the reply never
// written past its 3968 bytes.  A request whose fields run past the area, a
// string above 512 bytes or a count above 128 answers
// ECF_DEDAV_CLUSTER_ERROR alone without a vendor call.  A result that cannot
// be sent whole (a list that does not fit, a count above 128 for an
// in-record array, a null list or entry, a string without a NUL within its
// 512 bytes) also answers ECF_DEDAV_CLUSTER_ERROR alone: the engine never
// gets a partial list whose count hides the cut.
//
// The vendor's list arrays are read between its return and the end of the
// reply and never handed back (its release entry points are not called).
#include "Dedav.h"
#include "ossMem.h"

#include <cstring>

// Turns a cluster request held in a process block into a vendor call, and the record the vendor
// filled back into a reply. dedavOperationFor maps an opcode to a named wrapper, the wrapper picks
// its row of kShapes through run, and runOperation takes that row through decode, call and encode.
// The record is the state these steps share: decoders write it, the vendor gets it, and encoders
// read kinds, counts and pointers back out of it. Record offsets and request order are
// independent, so a field's place in a list sets when it is read, not where it is stored.
static_assert(sizeof(void*) == 4, "the vendor records hold 4-byte pointers: 32-bit build only");

namespace {

// ---------------------------------------------------------------------------
// Record offsets of the operations' fields (bytes from the record's start)

// Record sizes.
constexpr uint32_t kRecBase = 4112;          // prefix only
// One 512-byte string right after the prefix: 4112 + 512 = 4624.
constexpr uint32_t kRecOneString = 4624;     // one string field
constexpr uint32_t kRecTwoStrings = 5136;    // two string fields
// The string ends at 4624, the array of 128 strings at 4624 + 65536 = 70160, and the 4-byte count
// after it ends the record at 70164.
constexpr uint32_t kRecList = 70164;         // a string and a list of 128
constexpr uint32_t kRecMaxParameters = 4120;
constexpr uint32_t kRecMembers = 4640;
// A number at 4112, a string at 4116, pair arrays at 4628 and 70164, then the count at 135700,
// whose 4 bytes end the record at 135704.
constexpr uint32_t kRecUpdateGroup = 135704;
constexpr uint32_t kRecResource = 274976;
constexpr uint32_t kRecObjectState = 5144;
constexpr uint32_t kRecAttribute = 404548;
constexpr uint32_t kRecNames = 5152;
// Larger than the fields used here need: the last string of kQueryKinds starts at 11800 and ends
// at 12312.
constexpr uint32_t kRecQuery = 13344;

// An array of 128 string fields ends 65536 bytes after its start.
constexpr uint32_t kArrayBytes = DEDAV_LIST_SLOTS * DEDAV_STRING_FIELD;

// AddResource.
constexpr uint32_t kResType = 4624;
// Shared by two lists: the common tail's strings and the pairs of type 10. A request can fill only
// one of them, which is why type 10 has no tail in decodeAddResource.
constexpr uint32_t kResTailCount = 274460;
constexpr uint32_t kResTailString = 274464;
constexpr uint32_t kResTailArray = 208924;
// The two pair arrays adjoin: 11288 + 65536 = 76824, where kResPairsB starts. That one ends at
// 142360, the first field of type 15.
constexpr uint32_t kResPairsA = 11288;
constexpr uint32_t kResPairsB = 76824;
static_assert(kResTailString + DEDAV_STRING_FIELD == kRecResource, "tail string ends the record");
static_assert(kResTailArray + kArrayBytes <= kResTailCount, "tail array before its count");
static_assert(kResPairsB + kArrayBytes <= kResTailArray, "pair arrays before the tail");

// GetObjectAttribute.
constexpr uint32_t kAttrKind = 4112;
constexpr uint32_t kAttrName = 4116;
// Selects, together with the kind, which result encodeObjectAttribute sends. It stays 0 for kind
// 10, whose request does not carry it.
constexpr uint32_t kAttrAttribute = 4628;
constexpr uint32_t kAttrString = 4632;
constexpr uint32_t kAttrGroupState = 5656;
constexpr uint32_t kAttrGroupMembers = 5660;
constexpr uint32_t kAttrGroupMemberCount = 71196;
constexpr uint32_t kAttrGroup13a = 71200;
constexpr uint32_t kAttrGroup13b = 71204;
constexpr uint32_t kAttrGroupParent = 71208;
constexpr uint32_t kAttrNodeState = 72232;
constexpr uint32_t kAttrNodeDomain = 72744;
// A pointer field, not an array in the record: it leads to an array of item pointers that lies
// outside the record, as does kAttrResourceItem.
constexpr uint32_t kAttrItems = 139308;
constexpr uint32_t kAttrItemCount = 139312;
constexpr uint32_t kAttrResourceItem = 139316;
constexpr uint32_t kAttrPairsA = 272960;
constexpr uint32_t kAttrPairsB = 338496;
constexpr uint32_t kAttrPairCount = 404544;
static_assert(kAttrGroupMembers + kArrayBytes == kAttrGroupMemberCount, "member count after its array");
static_assert(kAttrPairsA + kArrayBytes == kAttrPairsB, "pair arrays adjoin");
static_assert(kAttrPairsB + kArrayBytes <= kAttrPairCount, "pair count after the arrays");
static_assert(kAttrPairCount + 4 == kRecAttribute, "pair count ends the record");

// GetObjectNames.
constexpr uint32_t kNamesKind = 4112;
// The two name strings of kind 6 end at 4628 + 512 = 5140, so the pointer fields start right
// behind them.
constexpr uint32_t kNamesFirst = 5140;
constexpr uint32_t kNamesSecond = 5144;
constexpr uint32_t kNamesCount = 5148;
static_assert(kNamesCount + 4 == kRecNames, "count ends the record");

// GetMemberResourceGroup.
constexpr uint32_t kMembersNames = 4628;
constexpr uint32_t kMembersValues = 4632;
constexpr uint32_t kMembersCount = 4636;
static_assert(kMembersCount + 4 == kRecMembers, "count ends the record");

// QueryObjectUsingAttribute.
constexpr uint32_t kQueryKind = 4112;

// ---------------------------------------------------------------------------
// Field lists

enum FieldKind : uint8_t {
    // Must stay 0: slots left out of a Field list are zero-filled by aggregate initialization and
    // so read as the end of the list.
    F_END = 0,
    F_STRING,      // s(a)
    F_U32,         // u(a)
    F_LIST,        // n(a), then n strings into A(b)
    F_PAIRS,       // n(a), then n pairs: a string into A(b), a string into A(c)
    F_HANDLE,      // reply: record bytes 0 to 7 as a 64-bit value
};

// One step of a request or reply. The letters a, b and c are record offsets whose meaning depends
// on the kind; slots a kind does not use are 0.
struct Field {
    FieldKind kind;
    uint32_t a, b, c;
};

// The longest list here has five fields (resource type 8). A list that used all six slots would
// have no F_END, so the loops over fields also stop at this bound.
constexpr int kMaxFields = 6;
typedef Field FieldList[kMaxFields];

inline unsigned char* at(unsigned char* record, uint32_t offset) { return record + offset; }

// Copies the bytes instead of casting the address, so neither the alignment of the offset nor the
// aliasing rules matter. Also used with offset 0 on values that lie outside the record.
uint32_t u32At(const unsigned char* record, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

void setU32(unsigned char* record, uint32_t offset, uint32_t value) {
    std::memcpy(record + offset, &value, sizeof value);
}

// The address that a 4-byte pointer field of the record holds.
const unsigned char* pointerAt(const unsigned char* record, uint32_t offset) {
    const unsigned char* p;
    // Copies sizeof p bytes, which is the width of the record's field only where pointers have 4
    // bytes.
    std::memcpy(&p, record + offset, sizeof p);
    return p;
}

// Entry i of the vendor's pointer array at p(offset), or null.
const unsigned char* entryOf(const unsigned char* record, uint32_t offset, uint32_t i) {
    const unsigned char* array = pointerAt(record, offset);
    if (array == nullptr)
        return nullptr;
    const unsigned char* entry;
    // With 4-byte pointers entry 3 is read from byte 12 of the array. The index is not checked
    // here; callers keep it below the count that the vendor left in the record.
    std::memcpy(&entry, array + i * sizeof entry, sizeof entry);
    return entry;
}

// Fills consecutive 512-byte slots from the array offset on: with array 4624, string 2 lands at
// 4624 + 2 * 512 = 5648. The caller must have limited count to 128, the slots an array has.
bool decodeStrings(DedavReader& in, unsigned char* record, uint32_t count, uint32_t array) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!in.string(at(record, array + i * DEDAV_STRING_FIELD)))
            return false;
    }
    return true;
}

// Reads the fields in list order, which is the order they have in the request. An empty list
// succeeds without reading anything. After a failure the record may be partly filled, so the
// caller must not hand it to the vendor.
bool decodeFields(DedavReader& in, unsigned char* record, const Field* fields) {
    for (int i = 0; i < kMaxFields && fields[i].kind != F_END; ++i) {
        const Field& f = fields[i];
        uint32_t n = 0;
        switch (f.kind) {
        case F_STRING:
            in.string(at(record, f.a));
            break;
        case F_U32:
            if (in.u32(&n))
                setU32(record, f.a, n);
            break;
        case F_LIST:
            // The count is stored before its entries are read.
            if (in.count(&n)) {
                setU32(record, f.a, n);
                // The result is dropped because the failed() test after the switch covers the
                // strings as well as the count.
                decodeStrings(in, record, n, f.b);
            }
            break;
        case F_PAIRS:
            if (in.count(&n)) {
                setU32(record, f.a, n);
                // The request alternates the two halves of a pair, while the record keeps them in
                // separate arrays. For n = 2 the order read is B[0], C[0], B[1], C[1]. The
                // failed() test ends the loop at the first string that cannot be read.
                for (uint32_t k = 0; k < n && !in.failed(); ++k) {
                    in.string(at(record, f.b + k * DEDAV_STRING_FIELD));
                    in.string(at(record, f.c + k * DEDAV_STRING_FIELD));
                }
            }
            break;
        // F_HANDLE is a reply kind and takes no bytes from a request.
        default:
            break;
        }
        if (in.failed())
            return false;
    }
    return true;
}

// The mirror of decodeFields for results of fixed shape. F_LIST and F_PAIRS write nothing here;
// replies that hold lists go through encodePointerList, encodeArrayList or an encoder of their
// own.
bool encodeFields(DedavWriter& out, unsigned char* record, const Field* fields) {
    for (int i = 0; i < kMaxFields && fields[i].kind != F_END; ++i) {
        const Field& f = fields[i];
        switch (f.kind) {
        case F_STRING:
            out.text(reinterpret_cast<const char*>(at(record, f.a)));
            break;
        case F_U32:
            out.u32(u32At(record, f.a));
            break;
        case F_HANDLE: {
            uint64_t handle;
            // The handle sits where runOperation puts it for the other operations, so the value
            // sent here comes back in front of the fields of later requests.
            std::memcpy(&handle, record + DEDAV_REC_HANDLE, sizeof handle);
            out.u64(handle);
            break;
        }
        default:
            break;
        }
        if (out.failed())
            return false;
    }
    return true;
}

// A list of count strings that the entries of p(names) point to, each
// followed (when values is not 0) by the 32-bit value that the entry of
// p(values) points to.
bool encodePointerList(DedavWriter& out, const unsigned char* record, uint32_t count,
                       uint32_t names, uint32_t values) {
    // A null array is accepted when the count is 0, and the reply then holds just that 0. The test
    // comes before the count is written, though runOperation would wipe a partial reply anyway.
    if (count > 0 && (pointerAt(record, names) == nullptr ||
                      (values != 0 && pointerAt(record, values) == nullptr)))
        return false;
    if (!out.u32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* name = entryOf(record, names, i);
        if (name == nullptr || !out.text(reinterpret_cast<const char*>(name)))
            return false;
        if (values != 0) {
            const unsigned char* value = entryOf(record, values, i);
            // Unlike the names, a value is reached through its pointer and sent as a number, so a
            // null entry must be caught before u32At reads it.
            if (value == nullptr || !out.u32(u32At(value, 0)))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The skeleton

typedef bool (*Decoder)(DedavReader& in, unsigned char* record, const Field* fields);
// Decoders and encoders take the row's field list even if they ignore it, so that table-driven and
// hand-written ones fit the same slot of OperationShape.
typedef bool (*Encoder)(DedavWriter& out, unsigned char* record, const Field* fields);

// All that runOperation needs to know about an opcode. The request list goes to decode and the
// reply list to encode; operations with functions of their own may leave both empty.
struct OperationShape {
    uint32_t recordSize;
    Decoder decode;
    Encoder encode;
    FieldList request;
    FieldList reply;
};

void answerCodeAlone(VendorProcessBlock* block, EcfErrorCode code) {
    // Clearing the whole area first removes results that an encoder wrote before it failed, so the
    // engine sees the code followed by zeros.
    std::memset(block->response, 0, VENDOR_AREA_SIZE);
    std::memcpy(block->response, &code, sizeof code);
}

EcfErrorCode runOperation(uint32_t opcode, uint32_t callWord, VendorProcessBlock* block,
                          const OperationShape& shape) {
    // Sets the reply to success with no results. The encoders write behind the code and never
    // touch it, so this 0 is the code a successful operation answers.
    answerCodeAlone(block, 0);
    // The entry is looked up before anything is allocated, so an opcode out of range or without a
    // bound entry point can return with nothing to free.
    DedavVendorEntry entry = opcode < DEDAV_API_ROWS ? vendorAPITable[opcode].entry : nullptr;
    if (entry == nullptr) {
        EcfErrorCode code = dedavUnboundCode();
        answerCodeAlone(block, code);
        return code;
    }
    unsigned char* record = nullptr;
    // The zero fill matters: fields a request does not carry, such as the second string of opcodes
    // 6 to 9, reach the vendor as zeros, and result counts and pointers start as 0 and null.
    EcfErrorCode code = ossMemAlloc(&record, shape.recordSize, OSS_MEM_ZERO);
    if (code != 0) {
        answerCodeAlone(block, code);
        return code;
    }

    uint32_t fieldsAt = sizeof(DedavHeader);
    // Opening is what yields a handle, so its request has none and its fields would start right
    // after the header. For the other opcodes the handle takes 8 bytes there and the fields follow
    // it.
    if (opcode != DEDAV_OP_OPEN_DOMAIN_HANDLE) {
        std::memcpy(record + DEDAV_REC_HANDLE, block->request + fieldsAt, sizeof(uint64_t));
        fieldsAt += sizeof(uint64_t);
    }
    DedavReader in(block->request, VENDOR_AREA_SIZE, fieldsAt);
    if (!shape.decode(in, record, shape.request)) {
        code = ECF_DEDAV_CLUSTER_ERROR;
        answerCodeAlone(block, code);
    } else {
        // callWord is passed through unchanged. The same record serves as input and output, so the
        // encoder can still find the request's kind in it.
        _zurhaClusterErrCode vendorCode = entry(callWord, record);
        if (vendorCode != 0) {
            // The error path builds its reply from the record, so it has to run before the record
            // is freed. The code it returns becomes the operation's result.
            code = _dedavProcessVendorError(vendorCode, block->response, record);
        } else {
            DedavWriter out(block->response, VENDOR_AREA_SIZE, sizeof(EcfErrorCode));
            if (!shape.encode(out, record, shape.reply)) {
                code = ECF_DEDAV_CLUSTER_ERROR;
                answerCodeAlone(block, code);
            }
        }
    }
    // The one release point once the allocation has succeeded: the decode failure, vendor error,
    // encode failure and success paths all meet here. A return added above would leak the record.
    ossMemFree(&record);
    return code;
}

// ---------------------------------------------------------------------------
// Operations whose fields depend on the request or the vendor's lists

// AddResource: the name, the type, the type's fields and (for most types)
// the common tail.
bool decodeAddResource(DedavReader& in, unsigned char* record, const Field*) {
    // Ignores the field list it is given, since the fields depend on the type just read. Type 9,
    // for example, reads name, type, the strings for 7704 and 8216, then the tail string and the
    // tail list.
    uint32_t type = 0;
    if (!in.string(at(record, 4112)) || !in.u32(&type))
        return false;
    setU32(record, kResType, type);
    // The types use separate regions of the record, so the others' fields stay zero. allFieldsFit
    // checks kShapes only: offsets added here must be compared with kRecResource by hand.
    static const struct {
        uint32_t type;
        Field fields[kMaxFields];
        bool tail;
    } kTypes[] = {
        {5, {{F_STRING, 6680, 0, 0}}, true},
        {7, {{F_STRING, 7192, 0, 0}}, true},
        {8, {{F_STRING, 8728, 0, 0}, {F_STRING, 9240, 0, 0}, {F_STRING, 9752, 0, 0},
             {F_STRING, 10264, 0, 0}, {F_STRING, 10776, 0, 0}}, true},
        {9, {{F_STRING, 7704, 0, 0}, {F_STRING, 8216, 0, 0}}, true},
        {10, {{F_PAIRS, kResTailCount, kResPairsA, kResPairsB}}, false},
        {13, {{F_STRING, 4628, 0, 0}, {F_U32, 5140, 0, 0}}, true},
        {14, {{F_STRING, 5144, 0, 0}, {F_STRING, 5656, 0, 0}, {F_STRING, 6168, 0, 0}}, true},
        {15, {{F_U32, 142360, 0, 0}, {F_STRING, 142364, 0, 0}, {F_STRING, 142876, 0, 0}}, false},
    };
    // A type without a row is not refused: it takes no fields of its own, and the common tail is
    // read directly after the type.
    bool tail = true;
    for (const auto& t : kTypes) {
        if (t.type == type) {
            if (!decodeFields(in, record, t.fields))
                return false;
            tail = t.tail;
            break;
        }
    }
    if (!tail)
        return true;
    static const Field kTail[kMaxFields] = {{F_STRING, kResTailString, 0, 0},
                                            {F_LIST, kResTailCount, kResTailArray, 0}};
    return decodeFields(in, record, kTail);
}

bool decodeObjectAttribute(DedavReader& in, unsigned char* record, const Field*) {
    uint32_t kind = 0;
    if (!in.u32(&kind))
        return false;
    setU32(record, kAttrKind, kind);
    if (!in.string(at(record, kAttrName)))
        return false;
    // Kind 10 requests end after the name. Reading on would take bytes that are not fields of this
    // request.
    if (kind == 10)
        return true;
    static const Field kRest[kMaxFields] = {{F_U32, kAttrAttribute, 0, 0},
                                            {F_STRING, kAttrString, 0, 0}};
    return decodeFields(in, record, kRest);
}

// A list of count entries of an in-record array (or two) of 128 slots.
bool encodeArrayList(DedavWriter& out, unsigned char* record, uint32_t count, uint32_t first,
                     uint32_t second) {
    // The count comes from the vendor and the array has 128 slots in the record, so 129 is refused
    // before any slot is read.
    if (count > DEDAV_LIST_SLOTS || !out.u32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!out.text(reinterpret_cast<const char*>(at(record, first + i * DEDAV_STRING_FIELD))))
            return false;
        // A second offset of 0 means a single list. No array can start there, because the record
        // begins with the handle. With two arrays the reply alternates first[i], second[i].
        if (second != 0 &&
            !out.text(reinterpret_cast<const char*>(at(record, second + i * DEDAV_STRING_FIELD))))
            return false;
    }
    return true;
}

// Picks the result by the kind and attribute stored in the record. A pair that is not handled
// returns true with nothing written, so the engine gets code 0 without results.
bool encodeObjectAttribute(DedavWriter& out, unsigned char* record, const Field*) {
    const uint32_t kind = u32At(record, kAttrKind);
    const uint32_t attribute = u32At(record, kAttrAttribute);
    auto text = [&](const unsigned char* p) { return out.text(reinterpret_cast<const char*>(p)); };
    if (kind == 3) {
        switch (attribute) {
        case 1: return out.u32(u32At(record, kAttrGroupState));
        case 2: return text(at(record, kAttrGroupParent));
        case 3: return encodeArrayList(out, record, u32At(record, kAttrGroupMemberCount),
                                       kAttrGroupMembers, 0);
        // The two numbers go out in this order; the second is written only if the first fitted.
        case 13: return out.u32(u32At(record, kAttrGroup13a)) && out.u32(u32At(record, kAttrGroup13b));
        default: return true;
        }
    }
    if (kind == 4) {
        // Each item holds three strings at its offsets 0, 512 and 1024.
        const uint32_t count = u32At(record, kAttrItemCount);
        // Kind 4 sends the whole item list whatever the attribute. The count has no limit of 128
        // here because the items lie outside the record; a list too long for the reply fails in
        // the writer.
        if (count > 0 && pointerAt(record, kAttrItems) == nullptr)
            return false;
        if (!out.u32(count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* item = entryOf(record, kAttrItems, i);
            if (item == nullptr || !text(item) || !text(item + 512) || !text(item + 1024))
                return false;
        }
        return true;
    }
    if (kind == 8) {
        // Offset 0 doubles as the mark for an attribute without a result, which works because the
        // item's first string is not offered here. Attribute 7, for example, sends the string at
        // 1536.
        uint32_t offset = attribute == 4 ? 512 : attribute == 8 ? 1024 : attribute == 7 ? 1536 : 0;
        if (offset == 0)
            return true;
        if (pointerAt(record, kAttrResourceItem) == nullptr)
            return false;
        // The field points to an array of item pointers, as for kind 4, but just its first entry
        // is used and no count is sent.
        const unsigned char* item = entryOf(record, kAttrResourceItem, 0);
        return item != nullptr && text(item + offset);
    }
    if (kind == 9) {
        if (attribute == 4)
            return text(at(record, kAttrNodeState));
        if (attribute == 5)
            return text(at(record, kAttrNodeDomain));
        return true;
    }
    if (kind == 10)
        return encodeArrayList(out, record, u32At(record, kAttrPairCount), kAttrPairsA, kAttrPairsB);
    return true;
}

bool decodeObjectNames(DedavReader& in, unsigned char* record, const Field*) {
    uint32_t kind = 0;
    if (!in.u32(&kind))
        return false;
    setU32(record, kNamesKind, kind);
    // Only kind 6 requests carry two more strings; for the other kinds their slots stay zero.
    if (kind != 6)
        return true;
    return in.string(at(record, 4116)) && in.string(at(record, 4628));
}

bool encodeObjectNames(DedavWriter& out, unsigned char* record, const Field*) {
    const uint32_t count = u32At(record, kNamesCount);
    // An empty result counts as a failure here, unlike in encodePointerList, where a count of 0 is
    // sent as an empty list.
    if (count == 0)
        return false;
    // For kind 8 each name is followed by a second string from the other array. For other kinds
    // that pointer is neither tested nor used.
    const bool pairs = u32At(record, kNamesKind) == 8;
    if (pointerAt(record, kNamesFirst) == nullptr || (pairs && pointerAt(record, kNamesSecond) == nullptr))
        return false;
    if (!out.u32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* first = entryOf(record, kNamesFirst, i);
        if (first == nullptr || !out.text(reinterpret_cast<const char*>(first)))
            return false;
        if (pairs) {
            const unsigned char* second = entryOf(record, kNamesSecond, i);
            if (second == nullptr || !out.text(reinterpret_cast<const char*>(second)))
                return false;
        }
    }
    return true;
}

// Sends each member name with its number. The vendor's count is used as it stands, and the
// writer's space is what limits the list.
bool encodeMembers(DedavWriter& out, unsigned char* record, const Field*) {
    return encodePointerList(out, record, u32At(record, kMembersCount), kMembersNames, kMembersValues);
}

// QueryObjectUsingAttribute: request and reply fields by query kind.
struct QueryKind {
    uint32_t kind;
    Field request[kMaxFields];
    Field reply[kMaxFields];
};

// Several kinds are inverse lookups over the same fields: kind 10 sends the strings at 10776,
// 11288 and 11800 and gets back 10264, while kind 11 goes the other way. Kinds 2 and 6 share one
// layout, 4 and 7 the reverse of it. These offsets are outside the reach of allFieldsFit and must
// stay within kRecQuery.
const QueryKind kQueryKinds[] = {
    {0, {{F_STRING, 4628, 0, 0}, {F_U32, 5652, 0, 0}, {F_STRING, 5140, 0, 0}}, {{F_STRING, 4116, 0, 0}}},
    {1, {{F_STRING, 4116, 0, 0}}, {{F_STRING, 4628, 0, 0}, {F_U32, 5652, 0, 0}}},
    {2, {{F_STRING, 6168, 0, 0}}, {{F_STRING, 5656, 0, 0}}},
    {4, {{F_STRING, 5656, 0, 0}}, {{F_STRING, 6168, 0, 0}}},
    {5, {{F_STRING, 8216, 0, 0}, {F_STRING, 9752, 0, 0}}, {{F_STRING, 8728, 0, 0}, {F_STRING, 9240, 0, 0}}},
    {6, {{F_STRING, 6168, 0, 0}}, {{F_STRING, 5656, 0, 0}}},
    {7, {{F_STRING, 5656, 0, 0}}, {{F_STRING, 6168, 0, 0}}},
    {10, {{F_STRING, 10776, 0, 0}, {F_STRING, 11288, 0, 0}, {F_STRING, 11800, 0, 0}}, {{F_STRING, 10264, 0, 0}}},
    {11, {{F_STRING, 10264, 0, 0}}, {{F_STRING, 10776, 0, 0}, {F_STRING, 11288, 0, 0}, {F_STRING, 11800, 0, 0}}},
};

// Null for a kind without a row, such as 3. Both callers take that as "no fields", not as an
// error.
const QueryKind* queryKindOf(uint32_t kind) {
    for (const auto& q : kQueryKinds) {
        if (q.kind == kind)
            return &q;
    }
    return nullptr;
}

bool decodeQuery(DedavReader& in, unsigned char* record, const Field*) {
    uint32_t kind = 0;
    if (!in.u32(&kind))
        return false;
    setU32(record, kQueryKind, kind);
    const QueryKind* q = queryKindOf(kind);
    // With an unknown kind the vendor is still called, with the kind stored and the other query
    // fields zero; the vendor decides whether to refuse it.
    return q == nullptr || decodeFields(in, record, q->request);
}

bool encodeQuery(DedavWriter& out, unsigned char* record, const Field*) {
    // Looks the kind up again from the record, since nothing else is handed from decoder to
    // encoder.
    const QueryKind* q = queryKindOf(u32At(record, kQueryKind));
    return q == nullptr || encodeFields(out, record, q->reply);
}

// ---------------------------------------------------------------------------
// The operations by opcode

#define S(x) {F_STRING, x, 0, 0}
#define U(x) {F_U32, x, 0, 0}

// The position of a row is its opcode, so rows must not be moved or left out. Rows without
// functions have size 0 and must not reach runOperation, which calls decode and encode without a
// null test; no wrapper below uses them. Rows that name their own decoder may have empty lists,
// and fieldsFit then has nothing to check for them.
constexpr OperationShape kShapes[DEDAV_API_ROWS] = {
    /* 0 OpenDomainHandle */ {kRecBase, decodeFields, encodeFields, {}, {{F_HANDLE, 0, 0, 0}}},
    /* 1 CloseDomainHandle */ {kRecBase, decodeFields, encodeFields, {}, {}},
    /* 2 CreateDomain */ {kRecList, decodeFields, encodeFields, {S(4112), {F_LIST, 70160, 4624, 0}}, {}},
    /* 3 DeleteDomain */ {kRecOneString, decodeFields, encodeFields, {S(4112)}, {}},
    /* 4 OnlineDomain */ {kRecOneString, decodeFields, encodeFields, {S(4112)}, {}},
    /* 5 OfflineDomain */ {kRecOneString, decodeFields, encodeFields, {S(4112)}, {}},
    /* 6 OnlineDomainNode */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112)}, {}},
    /* 7 OfflineDomainNode */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112)}, {}},
    /* 8 AddDomainNode */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112)}, {}},
    /* 9 DeleteDomainNode */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112)}, {}},
    /* 10 GetDomainName */ {kRecOneString, decodeFields, encodeFields, {}, {S(4112)}},
    /* 11 GetClusterVersion */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112)}, {S(4624)}},
    /* 12 GetClusterManagerName */ {kRecOneString, decodeFields, encodeFields, {}, {S(4112)}},
    /* 13 GetDomainMaxParameters */ {kRecMaxParameters, decodeFields, encodeFields, {}, {U(4116)}},
    /* 14 answered by the dispatcher */ {0, nullptr, nullptr, {}, {}},
    /* 15 AddResourceGroup */ {kRecList, decodeFields, encodeFields, {S(4112), {F_LIST, 70160, 4624, 0}}, {}},
    /* 16 DeleteResourceGroup */ {kRecOneString, decodeFields, encodeFields, {S(4112)}, {}},
    /* 17 GetMemberResourceGroup */ {kRecMembers, decodeFields, encodeMembers, {S(4112), U(4624)}, {}},
    /* 18 GetParentResourceGroup */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112)}, {S(4624)}},
    /* 19 UpdateResourceGroup */ {kRecUpdateGroup, decodeFields, encodeFields,
                                  {U(4112), S(4116), {F_PAIRS, 135700, 4628, 70164}}, {}},
    /* 20 OnlineResourceGroup */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112), S(4624)}, {}},
    /* 21 OfflineResourceGroup */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112), S(4624)}, {}},
    /* 22 MoveResourceGroup */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112), S(4624)}, {}},
    /* 23 ResetResourceGroup */ {kRecOneString, decodeFields, encodeFields, {S(4112)}, {}},
    /* 24 EnableResourceGroup */ {kRecOneString, decodeFields, encodeFields, {S(4112)}, {}},
    /* 25 DisableResourceGroup */ {kRecOneString, decodeFields, encodeFields, {S(4112)}, {}},
    /* 26 AddResource */ {kRecResource, decodeAddResource, encodeFields, {}, {}},
    /* 27 DeleteResource */ {kRecResource, decodeFields, encodeFields, {S(4112), S(6680)}, {}},
    /* 28 OnlineResource */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112), S(4624)}, {}},
    /* 29 OfflineResource */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112), S(4624)}, {}},
    /* 30 ResetResource */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112), S(4624)}, {}},
    /* 31 UpdateResource */ {kRecBase, decodeFields, encodeFields, {}, {}},
    /* 32 CreateResourceDependency */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112), S(4624)}, {}},
    /* 33 DeleteResourceDependency */ {kRecTwoStrings, decodeFields, encodeFields, {S(4112), S(4624)}, {}},
    /* 34 GetObjectState */ {kRecObjectState, decodeFields, encodeFields, {U(4112), S(4116), S(4628)}, {U(5140)}},
    /* 35 GetObjectAttribute */ {kRecAttribute, decodeObjectAttribute, encodeObjectAttribute, {}, {}},
    /* 36 answered by the dispatcher */ {0, nullptr, nullptr, {}, {}},
    /* 37 GetObjectNames */ {kRecNames, decodeObjectNames, encodeObjectNames, {}, {}},
    /* 38 QueryObjectUsingAttribute */ {kRecQuery, decodeQuery, encodeQuery, {}, {}},
    /* 39 to 42: never called */ {0, nullptr, nullptr, {}, {}},
    {0, nullptr, nullptr, {}, {}},
    {0, nullptr, nullptr, {}, {}},
    {0, nullptr, nullptr, {}, {}},
};

#undef S
#undef U

// Every field of the table ends within its record.
constexpr bool fieldsFit(const OperationShape& shape) {
    // Walks all slots of both lists; unused ones are F_END and fall to the default. A string at
    // 4112 in a record of 4624 just fits (4112 + 512 = 4624), while the same string in a record of
    // kRecBase would stop the build.
    const FieldList* lists[] = {&shape.request, &shape.reply};
    for (const FieldList* list : lists) {
        for (const Field& f : *list) {
            switch (f.kind) {
            case F_STRING:
                if (f.a + DEDAV_STRING_FIELD > shape.recordSize) return false;
                break;
            case F_U32:
                if (f.a + 4 > shape.recordSize) return false;
                break;
            case F_LIST:
                // Both parts are checked: for opcode 2 the count ends at 70160 + 4 = 70164 and the
                // array at 4624 + 65536 = 70160. The array is taken at its full 128 slots,
                // whatever count a request sends.
                if (f.a + 4 > shape.recordSize || f.b + kArrayBytes > shape.recordSize) return false;
                break;
            case F_PAIRS:
                if (f.a + 4 > shape.recordSize || f.b + kArrayBytes > shape.recordSize ||
                    f.c + kArrayBytes > shape.recordSize) return false;
                break;
            default:
                break;
            }
        }
    }
    return true;
}

constexpr bool allFieldsFit() {
    for (const OperationShape& shape : kShapes) {
        if (!fieldsFit(shape))
            return false;
    }
    return true;
}
// Evaluated while compiling, which is why kShapes and both functions are constexpr. A wrong offset
// or record size in a row fails here and not as a write past the record at run time.
static_assert(allFieldsFit(), "every field lies within its record");

// Taking the opcode as a template argument lets the range be checked while compiling, before it
// indexes kShapes.
template <uint32_t Opcode>
EcfErrorCode run(uint32_t callWord, VendorProcessBlock* block) {
    static_assert(Opcode < DEDAV_API_ROWS, "an opcode with a vendor row");
    return runOperation(Opcode, callWord, block, kShapes[Opcode]);
}

// Leaves the block untouched, so the reply area keeps whatever the caller had in it;
// answerCodeAlone, by contrast, would clear it.
EcfErrorCode answerNothing(uint32_t, VendorProcessBlock*) { return 0; }

}  // namespace

// The number is the only link between a wrapper's name and its row. It must match the row in
// kShapes and the wrapper's position in kOperations; the compiler cannot notice a swap of two
// valid numbers.
EcfErrorCode _dedavOpenDomainHandle(uint32_t w, VendorProcessBlock* b) { return run<0>(w, b); }
EcfErrorCode _dedavCloseDomainHandle(uint32_t w, VendorProcessBlock* b) { return run<1>(w, b); }
EcfErrorCode _dedavCreateDomain(uint32_t w, VendorProcessBlock* b) { return run<2>(w, b); }
EcfErrorCode _dedavDeleteDomain(uint32_t w, VendorProcessBlock* b) { return run<3>(w, b); }
EcfErrorCode _dedavOnlineDomain(uint32_t w, VendorProcessBlock* b) { return run<4>(w, b); }
EcfErrorCode _dedavOfflineDomain(uint32_t w, VendorProcessBlock* b) { return run<5>(w, b); }
EcfErrorCode _dedavOnlineDomainNode(uint32_t w, VendorProcessBlock* b) { return run<6>(w, b); }
EcfErrorCode _dedavOfflineDomainNode(uint32_t w, VendorProcessBlock* b) { return run<7>(w, b); }
EcfErrorCode _dedavAddDomainNode(uint32_t w, VendorProcessBlock* b) { return run<8>(w, b); }
EcfErrorCode _dedavDeleteDomainNode(uint32_t w, VendorProcessBlock* b) { return run<9>(w, b); }
EcfErrorCode _dedavGetDomainName(uint32_t w, VendorProcessBlock* b) { return run<10>(w, b); }
EcfErrorCode _dedavGetClusterVersion(uint32_t w, VendorProcessBlock* b) { return run<11>(w, b); }
EcfErrorCode _dedavGetClusterManagerName(uint32_t w, VendorProcessBlock* b) { return run<12>(w, b); }
EcfErrorCode _dedavGetDomainMaxParameters(uint32_t w, VendorProcessBlock* b) { return run<13>(w, b); }
// The numbering skips 14 here, and 36 further down, because those rows have no shape to run.
EcfErrorCode _dedavAddResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<15>(w, b); }
EcfErrorCode _dedavDeleteResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<16>(w, b); }
EcfErrorCode _dedavGetMemberResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<17>(w, b); }
EcfErrorCode _dedavGetParentResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<18>(w, b); }
EcfErrorCode _dedavUpdateResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<19>(w, b); }
EcfErrorCode _dedavOnlineResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<20>(w, b); }
EcfErrorCode _dedavOfflineResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<21>(w, b); }
EcfErrorCode _dedavMoveResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<22>(w, b); }
EcfErrorCode _dedavResetResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<23>(w, b); }
EcfErrorCode _dedavEnableResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<24>(w, b); }
EcfErrorCode _dedavDisableResourceGroup(uint32_t w, VendorProcessBlock* b) { return run<25>(w, b); }
EcfErrorCode _dedavAddResource(uint32_t w, VendorProcessBlock* b) { return run<26>(w, b); }
EcfErrorCode _dedavDeleteResource(uint32_t w, VendorProcessBlock* b) { return run<27>(w, b); }
EcfErrorCode _dedavOnlineResource(uint32_t w, VendorProcessBlock* b) { return run<28>(w, b); }
EcfErrorCode _dedavOfflineResource(uint32_t w, VendorProcessBlock* b) { return run<29>(w, b); }
EcfErrorCode _dedavResetResource(uint32_t w, VendorProcessBlock* b) { return run<30>(w, b); }
EcfErrorCode _dedavUpdateResource(uint32_t w, VendorProcessBlock* b) { return run<31>(w, b); }
EcfErrorCode _dedavCreateResourceDependency(uint32_t w, VendorProcessBlock* b) { return run<32>(w, b); }
EcfErrorCode _dedavDeleteResourceDependency(uint32_t w, VendorProcessBlock* b) { return run<33>(w, b); }
EcfErrorCode _dedavGetObjectState(uint32_t w, VendorProcessBlock* b) { return run<34>(w, b); }
EcfErrorCode _dedavGetObjectAttribute(uint32_t w, VendorProcessBlock* b) { return run<35>(w, b); }
EcfErrorCode _dedavGetObjectNames(uint32_t w, VendorProcessBlock* b) { return run<37>(w, b); }
EcfErrorCode _dedavQueryObjectUsingAttribute(uint32_t w, VendorProcessBlock* b) { return run<38>(w, b); }

// The supported-types query answers code 0 and nothing else; the vendor's
// entry point is resolved but never called.
EcfErrorCode _dedavGetSupportedTypes(uint32_t, VendorProcessBlock* block) {
    answerCodeAlone(block, 0);
    return 0;
}

// These five report success without a vendor call and without writing a reply. dedavOperationFor
// does not return them, so they are reached by name only.
EcfErrorCode _dedavSetObjectAttribute(uint32_t w, VendorProcessBlock* b) { return answerNothing(w, b); }
EcfErrorCode _dedavFreeObjectName(uint32_t w, VendorProcessBlock* b) { return answerNothing(w, b); }
EcfErrorCode _dedavFreeObjectAttribute(uint32_t w, VendorProcessBlock* b) { return answerNothing(w, b); }
EcfErrorCode _dedavFreeGroupMembers(uint32_t w, VendorProcessBlock* b) { return answerNothing(w, b); }
EcfErrorCode _dedavRefreshZurState(uint32_t w, VendorProcessBlock* b) { return answerNothing(w, b); }

// Returns 0 both for an opcode out of range and for a row without a shape, such as 14, so 0 means
// that there is no record to allocate.
uint32_t dedavRecordSize(uint32_t opcode) {
    return opcode < DEDAV_API_ROWS ? kShapes[opcode].recordSize : 0;
}

// The result may be null, for an opcode out of range as well as for 14, 36 and 39 to 42, so
// callers must test it before the call.
DedavOperation dedavOperationFor(uint32_t opcode) {
    // Indexed by opcode like kShapes. The null entries hold the places of the opcodes without a
    // wrapper; dropping one would shift the operations after it to the wrong opcode.
    static const DedavOperation kOperations[DEDAV_API_ROWS] = {
        _dedavOpenDomainHandle, _dedavCloseDomainHandle, _dedavCreateDomain, _dedavDeleteDomain,
        _dedavOnlineDomain, _dedavOfflineDomain, _dedavOnlineDomainNode, _dedavOfflineDomainNode,
        _dedavAddDomainNode, _dedavDeleteDomainNode, _dedavGetDomainName, _dedavGetClusterVersion,
        _dedavGetClusterManagerName, _dedavGetDomainMaxParameters, nullptr, _dedavAddResourceGroup,
        _dedavDeleteResourceGroup, _dedavGetMemberResourceGroup, _dedavGetParentResourceGroup,
        _dedavUpdateResourceGroup, _dedavOnlineResourceGroup, _dedavOfflineResourceGroup,
        _dedavMoveResourceGroup, _dedavResetResourceGroup, _dedavEnableResourceGroup,
        _dedavDisableResourceGroup, _dedavAddResource, _dedavDeleteResource, _dedavOnlineResource,
        _dedavOfflineResource, _dedavResetResource, _dedavUpdateResource,
        _dedavCreateResourceDependency, _dedavDeleteResourceDependency, _dedavGetObjectState,
        _dedavGetObjectAttribute, nullptr, _dedavGetObjectNames, _dedavQueryObjectUsingAttribute,
        nullptr, nullptr, nullptr, nullptr,
    };
    return opcode < DEDAV_API_ROWS ? kOperations[opcode] : nullptr;
}
