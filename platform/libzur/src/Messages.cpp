// Messages.cpp - message texts from the catalogues.
//
// Catalogue format (text; '#' starts a comment): one message per line,
// "<number><TAB><text>", the text holding &1 .. &9 where the values go; a
// control character in a text is read as '?' (printable).
// zursql.mo is keyed by SQLCODE (signed); other catalogues by message
// number.  Catalogues are read once per process and kept, under
// catalogueMutex.  A catalogue that is not a regular file cannot be opened
// (an instance gets an unopenable catalogue by putting a directory in its
// place under its msg folder).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <cstring>
#include <sstream>
#include <map>

#include "Engine.h"

namespace zur {
namespace {

std::mutex catalogueMutex;
std::map<std::string, std::map<int, std::string>> catalogues;

// A catalogue's text as it may go to a terminal: control characters other
// than the tab (C0, DEL, and C1 written as UTF-8), and bytes that are no
// part of a valid UTF-8 sequence (an 8-bit terminal takes 0x9B for an
// escape), become '?'.  No message of the shipped catalogues holds any:
// only a catalogue written to drive a terminal (a title, a cursor move, a
// text hidden from view) does.
std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += (c < 0x20 && c != '\t') || c == 0x7F ? '?' : static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of the UTF-8 sequence c leads, and the least value it
        // may stand for (a longer form than needed is refused).
        const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool valid = length != 0 && i + length <= text.size();
        uint32_t value = length == 2 ? c & 0x1Fu : length == 3 ? c & 0x0Fu : c & 0x07u;
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3Fu);
        }
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        valid = valid && value >= least && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        if (!valid || value < 0xA0) {  // U+0080..U+009F: the C1 controls
            out += '?';
            i += valid ? length : 1;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// The catalogue at path, read in its folder as vetted (readVettedFile: the
// folder's whole path by the folder rules, the file through the descriptor
// the walk ended on, no link, FIFO or device, and in a folder others may
// write no other user's file); nullptr with error (an errno) and why (the
// folder's refusal, or "") when it cannot be read.  Its texts are kept
// printable.
const std::map<int, std::string>* loadCatalogue(const std::string& path, int& error, std::string& why) {
    error = 0;
    why.clear();
    std::lock_guard<std::mutex> lock(catalogueMutex);
    auto it = catalogues.find(path);
    if (it != catalogues.end()) return &it->second;
    std::string text;
    if (readVettedFile(path, text, error, why) != FileRead::ok) {
        if (error == 0) error = ENOENT;
        return nullptr;
    }
    std::istringstream in(text);
    std::map<int, std::string> m;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        // A number beyond an int names no message (it must not wrap onto
        // another message's number).
        errno = 0;
        const long long number = std::strtoll(line.c_str(), nullptr, 10);
        if (errno != 0 || number < INT_MIN || number > INT_MAX) continue;
        m[static_cast<int>(number)] = printable(line.substr(tab + 1));
    }
    return &(catalogues[path] = std::move(m));
}

std::string substitute(const std::string& text, const std::vector<std::string>& values) {
    std::string r;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            size_t k = static_cast<size_t>(text[i + 1] - '1');
            if (k < values.size()) r += values[k];
            ++i;
            continue;
        }
        r += text[i];
    }
    return r;
}

std::string wrap(const std::string& s, int width) {
    if (width <= 0) return s;
    std::string out;
    size_t lineStart = 0, lastSpace = std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == '\n') { lineStart = out.size(); lastSpace = std::string::npos; continue; }
        if (s[i] == ' ') lastSpace = out.size() - 1;
        if (out.size() - lineStart >= static_cast<size_t>(width) && lastSpace != std::string::npos && lastSpace > lineStart) {
            out[lastSpace] = '\n';
            lineStart = lastSpace + 1;
            lastSpace = std::string::npos;
        }
    }
    // no blanks at the end of a line
    std::string trimmed;
    for (char ch : out) {
        if (ch == '\n') while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        trimmed += ch;
    }
    return trimmed;
}

int copyOut(const std::string& s, char* buffer, int size) {
    if (size <= 0) return -3;
    size_t n = s.size() < static_cast<size_t>(size - 1) ? s.size() : static_cast<size_t>(size - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

}  // namespace
}  // namespace zur

using namespace zur;

extern "C" {

int sqlaintp_api(char* buffer, int16_t bufferSize, int16_t lineWidth, const char* msgFile, const sqlca* ca) {
    if (!buffer || bufferSize <= 0 || !ca) return -3;
    buffer[0] = 0;
    const std::string name = msgFile && *msgFile ? msgFile : "zursql.mo";
    const std::string path = messageFile(name);
    int loadError = 0;
    std::string folderWhy;
    const auto* cat = loadCatalogue(path, loadError, folderWhy);
    std::map<int, std::string>::const_iterator it;
    if (cat) {
        it = cat->find(ca->sqlcode);
        if (it == cat->end()) return -1;
    }
    std::vector<std::string> tokens(1);
    int n = ca->sqlerrml < 0 ? 0 : ca->sqlerrml > 70 ? 70 : ca->sqlerrml;
    for (int k = 0; k < n; ++k) {
        if (ca->sqlerrmc[k] == SQL_TOKEN_SEPARATOR) tokens.emplace_back();
        else tokens.back() += ca->sqlerrmc[k];
    }
    char head[32];
    int code = ca->sqlcode < 0 ? -ca->sqlcode : ca->sqlcode;
    std::snprintf(head, sizeof head, "SQL%04d%c  ", code, ca->sqlcode < 0 ? 'N' : 'W');
    std::string body;
    if (cat) {
        body = substitute(it->second, tokens);
    } else {
        // Without its catalogue the message still names its code (above),
        // its tokens and its state, and says why the text is missing.
        struct stat st;
        const std::string reason = !folderWhy.empty() ? folderWhy
                                   : stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? std::strerror(EISDIR)
                                                                                         : refusalText(loadError);
        body = "The message catalogue \"" + path + "\" cannot be read (" + reason + "); message tokens:";
        for (size_t k = 0; k < tokens.size(); ++k) body += (k ? ", \"" : " \"") + tokens[k] + "\"";
        body += ".";
    }
    std::string text = head + body + "  SQLSTATE=" + std::string(ca->sqlstate, 5);
    return copyOut(wrap(text, lineWidth), buffer, bufferSize);
}

int sqlogmsg_noconv(const char* catalogue, int number, const int* lengths, const char* const* values, char* buffer,
                    int capacity, const char* /*option*/, int, int, int) {
    if (!buffer || capacity <= 0) return -3;
    std::string name = catalogue && *catalogue ? catalogue : "zurkiv.mo";
    int loadError = 0;
    std::string folderWhy;
    const auto* cat = loadCatalogue(messageFile(name), loadError, folderWhy);
    // Failure texts: "RC:  <reason> ...", the reason three characters after
    // the colon; 2 the catalogue cannot be opened, 4 the number is missing.
    if (!cat) {
        copyOut("RC:  2 Message catalogue " + name + " cannot be opened.", buffer, capacity);
        return -2;
    }
    auto it = cat->find(number);
    if (it == cat->end()) {
        copyOut("RC:  4 Message " + std::to_string(number) + " is not in catalogue " + name + ".", buffer, capacity);
        return 0;
    }
    std::vector<std::string> v(9);
    for (int k = 0; k < 9; ++k)
        if (values && values[k]) v[k].assign(values[k], lengths && lengths[k] >= 0 ? static_cast<size_t>(lengths[k]) : std::strlen(values[k]));
    int n = copyOut(substitute(it->second, v), buffer, capacity);
    return n > 0 ? n : 0;
}

}  // extern "C"
