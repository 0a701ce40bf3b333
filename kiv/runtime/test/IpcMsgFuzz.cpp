// IpcMsgFuzz.cpp - fuzz target of the command messages a command program
// receives: the input is a run of messages, each a 2-byte length and that
// many bytes, checked against their size field and gathered into replies as
// the client gathers them; a complete status reply's block is measured.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kivipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivIpcReplyAssembler parts;
    size_t at = 0;
    while (at + 2 <= size) {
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
        if (parts.add(msg.get()) != 1) continue;
        std::vector<char> payload(parts.payload(), parts.payload() + parts.length());
        int entries = kivIpcStatusEntries(payload.data(), payload.size());
        if (entries >= 0 && 12 + 20 * static_cast<size_t>(entries) > payload.size()) return 1;
        parts.reset();
    }
    return 0;
}
