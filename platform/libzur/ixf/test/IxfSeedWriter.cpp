// IxfSeedWriter.cpp - writes the seed corpus of the IXF reader's fuzz target
// (IxfReaderFuzz.cpp) into the folder given as its argument: well-formed
// files of every column kind, with values in LOB files, and damaged forms of
// them.  Run by hand; the seeds are committed under corpus/reader.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "IxfReader.h"
#include "IxfWriter.h"

namespace {

using zurixf::IxfColumn;
using zurixf::IxfValue;
using Row = std::vector<IxfValue>;

IxfColumn col(const std::string& name, uint16_t type, uint32_t length = 0, uint8_t precision = 0,
              uint8_t scale = 0) {
    IxfColumn c;
    c.name = name;
    c.sqlType = type;
    c.length = length;
    c.precision = precision;
    c.scale = scale;
    return c;
}

std::string readAll(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

void put(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// Writes a table into work and returns the IXF file's bytes, with the LOB
// file lob.001 appended after the marker when the values went to one.
std::string table(const std::string& work, const std::vector<IxfColumn>& columns,
                  const std::vector<Row>& rows, bool lobs) {
    zurixf::IxfWriteOptions o;
    if (lobs) {
        o.lobsInFile = true;
        o.lobPaths = {work + "/"};
        o.lobFileNames = {"lob"};
    }
    zurixf::IxfWriter w;
    const std::string path = work + "/t.ixf";
    if (!w.open(path, "\"ZUR\".\"T1\"", columns, o).ok())
        std::exit(1);
    for (const Row& r : rows)
        if (!w.appendRow(r).ok())
            std::exit(1);
    if (!w.close().ok())
        std::exit(1);
    std::string bytes = readAll(path);
    if (lobs)
        bytes += "#LOB#\n" + readAll(work + "/lob.001");
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    char pattern[] = "/tmp/ixfseeds.XXXXXX";
    const std::string work = mkdtemp(pattern);
    const IxfValue n = IxfValue::makeNull();
    auto i = [](int64_t v) { return IxfValue::makeInteger(v); };
    auto r = [](double v) { return IxfValue::makeReal(v); };
    auto b = [](const std::string& v) { return IxfValue::makeBytes(v); };

    const std::vector<IxfColumn> fixed = {col("ID", 496), col("S", 501), col("BI", 493), col("RE", 481, 4),
                                          col("DO", 481, 8), col("D1", 485, 0, 7, 2), col("CH", 453, 10),
                                          col("DT", 385), col("TM", 389), col("TS", 393)};
    const std::vector<Row> fixedRows = {
        {i(1), i(12), i(1234567890123LL), r(1.5), r(-2.25), b("123.45"), b("chars     "), b("2024-02-29"),
         b("23.59.58"), b("2024-02-29-23.59.58.123456")},
        {i(2), n, n, n, n, n, n, n, n, n}};
    put(out + "/fixed_columns", table(work, fixed, fixedRows, false));

    const std::vector<IxfColumn> variable = {col("ID", 496), col("VC", 449, 100), col("LV", 457, 32700),
                                             col("VG", 465, 100), col("DL", 397, 200), col("BL", 405, 1000),
                                             col("CL", 409), col("XM", 989)};
    const std::vector<Row> variableRows = {
        {i(1), b("a varchar"), b("long varchar"), b(std::string("\0v\0g", 4)), b("http://host/f"),
         b(std::string(40, '\x7f')), b("clob text"), b("<a/>")},
        {i(2), n, n, n, n, n, n, n}};
    const std::string inRecords = table(work, variable, variableRows, false);
    put(out + "/variable_columns", inRecords);
    const std::vector<IxfColumn> lobColumns = {col("ID", 496), col("BL", 405, 1000), col("CL", 409)};
    const std::vector<Row> lobRows = {{i(1), b("blob bytes"), b("clob text")}, {i(2), n, b("")}};
    const std::string withLobs = table(work, lobColumns, lobRows, true);
    put(out + "/lob_file", withLobs);

    // Damaged forms: cut short, a LOB file too short, a length field that is
    // not digits, the column count raised.
    put(out + "/cut_in_data", inRecords.substr(0, inRecords.size() - 40));
    put(out + "/lob_file_short", withLobs.substr(0, withLobs.size() - 5));
    std::string badLength = inRecords;
    badLength.replace(0, 6, "00x123");
    put(out + "/bad_length", badLength);
    put(out + "/empty", "");
    unlink((work + "/t.ixf").c_str());
    unlink((work + "/lob.001").c_str());
    rmdir(work.c_str());
    return 0;
}
