// kivmessage.cpp - one message: its values, their trimming and the token
// replacement.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "kivmsg.h"

// Holds one message from its creation to its finished text. The logger constructs it, adds the
// caller's values, puts identification values in front, trims them to the room available, sets the
// text and has the tokens replaced. The object owns the text and its copies of the values and
// frees them on destruction. A failed allocation sets error to 801, after which the value and
// token steps do nothing, so callers can test error once at the end.
kivMessage::kivMessage(int num, const char* func, const char* thr, const mlExtraParms* ex,
                       int cap, uint16_t dest)
    : valueLength{}, values{}, valueCount(0), severity(' '), doneBits(0), destinations(dest),
      number(num), numberRequested(0), extra{-1, -1}, textSource(TS_NONE), text(nullptr),
      capacity(cap > 0 ? cap : 1024), function{}, thread{}, created{}, timeText{}, error(0) {
    if (ex) {
        extra[0] = ex->extra1;
        extra[1] = ex->extra2;
    }
    // The arrays start zeroed and the last byte is never copied into, so a name that is cut stays
    // terminated.
    if (func) std::strncpy(function, func, sizeof function - 1);
    if (thr) std::strncpy(thread, thr, sizeof thread - 1);
    ossTimeGetUTC(&created);
    struct tm lt {};
    ossTimeLocalTime(created.seconds, &lt);
    char head[24];
    std::strftime(head, sizeof head, "%Y-%m-%d-%H.%M.%S", &lt);
    char full[48];
    std::snprintf(full, sizeof full, "%s.%06u", head,
                  static_cast<unsigned>(created.microseconds % 1000000u));
    std::memcpy(timeText, full, sizeof timeText - 1);
    // One byte beyond capacity holds the terminator, so a text may use the full capacity.
    text = static_cast<char*>(std::calloc(static_cast<size_t>(capacity) + 1, 1));
    if (text == nullptr) error = 801;
}

kivMessage::~kivMessage() {
    std::free(text);
    for (char* v : values) std::free(v);
}

void kivMessage::setText(const char* s) {
    if (text == nullptr) return;
    size_t n = std::strlen(s);
    if (n > static_cast<size_t>(capacity)) n = static_cast<size_t>(capacity);
    std::memcpy(text, s, n);
    text[n] = 0;
}

void kivMessage::appendValue(const char* v) {
    if (error || valueCount >= KIV_MSG_VALUES) return;
    // A null value takes its place as "*", so later values keep their token numbers.
    if (v == nullptr) v = "*";
    char* copy = strdup(v);
    if (copy == nullptr) {
        error = 801;
        return;
    }
    values[valueCount] = copy;
    valueLength[valueCount] = std::strlen(copy);
    ++valueCount;
}

void kivMessage::insertValue(const char* v) {
    if (error) return;
    if (v == nullptr) v = "*";
    char* copy = strdup(v);
    if (copy == nullptr) {
        error = 801;
        return;
    }
    // When all places are taken the last value is dropped to make room in front.
    if (valueCount == KIV_MSG_VALUES) {
        std::free(values[KIV_MSG_VALUES - 1]);
        --valueCount;
    }
    // Moves from the top down, so no pointer is overwritten before it has been copied.
    for (int k = valueCount; k > 0; --k) {
        values[k] = values[k - 1];
        valueLength[k] = valueLength[k - 1];
    }
    values[0] = copy;
    valueLength[0] = std::strlen(copy);
    ++valueCount;
}

void kivMessage::trimValuesToFit() {
    if (error || valueCount == 0) return;
    long share = KIV_MSG_TEXTROOM / valueCount;
    long sum = 0;
    for (int k = 0; k < valueCount; ++k) sum += static_cast<long>(valueLength[k]);
    long excess = sum - KIV_MSG_TEXTROOM;
    if (excess < 1) return;
    int longer = 0;
    for (int k = 0; k < valueCount; ++k)
        if (static_cast<long>(valueLength[k]) > share) ++longer;
    if (longer < 1) return;
    // Only values longer than an equal share pay for the excess. If the room were 100, lengths 20,
    // 90 and 70 would give share 33, excess 80 and cut 40, leaving 20, 50 and 30.
    long cut = excess / longer;
    for (int k = 0; k < valueCount && excess > 0; ++k) {
        if (static_cast<long>(valueLength[k]) <= share) continue;
        // Never below empty: a value shorter than the cut becomes empty.
        long len = static_cast<long>(valueLength[k]) - cut;
        if (len < 0) len = 0;
        valueLength[k] = static_cast<uint64_t>(len);
        values[k][len] = 0;
        excess -= cut;
    }
}

void kivMessage::replaceTokens() {
    if (error || text == nullptr) return;
    char* work = static_cast<char*>(std::calloc(static_cast<size_t>(capacity) + 1, 1));
    if (work == nullptr) {
        error = 801;
        return;
    }
    const size_t cap = static_cast<size_t>(capacity);
    size_t used = 0;
    const char* pos = text;
    auto append = [&](const char* s, size_t n) {
        size_t room = cap - used;
        if (n > room) n = room;
        std::memcpy(work + used, s, n);
        used += n;
    };
    bool full = false;
    for (int k = 1; k <= 9; ++k) {
        char token[3] = {'$', static_cast<char>('0' + k), 0};
        const char* at = std::strstr(pos, token);
        // Tokens are taken in rising order, each searched for after the previous one, and the
        // first one not found ends the search; whatever follows is copied unchanged.
        if (at == nullptr) break;
        bool have = k <= valueCount && values[k - 1][0] != 0;
        const char* repl = have ? values[k - 1] : "*";
        size_t valueLen = k <= valueCount ? valueLength[k - 1] : 0;
        size_t before = static_cast<size_t>(at - pos);
        if (valueLen + used + before >= cap) {
            append(pos, before);
            append(repl, std::strlen(repl));
            full = true;
            break;
        }
        append(pos, before);
        append(repl, std::strlen(repl));
        // The search goes on in the original text behind the token, so a "$2" inside an inserted
        // value is not replaced.
        pos = at + 2;
    }
    if (!full) append(pos, std::strlen(pos));
    // append() never lets used pass capacity, so the terminator fits the extra byte.
    std::memcpy(text, work, used);
    text[used] = 0;
    std::free(work);
}
