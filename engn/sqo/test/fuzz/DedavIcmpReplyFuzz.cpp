// DedavIcmpReplyFuzz.cpp - fuzz target of the host-alive probe's reading of
// the packets its raw ICMP socket receives: any host on the network can
// send them.
//
// The input is one packet as the socket hands it over (an IPv4 header, then
// the ICMP message), in a buffer of exactly its size, read with the
// identifier 0x4B1D and a fixed receiving time.  The target aborts when a
// packet that is not an echo reply of at least 16 bytes with that identifier
// after its header is counted, or one that is is not.
#include "Dedav.h"

#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint16_t kIdentifier = 0x4B1D;
    const std::vector<unsigned char> packet(data, data + size);
    const timeval received{1700000000, 999999};
    int alive = 0;
    dedavReadEchoReply(packet.data(), static_cast<ssize_t>(packet.size()), kIdentifier, &received, &alive);
    bool reply = false;
    if (size >= 1) {
        const size_t header = (data[0] & 0x0f) * 4u;
        if (size >= header + 16) {
            uint16_t id;
            std::memcpy(&id, data + header + 4, sizeof id);
            reply = data[header] == 0 && id == kIdentifier;
        }
    }
    if (alive != (reply ? 1 : 0))
        std::abort();
    return 0;
}
