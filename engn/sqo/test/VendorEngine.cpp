// VendorEngine.cpp - the engine's side of zurvend's pipe protocol, for tests.
#include "VendorEngine.h"

#include <cstring>

namespace vendortest {

// Builds the bytes of requests and expected answers, and starts the process they are exchanged
// with. Wire gathers fields in call order, and area() turns them into a full-size block that can
// be sent or compared with an answer. VendorEngine assembles the arguments and environment once,
// in its constructor; from then on all traffic goes through its process_.
std::string zurvendPath() { return zurtest::buildPath("engn/sqo/zurvend"); }

std::string waitShortenerPath() {
    return zurtest::buildPath("engn/sqo/test/libzurvend_testwait.so");
}

// Text longer than size is cut, so the result is always exactly size bytes: area(4, "ab") gives
// "ab" and two fill bytes, area(4, "abcdef") gives "abcd".
std::string area(size_t size, const std::string& text, char fill) {
    std::string bytes(size, fill);
    bytes.replace(0, std::min(text.size(), size), text, 0, std::min(text.size(), size));
    return bytes;
}

std::string indexText(const std::string& digits) {
    std::string text = digits;
    text.resize(VENDOR_INDEX_TEXT_SIZE, '\0');
    return text;
}

std::string codeArea(uint32_t code) {
    std::string bytes(VENDOR_AREA_SIZE, '\0');
    std::memcpy(bytes.data(), &code, sizeof code);
    return bytes;
}

Wire& Wire::bytes(const std::string& raw) {
    bytes_ += raw;
    return *this;
}

Wire& Wire::u32(uint32_t value) {
    return bytes(std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

Wire& Wire::u64(uint64_t value) {
    return bytes(std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

// The length includes the NUL: "ab" becomes 3, then 'a', 'b' and NUL, 7 bytes in all.
Wire& Wire::str(const std::string& text) {
    return u32(static_cast<uint32_t>(text.size() + 1)).bytes(text).bytes(std::string(1, '\0'));
}

// The length is not compared with raw, which lets a test send one that disagrees with the bytes
// after it.
Wire& Wire::rawStr(uint32_t length, const std::string& raw) { return u32(length).bytes(raw); }

Wire& Wire::list(const std::vector<std::string>& texts) {
    u32(static_cast<uint32_t>(texts.size()));
    for (const auto& t : texts)
        str(t);
    return *this;
}

std::string Wire::area() const {
    // Fields beyond the area are cut off, as the engine's fixed area would.
    std::string a = bytes_;
    // Pads a copy, so more fields can still be added to this Wire afterwards.
    a.resize(VENDOR_AREA_SIZE, '\0');
    return a;
}

Wire clusterRequest(uint32_t opcode, uint64_t handle) { return Wire().u32(1).u32(opcode).u64(handle); }

Wire clusterRequestNoHandle(uint32_t opcode) { return Wire().u32(1).u32(opcode); }

// An empty text still takes 5 bytes, a length of 1 and the NUL.
std::string errorReply(uint32_t code, uint32_t detail, const std::string& text1,
                       const std::string& text2) {
    return Wire().u32(code).u32(detail).str(text1).str(text2).area();
}

VendorEngine::VendorEngine(const std::vector<std::string>& args, const VendorEngineOptions& options) {
    std::vector<std::string> argv = {zurvendPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    zurtest::PipedProcessOptions po;
    po.closeStderr = options.closeStderr;
    // The wait shortener is preloaded only where a test asks for it.
    po.env["LD_PRELOAD"] = std::nullopt;
    po.env["ZURVEND_TEST_WAIT_MS"] = std::nullopt;
    if (options.shortWait) {
        po.env["LD_PRELOAD"] = waitShortenerPath();
        po.env["ZURVEND_TEST_WAIT_MS"] = "200";
    }
    // Applied last, so a caller's setting replaces those above. The split is at the first '=', so
    // "A=b=c" sets A to "b=c".
    for (const auto& kv : options.env) {
        auto eq = kv.find('=');
        po.env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    process_ = std::make_unique<zurtest::PipedProcess>(argv, po);
}

// Two separate writes, index first; if that one fails, the area is not sent.
bool VendorEngine::request(const std::string& digits, const std::string& requestArea) {
    return send(indexText(digits)) && send(requestArea);
}

}  // namespace vendortest
