// ossLogRecord.cpp - formatting of diagnostic log records and hex dumps.
//
// This file is organised in three divisions: the rendering of data items
// (with the hex dump of raw items), the record's header lines and the
// formatting of a whole record, and the two hex dump functions that other
// services use outside records.  Everything is
// written through ossSnprintf into a caller's buffer; nothing is allocated,
// so a record can be formatted while memory is short.
#include "ossLogRecord.h"

#include <string.h>

#include "ossError.h"
#include "ossLog.h"
#include "ossLogFac.h"
#include "ossString.h"
#include "ossThread.h"

namespace {

// The header is cut at 4,094 characters, the whole record at 4,095.
const uint32_t kHeaderLimit = OSS_LOG_RECORD_SIZE - 1;
// Both limits are sizes for the formatter and include the terminator, so 4,096 leaves room for
// 4,095 characters.
const uint32_t kRecordLimit = OSS_LOG_RECORD_SIZE;

// Item lengths beyond this are cut for printing and dumping.
const uint32_t kItemLengthCap = 512;
// Texts are cut to at most this many characters.
const int kTextCap = 511;
// The room a hex dump line is reckoned to take.
const uint32_t kDumpLineRoom = 60;
// Nested item lists deeper than this are not followed.
const int kMaxNesting = 8;

// Appends formatted text at the current end, never beyond the limit.
class RecordText {
public:
    RecordText(char* text, uint32_t limit) : m_text(text), m_limit(limit), m_length(0) {}

    // Every piece of a record passes through here. m_length advances by what ossSnprintf returns,
    // so the class relies on that being the count of characters stored, not the longer count that
    // a cut text would have had; otherwise m_length would pass m_limit and room() would wrap
    // around.
    template <typename... Args>
    void add(const char* format, Args... args)
    {
        // With only the terminator's byte left nothing more fits, and further pieces are dropped
        // without a mark in the text.
        if (m_length + 1 >= m_limit) {
            return;
        }
        m_length += static_cast<uint32_t>(
            ossSnprintf(m_text + m_length, m_limit - m_length, format, args...));
    }
    // The text goes in as an argument, not as the format, because dumped bytes may contain percent
    // signs.
    void addText(const char* text) { add("%s", text); }

    // The size left for the formatter: characters that still fit plus one.
    uint32_t room() const { return m_limit - m_length; }
    uint32_t length() const { return m_length; }
    void setLimit(uint32_t limit) { m_limit = limit; }

private:
    char* m_text;
    uint32_t m_limit;
    uint32_t m_length;
};

// Passing null for %s is undefined, so a null name or description becomes an empty text here.
const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// ---- data items ------------------------------------------------------------

// Reads items either from the caller's variable arguments or from a nested
// OSSLogItem array.
class ItemSource {
public:
    // Keeps a pointer to the list, not a copy, so each next() moves the same list on. The list
    // must outlive the source.
    explicit ItemSource(va_list* args) : m_args(args), m_array(nullptr), m_next(0) {}
    explicit ItemSource(const OSSLogItem* array) : m_args(nullptr), m_array(array), m_next(0) {}

    // Call this exactly once per item present, in order. Neither source knows its end, so one call
    // too many reads past the arguments or the array.
    OSSLogItem next()
    {
        if (m_array != nullptr) {
            return m_array[m_next++];
        }
        OSSLogItem item;
        // Order and types follow the OSS_ITEM triple. va_arg is undefined when the type asked for
        // is incompatible with the one passed, so this and the macro must change together.
        item.data = va_arg(*m_args, const void*);
        item.length = va_arg(*m_args, unsigned int);
        item.type = va_arg(*m_args, int);
        return item;
    }

private:
    va_list* m_args;
    const OSSLogItem* m_array;
    uint32_t m_next;
};

// Copies the bytes instead of dereferencing a cast pointer, since item data may have any
// alignment.
template <typename T>
T readValue(const void* data)
{
    T value;
    memcpy(&value, data, sizeof value);
    return value;
}

// fullLength must be the item's uncut length, because the heading compares it with the number of
// bytes shown.
void renderHexDump(RecordText& out, const unsigned char* data, uint32_t fullLength)
{
    const uint32_t capped = fullLength < kItemLengthCap ? fullLength : kItemLengthCap;
    uint32_t shown = capped;
    const uint32_t lines = (capped + 15) / 16;
    const uint32_t room = out.room();
    // For 600 bytes, capped is 512 and lines is 32, which asks for 1,921 characters of room. With
    // 1,000 left, fit is 999 / 60 = 16 lines and shown drops to 256 bytes.
    if (lines * kDumpLineRoom + 1 > room) {
        const uint32_t fit = room > 1 ? (room - 1) / kDumpLineRoom : 0;
        shown = fit * 16 < capped ? fit * 16 : capped;
    }
    // "bytes" and "of" run together in the stored record text.
    out.add("<hexdump>, %u bytes", capped);
    // True after the 512-byte cap as well as after a cut for room. A 600-byte item is headed "512
    // bytesof 600"; the first number is the capped length even when fewer bytes are shown.
    if (shown != fullLength) {
        out.add("of %u", fullLength);
    }
    out.add("\n");

    for (uint32_t start = 0; start < shown; start += 16) {
        const uint32_t count = shown - start < 16 ? shown - start : 16;
        // The longest line has 32 digits, 8 blanks after the groups, 2 more blanks, 16 characters
        // and a newline. That makes 59, or 60 with the terminator, which is the figure in
        // kDumpLineRoom.
        char line[16 * 2 + 4 * 2 + 2 + 16 + 2];
        uint32_t at = 0;
        for (uint32_t i = 0; i < 16; ++i) {
            // A short last line gets blanks for its absent bytes, so its character column lines up
            // with the lines above.
            if (i < count) {
                static const char digits[] = "0123456789ABCDEF";
                line[at++] = digits[data[start + i] >> 4];
                line[at++] = digits[data[start + i] & 0xF];
            } else {
                line[at++] = ' ';
                line[at++] = ' ';
            }
            if (i % 4 == 3) {
                line[at++] = ' ';
                line[at++] = ' ';
            }
        }
        line[at++] = ' ';
        line[at++] = ' ';
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char c = data[start + i];
            line[at++] = (c >= 32 && c <= 126) ? static_cast<char>(c) : '.';
        }
        line[at++] = '\n';
        line[at] = '\0';
        out.addText(line);
    }
}

// length is the item's length cut to 512 and is the one printed; item.length stays uncut for the
// dump at the end. An integer or Bool of a width without a case leaves its switch and is dumped,
// so a 3-byte OSS_LOG_ITEM_UINT still shows its bytes.
void renderItem(RecordText& out, const OSSLogItem& item, uint32_t length)
{
    const void* p = item.data;
    switch (item.type) {
    case OSS_LOG_ITEM_BOOL:
        if (length == 1 || length == 2 || length == 4 || length == 8) {
            bool value = false;
            switch (length) {
            case 1: value = readValue<uint8_t>(p) != 0; break;
            case 2: value = readValue<uint16_t>(p) != 0; break;
            case 4: value = readValue<uint32_t>(p) != 0; break;
            default: value = readValue<uint64_t>(p) != 0; break;
            }
            out.add("Bool, %u bytes\n%s\n", length, value ? "true" : "false");
            return;
        }
        break;
    case OSS_LOG_ITEM_STRING:
        out.add("String, %u bytes\n", length);
        // Reading stops at the terminator or after 511 characters. length is only printed and does
        // not bound the read, so the data must be terminated text.
        out.add("%.*s", kTextCap, static_cast<const char*>(p));
        if (out.room() >= 2) {
            out.add("\n");
        }
        return;
    case OSS_LOG_ITEM_CHAR:
        out.add("Char, %u bytes\n%c\n", length, *static_cast<const char*>(p));
        return;
    case OSS_LOG_ITEM_UINT:
        switch (length) {
        case 1: out.add("Uint8, %u bytes\n%hu\n", length, (unsigned short)readValue<uint8_t>(p)); return;
        case 2: out.add("Uint16, %u bytes\n%hu\n", length, readValue<uint16_t>(p)); return;
        case 4: out.add("Uint32, %u bytes\n%u\n", length, readValue<uint32_t>(p)); return;
        case 8: out.add("Uint64, %u bytes\n%llu\n", length, (unsigned long long)readValue<uint64_t>(p)); return;
        }
        break;
    case OSS_LOG_ITEM_SINT:
        switch (length) {
        case 1: out.add("Sint8, %u bytes\n%hd\n", length, (short)readValue<int8_t>(p)); return;
        case 2: out.add("Sint16, %u bytes\n%hd\n", length, readValue<int16_t>(p)); return;
        case 4: out.add("Sint32, %u bytes\n%d\n", length, readValue<int32_t>(p)); return;
        case 8: out.add("Sint64, %u bytes\n%lld\n", length, (long long)readValue<int64_t>(p)); return;
        }
        break;
    case OSS_LOG_ITEM_HEX:
        switch (length) {
        case 1: out.add("Hex, %u bytes\n0x%hX\n", length, (unsigned short)readValue<uint8_t>(p)); return;
        case 2: out.add("Hex, %u bytes\n0x%hX\n", length, readValue<uint16_t>(p)); return;
        case 4: out.add("Hex, %u bytes\n0x%X\n", length, readValue<uint32_t>(p)); return;
        case 8: out.add("Hex, %u bytes\n0x%llX\n", length, (unsigned long long)readValue<uint64_t>(p)); return;
        }
        break;
    default:
        break;
    }
    // Raw bytes, and the integer kinds of any other width.
    renderHexDump(out, static_cast<const unsigned char*>(p), item.length);
}

void renderItems(RecordText& out, ItemSource& source, int32_t count, bool positional,
                 uint32_t& number, int depth);

// Renders one item numbered *number, or, for a nested list, its items in
// place from that number on.
void renderNumbered(RecordText& out, const OSSLogItem& item, bool positional, uint32_t& number,
                    int depth)
{
    // A nested item with null data fails this test and is printed below as one NULL item.
    if (item.type == OSS_LOG_ITEM_NESTED && item.data != nullptr && depth < kMaxNesting) {
        ItemSource nested(static_cast<const OSSLogItem*>(item.data));
        // In a nested item, length holds the count of items and not of bytes. Its top bit marks a
        // position mask, as in OSS_LOG_ARGS.
        const int32_t nestedCount = static_cast<int32_t>(item.length);
        if (nestedCount < 0) {
            // A position mask: the nested items take the positions after the
            // numbers used so far.
            uint32_t base = number - 1;
            const uint32_t mask = item.length & 0x7FFFFFFFu;
            for (uint32_t position = 1; position <= 31; ++position) {
                if (mask & (1u << (position - 1))) {
                    // With number at 4 and positions 1 and 3 in the mask, base is 3, the items
                    // print as #4 and #6, and number ends at 7. The recursive call advances at
                    // past whatever it printed, and number takes over that end.
                    uint32_t at = base + position;
                    renderNumbered(out, nested.next(), true, at, depth + 1);
                    number = at;
                }
            }
        } else {
            for (int32_t i = 0; i < nestedCount; ++i) {
                // number is passed by reference, so in a counted list the numbering runs on: three
                // nested items reached at number 2 take 2, 3 and 4, and the next outer item is 5.
                renderNumbered(out, nested.next(), positional, number, depth + 1);
            }
        }
        return;
    }
    // The label is printed and the number advanced before the null test, so a null item uses up a
    // number too.
    out.add(positional ? "ARG  #%-2u: " : "DATA #%-2u: ", number);
    ++number;
    if (item.data == nullptr) {
        out.add("\nNULL\n");
        return;
    }
    const uint32_t length = item.length < kItemLengthCap ? item.length : kItemLengthCap;
    renderItem(out, item, length);
}

void renderItems(RecordText& out, ItemSource& source, int32_t count, bool positional,
                 uint32_t& number, int depth)
{
    if (positional) {
        // The top bit only marks the mask and is cleared. 0x80000005 reads two triples and labels
        // them #1 and #3; next() runs only for set bits, because the caller passes nothing for the
        // gaps.
        const uint32_t mask = static_cast<uint32_t>(count) & 0x7FFFFFFFu;
        for (uint32_t position = 1; position <= 31; ++position) {
            if (mask & (1u << (position - 1))) {
                uint32_t at = position;
                renderNumbered(out, source.next(), true, at, depth);
            }
        }
        (void)number;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        renderNumbered(out, source.next(), false, number, depth);
    }
}

}  // namespace

// ---- header ------------------------------------------------------------------

int ossLogZoneOffsetMinutes(int localSecondsOfDay, int utcSecondsOfDay)
{
    // Local 00:30 (1,800) against UTC 23:30 the day before (84,600) gives -82,800; one day added
    // makes 3,600, or 60 minutes. Exactly -43,200 becomes +43,200, so a half-day offset always
    // comes out as +720.
    int difference = localSecondsOfDay - utcSecondsOfDay;
    while (difference <= -43200) {
        difference += 86400;
    }
    while (difference > 43200) {
        difference -= 86400;
    }
    return difference / 60;
}

const char* ossLogLevelName(uint32_t level)
{
    switch (level) {
    case OSS_LOG_LEVEL_SEVERE: return "Severe";
    case OSS_LOG_LEVEL_ERROR2:
    case OSS_LOG_LEVEL_ERROR: return "Error";
    case OSS_LOG_LEVEL_WARNING: return "Warning";
    case OSS_LOG_LEVEL_INFO: return "Info";
    case OSS_LOG_LEVEL_EVENT: return "Event";
    default: return "Unknown";
    }
}

uint32_t ossLogFormatRecord(char* text, const OSSLogRecordStamp& stamp, EcfFunctionId funcId,
                            EcfFunctionId calledId, uint32_t rcOrErrno, EcfErrorCode code,
                            uint32_t probe, uint32_t level, uint32_t kind, int32_t count,
                            va_list items)
{
    RecordText out(text, kHeaderLimit);
    const bool sysCall = (kind & OSS_LOG_KIND_SYSCALL) != 0;

    char time[32];
    ossSnprintf(time, sizeof time, "%04d-%02d-%02d-%02d.%02d.%02d.%06d", stamp.year, stamp.month,
                stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.microsecond);
    char zone[16];
    ossSnprintf(zone, sizeof zone, "%+.3d", stamp.zoneMinutes);
    out.add("\n");
    // The newline, the 26-character stamp and the 23-column zone field fill bytes 0 to 49. After a
    // zone such as "+060", bytes 31 to 49 are blank, which is where OSS_LOG_TAG_OFFSET points.
    // Changing a width here would put the tag over other text.
    out.add("%s%-23s LEVEL: %s%s\n", time, zone, ossLogLevelName(level), sysCall ? " (OS)" : "");
    out.add("PID     : %-21luTID : %llu\n", static_cast<unsigned long>(stamp.processId),
            static_cast<unsigned long long>(stamp.threadId));
    out.add("FUNCTION: %.40s, %.40s, %.40s, probe:%u\n", orEmpty(ecfGetProductName(funcId)),
            orEmpty(ecfGetComponentName(funcId)), orEmpty(ecfGetFunctionName(funcId)), probe);
    if (code != 0) {
        out.add("MESSAGE : ECF=0x%X %.128s\n", code, orEmpty(ecfErrorGetDescription(code)));
    }
    if (calledId != 0) {
        // Functions of product 1, component 2 print as "OS, -" before their name, without looking
        // up the product and component names.
        const bool systemFunction =
            ECF_FUNCID_PRODUCT(calledId) == 1 && ECF_FUNCID_COMPONENT(calledId) == 2;
        const char* product = systemFunction ? "OS" : orEmpty(ecfGetProductName(calledId));
        const char* component = systemFunction ? "-" : orEmpty(ecfGetComponentName(calledId));
        const char* function = orEmpty(ecfGetFunctionName(calledId));
        if (sysCall) {
            const uint32_t before = out.length();
            out.add("CALLED  : %.40s, %.40s, %.40s", product, component, function);
            const int written = static_cast<int>(out.length() - before);
            // "CALLED  : OS, -, malloc" has 23 characters, so 27 blanks bring OSERR to column 50.
            // From 50 characters on the width is 0, but %*s still prints its one blank and keeps
            // the two parts separate.
            const int width = written >= 50 ? 0 : 50 - written;
            out.add("%*s", width, " ");
            const int32_t error = static_cast<int32_t>(rcOrErrno);
            const char* name = ossErrorNameMapSystem(funcId, error);
            if (name != nullptr) {
                out.add("OSERR: %s (%d)\n", name, error);
            } else {
                out.add("OSERR: %d\n", error);
            }
        } else {
            // Here rcOrErrno is an ECF code; the branch above takes the same argument as a signed
            // errno.
            out.add("CALLED  : %.40s, %.40s, %.40s\nRETCODE : ECF=0x%X %.128s\n", product,
                    component, function, rcOrErrno, orEmpty(ecfErrorGetDescription(rcOrErrno)));
        }
    }

    // A header cut at 4,094 characters leaves exactly one more for the items under the raised
    // limit.
    out.setLimit(kRecordLimit);
    if (count != 0) {
        va_list args;
        // va_list may be an array type, which decays to a pointer as a parameter, so &items would
        // not reliably be a va_list*. The local copy gives ItemSource a proper address to keep.
        va_copy(args, items);
        ItemSource source(&args);
        uint32_t number = 1;
        renderItems(out, source, count, (kind & OSS_LOG_KIND_POSITIONAL) != 0, number, 0);
        va_end(args);
    }
    return out.length();
}

// ---- hex dumps outside records -------------------------------------------------

uint32_t ossHexDumpLine(char* line, const void* data, uint32_t count, uint32_t flags)
{
    const uint32_t columns = OSS_HEXDUMP_LINE_COLUMNS;
    // Blanks go in first, so text can be placed at a later column without writing the gap before
    // it.
    memset(line, ' ', columns);
    line[columns] = '\0';
    if (count > 16) {
        count = 16;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t at = 0;
    uint32_t end = 0;
    char piece[32];

    // Copies a formatted piece into the line without its terminator.
    auto place = [&](int length) {
        // What would pass the last column is dropped, and end remembers the furthest column
        // written.
        for (int i = 0; i < length && at < columns; ++i) {
            line[at++] = piece[i];
        }
        if (at > end) {
            end = at;
        }
    };

    // Sixteen bytes in pairs take 8 times 5 columns, 0 to 39, so the characters start after three
    // more blanks. An address prefix moves this column right by its own width.
    uint32_t charColumn = 43;
    if (flags & OSS_HEXDUMP_ADDRESS) {
        const unsigned long long address = reinterpret_cast<uintptr_t>(data);
        place(ossSnprintf(piece, sizeof piece, "0x%0*llX : ",
                          static_cast<int>(OSS_HEXDUMP_ADDRESS_WIDTH), address));
        charColumn += at;
    }
    // The value form reads the bytes as one integer in the machine's byte order: on a
    // little-endian machine 01 00 00 00 prints as 0x00000001. Other counts fall back to byte
    // pairs.
    if ((flags & OSS_HEXDUMP_VALUE) && (count == 8 || count == 4 || count == 2 || count == 1)) {
        switch (count) {
        case 8: place(ossSnprintf(piece, sizeof piece, "0x%016llX", (unsigned long long)readValue<uint64_t>(bytes))); break;
        case 4: place(ossSnprintf(piece, sizeof piece, "0x%08X", readValue<uint32_t>(bytes))); break;
        case 2: place(ossSnprintf(piece, sizeof piece, "0x%04hX", readValue<uint16_t>(bytes))); break;
        default: place(ossSnprintf(piece, sizeof piece, "0x%02X", bytes[0])); break;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            // The blank follows every second byte, so 01 to 05 print as "0102 0304 05".
            place(ossSnprintf(piece, sizeof piece, (i % 2 == 1) ? "%02X " : "%02X", bytes[i]));
        }
    }
    if (!(flags & OSS_HEXDUMP_NO_CHARS) && count != 0) {
        at = charColumn;
        for (uint32_t i = 0; i < count && at < columns; ++i) {
            const unsigned char c = bytes[i];
            line[at++] = (c >= 32 && c <= 126) ? static_cast<char>(c) : '.';
        }
        end = at;
    }
    // end is at most columns, so the caller's line must hold columns + 2 bytes. The returned
    // length counts the newline but not the terminator.
    line[end] = '\n';
    line[end + 1] = '\0';
    return end + 1;
}

void ossHexDumpToBuffer(const void* data, uint32_t length, char* out, uint32_t outSize,
                        const char* prefix, uint32_t flags)
{
    if (out == nullptr || outSize == 0) {
        return;
    }
    out[0] = '\0';
    const uint32_t prefixLength = prefix != nullptr ? static_cast<uint32_t>(strlen(prefix)) : 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t used = 0;
    for (uint32_t start = 0; start < length; start += 16) {
        char line[OSS_HEXDUMP_LINE_SIZE];
        const uint32_t count = length - start < 16 ? length - start : 16;
        // Passing the address of this line's first byte makes OSS_HEXDUMP_ADDRESS show each line's
        // own address.
        const uint32_t lineLength = ossHexDumpLine(line, bytes + start, count, flags);
        // Only whole lines go in, each with its prefix. The 2 covers the terminator and a spare
        // byte, so a 60-character line without prefix needs an outSize of 62. The first line that
        // does not fit ends the dump, and the lines before it stay terminated.
        if (used + prefixLength + lineLength + 2 > outSize) {
            break;
        }
        if (prefixLength != 0) {
            memcpy(out + used, prefix, prefixLength);
            used += prefixLength;
        }
        memcpy(out + used, line, lineLength);
        used += lineLength;
        out[used] = '\0';
    }
}
