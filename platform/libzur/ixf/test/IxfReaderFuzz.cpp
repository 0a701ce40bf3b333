// IxfReaderFuzz.cpp - fuzz target of the stand-in's IXF reader: the file that
// the import and load utilities read, which another program wrote.
//
// Input: the IXF file's bytes, then optionally the marker line "#LOB#\n"
// followed by the bytes of a LOB file.  The file is written into a private
// folder of the process as t.ixf, the LOB bytes beside it as lob.001 (the
// name the seeds' cells refer to), and the reader opens the file and reads
// every row until it ends or fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "IxfReader.h"
#include "ZurTest.h"

namespace {

constexpr std::string_view kLobMarker = "#LOB#\n";

// The process's private folder for the files, removed when it ends.
const std::string& folder() {
    static const zurtest::TempDir dir;
    return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t cut = in.find(kLobMarker);
    const std::string ixf = folder() + "/t.ixf", lob = folder() + "/lob.001";
    zurtest::writeFile(ixf, std::string(in.substr(0, cut)));
    if (cut != std::string_view::npos)
        zurtest::writeFile(lob, std::string(in.substr(cut + kLobMarker.size())));
    else
        std::remove(lob.c_str());
    zurixf::IxfReader reader;
    if (reader.open(ixf).ok()) {
        std::vector<zurixf::IxfValue> row;
        while (reader.readRow(row).ok()) {
        }
    }
    return 0;
}
