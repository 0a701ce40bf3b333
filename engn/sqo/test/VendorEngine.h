// VendorEngine.h - the engine's side of zurvend's pipe protocol, for tests.
//
// A VendorEngine starts the real zurvend with pipes as its standard input
// and output and the two command-line arguments, and then speaks the
// protocol byte for byte: request areas and index texts are each sent with
// one write, answers are read as the engine reads them.
#ifndef ZUR_ENGN_SQO_TEST_VENDORENGINE_H
#define ZUR_ENGN_SQO_TEST_VENDORENGINE_H

#include "VendorProcess.h"
#include "ZurTest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vendortest {

// The path of the built program and of the preload library that shortens
// its 1200-second wait to a few milliseconds (ZURVEND_TEST_WAIT_MS).
std::string zurvendPath();
std::string waitShortenerPath();

// A request area of the given size: the bytes of text, then fill bytes.
std::string area(size_t size = VENDOR_AREA_SIZE, const std::string& text = "",
                 char fill = '\0');
// An index text as the engine sends it: the text, then NULs up to 8 bytes.
std::string indexText(const std::string& digits);
// A response area holding code in bytes 0 to 3 (host order) and zeros after.
std::string codeArea(uint32_t code);
// The answer to a termination index.
inline std::string termAnswer() { return std::string("0\0", 2); }

struct VendorEngineOptions {
    bool shortWait = false;       // preload the wait shortener
    bool closeStderr = false;     // start zurvend with descriptor 2 closed
    std::vector<std::string> env; // more NAME=VALUE settings
};

class VendorEngine {
public:
    // Starts zurvend with args after the program name (normally the first
    // function index and the trap-file prefix).
    explicit VendorEngine(const std::vector<std::string>& args,
                          const VendorEngineOptions& options = {});

    zurtest::PipedProcess& process() { return *process_; }
    pid_t pid() const { return process_->pid(); }

    bool send(const std::string& bytes) { return process_->writeOnce(bytes); }
    // A further request: the index text, then the request area.
    bool request(const std::string& digits, const std::string& requestArea = area());
    // Reads an answer of the given size (fewer bytes when the output ends).
    std::string answer(size_t size = VENDOR_AREA_SIZE) { return process_->read(size); }
    // Reads everything up to the end of its output.
    std::string rest() { return process_->readToEnd(); }
    zurtest::ProcessResult end() { return process_->wait(); }

private:
    std::unique_ptr<zurtest::PipedProcess> process_;
};

}  // namespace vendortest

#endif
