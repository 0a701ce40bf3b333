// IxfTestTables.h - tables and helpers shared by the IXF codec's tests.
#ifndef ZUR_PLATFORM_LIBZUR_IXF_TEST_IXFTESTTABLES_H
#define ZUR_PLATFORM_LIBZUR_IXF_TEST_IXFTESTTABLES_H

#include "IxfReader.h"
#include "IxfWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ixftest {

using zurixf::IxfColumn;
using zurixf::IxfValue;
using Row = std::vector<IxfValue>;

// The function called fixes the kind of the value, not the argument: R(1) makes a real 1.0, while
// I(1) makes an integer.
inline IxfValue N() { return IxfValue::makeNull(); }
inline IxfValue I(int64_t v) { return IxfValue::makeInteger(v); }
inline IxfValue R(double v) { return IxfValue::makeReal(v); }
inline IxfValue B(const std::string& v) { return IxfValue::makeBytes(v); }

// A column of the given type code (odd: nullable).
inline IxfColumn col(const std::string& name, uint16_t type, uint32_t length = 0,
                     uint8_t precision = 0, uint8_t scale = 0) {
    IxfColumn c;
    c.name = name;
    c.sqlType = type;
    c.length = length;
    c.precision = precision;
    c.scale = scale;
    return c;
}

// Writes rows to path; fails the test on any error.
inline void writeTable(const std::string& path, const std::vector<IxfColumn>& columns,
                       const std::vector<Row>& rows, const zurixf::IxfWriteOptions& options = {},
                       const std::string& table = "\"ZUR\".\"T1\"") {
    zurixf::IxfWriter w;
    zurixf::IxfStatus s = w.open(path, table, columns, options);
    // A failed ASSERT returns from this helper only. The calling test runs on, perhaps with an
    // incomplete file, unless it checks for fatal failures itself.
    ASSERT_TRUE(s.ok()) << s.message();
    for (const Row& r : rows) {
        s = w.appendRow(r);
        ASSERT_TRUE(s.ok()) << s.message();
    }
    s = w.close();
    ASSERT_TRUE(s.ok()) << s.message();
}

// Reads every row of path; the status is that of the last call.
inline zurixf::IxfStatus readTable(const std::string& path, std::vector<Row>& rows,
                                   std::vector<IxfColumn>* columns = nullptr,
                                   const zurixf::IxfReadOptions& options = {}) {
    zurixf::IxfReader r;
    // Cleared before the open, so a failed open leaves no rows from an earlier call; columns is
    // then left untouched.
    rows.clear();
    zurixf::IxfStatus s = r.open(path, options);
    if (!s.ok())
        return s;
    if (columns)
        *columns = r.columns();
    Row row;
    // Only a status that is not ok ends the loop, so this function never returns ok. Callers must
    // tell the end of the data from an error by that status; rows read before it stay in rows.
    while ((s = r.readRow(row)).ok())
        rows.push_back(row);
    return s;
}

// Text for failure messages only. Reals print with six decimals, so 1e-7 and 2e-7 both show as
// "real 0.000000" though they differ.
inline std::string describe(const IxfValue& v) {
    switch (v.kind()) {
    case IxfValue::Kind::null:
        return "NULL";
    case IxfValue::Kind::integer:
        return "int " + std::to_string(v.integer());
    case IxfValue::Kind::real:
        return "real " + std::to_string(v.real());
    case IxfValue::Kind::bytes:
        // The size is the full one even when the text is cut: 50 bytes print as "bytes[50] ", the
        // first 40 and "...".
        return "bytes[" + std::to_string(v.bytes().size()) + "] " +
               (v.bytes().size() <= 40 ? v.bytes() : v.bytes().substr(0, 40) + "...");
    }
    return "?";
}

inline void expectSameRows(const std::vector<Row>& expected, const std::vector<Row>& actual) {
    // Equal sizes are asserted before indexing, as the loops below take their bounds from expected
    // alone.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(expected[r].size(), actual[r].size()) << "row " << r + 1;
        // Cells use EXPECT, so one run reports every differing cell, numbered from 1.
        for (size_t c = 0; c < expected[r].size(); ++c)
            EXPECT_TRUE(expected[r][c] == actual[r][c])
                << "row " << r + 1 << " column " << c + 1 << ": expected " << describe(expected[r][c])
                << ", got " << describe(actual[r][c]);
    }
}

}  // namespace ixftest

#endif
