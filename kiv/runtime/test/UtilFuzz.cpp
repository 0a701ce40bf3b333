// UtilFuzz.cpp - fuzz target of the runtime's readers of outside input: the
// first line of the log-lookup tool's output, packed dates and times from
// log records, timestamp texts, wildcard patterns and identifiers.  The
// first byte chooses the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kivlsn.h"
#include "kivutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t what = data[0] % 6;
    // Exact-size copies, so that a read past the end is caught by the
    // address checker.
    std::vector<uint8_t> in(data + 1, data + size);
    switch (what) {
    case 0: {
        std::vector<char> output(in.begin(), in.end());
        char line[1024];
        kivFirstLine(output.data(), output.size(), line);
        break;
    }
    case 1: {
        // Packed values: precision and length from the first two bytes; the
        // readers need 7 + (precision + 1) / 2 + 2 bytes.
        if (in.size() < 2) break;
        int precision = in[0] % 13, length = in[1] % 13;
        std::vector<uint8_t> packed(in.begin() + 2, in.end());
        size_t need = 7 + (precision + 1) / 2 + 2;
        if (packed.size() < need || packed.size() < static_cast<size_t>(7 + (length + 1) / 2)) break;
        char out[2 + 20 + 12 + 7 + 1];
        unpackDate(packed.data(), out);
        unpackTime(packed.data(), out);
        unpackTimeStamp(packed.data(), out, precision, length);
        unpackTimeZone(packed.data(), out, precision, length);
        break;
    }
    case 2: {
        std::string text(in.begin(), in.end());
        text = text.c_str();
        unsigned seconds = 0, micro = 0;
        timestamp2seconds(text.data(), &seconds, &micro);
        break;
    }
    case 3: {
        std::string both(in.begin(), in.end());
        size_t cut = both.find('\n');
        std::string pattern = both.substr(0, cut);
        std::string value = cut == std::string::npos ? "" : both.substr(cut + 1);
        compareIgnTransCriteria(pattern.c_str(), value.c_str());
        std::string rewritten = pattern.c_str();
        ignTranElement e{0, 0, rewritten.data()};
        preprocessWildCardPattern(&e);
        compareIgnTransCriteria(e.pattern, value.c_str());
        break;
    }
    case 4: {
        std::string name(in.begin(), in.end());
        name = name.c_str();
        int length = 0;
        quoteCheck(name.data(), &length);
        break;
    }
    default: {
        std::vector<char> text(in.begin(), in.end());
        std::vector<char> w = {3, 0, 'F', 'O', 'R'};
        const lpdata* words[] = {reinterpret_cast<const lpdata*>(w.data())};
        findSubStr(static_cast<int>(text.size()), text.data(), 1, words);
        break;
    }
    }
    return 0;
}
