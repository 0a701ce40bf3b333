// SqlDumpTest.cpp - the bounded dump buffer and the SQLDA text dumps,
// compared with golden texts built from the actual addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "SqlStmtTestSupport.h"
#include "kivsqlda.h"

using stmttest::TestDA;

namespace {

// Pins the text that StmtBuffer produces for hex dumps and for whole SQLDAs, byte by byte. Dumps
// contain real addresses, so the expected texts cannot be constants: addr, line and hexDump
// rebuild them at run time, and header and varLine put them together into the parts of an SQLDA
// dump. collect runs addSqlda on a buffer of a chosen capacity and returns text, result and error
// text for comparison. The HexDump test checks the line format against literal columns first,
// because the other tests trust hexDump to model it. The data described by an SQLDA must stay in
// place until the expected text has been compared.
std::string addr(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%4.4lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return b;
}

// One line of a hex dump: the address, the 16 columns and the text column,
// given literally.
std::string line(const void* p, const std::string& columns, const std::string& text) {
    // Apart from the address this makes 65 characters: 6 blanks, the plus sign, 1 blank, 36 for
    // the columns, 2 blanks, a bar, 16 of text, a bar and the newline. The 36 are four groups of a
    // blank and eight digits.
    return "      +" + addr(p) + " " + columns + "  |" + text + "|\n";
}

// The hex dump of n bytes: " \n" and one line per 16 bytes.  The line
// format itself is pinned by the literal cases of HexDump below.
std::string hexDump(const void* p, long n) {
    std::string out = " \n";
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (long off = 0; off < n; off += 16) {
        std::string cols, text;
        // Runs over all 16 columns even on a short last line, so that the text column stays
        // aligned: 20 bytes give a second line with 4 bytes and 12 blank columns.
        for (int k = 0; k < 16; ++k) {
            char h[4];
            if (off + k < n) std::snprintf(h, sizeof h, "%.2x", b[off + k]);
            else std::snprintf(h, sizeof h, "  ");
            cols += std::string(k % 4 == 0 ? " " : "") + h;
            // The offset is tested first, so no byte past n is read. The bytes are unsigned
            // because isprint must not be given a negative value, which a plain char of 0x80 or
            // above could become.
            text += off + k < n && std::isprint(b[off + k]) ? static_cast<char>(b[off + k]) : ' ';
        }
        out += line(b + off, cols, text);
    }
    return out;
}

// The dump text that addSqlda collects into a buffer of capacity bytes.
struct Collected {
    std::string text;
    int rc;
    std::string error;
};
Collected collect(const sqlda* da, int first, int count, int capacity = 16000) {
    std::vector<char> area(static_cast<size_t>(capacity));
    // Starts at a value no empty buffer has, so the check after construction proves that
    // StmtBuffer itself sets the length to 0.
    uint16_t length = 0xFFFF;
    StmtBuffer b(area.data(), &length, capacity);
    EXPECT_EQ(length, 0);
    Collected c;
    c.rc = b.addSqlda(da, first, count);
    // Taken by length rather than up to a terminator; the buffer has kept the pointer to length
    // and updated it during addSqlda.
    c.text.assign(area.data(), length);
    c.error = b.errorText();
    return c;
}

std::string header(const sqlda& da) {
    // The 16 bytes are the fixed part in front of the first variable: 8 for the identifier, 4 for
    // sqldabc and 2 each for sqln and sqld.
    return "--< start sqlda >--\nsqlda[sqldabc=" + std::to_string(da.sqldabc) + " sqln=" + std::to_string(da.sqln) +
           " sqld=" + std::to_string(da.sqld) + "] dump:" + hexDump(&da, 16);
}

// sqllen and length are separate because they differ for large objects and null values. The type
// number is read from the variable itself, so it still includes the nullable bit.
std::string varLine(const sqlda& da, int i, const char* ind, int sqllen, const char* name, long length) {
    return "  sqlvar[" + std::to_string(i) + "] sqlind=" + ind + " sqllen=" + std::to_string(sqllen) +
           " sqltype=" + std::to_string(da.sqlvar[i].sqltype) + " (" + name + ") sqldata (length:" +
           std::to_string(length) + ") " + hexDump(&da.sqlvar[i], 56) + "    Data:";
}

TEST(HexDump, LinesKeepTheirColumns) {
    char area[4000];
    uint16_t length = 0;
    struct Case {
        const char* name;
        const char* bytes;
        long count;
        std::string (*expected)(const char* p);
    };
    // The expected texts are functions because they need the address of the bytes. In the second
    // case the literal is split after \x01, since a following F would otherwise be read as a
    // further hex digit.
    const Case cases[] = {
        {"five bytes", "abcde", 5,
         [](const char* p) { return " \n" + line(p, " 61626364 65" + std::string(24, ' '), "abcde           "); }},
        {"sixteen bytes with a tab and a control byte", "0123\t56789ABCD\x01" "F", 16,
         [](const char* p) {
             // The tab (09) and the control byte (01) keep their digits in the columns but appear
             // as blanks in the text.
             return " \n" + line(p, " 30313233 09353637 38394142 4344" "0146", "0123 56789ABCD F");
         }},
        {"zero bytes", "x", 0, [](const char*) { return std::string(" \n"); }},
        {"null pointer", nullptr, 5, [](const char*) { return std::string(" hex dump: null pointer\n"); }},
    };
    for (const Case& c : cases) {
        StmtBuffer b(area, &length, sizeof area);
        EXPECT_EQ(b.addHexDump(c.bytes, c.count), 1) << c.name;
        EXPECT_EQ(std::string(area, length), c.expected(c.bytes)) << c.name;
    }
    // A full line is 65 characters plus the digits of the address.
    StmtBuffer b(area, &length, sizeof area);
    b.addHexDump("0123456789abcdef", 16);
    // The 2 stands for the leading blank and newline. Only the number of address digits is used,
    // so it does not matter whether the two equal literals share one address.
    EXPECT_EQ(length, 2 + 65 + addr("0123456789abcdef").size());
}

TEST(SqldaDump, NullSqldaAndEmptySqlda) {
    Collected c = collect(nullptr, 0, -1);
    EXPECT_EQ(c.text, "--< start sqlda >--\nnull sqlda");
    EXPECT_EQ(c.rc, 1);
    // With no variables, index 0 is already past the end: the call returns 0, but the header has
    // been written because the dump starts at 0.
    TestDA empty(0);
    c = collect(empty.get(), 0, -1);
    EXPECT_EQ(c.text, header(*empty));
    EXPECT_EQ(c.rc, 0);
    EXPECT_EQ(c.error, "Invalid parameters in addSqlda.");
    // A variable past the last is refused the same way, without a header.
    TestDA one(1);
    int32_t v = 7;
    one.set(0, SQL_TYP_INTEGER, 4, &v);
    c = collect(one.get(), 1, 1);
    EXPECT_EQ(c.text, "");
    EXPECT_EQ(c.rc, 0);
}

TEST(SqldaDump, CountSelectsTheVariablesAndTheEndMarker) {
    TestDA da(3);
    int32_t v[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i)
        da.set(i, SQL_TYP_INTEGER, 4, &v[i]);
    auto var = [&](int i) { return varLine(*da, i, "NOT NULL", 4, "integer", 4) + hexDump(&v[i], 4); };
    struct Case {
        int first, count;
        std::string expected;
    };
    // The header appears only when the dump starts at variable 0, and the end marker only when it
    // reaches the last one. A count of -1 means all, and 9 is cut to the two variables left from
    // index 1. Starting at 0 with a count of 2 stops before variable 2, so the end marker is
    // missing.
    const Case cases[] = {
        {0, -1, header(*da) + var(0) + var(1) + var(2) + "--< end sqlda >--\n"},
        {1, 2, var(1) + var(2) + "--< end sqlda >--\n"},
        {1, 9, var(1) + var(2) + "--< end sqlda >--\n"},
        {0, 2, header(*da) + var(0) + var(1)},
        {2, 0, ""},
    };
    for (const Case& c : cases) {
        Collected got = collect(da.get(), c.first, c.count);
        EXPECT_EQ(got.text, c.expected) << c.first << " " << c.count;
        EXPECT_EQ(got.rc, 1);
    }
}

TEST(SqldaDump, StringsOfThirtyAndTwoHundredCharacters) {
    struct {
        uint16_t len;
        char data[200];
    } shortVar{30, {}}, longVar{200, {}};
    // Both arrays are filled to the end, so a dump that went past the 30 declared characters of
    // shortVar would show up as extra letters.
    for (int k = 0; k < 200; ++k) {
        shortVar.data[k] = static_cast<char>('a' + k % 26);
        longVar.data[k] = static_cast<char>('A' + k % 26);
    }
    TestDA da(2);
    da.set(0, SQL_TYP_VARCHAR, 30, &shortVar);
    da.set(1, SQL_TYP_VARCHAR, 200, &longVar);
    const char* lp = reinterpret_cast<const char*>(&longVar);
    // The short string is dumped whole, 2 length bytes plus 30 characters; the long one is reduced
    // to two pieces of 50 bytes around the truncation text.
    const std::string expected = header(*da) + varLine(*da, 0, "NOT NULL", 30, "varchar", 30) +
                                 hexDump(&shortVar, 32) + varLine(*da, 1, "NOT NULL", 200, "varchar", 200) +
                                 hexDump(lp, 50) + "      ...truncated data..." + hexDump(lp + 150, 50) +
                                 "--< end sqlda >--\n";
    EXPECT_EQ(collect(da.get(), 0, -1).text, expected);
}

TEST(SqldaDump, LargeObjects) {
    std::vector<char> blob(4 + 1000), clob(4 + 16);
    // The second object claims 70000 bytes while its area holds only 20. That is above 65535, the
    // largest unsigned short, so just the 4 length bytes may be dumped.
    const int32_t blobLen = 1000, clobLen = 70000;
    std::memcpy(blob.data(), &blobLen, 4);
    for (int k = 0; k < 1000; ++k)
        blob[4 + k] = static_cast<char>(k);
    std::memcpy(clob.data(), &clobLen, 4);
    TestDA da(2, true);
    da.set(0, SQL_TYP_BLOB, 0, blob.data());
    da.set(1, SQL_TYP_CLOB, 0, clob.data());
    int32_t maxLen[2] = {2000, 80000};
    // In a doubled SQLDA the second half holds the real maximum lengths: entry 2 belongs to
    // variable 0 and entry 3 to variable 1. That is why 2000 and 80000 are expected as sqllen
    // although set was given 0.
    std::memcpy(&da.var(2), &maxLen[0], 4);
    std::memcpy(&da.var(3), &maxLen[1], 4);
    const std::string expected =
        header(*da) + varLine(*da, 0, "NOT NULL", 2000, "blob", 1000) + hexDump(blob.data(), 50) +
        "      ...truncated data..." + hexDump(blob.data() + 1004 - 50, 50) +
        varLine(*da, 1, "NOT NULL", 80000, "clob", 70000) +
        "\n     bad sqllen, more than max of unsigned short, sqllen:\n" + hexDump(&da.var(1).sqllen, 2) +
        "\n     sqlda first 2/4 bytes:\n" + hexDump(clob.data(), 4) + "--< end sqlda >--\n";
    EXPECT_EQ(collect(da.get(), 0, -1).text, expected);

    // Not doubled: the error text comes first, and nothing is read past sqln.
    TestDA single(1);
    single.set(0, SQL_TYP_BLOB, 0, blob.data());
    EXPECT_EQ(collect(single.get(), 0, -1).text,
              header(*single) + "      Error: SQLID is not marked to be doubled for a LOB SQLDA (SQLDA2)\n" +
                  varLine(*single, 0, "NOT NULL", 0, "blob", 0) + " \n--< end sqlda >--\n");
}

TEST(SqldaDump, NullVariableAndBadDescriptorContent) {
    int16_t nullInd = -1, notNull = 0;
    int32_t v = 5;
    char text[4] = {'a', 'b', 'c', 'd'};
    TestDA da(4);
    da.set(0, SQL_TYP_INTEGER | 1, 4, &v, &nullInd);
    da.set(1, SQL_TYP_INTEGER | 1, 4, nullptr, &notNull);
    da.set(2, 988, 4, text);
    da.set(3, SQL_TYP_CHAR, -3, text);
    // The message about a bad pointer or an unknown type comes before the line of its variable,
    // whereas the null and negative-length messages follow it. None of the four ends the dump, so
    // the end marker is still expected.
    const std::string expected =
        header(*da) + varLine(*da, 0, "    NULL", 4, "integer", 0) + "\n      NULL VALUE\n" +
        "BAD NULL SQLDATA POINTER BUT NOT NULL DATA" + varLine(*da, 1, "NOT NULL", 4, "integer", 0) +
        " hex dump: null pointer\n" + "      UNKNOWN TYPE, DATA NOT REPRESENTED\n" +
        varLine(*da, 2, "NOT NULL", 4, "xml", 0) + " \n" + varLine(*da, 3, "NOT NULL", -3, "char", -3) +
        "\n     bad sqllen, negative: " + hexDump(&da.var(3).sqllen, 2) + "--< end sqlda >--\n";
    EXPECT_EQ(collect(da.get(), 0, -1).text, expected);
}

TEST(SqldaDump, CapacityReachedMidDumpEndsAtAPieceBoundary) {
    TestDA da(2);
    int32_t v[2] = {1, 2};
    da.set(0, SQL_TYP_INTEGER, 4, &v[0]);
    da.set(1, SQL_TYP_INTEGER, 4, &v[1]);
    const std::string full = collect(da.get(), 0, -1).text;
    // A text of exactly full.size() bytes does not fit into that capacity; one byte more is
    // needed, as the roomy case below shows.
    for (int capacity : {10, 30, 300, static_cast<int>(full.size())}) {
        Collected c = collect(da.get(), 0, -1, capacity);
        EXPECT_EQ(c.rc, 0) << capacity;
        EXPECT_LT(static_cast<int>(c.text.size()), capacity);
        // What was kept must be a prefix of the full dump. The comparison works because the same
        // SQLDA and values are dumped each time, at unchanged addresses.
        EXPECT_EQ(full.compare(0, c.text.size(), c.text), 0) << capacity;
    }
    // The header line does not fit in 30 bytes: only the start marker stays.
    EXPECT_EQ(collect(da.get(), 0, -1, 30).text, "--< start sqlda >--\n");
    Collected roomy = collect(da.get(), 0, -1, static_cast<int>(full.size()) + 1);
    EXPECT_EQ(roomy.rc, 1);
    EXPECT_EQ(roomy.text, full);
}

TEST(SqldaDump, PrintSqldaWritesOneTitledDump) {
    TestDA da(1);
    int16_t s = 3;
    da.set(0, SQL_TYP_SMALL, 2, &s);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    sqlStmtMgr::printSqlda(f, "OUTPUTDA", *da);
    // A stream must be repositioned between writing and reading, and the dump has to be read from
    // its start.
    std::rewind(f);
    char buf[8000];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), "Dump of sqlda 'OUTPUTDA':\n\n" + collect(da.get(), 0, -1).text + "\n\n");
}

}  // namespace
