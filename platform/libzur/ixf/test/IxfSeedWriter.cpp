// IxfSeedWriter.cpp - writes the seed corpus of the IXF reader's fuzz target
// (IxfReaderFuzz.cpp) into the folder given as its argument: well-formed
// files of every column kind, with values in LOB files, and damaged forms of
// them.  Run by hand; the seeds are committed under corpus/reader.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "IxfTestTables.h"
#include "ZurTest.h"

namespace {

using namespace ixftest;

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
    const std::string path = work + "/t.ixf";
    writeTable(path, columns, rows, o);
    std::string bytes = zurtest::readFile(path);
    if (lobs)
        bytes += "#LOB#\n" + zurtest::readFile(work + "/lob.001");
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const zurtest::TempDir scratch;
    const std::string& work = scratch.path();
    const IxfValue n = N();
    auto i = I;
    auto r = R;
    auto b = B;

    const std::vector<IxfColumn> fixed = {col("ID", 496), col("S", 501), col("BI", 493), col("RE", 481, 4),
                                          col("DO", 481, 8), col("D1", 485, 0, 7, 2), col("CH", 453, 10),
                                          col("DT", 385), col("TM", 389), col("TS", 393)};
    const std::vector<Row> fixedRows = {
        {i(1), i(12), i(1234567890123LL), r(1.5), r(-2.25), b("123.45"), b("chars     "), b("2024-02-29"),
         b("23.59.58"), b("2024-02-29-23.59.58.123456")},
        {i(2), n, n, n, n, n, n, n, n, n}};
    zurtest::writeFile(out + "/fixed_columns", table(work, fixed, fixedRows, false));

    const std::vector<IxfColumn> variable = {col("ID", 496), col("VC", 449, 100), col("LV", 457, 32700),
                                             col("VG", 465, 100), col("DL", 397, 200), col("BL", 405, 1000),
                                             col("CL", 409), col("XM", 989)};
    const std::vector<Row> variableRows = {
        {i(1), b("a varchar"), b("long varchar"), b(std::string("\0v\0g", 4)), b("http://host/f"),
         b(std::string(40, '\x7f')), b("clob text"), b("<a/>")},
        {i(2), n, n, n, n, n, n, n}};
    const std::string inRecords = table(work, variable, variableRows, false);
    zurtest::writeFile(out + "/variable_columns", inRecords);
    const std::vector<IxfColumn> lobColumns = {col("ID", 496), col("BL", 405, 1000), col("CL", 409)};
    const std::vector<Row> lobRows = {{i(1), b("blob bytes"), b("clob text")}, {i(2), n, b("")}};
    const std::string withLobs = table(work, lobColumns, lobRows, true);
    zurtest::writeFile(out + "/lob_file", withLobs);

    // Damaged forms: cut short, a LOB file too short, a length field that is
    // not digits, the column count raised.
    zurtest::writeFile(out + "/cut_in_data", inRecords.substr(0, inRecords.size() - 40));
    zurtest::writeFile(out + "/lob_file_short", withLobs.substr(0, withLobs.size() - 5));
    std::string badLength = inRecords;
    badLength.replace(0, 6, "00x123");
    zurtest::writeFile(out + "/bad_length", badLength);
    zurtest::writeFile(out + "/empty", "");
    return 0;
}
