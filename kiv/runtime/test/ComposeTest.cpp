// ComposeTest.cpp - message composition: identification values, trimming,
// extension and override strings, token order, severity typing and the
// built-in 553.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RecordingLogger.h"

namespace {

// Each case gets two fresh loggers, one without and one with the catalogue, both given the same
// qualifier and extension strings. The message goes to one of them, picked by the expected source,
// and the record it leaves is compared with the row.
TEST(Compose, CompositionCases) {
    const std::string v200(200, 'x');
    // The null pointer ends the list. In the first string the number before ~ is the one asked
    // for, and the number after it is the one issued instead.
    const char* list[] = {"KIV0100~ KIV0200W Number 200 replaces 100: $1",
                          "KIV2001I Second $2 first $1", "KIV0600w $1 $2 Lower case: $3",
                          "KIV8999I $1", nullptr};
    struct Case {
        const char* name;
        int number;
        int count;
        std::vector<std::string> in;
        int expectNumber;
        // Zero when the number is issued as asked. Otherwise it holds the number asked for, such
        // as 100 when 200 is issued or 2500 when 553 is.
        int expectRequested;
        char severity;
        uint32_t source;
        std::vector<std::string> values;  // empty: not compared
        std::string text;                 // empty: not compared
    };
    // Message 552 gets two identification values in front, so its seven values become nine. Nine
    // values of 200 characters make 1800, which is 639 over the 1161 that fit, so each loses 71
    // and keeps 129. The last row reports 9 fields for two values and seven null pointers, and the
    // empty value shows as "*" just like the null ones.
    const Case cases[] = {
        {"552 with seven values carries nine", 552, 7, {"s", "r", "o", "-204", "42704", "T", "SQL"},
         552, 0, 'E', TS_CATALOGUE,
         {"Capture", "QUAL\" : \"", "s", "r", "o", "-204", "42704", "T", "SQL"}, ""},
        {"nine values of 200 characters become 129", 2500, 9,
         {v200, v200, v200, v200, v200, v200, v200, v200, v200}, 553, 2500, 'W', TS_NONE,
         std::vector<std::string>(9, std::string(129, 'x')), ""},
        {"override of 100 to 200 with severity W", 100, 1, {"v"}, 200, 100, 'W', TS_OVERRIDE,
         {}, "KIV0200W Number 200 replaces 100: QUAL\" : \""},
        {"$2 before $1 stays", 2001, 2, {"a", "b"}, 2001, 0, 'I', TS_EXTENSION, {},
         "KIV2001I Second $2 first a"},
        {"lower-case w becomes a capital", 600, 1, {"val"}, 600, 0, 'W', TS_EXTENSION, {},
         "KIV0600W Capture QUAL\" : \" Lower case: val"},
        {"8999 shows the free text", 8999, 1, {"free words"}, 8999, 0, 'I', TS_EXTENSION, {},
         "KIV8999I free words"},
        {"exact 553 text", 2600, 2, {"x", ""}, 553, 2600, 'W', TS_NONE, {},
         "KIV0553W  \"Capture\" : \"QUAL\" : \"\" : An internal error  \"4\" occurred for message "
         "number \"2600\" containing \"9\" substitution fields: \"x\", \"*\", \"*\", \"*\", \"*\", "
         "\"*\", \"*\", \"*\", \"*\""},
    };
    for (const Case& c : cases) {
        Recording<msgLogger> base;
        Recording<msgLoggerU> withCat;
        for (msgLogger* l : {static_cast<msgLogger*>(&base), static_cast<msgLogger*>(&withCat)}) {
            l->setQualifier("QUAL");
            l->addMsgCatExtensions(list);
        }
        // The catalogue logger serves numbers below 8000 from the catalogue.
        auto& rec = c.source == TS_CATALOGUE ? withCat.issued : base.issued;
        // The two recording classes are unrelated pointer types, so both branches are cast to the
        // common base to make the conditional compile.
        msgLogger* l = c.source == TS_CATALOGUE ? static_cast<msgLogger*>(&withCat)
                                                : static_cast<msgLogger*>(&base);
        const char* v[9] = {};
        // The pointers refer to the row's own strings, which outlive the call. A row may hold at
        // most nine values, the size of v.
        for (size_t k = 0; k < c.in.size(); ++k) v[k] = c.in[k].c_str();
        for (int k = static_cast<int>(c.in.size()); k < 9; ++k) v[k] = nullptr;
        l->putKivMsg(c.number, MD_STDOUT, "fn", "", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                     v[7], v[8], nullptr);
        // An ASSERT leaves the whole test here, because rec[0] below does not exist when nothing
        // was issued.
        ASSERT_EQ(rec.size(), 1u) << c.name;
        const Issued& i = rec[0];
        EXPECT_EQ(i.number, c.expectNumber) << c.name;
        EXPECT_EQ(i.requested, c.expectRequested) << c.name;
        EXPECT_EQ(i.severity, c.severity) << c.name;
        EXPECT_EQ(i.source, c.source) << c.name;
        if (!c.values.empty()) { EXPECT_EQ(i.values, c.values) << c.name; }
        if (!c.text.empty()) { EXPECT_EQ(i.text, c.text) << c.name; }
    }
}

TEST(Compose, RegistrationCases) {
    msgLogger l(1, 0);
    EXPECT_EQ(l.addMsgCatExtensionString("KIV7001I first"), 1);
    // The number alone makes a duplicate; the different severity letter E does not help.
    EXPECT_EQ(l.addMsgCatExtensionString("KIV7001E second"), 0) << "a duplicate is refused";
    EXPECT_EQ(l.addMsgCatExtensionString("KIV0000I zero"), 0);
    EXPECT_EQ(l.addMsgCatExtensionString("KIV9999I too high"), 0);
    EXPECT_EQ(l.addMsgCatExtensionString("XYZ0001I wrong id"), 0);
    EXPECT_EQ(l.addMsgCatExtensionString("KIV12"), 0);
    // A null list and a list that starts with its end marker both register nothing and return 0.
    EXPECT_EQ(l.addMsgCatExtensions(nullptr), 0);
    const char* empty[] = {nullptr};
    EXPECT_EQ(l.addMsgCatExtensions(empty), 0);
    char buf[200];
    l.getKivMsg(7001, "f", "t", buf, sizeof buf - 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(buf, "KIV7001I first") << "the first string stays";
}

// Calls the trimming directly with known lengths. The expected lengths follow from a room of 1161
// characters shared by the values.
TEST(Compose, TrimNeverShortensBelowEmpty) {
    kivMessage m(2000, "f", "t", nullptr, 0, 0);
    m.appendValue(std::string(1150, 'a').c_str());
    m.appendValue(std::string(5, 'b').c_str());
    m.appendValue(std::string(1000, 'c').c_str());
    // share 387, excess 994, two values longer than the share, cut 497.
    m.trimValuesToFit();
    // The three values have 1150 + 5 + 1000 = 2155 characters. The two long ones give up 497 each
    // and the short one nothing, so 653 + 5 + 503 = 1161 remain.
    EXPECT_EQ(m.valueLength[0], 653u);
    EXPECT_EQ(m.valueLength[1], 5u);
    EXPECT_EQ(m.valueLength[2], 503u);
    kivMessage n(2000, "f", "t", nullptr, 0, 0);
    // One character above the share of 580, so this value counts as long and takes part in the
    // cut.
    n.appendValue(std::string(581, 'a').c_str());
    n.appendValue(std::string(5000, 'b').c_str());
    // share 580, excess 4420, both longer, cut 2210: the first would go
    // below empty and stops at empty.
    n.trimValuesToFit();
    // 581 - 2210 would be negative, so the length is held at 0, while the second value becomes
    // 5000 - 2210 = 2790.
    EXPECT_EQ(n.valueLength[0], 0u);
    EXPECT_STREQ(n.values[0], "");
    EXPECT_EQ(n.valueLength[1], 2790u);
}

TEST(Compose, ValuesAreDataNeverFormats) {
    Recording<msgLogger> l;
    const char* list[] = {"KIV2002I <$1>", nullptr};
    l.addMsgCatExtensions(list);
    // The value holds printf conversions and a token. It must come out unchanged: used as a format
    // it would read arguments that were never passed, and scanned again its $2 would be replaced.
    l.putKivMsg(2002, MD_STDOUT, "f", "", "%s%n%x $2", nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(l.issued.size(), 1u);
    EXPECT_EQ(l.issued[0].text, "KIV2002I <%s%n%x $2>");
}

TEST(Compose, NoLoggerLeavesAnEmptyText) {
    // The test needs the global logger pointer to be null, so a logger left behind by another test
    // stops it here.
    ASSERT_EQ(pML, nullptr);
    char storage[sizeof(msgdesc_t) + 64];
    auto* d = reinterpret_cast<msgdesc_t*>(storage);
    d->capacity = 60;
    // Copies the terminator too. The old text proves that the call itself empties the buffer.
    std::memcpy(d->text, "old", 4);
    msgExtParms ext;
    ext.buffer = d;
    ext.composeOnly = 1;
    ML_MsgToLog(552, "f", 1, nullptr, &ext, 1, "x");
    EXPECT_STREQ(d->text, "");
    // The call above has emptied the text, so it is filled again; otherwise the next check would
    // pass even if ML_GetMsg did nothing.
    std::memcpy(d->text, "old", 4);
    ML_GetMsg(552, d, 0, "x");
    EXPECT_STREQ(d->text, "");
    ML_MsgToLog(552, "f", 1, nullptr, nullptr, 1, "x");  // nothing happens
    // These calls have no result to compare. The test passes when they return although there is no
    // logger.
    ML_TrcBackMsg("f", "g", 1, "t");
    ML_DbMsg("f", "o", "r", nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
    ML_ZqMsg("f", "c", 2009, "o", "t", 1);
}

}  // namespace

namespace {

// Free text (number -1) is message 8999 with the text as its only value:
// without an extension string for 8999 the built-in 553 shows one field and
// "*" for every token beyond it, issued or only composed.
TEST(Compose, FreeTextKeepsOneValue) {
    Recording<msgLoggerU> log;
    log.setQualifier("QUAL");
    // Makes log the logger that the ML_ functions use until the end of the test.
    LoggerScope scope(&log);
    const std::string want =
        "KIV0553W  \"Capture\" : \"QUAL\" : \"\" : An internal error  \"4\" occurred for message number \"8999\" "
        "containing \"1\" substitution fields: \"free text\", \"*\", \"*\", \"*\", \"*\", \"*\", \"*\", \"*\", \"*\"";
    ML_MsgToLog(-1, "fn", 1, "free text", nullptr, 0);
    ASSERT_EQ(log.issued.size(), 1u);
    EXPECT_EQ(log.issued[0].values, std::vector<std::string>{"free text"});
    EXPECT_EQ(log.issued[0].text, want);
    // Values given with the free text do not count.
    ML_MsgToLog(-1, "fn", 1, "free text", nullptr, 2, "a", "b");
    ASSERT_EQ(log.issued.size(), 2u);
    EXPECT_EQ(log.issued[1].text, want);
    // The array is aligned for msgdesc_t because it is used as one, with 1024 bytes behind the
    // structure for the text.
    alignas(msgdesc_t) char storage[sizeof(msgdesc_t) + 1024];
    auto* desc = reinterpret_cast<msgdesc_t*>(storage);
    desc->capacity = 1024;
    msgExtParms ext;
    ext.buffer = desc;
    ext.composeOnly = 1;
    // With composeOnly set the text is read from the caller's buffer, and it must equal the issued
    // one.
    ML_MsgToLog(-1, "fn", 1, "free text", &ext, 0);
    EXPECT_EQ(std::string(desc->text), want);
}

}  // namespace
