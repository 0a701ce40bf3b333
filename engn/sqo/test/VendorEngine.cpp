// VendorEngine.cpp - the engine's side of zurvend's pipe protocol, for tests.
#include "VendorEngine.h"

#include <cstring>

namespace vendortest {

std::string zurvendPath() { return zurtest::buildPath("engn/sqo/zurvend"); }

std::string waitShortenerPath() {
    return zurtest::buildPath("engn/sqo/test/libzurvend_testwait.so");
}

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
    for (const auto& kv : options.env) {
        auto eq = kv.find('=');
        po.env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    process_ = std::make_unique<zurtest::PipedProcess>(argv, po);
}

bool VendorEngine::request(const std::string& digits, const std::string& requestArea) {
    return send(indexText(digits)) && send(requestArea);
}

}  // namespace vendortest
