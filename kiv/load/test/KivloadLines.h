// KivloadLines.h - kivload's message and trace lines as the tests expect them.
#pragma once

#include <string>

namespace kivloadtest {

// A message as the writers put it into a file: lines of at most 130
// characters broken at blanks (never inside a word; a newline ends a line),
// each followed by a newline.  Not for a name line: see nameLineAsWritten.
inline std::string asWritten(const std::string& message) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t newline = message.find('\n', pos);
        const size_t end = newline == std::string::npos ? message.size() : newline;
        size_t start = pos;
        while (end - start > 130) {
            size_t cut = message.rfind(' ', start + 130);
            if (cut == std::string::npos || cut <= start) {
                cut = message.find(' ', start + 130);
                if (cut == std::string::npos || cut >= end) break;
            }
            out += message.substr(start, cut - start) + "\n";
            start = cut + 1;
        }
        out += message.substr(start, end - start) + "\n";
        if (newline == std::string::npos) break;
        pos = newline + 1;
    }
    return message.empty() ? std::string() : out;
}

// A file's name on a line of its own (kivload's kMsgFileName, seven blanks
// and the name) as the writers put it into a file: whole, never broken,
// whatever the name holds and however long the line is.
inline std::string nameLineAsWritten(const std::string& name) { return "       " + name + "\n"; }

}  // namespace kivloadtest
