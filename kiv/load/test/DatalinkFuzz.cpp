// DatalinkFuzz.cpp - fuzz target of kivload's DATALINK passes: the export's
// IXF file as the passes read it, and the copy exit's .OUT list.
//
// Input: one byte that chooses the pass (even: the extracting pass 'r', odd:
// the replacing pass 'w'), then the IXF file's bytes, then optionally the
// marker line "#OUT#\n" followed by the .OUT list.  The passes run over
// in-memory streams; what they write goes to /dev/null.  The messages and
// the trace are on, written to /dev/null, so that their formatting runs too.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kivload_datalink.h"
#include "kivload_readback.h"
#include "kivload_state.h"

namespace {

constexpr std::string_view kListMarker = "#OUT#\n";

// An in-memory stream over bytes (which must outlive it); /dev/null when
// there are none, as a memory stream cannot be empty.
FILE* readStream(std::string& bytes) {
    if (bytes.empty())
        return std::fopen("/dev/null", "rb");
    return fmemopen(bytes.data(), bytes.size(), "rb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static FILE* sink = std::fopen("/dev/null", "wb");
    kivload::floadxmsg = kivload::ftrc = sink;
    kivload::trc = 1;
    const char mode = (data[0] & 1) ? 'w' : 'r';
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = rest.find(kListMarker);
    std::string ixf(rest.substr(0, cut));
    std::string list(cut == std::string_view::npos ? std::string_view()
                                                   : rest.substr(cut + kListMarker.size()));
    FILE* in = readStream(ixf);
    FILE* outList = mode == 'w' ? readStream(list) : sink;
    if (in != nullptr && outList != nullptr)
        kivload::walkDatalinkStreams(in, outList, sink, mode, "fuzz.ixf", "fuzz.OUT");
    if (in != nullptr)
        std::fclose(in);
    if (FILE* again = readStream(ixf)) {
        std::vector<std::string> names;
        std::string why;
        (void)kivload::lob_file_references(again, names, why);
        std::fclose(again);
    }
    if (outList != nullptr && outList != sink)
        std::fclose(outList);
    kivload::floadxmsg = kivload::ftrc = nullptr;
    return 0;
}
