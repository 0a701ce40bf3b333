// LexerTest.cpp - splitting and joining the load utility's select text.
#include "kivload_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kivload;

namespace {

// Holds a token with its own copy of the text, so that expected and actual lists compare by kind
// and content, not by pointer.
struct Tok {
    tokType kind;
    std::string text;
    bool operator==(const Tok& o) const { return kind == o.kind && text == o.text; }
};

// Lets a failed comparison of token lists print readable tokens.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << "{" << t.kind << ",'" << t.text << "'}";
}

// Copies exactly length characters of each token, because a token points into the middle of the
// lexed string and no null ends it there. The stream must not be null.
std::vector<Tok> tokensOf(const tokStream* s) {
    std::vector<Tok> out;
    for (int32_t i = 0; i < s->count; ++i)
        out.push_back({s->tokens[i].kind, std::string(s->tokens[i].text, s->tokens[i].length)});
    return out;
}

// The buffer starts out filled with nulls, and the returned string ends at the first null. A
// return code other than 0 is reported but does not stop the test.
std::string join(tokStream*& s, int size = 4096) {
    std::vector<char> out(size);
    EXPECT_EQ(stringify(s, out.data(), size), 0);
    return out.data();
}

struct SplitCase {
    const char* name;
    const char* text;
    std::vector<Tok> tokens;
    // What stringify gives: a blank follows a token unless a comma or dot comes next, or it is a
    // comma, a dot or the last token.
    const char* joined;
};

// Each case ends in a rest token, even when nothing follows the table. The table's blank is then
// still written, which is why many joined texts end in a blank. Keywords keep the case of the
// input and need no word end: "fromage.T" splits into "from", "age", "." and "T". Commas and FROM
// inside quotes or brackets belong to the expression, so "COUNT(C,D)" stays one token. A tab does
// not separate: "T\tX" is one table name.
const std::vector<SplitCase> kSplitCases = {
    {"partExample", "SELECT A, B, COUNT(C,D) FROM S.T WHERE X > 1",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "A"}, {TOK_COMMA, ","}, {TOK_EXPR, "B"}, {TOK_COMMA, ","},
      {TOK_EXPR, "COUNT(C,D)"}, {TOK_FROM, "FROM"}, {TOK_OWNER, "S"}, {TOK_DOT, "."}, {TOK_TABLE, "T"},
      {TOK_REST, "WHERE X > 1"}},
     "SELECT A,B,COUNT(C,D) FROM S.T WHERE X > 1"},
    {"delimitedNamesKeepQuotes", "SELECT A FROM \"My Owner\".\"Tab.le\" OPTIMIZE FOR 50000 ROWS",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "A"}, {TOK_FROM, "FROM"}, {TOK_OWNER, "\"My Owner\""},
      {TOK_DOT, "."}, {TOK_TABLE, "\"Tab.le\""}, {TOK_REST, "OPTIMIZE FOR 50000 ROWS"}},
     "SELECT A FROM \"My Owner\".\"Tab.le\" OPTIMIZE FOR 50000 ROWS"},
    {"commaInsideDoubleQuotes", "SELECT \"A,B\", C FROM S.T",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "\"A,B\""}, {TOK_COMMA, ","}, {TOK_EXPR, "C"},
      {TOK_FROM, "FROM"}, {TOK_OWNER, "S"}, {TOK_DOT, "."}, {TOK_TABLE, "T"}, {TOK_REST, ""}},
     "SELECT \"A,B\",C FROM S.T "},
    {"commaInsideBrackets", "SELECT F([1,2]), G{3,4} FROM S.T",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "F([1,2])"}, {TOK_COMMA, ","}, {TOK_EXPR, "G{3,4}"},
      {TOK_FROM, "FROM"}, {TOK_OWNER, "S"}, {TOK_DOT, "."}, {TOK_TABLE, "T"}, {TOK_REST, ""}},
     "SELECT F([1,2]),G{3,4} FROM S.T "},
    {"literalWithCommaBlanksAndFrom", "SELECT 'a,  b FROM c', D FROM S.T WHERE E = 'x, FROM y'",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "'a,  b FROM c'"}, {TOK_COMMA, ","}, {TOK_EXPR, "D"},
      {TOK_FROM, "FROM"}, {TOK_OWNER, "S"}, {TOK_DOT, "."}, {TOK_TABLE, "T"},
      {TOK_REST, "WHERE E = 'x, FROM y'"}},
     "SELECT 'a,  b FROM c',D FROM S.T WHERE E = 'x, FROM y'"},
    {"literalWithDoubledQuoteAndDoubleQuote", "SELECT 'it''s \"(', B FROM S.T",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "'it''s \"('"}, {TOK_COMMA, ","}, {TOK_EXPR, "B"},
      {TOK_FROM, "FROM"}, {TOK_OWNER, "S"}, {TOK_DOT, "."}, {TOK_TABLE, "T"}, {TOK_REST, ""}},
     "SELECT 'it''s \"(',B FROM S.T "},
    {"literalWithTrailingBlanksInside", "SELECT ' x ' FROM S.T",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "' x '"}, {TOK_FROM, "FROM"}, {TOK_OWNER, "S"},
      {TOK_DOT, "."}, {TOK_TABLE, "T"}, {TOK_REST, ""}},
     "SELECT ' x ' FROM S.T "},
    {"keywordsWithoutWordEnd", "select A fromage.T",
     {{TOK_SELECT, "select"}, {TOK_EXPR, "A"}, {TOK_FROM, "from"}, {TOK_OWNER, "age"},
      {TOK_DOT, "."}, {TOK_TABLE, "T"}, {TOK_REST, ""}},
     "select A from age.T "},
    {"selectedLeavesEd", "SELECTED FROM S.T",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "ED"}, {TOK_FROM, "FROM"}, {TOK_OWNER, "S"},
      {TOK_DOT, "."}, {TOK_TABLE, "T"}, {TOK_REST, ""}},
     "SELECT ED FROM S.T "},
    {"tabIsNoBlank", "SELECT A FROM S.T\tX",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "A"}, {TOK_FROM, "FROM"}, {TOK_OWNER, "S"},
      {TOK_DOT, "."}, {TOK_TABLE, "T\tX"}, {TOK_REST, ""}},
     "SELECT A FROM S.T\tX "},
    {"restOfBlanksOnlyIsEmpty", "  SELECT  A  FROM  S . T     ",
     {{TOK_SELECT, "SELECT"}, {TOK_EXPR, "A"}, {TOK_FROM, "FROM"}, {TOK_OWNER, "S"},
      {TOK_DOT, "."}, {TOK_TABLE, "T"}, {TOK_REST, ""}},
     "SELECT A FROM S.T "},
};

// Names the parameter in gtest's output instead of dumping its members.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class LexerSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LexerSplit, TokensAndJoin) {
    const SplitCase& c = GetParam();
    // The lexer takes a writable pointer and its tokens point into this copy, so the copy must
    // live as long as the stream is read.
    std::string text = c.text;
    tokStream* s = nullptr;
    ASSERT_EQ(lexer(text.data(), s), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tokensOf(s), c.tokens);
    for (int32_t i = 0; i < s->count; ++i) {
        // Nothing was allocated for these texts, so release must leave them alone.
        EXPECT_EQ(s->tokens[i].owned, 0);
        bool blank = s->tokens[i].kind != TOK_COMMA && s->tokens[i].kind != TOK_DOT;
        // Commas and dots alone carry no blank, which is how "A , B" and "S . T" come out closed
        // up.
        EXPECT_EQ(s->tokens[i].blank, blank ? 1 : 0);
        // Token texts point into the lexed string.
        EXPECT_GE(s->tokens[i].text, text.data());
        // Equality is allowed because an empty rest token may point at the end of the string.
        EXPECT_LE(s->tokens[i].text, text.data() + text.size());
    }
    EXPECT_EQ(join(s), c.joined);
    // Joining again what was joined gives the same text: literals never change.
    std::string again = join(s);
    tokStream* s2 = nullptr;
    ASSERT_EQ(lexer(again.data(), s2), 0);
    EXPECT_EQ(join(s2), c.joined);
    release(s2);
    release(s);
    EXPECT_EQ(s, nullptr);
}

// The case names become parts of the test names, so they must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, LexerSplit, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    const char* text;
};

// Every text here must give -1. In "SELECT 'A FROM S.T'" the FROM lies within quotes and does not
// count; without the closing quote the literal runs to the end of the text, with the same result.
const std::vector<FailCase> kFailCases = {
    {"emptyExpression", "SELECT ,A FROM S.T"},
    {"emptyExpressionAfterComma", "SELECT A,,B FROM S.T"},
    {"noFrom", "SELECT A S.T"},
    {"noDot", "SELECT A FROM ST"},
    {"noTable", "SELECT A FROM S."},
    {"noSelect", "UPDATE S.T SET A = 1"},
    {"emptyText", ""},
    {"blanksOnly", "    "},
    {"fromOnlyInsideLiteral", "SELECT 'A FROM S.T'"},
    {"unclosedLiteralSwallowsFrom", "SELECT 'A FROM S.T"},
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class LexerFail : public ::testing::TestWithParam<FailCase> {};

TEST_P(LexerFail, GivesMinusOneAndLeavesStream) {
    std::string text = GetParam().text;
    // A non-null marker tells an untouched pointer from one that the lexer cleared. It points at
    // nothing, so it is neither read nor released.
    tokStream* s = reinterpret_cast<tokStream*>(0x1);  // must stay as it was
    EXPECT_EQ(lexer(text.data(), s), -1);
    EXPECT_EQ(s, reinterpret_cast<tokStream*>(0x1));
}

INSTANTIATE_TEST_SUITE_P(Cases, LexerFail, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The codes are 101 for a match, 1 for no match and -1 for an expression that is empty before a
// comma. The pointer moves on a match only; on the other codes it stays before the leading blanks,
// so another recogniser can try the same place.
TEST(Lexer, RecognisersReportTheirCodes) {
    struct Row {
        const char* name;
        // Lambdas without captures convert to this pointer type, which gives recKeyword, with its
        // extra argument, the same form as the other two.
        int (*call)(char*&);
        const char* text;
        int expect;
        int advance;  // characters consumed on a match
    };
    // The advance includes leading blanks but not the delimiter: "  FROM x" gives 2 + 4 = 6, and "
    // A+B, C" gives 1 + 3 = 4, leaving the comma. Inside double quotes a blank or dot does not end
    // an identifier.
    const Row rows[] = {
        {"keywordMatchAfterBlanks", [](char*& p) { return recKeyword(p, "from"); }, "  FROM x", 101, 6},
        {"keywordNoMatch", [](char*& p) { return recKeyword(p, "FROM"); }, "  FRO", 1, 0},
        {"keywordOnlyBlanks", [](char*& p) { return recKeyword(p, ","); }, "   ", 1, 0},
        {"exprToComma", recExpr, " A+B, C", 101, 4},
        {"exprOnlyBlanks", recExpr, "   ", 1, 0},
        {"exprEmpty", recExpr, "  , A", -1, 0},
        {"exprRunsToEnd", recExpr, "A+B", 101, 3},
        {"identifierStopsAtDot", recIdentifier, " OWN.T", 101, 4},
        {"identifierQuotedBlankAndDot", recIdentifier, "\"A .B\".T", 101, 6},
        {"identifierOnlyBlanks", recIdentifier, "  ", 1, 0},
    };
    for (const Row& r : rows) {
        std::string text = r.text;
        char* p = text.data();
        EXPECT_EQ(r.call(p), r.expect) << r.name;
        EXPECT_EQ(p - text.data(), r.advance) << r.name;
    }
}

TEST(Lexer, StreamGrowsByThirty) {
    // The first newToken call creates the stream from the null pointer.
    tokStream* s = nullptr;
    char text[] = "x";
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(newToken(s, TOK_EXPR, text, 1, 1), 0);
    EXPECT_EQ(s->capacity, 30);
    // Token 31 no longer fits into the first 30 places, so the capacity goes up by another 30.
    ASSERT_EQ(newToken(s, TOK_EXPR, text, 1, 1), 0);
    EXPECT_EQ(s->count, 31);
    EXPECT_EQ(s->capacity, 60);
    release(s);

    // A long select list through the lexer itself.
    std::string sql = "SELECT C0";
    for (int i = 1; i < 20; ++i)
        sql += ", C" + std::to_string(i);
    sql += " FROM S.T";
    ASSERT_EQ(lexer(sql.data(), s), 0);
    // SELECT, 20 expressions, 19 commas, then FROM, owner, dot, table and the empty rest make 45
    // tokens, which need the second block of 30.
    EXPECT_EQ(s->count, 1 + 20 + 19 + 5);
    EXPECT_EQ(s->capacity, 60);
    release(s);
}

TEST(Lexer, StringifyStopsBeforeFirstTokenThatDoesNotFit) {
    std::string text = "SELECT A, BBBB FROM S.T WHERE X";
    tokStream* s = nullptr;
    ASSERT_EQ(lexer(text.data(), s), 0);
    // A token is written only if the position, its length and 1 add up to less than the size. For
    // BBBB at size 15 that is 9 + 4 + 1 = 14, so it fits, and its blank makes 14 characters plus
    // the null.
    struct Row {
        int size;
        const char* expect;
    } rows[] = {
        {1, ""},
        {7, ""},              // "SELECT" + 1 is not below 7
        {8, "SELECT "},
        {10, "SELECT A"},     // the comma needs 8 + 1 + 1 < 10: no
        {11, "SELECT A,"},
        {14, "SELECT A,"},    // BBBB needs 9 + 4 + 1 < 14: no
        {15, "SELECT A,BBBB "},
        {4096, "SELECT A,BBBB FROM S.T WHERE X"},
    };
    for (const Row& r : rows) {
        // With '#' in every place, the comparison holds only if stringify writes the closing null
        // itself, even at size 1.
        std::vector<char> out(r.size, '#');
        // Cutting the text short is no error: the code stays 0, so a caller cannot tell from it
        // that tokens were left out.
        EXPECT_EQ(stringify(s, out.data(), r.size), 0);
        EXPECT_STREQ(out.data(), r.expect) << "size " << r.size;
        EXPECT_LT(std::string(out.data()).size(), static_cast<size_t>(r.size));
    }
    release(s);
}

TEST(Lexer, ReleaseFreesOwnedTexts) {
    std::string text = "SELECT A FROM S.T";
    tokStream* s = nullptr;
    ASSERT_EQ(lexer(text.data(), s), 0);
    // A caller puts a text of its own into the owner token.
    for (int32_t i = 0; i < s->count; ++i) {
        if (s->tokens[i].kind == TOK_OWNER) {
            // The copy comes from the heap and, once owned is 1, belongs to the stream; the test
            // must not free it.
            s->tokens[i].text = strdup("\"NICK\"");
            // Four letters and two double quotes. The length has to change with the text, because
            // the old one was that of "S".
            s->tokens[i].length = 6;
            s->tokens[i].owned = 1;
        }
    }
    EXPECT_EQ(join(s), "SELECT A FROM \"NICK\".T ");
    EXPECT_EQ(release(s), 0);  // the sanitizer-free check: no crash, pointer cleared
    EXPECT_EQ(s, nullptr);
}

}  // namespace
