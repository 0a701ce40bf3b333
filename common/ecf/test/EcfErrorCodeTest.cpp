// EcfErrorCodeTest.cpp - error codes: lookups, edge cases and the tables' shape.
//
// The lookups are checked against literal values: a hand-picked set of the
// rows that the system's code returns, plus every edge of the code layout.
// The shape of all 1,526 rows is checked structurally through the tables.
#include "ecf.h"
#include "EcfTestText.h"
#include "ecfTables.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using ecftest::sameText;

// Tests the error codes of the catalogue from two sides. Tables of literal cases go through the
// public accessors, which pins the texts and the bit layout; a walk over the generated tables then
// checks the shape of every row and that the accessors return those same rows. In the case table
// an expected text of nullptr means that the accessor has to give NULL, and value 0 is expected
// both for success and for a code without a row. The last test runs accessors in a signal handler
// and takes their results out through volatile globals.
struct CodeCase {
    const char* name;
    // The word as passed in, which may have bit 31 flipped or bits 23-27 set.
    EcfErrorCode code;
    const char* codeName;
    const char* description;
    // The code as the table holds it, which may differ from the one asked: 0x9F800001 gives
    // 0x90000001, and 0x90000006 gives the warning 0x10000006.
    EcfErrorCode value;
    // Expected even where the row is invalid, since it depends on bits 28-30 alone: 0x900005F7
    // still gives "setecf", while 0 gives NULL.
    const char* setName;
    const char* product;
    // nullptr even for a valid row if its component is beyond its product's table, as in the case
    // of the last row.
    const char* component;
};

// Every error accessor, one row per case.
const CodeCase kCodeCases[] = {
    {"success", 0x00000000u, "OK", "OK", 0, nullptr, nullptr, nullptr},
    {"first row", 0x90000001u, "ECF_ACCESS_DENIED", "Access denied", 0x90000001u, "setecf",
     "ZUR Common", "general"},
    {"bit 31 clear finds the error row", 0x10000001u, "ECF_ACCESS_DENIED", "Access denied",
     0x90000001u, "setecf", "ZUR Common", "general"},
    {"bits 23 to 27 ignored", 0x9F800001u, "ECF_ACCESS_DENIED", "Access denied", 0x90000001u,
     "setecf", "ZUR Common", "general"},
    {"bits 23 to 27 ignored, bit 31 clear", 0x1F80000Cu, "ECF_INVALID_PARAMETER",
     "Invalid parameter", 0x9000000Cu, "setecf", "ZUR Common", "general"},
    {"warning partial information", 0x10000006u, "ECF_PARTIAL_INFO",
     "Only partial information available", 0x10000006u, "setecf", "ZUR Common", "general"},
    {"warning row asked with bit 31 set", 0x90000006u, "ECF_PARTIAL_INFO",
     "Only partial information available", 0x10000006u, "setecf", "ZUR Common", "general"},
    {"warning 0x50d", 0x1000050Du, "ECF_WARN_DATA_TRUNCATED",
     "The result was truncated to fit the output area", 0x1000050Du, "setecf", "ZUR Common",
     "ZIDe"},
    {"warning 0x528", 0x10000528u, "ECF_WARN_NOTHING_TO_DO", "The request needed no action",
     0x10000528u, "setecf", "ZUR Common", "ZIDe"},
    {"invalid parameter", 0x9000000Cu, "ECF_INVALID_PARAMETER", "Invalid parameter",
     0x9000000Cu, "setecf", "ZUR Common", "general"},
    {"misspelt description kept", 0x9000000Du, "ECF_NO_MEMORY", "Insufficent memory",
     0x9000000Du, "setecf", "ZUR Common", "general"},
    {"file row of the operating system", 0x9000001Au, "ECF_FILE_DOESNT_EXIST",
     "File doesn't exist", 0x9000001Au, "setecf", "ZUR Common", "operating system"},
    {"services' own row", 0x90000075u, "ECF_LIB_ALREADY_LOADED", "Library is already loaded",
     0x90000075u, "setecf", "ZUR Common", "ZIDe"},
    {"security row", 0x90000316u, "ECF_SEC_INVALID_USER",
     "The specified user does not exist in the system", 0x90000316u, "setecf", "ZUR Common",
     "security"},
    {"cluster open", 0x90000534u, "ECF_DEDAV_OPEN_FAILED", "Error Opening Cluster Manager",
     0x90000534u, "setecf", "ZUR Common", "DEDAV APIs for ZUR HA Infrastructure"},
    {"cluster close shares the open text", 0x90000535u, "ECF_DEDAV_CLOSE_FAILED",
     "Error Opening Cluster Manager", 0x90000535u, "setecf", "ZUR Common",
     "DEDAV APIs for ZUR HA Infrastructure"},
    {"unnamed row of a product-1 component", 0x9000055Au, "ECF_MON_ERROR_1370",
     "Monitoring error 1370", 0x9000055Au, "setecf", "ZUR Common", "monitoring"},
    {"product-2 row", 0x90000590u, "ECF_ADMIN_ERROR_1424", "Administration tools error 1424",
     0x90000590u, "setecf", "ZUR Tools", "administration tools"},
    {"last row, product 2 component 5 has no component name", 0x900005F6u,
     "ECF_TOOLEXT_ERROR_1526", "Tools extension error 1526", 0x900005F6u, "setecf",
     "ZUR Tools", nullptr},
    {"one past the last row", 0x900005F7u, nullptr, nullptr, 0, "setecf", nullptr, nullptr},
    {"row 0 of set 1", 0x90000000u, nullptr, nullptr, 0, "setecf", nullptr, nullptr},
    {"row 1527 as a warning", 0x100005F7u, nullptr, nullptr, 0, "setecf", nullptr, nullptr},
    {"row beyond 23 bits is not aliased", 0x907FFFFFu, nullptr, nullptr, 0, "setecf", nullptr,
     nullptr},
    {"set 0 with a row", 0x00000001u, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"set 0, only unused bits", 0x00800000u, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"set 2", 0xA0000001u, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"set 3", 0xB0000001u, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"set 4", 0xC0000001u, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"set 5", 0xD0000001u, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"set 6", 0xE0000001u, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"set 7 without bit 31", 0x70000001u, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    {"all bits", 0xFFFFFFFFu, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

TEST(EcfErrorCode, AccessorsByCase) {
    // Two edges are easy to misread. 0x907FFFFF holds row 8388607, which is compared whole and so
    // refused. 0x00800000 has only bit 23 set: it is in set 0 but is not the success word, so its
    // name is NULL and not "OK".
    for (const CodeCase& c : kCodeCases) {
        // All cases fail on the same source lines, so the trace is what tells which one it was.
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameText(ecfErrorGetCodeName(c.code), c.codeName));
        EXPECT_TRUE(sameText(ecfErrorGetDescription(c.code), c.description));
        EXPECT_EQ(ecfErrorGetCodeValue(c.code), c.value);
        EXPECT_TRUE(sameText(ecfErrorGetSetName(c.code), c.setName));
        // Success has a name and a description but no owner: the product and component accessors
        // do not treat 0 specially, and its set 0 is refused.
        EXPECT_TRUE(sameText(ecfErrorGetProductName(c.code), c.product));
        EXPECT_TRUE(sameText(ecfErrorGetComponentName(c.code), c.component));
        EXPECT_EQ(ecfErrorGetAction(c.code), nullptr);
    }
}

// The value serves twice, as the code to look up and as the canonical value expected back. Owners
// are not checked through this table.
struct NamedRow {
    EcfErrorCode value;
    const char* name;
    const char* description;
};

// A hand-picked set of rows that the system's code returns, tests or names,
// with their exact texts: odd spellings, repeated descriptions, trailing
// full stops and all.
const NamedRow kNamedRows[] = {
    {0x90000002u, "ECF_FAILED", "Failed"},
    {0x90000003u, "ECF_INVALID_INVOCATION_SEQUENCE", "Functions/methods called out of sequence"},
    {0x90000004u, "ECF_INVALID_VERSION", "Invalid version"},
    {0x90000007u, "ECF_UNKNOWN", "Unknown"},
    {0x9000000Eu, "ECF_NO_RESOURCE", "The system lacks the resource to fulfill the request"},
    {0x9000000Fu, "ECF_SIGNAL_INTERRUPT", "Interrupted by a signal"},
    {0x90000013u, "ECF_TIMEOUT", "Time out"},
    {0x90000015u, "ECF_FILE_TOO_MANY_LOCKS", "The maximum number of file locks has been reached."},
    {0x90000017u, "ECF_FILE_PATH_ACCESS_DENIED", "Access was denied to a component of the path"},
    {0x90000021u, "ECF_FILE_EOF", "End of file"},
    {0x90000029u, "ECF_FILE_EXECUTING_IMAGE",
     "The file is a executable image that is currently being executed"},
    {0x9000002Fu, "ECF_FILE_DEVICE_UNAVAILABLE",
     "The device is unavailable or uncapable of serving the request"},
    {0x90000033u, "ECF_FILE_STREAM_REQUEST_TOO_BIG",
     "The transfer request size was outside the range supported by the streams file "
     "associated with FileDescriptor."},
    {0x90000040u, "ECF_FILE_EAGAIN", "EAGAIN"},
    {0x90000044u, "ECF_LIB_ENOEXEC", "ENOEXEC"},
    {0x90000045u, "ECF_LIB_NOT_LOADED", "Library is not loaded"},
    {0x90000050u, "ECF_SEM_EAGAIN",
     "The operation would result in suspension of the calling process, but the IPC_NOWAIT "
     "value is set in the sem_flg field"},
    {0x90000063u, "ECF_PROCESS_WRONG_MAGIC_NUMBER",
     "The magic number in its header is not valid or the header is damaged or is incorrect "
     "for the machine on which the file is to be run."},
    {0x90000076u, "ECF_LIB_CANNOT_LOAD", "Cannot load the specified library"},
    {0x90000078u, "ECF_LIB_FUNC_NOT_FOUND", "Exported function was not found"},
    {0x90000079u, "ECF_MEM_CANNOT_TOGGLE_MEM_DEBUG_AFTER_ALLOC",
     "Can not turn memory debug on or off after first allocation"},
    {0x90000090u, "ECF_RAREZ_NOT_INITIALIZED", "RAREZ handle not initialized"},
    {0x9000009Fu, "ECF_THREAD_NOT_CREATED", "No thread has been created"},
    {0x900003EEu, "ECF_MEM_NULL_POINTER", "The address provided is NULL"},
    {0x900003F1u, "ECF_OSS_NOT_BOOLEAN_STRING",
     "A value that wasn't a recognizable true or false value was found."},
    {0x900004E7u, "ECF_OSSTICK_TIME_VALUE_TOO_SMALL",
     "A time to tick conversion was not possible because the input time value was too small "
     "and not representable as a non-zero tick."},
    {0x900004F8u, "ECF_PROCESS_THREAD_NO_FOUND", "The process ID or thread ID not found."},
    {0x90000522u, "ECF_NOT_RECOGNIZED_BINARY_TYPE", "File is not a recognized a binary type."},
    {0x90000523u, "ECF_UNEXPECTED_CONTENTS_IN_BINARY",
     "File is a recognized as a binary type, but contained unexpected data."},
    {0x9000052Eu, "ECF_DEDAV_FAILED", "DEDAV API call error"},
    {0x9000054Du, "ECF_DEDAV_RESET_RES_GROUP_FAILED", "Error reseting resource group"},
    {0x90000558u, "ECF_DEDAV_API_VER_NOTSUPPORTED", "API version is not supported"},
    {0x90000559u, "ECF_DEDAV_REFRESH_ZUR_STATE_FAILED", "Refresh ZUR Cluster State failed"},
};

TEST(EcfErrorCode, NamedRowsHaveTheirExactTexts) {
    for (const NamedRow& r : kNamedRows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(sameText(ecfErrorGetCodeName(r.value), r.name));
        EXPECT_TRUE(sameText(ecfErrorGetDescription(r.value), r.description));
        EXPECT_EQ(ecfErrorGetCodeValue(r.value), r.value);
    }
}

TEST(EcfErrorCode, GeneratedConstantsCarryTheCatalogueValues) {
    // Compares the macros of the generated header with literals and calls no accessor, so it pins
    // the header independently of the tables.
    struct {
        EcfErrorCode constant;
        EcfErrorCode value;
    } const cases[] = {
        {ECF_OK, 0u},
        {ECF_ACCESS_DENIED, 0x90000001u},
        {ECF_PARTIAL_INFO, 0x10000006u},
        {ECF_INVALID_PARAMETER, 0x9000000Cu},
        {ECF_NO_MEMORY, 0x9000000Du},
        {ECF_SEC_INVALID_USER, 0x90000316u},
        {ECF_DEDAV_FAILED, 0x9000052Eu},
        {ECF_DEDAV_REFRESH_ZUR_STATE_FAILED, 0x90000559u},
    };
    for (const auto& c : cases) EXPECT_EQ(c.constant, c.value);
    // The constants are constant expressions: usable as case labels.
    auto classify = [](EcfErrorCode code) {
        // Case labels must be constant expressions and no two may be equal, so this compiles only
        // while the three macros are distinct constants.
        switch (code) {
            case ECF_OK: return 0;
            case ECF_PARTIAL_INFO: return 1;
            case ECF_INVALID_PARAMETER: return 2;
            default: return 3;
        }
    };
    EXPECT_EQ(classify(0x9000000Cu), 2);
    EXPECT_EQ(classify(0x10000006u), 1);
}

TEST(EcfErrorCode, Counts) {
    EXPECT_EQ(ecfGetNumSets(), 1u);
    // The argument is a plain set number, not a code. 7 is the highest that a code's three set
    // bits can express, and 0xFFFFFFFF shows that the bound is checked before the table is
    // indexed.
    struct {
        uint32_t set;
        uint32_t codes;
    } const cases[] = {{0, 0}, {1, 1526}, {2, 0}, {7, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(ecfErrorGetNumCodes(c.set), c.codes);
    }
}

// Every row, structurally: canonical values, owners, unique names.
TEST(EcfErrorCode, EveryRowIsWellFormed) {
    // An ASSERT because the loop below indexes both tables up to row 1526: with another count the
    // test must end before it reads past a shorter table.
    ASSERT_EQ(ECF_SET1_NUM_CODES, 1526);
    // Row 0 is a blank that keeps row numbers equal to table indexes. The accessors refuse it, so
    // it is read straight from the tables here.
    EXPECT_STREQ(ECF_SET1_ERROR_CODE_NAMES[0].name, "");
    EXPECT_EQ(ECF_SET1_ERROR_CODE_NAMES[0].value, 0u);
    EXPECT_STREQ(ECF_SET1_ERROR_CODES[0].description, "");

    // The rows whose canonical value has bit 31 clear; a warning added to the catalogue needs its
    // row added here.
    const std::set<uint32_t> warnings = {0x006, 0x50D, 0x528};
    std::set<std::string> names;
    // Gathers the components that the rows name for each product, to be compared with the exact
    // sets after the loop.
    std::map<uint32_t, std::set<uint32_t>> componentsOf;
    for (uint32_t row = 1; row <= 1526; ++row) {
        SCOPED_TRACE(row);
        const EcfErrorCodeNameRow& n = ECF_SET1_ERROR_CODE_NAMES[row];
        const EcfErrorCodeRow& e = ECF_SET1_ERROR_CODES[row];
        // The low 23 bits must repeat the row's own index, or a lookup by the canonical value
        // would land on another row.
        EXPECT_EQ(n.value & 0x7FFFFFu, row);
        EXPECT_EQ((n.value >> 28) & 7u, 1u);
        // The mask covers bits 23-27, which a lookup ignores and a canonical value must leave
        // clear.
        EXPECT_EQ(n.value & 0x0F800000u, 0u);
        // Compares two truths, so it fails for an unlisted warning as well as for a listed row
        // that has bit 31 set.
        EXPECT_EQ((n.value >> 31) == 0, warnings.count(row) == 1);
        // Has to hold before strncmp() and the std::string made for the set, both of which need a
        // non-null pointer.
        ASSERT_NE(n.name, nullptr);
        EXPECT_EQ(std::strncmp(n.name, "ECF_", 4), 0) << n.name;
        // insert() gives false in second when the name is already there, so the failure falls on
        // the later of two rows that share a name.
        EXPECT_TRUE(names.insert(n.name).second) << "duplicate name " << n.name;
        ASSERT_NE(e.description, nullptr);
        EXPECT_NE(e.description[0], '\0');
        componentsOf[e.product].insert(e.component);

        // The accessors read these same rows, with or without bit 31.
        EXPECT_EQ(ecfErrorGetCodeValue(n.value), n.value);
        // Flipping bit 31 turns an error into a warning's form and the reverse: row 6 is asked as
        // 0x90000006 and must still give 0x10000006.
        EXPECT_EQ(ecfErrorGetCodeValue(n.value ^ 0x80000000u), n.value);
        // EXPECT_EQ on two const char* compares addresses, not characters: the accessor has to
        // return the table's own pointer, and an equal text elsewhere would fail.
        EXPECT_EQ(ecfErrorGetCodeName(n.value), n.name);
        EXPECT_EQ(ecfErrorGetDescription(n.value), e.description);

        // The cluster codes are exactly component 16 of product 1.
        const bool cluster = row >= 0x52E && row <= 0x559;
        // Holds in both directions: the 44 rows from 0x52E (1326) to 0x559 (1369) must have this
        // owner, and no other row may.
        EXPECT_EQ(cluster, e.product == 1 && e.component == 16);
        if (cluster) {
            EXPECT_EQ(std::strncmp(n.name, "ECF_DEDAV_", 10), 0) << n.name;
        }
    }
    EXPECT_EQ(names.size(), 1526u);

    // Product 1 has component indexes 1 to 18; 15 and 18 own no error code.
    const std::set<uint32_t> product1 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17};
    // Component 5 is beyond product 2's table, whose count of 4 includes slot 0, so its rows have
    // an owner number but no component name.
    const std::set<uint32_t> product2 = {1, 2, 3, 5};
    // Checked before the subscripts below, because operator[] on a map inserts a missing key and
    // would change the size.
    EXPECT_EQ(componentsOf.size(), 2u) << "rows name products 1 and 2 only";
    EXPECT_EQ(componentsOf[1], product1);
    EXPECT_EQ(componentsOf[2], product2);
    // Ties component number 8 to the row for which the case table expects the name "security".
    EXPECT_EQ(ECF_SET1_ERROR_CODES[0x316].component, 8u);
    EXPECT_STREQ(ECF_SET1_PRODUCT_NAMES[0], "");
    EXPECT_STREQ(ECF_SET1_PRODUCT_NAMES[1], "ZUR Common");
    EXPECT_STREQ(ECF_SET1_PRODUCT_NAMES[2], "ZUR Tools");
}

// The rows of the table that the system's code relies on belong to product 1,
// components 1 to 3, apart from the security and the cluster rows.
TEST(EcfErrorCode, RowsOfTheServicesBelongToComponentsOneToThree) {
    const EcfErrorCode services[] = {0x90000001u, 0x10000006u, 0x9000001Au, 0x90000045u,
                                     0x90000063u, 0x9000009Fu, 0x900003EEu, 0x900004E6u,
                                     0x90000501u, 0x90000523u};
    for (EcfErrorCode code : services) {
        // Reads the table without an accessor. ECF_CODE_ROW drops bit 31 and the set, so
        // 0x10000006 gives row 6, but it checks no bound: a code added to the list must hold a row
        // of at most 1526.
        const EcfErrorCodeRow& e = ECF_SET1_ERROR_CODES[ECF_CODE_ROW(code)];
        // std::hex makes a failure show the code as it is written in the list.
        EXPECT_EQ(e.product, 1u) << std::hex << code;
        EXPECT_GE(e.component, 1u) << std::hex << code;
        EXPECT_LE(e.component, 3u) << std::hex << code;
    }
}

// Results gathered inside a signal handler; the handler runs on this thread.
volatile sig_atomic_t gHandled = 0;
// Here volatile applies to the pointer and not to the characters, so the test reads it afresh
// after the handler has stored it.
const char* volatile gDescription = nullptr;
const char* volatile gFunction = nullptr;
volatile uint32_t gIndex = 0;

// Calls one accessor of each kind: a row lookup, a name by identifier and a scan that compares
// texts. 0x081A0085 splits into product 1, component 3, category 2 and function 133. Results are
// only stored here and checked later, since the test macros may allocate or lock, which a handler
// must not do.
void onSignal(int) {
    gDescription = ecfErrorGetDescription(0x9000000Cu);
    gFunction = ecfGetFunctionName(0x081A0085u);
    gIndex = ecfFindFunctionIndex(1, 2, "nanosleep");
    // Set last, so that 1 means the three results before it are complete.
    gHandled = 1;
}

TEST(EcfErrorCode, AccessorsAnswerInsideASignalHandler) {
    // Zeroed, so sa_flags lacks SA_SIGINFO and the system takes the one-argument handler from
    // sa_handler.
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
    // raise() returns only after the handler has run on the calling thread, so the results can be
    // read without waiting.
    ASSERT_EQ(raise(SIGUSR2), 0);
    // The earlier action is put back before the results are checked, so a failed check below does
    // not leave onSignal installed for later tests.
    sigaction(SIGUSR2, &previous, nullptr);
    // Ends the test if the handler did not finish, as the globals would then still hold their
    // initial values.
    ASSERT_EQ(gHandled, 1);
    EXPECT_TRUE(sameText(gDescription, "Invalid parameter"));
    EXPECT_TRUE(sameText(gFunction, "ossSleep"));
    EXPECT_EQ(gIndex, 42u);
}

}  // namespace
