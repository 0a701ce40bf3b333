// ColTypeTest.cpp - type compatibility, column details, the name and value
// lists of a row, column lookups and the before/after comparison.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ConvTestSupport.h"
#include "RecordingLogger.h"
#include "TestValues.h"
#include "kivcoltype.h"
#include "kivenv.h"

namespace {

// The host code page of the value lists is the run-information block's.
class ColEnv : public ConvEnv {
public:
    // The base set-up runs first and the code page is written after it, so 1208 stands whatever
    // the base put into the block.
    void SetUp() override {
        ConvEnv::SetUp();
        pKivEnv->rib.applCodePage = 1208;
    }
};
// The call runs during static initialization, before main. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may free it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ColEnv);

// An odd type number is the nullable form of the even one below it, so 449 is a nullable 448. For
// decimals the length holds two numbers, the precision in the low byte and the scale in the high
// byte: 0x0205 is (5,2).
struct CompatCase {
    const char* name;
    unsigned short srcType;
    unsigned srcLen;
    unsigned short tgtType;
    unsigned tgtLen;
    int rc;
};

// 4005 means a nullable source for a not-null target, 4004 a target that is too small, 4003 a pair
// of types that do not go together. A decimal must keep both its integer digits and its scale:
// (5,2) has three integer digits, which (6,3) keeps, while (6,1) loses a decimal place and (5,3)
// has room for two integer digits. A smallint needs five integer digits, so (7,2) will do.
TEST(ChkCompatibleType, Table) {
    const CompatCase cases[] = {
        {"nullable into not-null", 449, 10, 448, 20, 4005},
        {"not-null into nullable", 448, 10, 449, 20, 0},
        {"longer varchar", 448, 30, 448, 20, 4004},
        {"vargraphic needs twice", 464, 10, 448, 19, 4004},
        {"vargraphic twice", 464, 10, 448, 20, 0},
        {"varchar into char always", 448, 100, 452, 1, 0},
        {"no row", 452, 10, 464, 10, 4003},
        {"decimal (5,2) into (6,3)", 484, 0x0205, 484, 0x0306, 0},
        {"decimal (5,2) into (6,1)", 484, 0x0205, 484, 0x0106, 4004},
        {"decimal (5,2) into (5,3)", 484, 0x0205, 484, 0x0305, 4004},
        {"timestamp ignores lengths", 392, 26, 392, 19, 0},
        {"smallint into decimal (2,1)", 500, 2, 484, 0x0102, 4004},
        {"smallint into decimal (5,0)", 500, 2, 484, 0x0005, 0},
        {"smallint into decimal (7,2)", 500, 2, 484, 0x0207, 0},
        {"smallint into integer", 500, 2, 496, 4, 0},
        {"nullable smallint into not-null decimal", 501, 2, 484, 0x0005, 4005},
        {"clob into xml", 408, 1000, 988, 0, 0},
        {"date into timestamp", 384, 10, 392, 26, 0},
        {"equal char shorter", 452, 10, 452, 9, 4004},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chkCompatibleType(c.srcType, c.srcLen, c.tgtType, c.tgtLen), c.rc) << c.name;
}

// The order of the two types matters: 988 before 408 gives 0, the reverse gives 4003. This is the
// opposite of chkCompatibleType, where 408 comes first for a clob going into xml.
TEST(ChkCompatibleTypeWithXMLCols, Table) {
    EXPECT_EQ(chkCompatibleTypeWithXMLCols(988, 408), 0);
    EXPECT_EQ(chkCompatibleTypeWithXMLCols(408, 988), 4003);
    EXPECT_EQ(chkCompatibleTypeWithXMLCols(448, 452), 0);
    EXPECT_EQ(chkCompatibleTypeWithXMLCols(449, 989), 0);
    EXPECT_EQ(chkCompatibleTypeWithXMLCols(989, 989), 0);
    EXPECT_EQ(chkCompatibleTypeWithXMLCols(988, 452), 4003);
}

// The size must leave one byte beyond the text. "NAME varchar (20) null" has 22 characters, so 23
// is enough while 22 loses the null clause. A part that does not fit is left out whole, and the
// result is then false.
struct DetailCase {
    const char* name;
    const char* col;
    unsigned short type;
    unsigned length;
    unsigned short size;
    bool fits;
    const char* text;
};

TEST(BuildColumnDetails, Table) {
    const DetailCase cases[] = {
        {"varchar nullable", "NAME", 449, 20, 100, true, "NAME varchar (20) null"},
        {"decimal", "AMOUNT", 484, 0x0205, 100, true, "AMOUNT decimal (5, 2) not null"},
        {"unknown type", "X", 1000, 3, 100, true, "X unknown (3) not null"},
        {"no room for the type word", "NAME", 449, 20, 8, false, "NAME "},
        {"no room for the null clause", "NAME", 449, 20, 22, false, "NAME varchar (20)"},
        {"exactly one short", "NAME", 449, 20, 22 + 1, true, "NAME varchar (20) null"},
        {"no room at all", "NAME", 449, 20, 1, false, ""},
    };
    for (const auto& c : cases) {
        // The eight extra bytes keep their '*' unless something is written past the size that was
        // passed.
        std::vector<char> buf(c.size + 8, '*');
        // A length that was never set would stay -1 and make the std::string constructor below
        // throw.
        short len = -1;
        EXPECT_EQ(buildColumnDetails(buf.data(), len, c.size, c.col,
                                     static_cast<unsigned short>(std::strlen(c.col)), c.type,
                                     c.length),
                  c.fits)
            << c.name;
        EXPECT_EQ(std::string(buf.data(), len), c.text) << c.name;
        for (size_t k = c.size; k < buf.size(); ++k) EXPECT_EQ(buf[k], '*') << c.name;
    }
}

// A description of columns with their after and before values.
struct Table {
    // Owned by this struct and freed in the destructor, so a Table must not be copied. It comes
    // from calloc, so fields that col does not set are zero.
    decodeBase* desc;
    // Column c has its after value at index 2*c and its before value at 2*c+1, in all three
    // vectors. They get their full size in the constructor and must not grow later, because desc
    // and the sqlvar entries point into them.
    std::vector<sqlvar> vars;
    std::vector<std::string> data;
    std::vector<short> inds;
    Table(int n)
        : desc(static_cast<decodeBase*>(std::calloc(1, decodeBaseSize(n)))),
          vars(2 * n),
          data(2 * n),
          inds(2 * n, 0) {
        desc->numCols = static_cast<int16_t>(n);
    }
    ~Table() { std::free(desc); }
    void col(int c, const char* name, int type, int length, int codepage,
             const std::string& after, const std::string& before, short afterInd = 0,
             short beforeInd = 0) {
        decodeBaseCol& e = desc->cols[c];
        e.sqltype = type;
        e.length = length;
        e.codepage = codepage;
        e.name.length = static_cast<uint16_t>(std::strlen(name));
        std::memcpy(e.name.data, name, e.name.length);
        // The strings are assigned before sqldata takes their addresses, since an assignment may
        // move a string's buffer.
        data[2 * c] = after;
        data[2 * c + 1] = before;
        inds[2 * c] = afterInd;
        inds[2 * c + 1] = beforeInd;
        for (int k = 0; k < 2; ++k) {
            sqlvar& v = vars[2 * c + k];
            v.sqltype = static_cast<int16_t>(type);
            v.sqllen = static_cast<int16_t>(length);
            v.sqldata = data[2 * c + k].data();
            v.sqlind = &inds[2 * c + k];
            v.sqlname.length = static_cast<int16_t>(e.name.length);
            std::memcpy(v.sqlname.data, name, e.name.length);
        }
        e.afterValue = &vars[2 * c];
        e.beforeValue = &vars[2 * c + 1];
    }
};

// Gives a two-byte length prefix with the low byte first: u16(2) is 02 00.
std::string u16(int v) { return std::string(1, static_cast<char>(v & 0xFF)) + char(v >> 8); }

// A list that does not fit ends in "..." and the call still returns 0. Names and values stop at
// the same column, but a name goes in before its value: with values cut, LONGNAME is already in
// the names. "(1,x,ABC)" needs 10 bytes with its terminator, so at 9 it becomes "(1,x,...", and at
// 8 even that is one byte too long and "(..." is left. Tiny buffers hold as many dots as fit
// before the terminator.
TEST(CreateColNameValueStrings, ListsAndCuts) {
    Table t(3);
    t.col(0, "A", 496, 4, 0, std::string("\x01\0\0\0", 4), std::string("\x02\0\0\0", 4));
    t.col(1, "B", 448, 10, 1208, u16(1) + "x", u16(1) + "y");
    t.col(2, "LONGNAME", 452, 3, 37, "\xC1\xC2\xC3", "abc");
    const unsigned short two[] = {0, 1};
    const unsigned short three[] = {0, 1, 2};
    struct Case {
        const char* name;
        const unsigned short* cols;
        int count;
        int useBefore;
        int namesSize, valuesSize;
        const char* names;
        const char* values;
    } cases[] = {
        {"two columns", two, 2, 0, 64, 64, "(A,B)", "(1,x)"},
        {"before values", two, 2, 1, 64, 64, "(A,B)", "(2,y)"},
        {"converted CHAR", three, 3, 0, 64, 64, "(A,B,LONGNAME)", "(1,x,ABC)"},
        {"no columns", two, 0, 0, 64, 64, "()", "()"},
        {"names cut", three, 3, 0, 10, 64, "(A,B,...", "(1,x,..."},
        {"values cut", three, 3, 0, 64, 8, "(A,B,LONGNAME...", "(..."},
        {"values cut with room", three, 3, 0, 64, 9, "(A,B,LONGNAME...", "(1,x,..."},
        {"tiny buffers", three, 3, 0, 3, 2, "..", "."},
        {"one byte", three, 3, 0, 1, 1, "", ""},
    };
    for (const auto& c : cases) {
        ConvMgr cm(2);
        std::vector<char> names(c.namesSize + 8, '*'), values(c.valuesSize + 8, '*');
        EXPECT_EQ(createColNameValueStrings(c.cols, c.count, t.desc, c.useBefore, names.data(),
                                            c.namesSize, values.data(), c.valuesSize, &cm),
                  0)
            << c.name;
        EXPECT_STREQ(names.data(), c.names) << c.name;
        EXPECT_STREQ(values.data(), c.values) << c.name;
        for (size_t k = c.namesSize; k < names.size(); ++k) EXPECT_EQ(names[k], '*') << c.name;
        for (size_t k = c.valuesSize; k < values.size(); ++k) EXPECT_EQ(values[k], '*') << c.name;
    }
}

// No converter exists for 4711, so the value fails after its name was added. Both lists must still
// be closed and terminated, as a caller may print them despite the 5000.
TEST(CreateColNameValueStrings, FormatterFailureClosesTheLists) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    Table t(1);
    t.col(0, "C", 452, 2, 4711, "ab", "ab");
    const unsigned short one[] = {0};
    ConvMgr cm(2);
    char names[32], values[32];
    EXPECT_EQ(createColNameValueStrings(one, 1, t.desc, 0, names, 32, values, 32, &cm), 5000);
    EXPECT_STREQ(names, "(C)");
    EXPECT_STREQ(values, "()");
}

TEST(Lookups, ByName) {
    Table t(3);
    t.col(0, "A", 496, 4, 0, "1234", "1234");
    t.col(1, "BB", 496, 4, 0, "1234", "1234");
    t.col(2, "BB", 496, 4, 0, "1234", "1234");
    var128 n{};
    n.length = 2;
    std::memcpy(n.data, "BB", 2);
    // Columns 1 and 2 have the same name, and the first match wins.
    EXPECT_EQ(lookupColnoInDecodeBase(*t.desc, n), 1);
    n.length = 1;
    EXPECT_EQ(lookupColnoInDecodeBase(*t.desc, n), -1);  // "B" is not "BB"
    std::vector<char> raw(SQLDASIZE(3));
    sqlda* da = reinterpret_cast<sqlda*>(raw.data());
    da->sqld = 3;
    for (int i = 0; i < 3; ++i) da->sqlvar[i] = t.vars[2 * i];
    n.length = 2;
    EXPECT_EQ(lookupColnoInSQLDA(*da, n), 1);
    n.length = 3;
    std::memcpy(n.data, "ZZZ", 3);
    EXPECT_EQ(lookupColnoInSQLDA(*da, n), -1);
}

// G1 shows that a graphic length counts characters: its prefix is 1 but the values differ in the
// second byte, which a comparison of one byte would miss. D1 and D2 differ only in the sign half
// of the last packed byte. Two nulls are equal, while a null and a value are not.
TEST(SameBeforeAfterValues, Table) {
    Table t(10);
    t.col(0, "V1", 449, 10, 1208, u16(2) + "ab", u16(2) + "ab");
    t.col(1, "V2", 449, 10, 1208, u16(2) + "ab", u16(2) + "ac");
    t.col(2, "V3", 449, 10, 1208, u16(2) + "ab", u16(1) + "a");
    t.col(3, "N1", 449, 10, 1208, u16(0), u16(0), -1, -1);
    t.col(4, "N2", 449, 10, 1208, u16(0), u16(2) + "ab", -1, 0);
    t.col(5, "D1", 484, 0x0205, 0, "\x12\x34\x5C", "\x12\x34\x5C");
    t.col(6, "D2", 484, 0x0205, 0, "\x12\x34\x5C", "\x12\x34\x5D");
    t.col(7, "I1", 496, 4, 0, "abcd", "abce");
    t.col(8, "G1", 464, 10, 1200, u16(1) + "xy", u16(1) + "xz");
    t.col(9, "L1", 408, 10, 1208, "", "");
    struct Case {
        int col;
        bool same;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, false},
                 {5, true}, {6, false}, {7, false}, {8, false}};
    for (const auto& c : cases)
        EXPECT_EQ(sameBeforeAfterValues(t.desc->cols[c.col]), c.same) << c.col;
    // Both values of this column are empty, so the answer can come only from lobChanged.
    t.desc->cols[9].lobChanged = 0;
    EXPECT_TRUE(sameBeforeAfterValues(t.desc->cols[9]));
    t.desc->cols[9].lobChanged = 1;
    EXPECT_FALSE(sameBeforeAfterValues(t.desc->cols[9]));
    // Without a before value the answer is false. This changes column 0, so it must follow the
    // loop that expects it to be equal.
    t.desc->cols[0].beforeValue = nullptr;
    EXPECT_FALSE(sameBeforeAfterValues(t.desc->cols[0]));
}

}  // namespace
