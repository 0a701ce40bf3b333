// ossLogFileReader.h - reads a log file of the log facility back in tests.
//
// Splits a file into its records by their position tags ("I<offset+1>G<length
// -1>" in bytes 32 to 48 of the first line) and checks that every tag names
// the record's true place, so a test sees at once when records were torn,
// interleaved or lost.  Each record also gets its level, function name and
// probe, taken from its header lines.
#ifndef ZIDE_CORE_TEST_OSSLOGFILEREADER_H
#define ZIDE_CORE_TEST_OSSLOGFILEREADER_H

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace osstest {

struct LogRecord {
    uint64_t offset = 0;    // where the record starts in the file
    std::string text;       // the whole record, from its leading newline
    std::string level;      // "Error", "Info (OS)", ...
    std::string function;   // the third name of the FUNCTION line
    uint32_t probe = 0;
    // The text without its first two lines (newline and time line), which
    // carry the time and the position tag.
    std::string body() const
    {
        const size_t first = text.find('\n', 1);
        return first == std::string::npos ? std::string() : text.substr(first + 1);
    }
    // The time line without the position tag: bytes 1 to 31.
    std::string timeAndZone() const { return text.substr(1, 31); }
};

struct LogFile {
    std::vector<LogRecord> records;
    std::string error;  // empty when every record sat where its tag says
};

inline LogFile parseLogFile(const std::string& content)
{
    LogFile file;
    uint64_t at = 0;
    while (at < content.size()) {
        if (content[at] != '\n' || content.size() - at < 50) {
            file.error = "no record starts at offset " + std::to_string(at);
            return file;
        }
        const std::string tag = content.substr(at + 32, 17);
        unsigned long long tagOffset = 0;
        unsigned int tagLength = 0;
        if (tag[0] != 'I') {
            file.error = "no tag at offset " + std::to_string(at);
            return file;
        }
        char* end = nullptr;
        tagOffset = strtoull(tag.c_str() + 1, &end, 10);
        if (end == nullptr || *end != 'G') {
            file.error = "bad tag at offset " + std::to_string(at);
            return file;
        }
        tagLength = static_cast<unsigned int>(strtoul(end + 1, nullptr, 10));
        if (tagOffset != at + 1) {
            file.error = "tag " + tag + " at offset " + std::to_string(at);
            return file;
        }
        const uint64_t length = static_cast<uint64_t>(tagLength) + 1;
        if (at + length > content.size()) {
            file.error = "record at offset " + std::to_string(at) + " runs past the end";
            return file;
        }
        LogRecord record;
        record.offset = at;
        record.text = content.substr(at, length);
        const size_t levelAt = record.text.find(" LEVEL: ");
        const size_t levelEnd = record.text.find('\n', 1);
        if (levelAt != std::string::npos && levelEnd != std::string::npos && levelAt < levelEnd) {
            record.level = record.text.substr(levelAt + 8, levelEnd - levelAt - 8);
        }
        const size_t functionAt = record.text.find("\nFUNCTION: ");
        if (functionAt != std::string::npos) {
            const size_t lineEnd = record.text.find('\n', functionAt + 1);
            const std::string line = record.text.substr(functionAt + 11, lineEnd - functionAt - 11);
            const size_t probeAt = line.rfind(", probe:");
            const size_t nameAt = line.rfind(", ", probeAt - 1);
            if (probeAt != std::string::npos && nameAt != std::string::npos) {
                record.function = line.substr(nameAt + 2, probeAt - nameAt - 2);
                record.probe = static_cast<uint32_t>(strtoul(line.c_str() + probeAt + 8, nullptr, 10));
            }
        }
        file.records.push_back(record);
        at += length;
    }
    return file;
}

}  // namespace osstest

#endif
