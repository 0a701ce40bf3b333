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

// The cluster call format, both ways: a request area (call word, opcode,
// fields) or an expected answer (code, fields), built field by field and
// padded with zeros to the area's size.  Integers in the host's byte order,
// strings as their length counting the NUL, the text and the NUL.
class Wire {
public:
    Wire& u32(uint32_t value);
    Wire& u64(uint64_t value);
    Wire& str(const std::string& text);                  // length, text, NUL
    Wire& rawStr(uint32_t length, const std::string& bytes);  // as given
    Wire& list(const std::vector<std::string>& texts);   // count, then strings
    Wire& bytes(const std::string& raw);
    const std::string& data() const { return bytes_; }
    // The bytes so far as a whole area: zero-padded, or cut at its end.
    std::string area() const;

private:
    std::string bytes_;
};

// A cluster request's start: call word 1, the opcode and, unless the
// operation takes none, the domain handle.
Wire clusterRequest(uint32_t opcode, uint64_t handle);
Wire clusterRequestNoHandle(uint32_t opcode);
// An answer that is a code alone.
inline std::string codeOnly(uint32_t code) { return Wire().u32(code).area(); }
// A vendor error reply: code, detail code and the two texts (each sent
// with its NUL).
std::string errorReply(uint32_t code, uint32_t detail, const std::string& text1,
                       const std::string& text2);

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
