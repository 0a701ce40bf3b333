// IpcMsgFuzz.cpp - fuzz target of the command messages a command program
// receives: the input is a run of messages, each a 2-byte length and that
// many bytes, checked against their size field and gathered into replies as
// the client gathers them; every complete reply is appended to a raw result
// as the client returns it, and a complete status reply's block is
// measured.  A reply whose payload differs from its parts', or a raw result
// that does not hold every complete reply in order, fails the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kivipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivIpcReplyAssembler parts;
    kivIpcRecvMsg* raw = nullptr;
    std::string sent;       // payloads of the parts of the reply begun
    std::string delivered;  // payloads of the complete replies, in order
    int bad = 0;
    size_t at = 0;
    while (at + 2 <= size && bad == 0) {
        size_t n = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
        at += 2;
        if (n > size - at) n = size - at;
        // An exact-size copy, so that a read past the message is caught by
        // the address checker.
        std::vector<uint8_t> copy(data + at, data + at + n);
        at += n;
        if (kivIpcCheckMsg(copy.data(), copy.size()) != 0) continue;
        auto msg = std::make_unique<kivIpcSendMsg>();
        std::memcpy(msg.get(), copy.data(), copy.size());
        int got = parts.add(msg.get());
        if (got < 0) {
            sent.clear();
            continue;
        }
        sent.append(msg->payload, msg->size - KIV_IPC_HEADER);
        if (got == 0) continue;
        if (parts.length() != sent.size() ||
            std::memcmp(parts.payload(), sent.data(), sent.size()) != 0 ||
            parts.payload()[parts.length()] != 0)
            bad = 1;
        if (kivIpcAppendRaw(&raw, parts)) delivered += sent;
        sent.clear();
        std::vector<char> payload(parts.payload(), parts.payload() + parts.length());
        int entries = kivIpcStatusEntries(payload.data(), payload.size());
        if (entries >= 0 && 12 + 20 * static_cast<size_t>(entries) > payload.size()) bad = 1;
        parts.reset();
    }
    if (raw && (raw->length != delivered.size() ||
                std::memcmp(raw->data, delivered.data(), delivered.size()) != 0))
        bad = 1;
    std::free(raw);
    return bad;
}
