// Tokenizer.cpp - splits ZUR-dialect SQL text into tokens.
#include "Tokenizer.h"

#include <cctype>

namespace zur {

namespace {
// Bytes from 0x80 up count as letters, so a name holding multi-byte UTF-8 characters stays one
// token. The unsigned parameter matters: isalpha and isdigit are undefined for negative char
// values.
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80; }
bool identPart(unsigned char c) { return identStart(c) || std::isdigit(c); }
}  // namespace

// Each pass of the loop skips blanks or a comment, or reads one token from start, and the order of
// the tests decides how a character is read. On success errorAt is left untouched; on failure out
// keeps the tokens read so far, without any End.
bool tokenize(std::string_view s, std::vector<Token>& out, size_t& errorAt) {
    out.clear();
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        if (std::isspace(c)) { ++i; continue; }
        // Tested before the operators, so 5--3 yields only the number 5. The newline itself is
        // left for the blank test.
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {  // comment to end of line
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        size_t start = i;
        // Must come before the identifier test, which would otherwise take the X as a name and
        // leave the quoted part as an ordinary string.
        if ((c == 'X' || c == 'x') && i + 1 < n && s[i + 1] == '\'') {
            i += 2;
            while (i < n && s[i] != '\'') ++i;
            // The digits between the quotes are not checked here; only a missing closing quote
            // fails.
            if (i >= n) { errorAt = start; return false; }
            ++i;
            out.push_back({Tok::HexString, std::string(s.substr(start, i - start)), start});
            continue;
        }
        if (identStart(c)) {
            while (i < n && identPart(static_cast<unsigned char>(s[i]))) ++i;
            std::string t(s.substr(start, i - start));
            for (auto& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            out.push_back({Tok::Ident, std::move(t), start});
            continue;
        }
        if (c == '"') {
            std::string name;
            ++i;
            for (;;) {
                if (i >= n) { errorAt = start; return false; }
                if (s[i] == '"') {
                    // A doubled quote stands for one quote within the name: "A""B" gives the text
                    // A"B.
                    if (i + 1 < n && s[i + 1] == '"') { name += '"'; i += 2; continue; }
                    ++i;
                    break;
                }
                name += s[i++];
            }
            out.push_back({Tok::Delim, std::move(name), start});
            continue;
        }
        if (c == '\'') {
            ++i;
            for (;;) {
                if (i >= n) { errorAt = start; return false; }
                if (s[i] == '\'') {
                    // Both quotes of a pair are passed over but stay in the text, since a String
                    // token keeps its source form; stringValue undoes them later.
                    if (i + 1 < n && s[i + 1] == '\'') { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back({Tok::String, std::string(s.substr(start, i - start)), start});
            continue;
        }
        // A leading point needs a digit after it, so .5 is a number while the point in T.C is
        // punctuation. A sign is never part of the number.
        if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            if (i < n && s[i] == '.') { ++i; while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i; }
            if (i < n && (s[i] == 'E' || s[i] == 'e')) {
                // j looks ahead so that i moves only when the exponent has a digit: 1E+5 is one
                // token, but 1E+ gives 1, then E, then +.
                size_t j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
                if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
                    i = j;
                    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                }
            }
            out.push_back({Tok::Number, std::string(s.substr(start, i - start)), start});
            continue;
        }
        if (c == ':' && i + 1 < n && (identStart(static_cast<unsigned char>(s[i + 1])) || std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            ++i;
            while (i < n && identPart(static_cast<unsigned char>(s[i]))) ++i;
            // The text drops the colon while the position still points at it, so position plus
            // text length falls one short of the token's end.
            out.push_back({Tok::HostVar, std::string(s.substr(start + 1, i - start - 1)), start});
            continue;
        }
        if (c == '?') { ++i; out.push_back({Tok::Param, "?", start}); continue; }
        // Tried before the single-character case, or <= would split in two. Pairs not listed here,
        // such as >>, come out as two tokens with adjacent positions.
        static const char* two[] = {"||", "<>", "!=", "<=", ">=", "^=", "!<", "!>"};
        bool matched = false;
        if (i + 1 < n) {
            for (const char* p : two) {
                if (s[i] == p[0] && s[i + 1] == p[1]) {
                    out.push_back({Tok::Punct, p, start});
                    i += 2;
                    matched = true;
                    break;
                }
            }
        }
        if (matched) continue;
        out.push_back({Tok::Punct, std::string(1, static_cast<char>(c)), start});
        ++i;
    }
    // Several End tokens, so that look-ahead by a few tokens never leaves the list.
    for (int k = 0; k < 6; ++k) out.push_back({Tok::End, "", n});
    return true;
}

// Returns the list's size when it holds no End.
size_t endIndex(const std::vector<Token>& t) {
    size_t i = 0;
    while (i < t.size() && t[i].kind != Tok::End) ++i;
    return i;
}

std::vector<int> inputMarkerNumbers(const std::vector<Token>& t) {
    std::vector<int> out(t.size(), 0);
    int n = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        // In SELECT A INTO :x, :y FROM T WHERE K = ? AND L = :z the outputs keep 0, ? gets 1 and
        // :z gets 2. INSERT INTO T is unaffected, as no host variable follows its INTO.
        if (t[i].is("INTO") && i + 1 < t.size() && t[i + 1].kind == Tok::HostVar) {
            // SELECT ... INTO :a, :b :bi, :c INDICATOR :ci: outputs.
            while (i + 1 < t.size() && (t[i + 1].kind == Tok::HostVar || t[i + 1].punct(",") || t[i + 1].is("INDICATOR")))
                ++i;
            // Here i stands on the last output token, which the loop's own increment then passes.
            continue;
        }
        if (t[i].kind == Tok::Param || t[i].kind == Tok::HostVar) out[i] = ++n;
    }
    return out;
}

std::string quoteIdent(std::string_view name) {
    std::string r = "\"";
    for (char c : name) {
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

std::string stringValue(const Token& t) {
    std::string r;
    const std::string& s = t.text;
    // Runs from after the opening quote to before the closing one, so the token must still have
    // both.
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        r += s[i];
        // For 'it''s' the first inner quote is copied and the second skipped, giving it's. The
        // bound keeps the closing quote from being taken as the second of a pair.
        if (s[i] == '\'' && i + 2 < s.size() && s[i + 1] == '\'') ++i;
    }
    return r;
}

bool ownTokens(const std::string& tokens, const std::vector<Token>& t) {
    if (tokens == "END OF STATEMENT") return true;
    size_t at = 0;
    while (at < tokens.size()) {
        const size_t blank = tokens.find(' ', at);
        std::string word = tokens.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        at = blank == std::string::npos ? tokens.size() : blank + 1;
        // Leading or repeated blanks give empty words, which are ignored.
        if (word.empty()) continue;
        std::string upper = word;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        bool found = false;
        for (const Token& k : t) {
            if (k.kind == Tok::End) break;
            // Exact text matches a token of any kind; only ordinary identifiers also match
            // regardless of case, so abc finds ABC but not the delimited "Abc".
            if (k.text == word || (k.kind == Tok::Ident && k.text == upper)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    // Empty tokens name nothing the user wrote, so the answer is false although no word failed.
    return !tokens.empty();
}

}  // namespace zur
