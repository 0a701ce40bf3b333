// Dedav.h - the cluster-manager wrapper of zurvend: call format, vendor binding and operations.
//
// A cluster request (function index 7) names one numbered operation and
// carries its parameters in the request area; the wrapper decodes them into
// the vendor's parameter record, calls the entry point of the cluster
// manager's vendor library bound at initialisation (function index 3) and
// encodes the results, or the vendor's error details, into the response
// area.  Opcode 43 asks whether a host answers an ICMP echo and needs no
// vendor library.
//
// This header is organised as the wrapper is:
//   - the call format: header record, cursor helpers, bounded reader and
//     writer of the two 3968-byte areas (DedavWire.cpp);
//   - the vendor's result codes, their mapping and the error reply
//     (DedavErrors.cpp);
//   - the vendor library binding and vendorAPITable (DedavBinding.cpp);
//   - the operations, one entry point per opcode (DedavOperations.cpp);
//   - the host-alive probe (DedavHostAlive.cpp).
//
// Every integer on the wire and in the vendor record is in the host's byte
// order.  The vendor record keeps the 32-bit layout: its pointer fields are
// 4 bytes wide, so the operations are built only into the 32-bit program.
#ifndef ZUR_ENGN_SQO_DEDAV_H
#define ZUR_ENGN_SQO_DEDAV_H

#include "VendorProcess.h"
#include "ecf.h"

#include <cstddef>
#include <cstdint>
#include <sys/time.h>
#include <sys/types.h>

// ---------------------------------------------------------------------------
// Call format

// The first 8 bytes of a cluster request.
struct DedavHeader {
    uint32_t callWord;   // handed unchanged as the first argument of the vendor call
    uint32_t opcode;     // 0 to 43
};
static_assert(sizeof(DedavHeader) == 8, "header is two 32-bit words");
static_assert(offsetof(DedavHeader, opcode) == 4, "opcode after the call word");

// Opcodes that the dispatcher answers itself.
constexpr uint32_t DEDAV_OP_OPEN_DOMAIN_HANDLE = 0;
constexpr uint32_t DEDAV_OP_GET_SUPPORTED_TYPES = 14;
constexpr uint32_t DEDAV_OP_IS_NODE_ALIVE = 43;
constexpr uint32_t DEDAV_OPCODE_COUNT = 44;   // 0 to 43

// Bounds of the field encodings.
constexpr uint32_t DEDAV_STRING_FIELD = 512;   // a string field of the record, NUL included
constexpr uint32_t DEDAV_LIST_SLOTS = 128;     // slots of an in-record array

// The common prefix of every vendor record.
constexpr uint32_t DEDAV_REC_HANDLE = 0;        // domain handle, 64 bits
constexpr uint32_t DEDAV_REC_DETAIL = 8;        // vendor's detail code
constexpr uint32_t DEDAV_REC_TEXT1 = 12;        // first error text
constexpr uint32_t DEDAV_REC_TEXT1_SIZE = 3585;
constexpr uint32_t DEDAV_REC_TEXT2 = 3597;      // second error text
constexpr uint32_t DEDAV_REC_TEXT2_SIZE = 515;
constexpr uint32_t DEDAV_REC_FIELDS = 4112;     // the operation's own fields
static_assert(DEDAV_REC_TEXT1 + DEDAV_REC_TEXT1_SIZE == DEDAV_REC_TEXT2, "texts adjoin");
static_assert(DEDAV_REC_TEXT2 + DEDAV_REC_TEXT2_SIZE == DEDAV_REC_FIELDS, "fields after the texts");

// Caps of the two texts in an error reply.
constexpr uint32_t DEDAV_TEXT1_WIRE_CAP = 3579;
constexpr uint32_t DEDAV_TEXT2_WIRE_CAP = 507;

// Cursor helpers.  Each moves one value between a cursor into an area and a
// variable and returns the cursor advanced past the value; when either
// pointer is null it copies nothing and returns null, so a chain of calls
// that starts from a null cursor writes nothing.  They do not know the
// area's end: the operations use DedavReader and DedavWriter, which do.
unsigned char* readDedavHeader(unsigned char* cursor, DedavHeader* header);
unsigned char* writeDedavHeader(unsigned char* cursor, const DedavHeader* header);
unsigned char* sqlhareadUint32(uint32_t* value, unsigned char* cursor);
unsigned char* readuint32(uint32_t* value, unsigned char* cursor);
unsigned char* readsqluint32(uint32_t* value, unsigned char* cursor);
unsigned char* sqlhawriteUint32(unsigned char* cursor, const uint32_t* value);
unsigned char* writeuint32(unsigned char* cursor, const uint32_t* value);
unsigned char* writesqluint32(unsigned char* cursor, const uint32_t* value);
unsigned char* sqlhareadUint64(uint64_t* value, unsigned char* cursor);
unsigned char* readuint64(uint64_t* value, unsigned char* cursor);
unsigned char* readsqluint64(uint64_t* value, unsigned char* cursor);
unsigned char* sqlhawriteUint64(unsigned char* cursor, const uint64_t* value);
unsigned char* writeuint64(unsigned char* cursor, const uint64_t* value);
unsigned char* writesqluint64(unsigned char* cursor, const uint64_t* value);
unsigned char* readECFval(EcfErrorCode* value, unsigned char* cursor);
unsigned char* writeECFval(unsigned char* cursor, const EcfErrorCode* value);
unsigned char* readnString(char* destination, unsigned char* cursor, uint32_t n);
unsigned char* writenString(unsigned char* cursor, const char* source, uint32_t n);

// Reads the fields of a request area without ever going past its end.
// The first read that would go past the area, or a string longer than 512
// bytes or a count above 128, sets failed(); every later read then does
// nothing and returns false.
class DedavReader {
public:
    DedavReader(const unsigned char* area, uint32_t size, uint32_t at)
        : area_(area), size_(size), at_(at) {}
    bool u32(uint32_t* value);
    bool u64(uint64_t* value);
    // A string into a 512-byte field: length L (counting the NUL, at most
    // 512), then L bytes; byte L-1 of the field becomes NUL.
    bool string(unsigned char* field);
    // A count of at most 128 (stored at *count).
    bool count(uint32_t* count);
    bool failed() const { return failed_; }
    uint32_t position() const { return at_; }

private:
    bool take(void* out, uint32_t n);
    const unsigned char* area_;
    uint32_t size_;
    uint32_t at_;
    bool failed_ = false;
};

// Writes the fields of a response area, never past its end.  A value that
// would not fit sets failed() and writes nothing; later writes do nothing.
class DedavWriter {
public:
    DedavWriter(unsigned char* area, uint32_t size, uint32_t at) : area_(area), size_(size), at_(at) {}
    bool u32(uint32_t value);
    bool u64(uint64_t value);
    bool bytes(const void* data, uint32_t n);
    // A text as the wire carries it: its length plus one, the text and its
    // NUL.  The text is measured within limit bytes; a text without a NUL
    // there sets failed() (a field the vendor left unterminated).
    bool text(const char* text, uint32_t limit = DEDAV_STRING_FIELD);
    bool failed() const { return failed_; }
    uint32_t position() const { return at_; }

private:
    unsigned char* area_;
    uint32_t size_;
    uint32_t at_;
    bool failed_ = false;
};

// ---------------------------------------------------------------------------
// Vendor result codes and the error reply

// The vendor entry point's result: 0 for success, 1 to 45 for its failure kinds.
typedef uint32_t _zurhaClusterErrCode;

// Returns the error-catalogue code for a vendor result code; every value
// outside 0 to 45 gives ECF_DEDAV_INTERNAL.
EcfErrorCode dedavMapzurhaToEcf(_zurhaClusterErrCode code);

// Writes the error reply for a failed vendor call into the 3968-byte
// response area: the mapped code, then (unless it is 0 or
// ECF_DEDAV_INVALID_PARAM) the record's detail code and its two texts.  The
// second text goes whole within its cap of 507 bytes; the first is cut to
// 3579 bytes and further so that the reply ends within the area (a cut text
// travels without its NUL).  Returns the mapped code.
EcfErrorCode _dedavProcessVendorError(_zurhaClusterErrCode code, unsigned char* response,
                                      const unsigned char* record);

// ---------------------------------------------------------------------------
// Vendor library binding

// A vendor entry point: the request's call word and the operation's record.
typedef _zurhaClusterErrCode (*DedavVendorEntry)(uint32_t callWord, void* record);

struct DedavApiRow {
    const char* name;          // the entry point's exported name
    DedavVendorEntry entry;    // null until resolved
};

constexpr uint32_t DEDAV_API_ROWS = 43;

// Process-wide: written only by dedavInitializeVendorProcess, read by the
// operations, on the one thread of the process.  Row n serves opcode n.
extern DedavApiRow vendorAPITable[DEDAV_API_ROWS];

// The code an operation answers when its row has no entry point:
// ECF_LIB_NOT_LOADED when no library is bound, ECF_LIB_FUNC_NOT_FOUND when
// a library was loaded but its binding stopped at a missing name.
EcfErrorCode dedavUnboundCode();

// ---------------------------------------------------------------------------
// Operations

// Each runs one cluster operation with the request in block->request and
// answers in block->response; returns its final error-catalogue code.
typedef EcfErrorCode (*DedavOperation)(uint32_t callWord, VendorProcessBlock* block);

// The operation that serves opcode, or null for the opcodes that reach no
// vendor entry point (14, 36, 39 to 43 and above).
DedavOperation dedavOperationFor(uint32_t opcode);

// The size of the vendor record of opcode (0 for an opcode without one).
uint32_t dedavRecordSize(uint32_t opcode);

EcfErrorCode _dedavOpenDomainHandle(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavCloseDomainHandle(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavCreateDomain(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavDeleteDomain(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavOnlineDomain(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavOfflineDomain(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavOnlineDomainNode(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavOfflineDomainNode(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavAddDomainNode(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavDeleteDomainNode(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetDomainName(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetClusterVersion(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetClusterManagerName(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetDomainMaxParameters(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetSupportedTypes(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavAddResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavDeleteResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetMemberResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetParentResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavUpdateResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavOnlineResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavOfflineResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavMoveResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavResetResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavEnableResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavDisableResourceGroup(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavAddResource(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavDeleteResource(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavOnlineResource(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavOfflineResource(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavResetResource(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavUpdateResource(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavCreateResourceDependency(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavDeleteResourceDependency(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetObjectState(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetObjectAttribute(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavGetObjectNames(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavQueryObjectUsingAttribute(uint32_t callWord, VendorProcessBlock* block);
// Opcodes 36 and 39 to 42: return 0 without effect.
EcfErrorCode _dedavSetObjectAttribute(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavFreeObjectName(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavFreeObjectAttribute(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavFreeGroupMembers(uint32_t callWord, VendorProcessBlock* block);
EcfErrorCode _dedavRefreshZurState(uint32_t callWord, VendorProcessBlock* block);

// ---------------------------------------------------------------------------
// Host-alive probe

// Sends one ICMP echo request to host (a name or a numeric IPv4 address)
// and waits up to a second for the reply.  Returns 1 when a reply to this
// process's probe arrived, 0 when none did or the name did not resolve, -1
// when the raw socket could not be opened.  SIGALRM and the signal mask are
// as they were before on every return.
int sqleIsHostAlive(const char* host);

// Opcode 43: the host name (a string) after the header; answers code 0 and
// flag 1 for a host that answered, ECF_DEDAV_INTERNAL and flag 0 for one
// that did not, ECF_DEDAV_FAILED and flag 0 when no raw socket could be
// opened, ECF_DEDAV_CLUSTER_ERROR alone for a name that does not fit the
// request.  Returns 0.
EcfErrorCode _dedavIsClusterNodeAlive(uint32_t callWord, VendorProcessBlock* block);

// Reads one packet that the probe's raw socket received (an IPv4 header of
// the length its first byte gives, then the ICMP message) and counts it in
// *alive when it is an echo reply that carries identifier.  Any bytes, any
// length: what lies outside the packet is never read.  The probe's receive
// loop calls it for each packet, with this process's identifier.
void dedavReadEchoReply(const unsigned char* packet, ssize_t length, uint16_t identifier,
                        const timeval* received, int* alive);

// The Internet checksum (RFC 1071) of length bytes.
uint16_t in_cksum(const uint16_t* words, int length);

#endif
