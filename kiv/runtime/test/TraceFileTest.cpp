// TraceFileTest.cpp - the trace file and the record cursor on a real
// segment: a buffer dumped to a new file oldest first, appends at a wrap and
// their limit, the empty-buffer rule, a file started anew by a trace with a
// file name, files never followed through a symbolic link, and damaged
// files ending an iteration with a message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "kivtrcfile.h"
#include "kivtrcrec.h"

namespace {

class TraceFile : public testing::Test {
protected:
    void start(uint32_t size, const char* fileName = nullptr, uint32_t maxFile = 0x7FFFFFFF) {
        trcInit();
        pTrc->output = output;
        ASSERT_EQ(_trcStart(size, directory.c_str(), "tok", fileName, maxFile, 0x7FFF, 1), 0);
        cb = pTrc->controlBlock;
        ASSERT_NE(cb, nullptr);
    }
    void TearDown() override {
        if (pTrc->controlBlock) _trcStop();
        pTrc->output = nullptr;
        std::fclose(output);
    }
    // Data records numbered from first, each with one 5-byte object.
    void write(int first, int count) {
        for (int k = first; k < first + count; ++k) {
            char text[16];
            std::snprintf(text, sizeof text, "r%04d", k);
            _trcData(11, 3, "rec", 2, 1, 0, 5, text);
        }
    }
    // The first object's text of every record the cursor visits.
    static std::vector<std::string> visit(trcTraceCB* over, int fromFile) {
        std::vector<std::string> seen;
        trcIterator it = trcIteratorOver(over, fromFile);
        while (_trcIterate(&it)) {
            uint32_t offset = 0, index = 0;
            uint16_t type = 0, length = 0;
            const unsigned char* d =
                _trcRecordGetNextObject(it.current, it.length, &offset, &index, &type, &length);
            seen.push_back(d ? std::string(reinterpret_cast<const char*>(d), length) : "?");
        }
        return seen;
    }
    // The header of file path, read into header.
    std::vector<unsigned char> headerOf(const std::string& path) {
        std::string bytes = zurtest::readFile(path);
        std::vector<unsigned char> h(sizeof(trcTraceCB));
        if (bytes.size() >= h.size()) std::memcpy(h.data(), bytes.data(), h.size());
        return h;
    }
    static trcTraceCB* as(std::vector<unsigned char>& h) {
        return reinterpret_cast<trcTraceCB*>(h.data());
    }
    std::string said() {
        std::fflush(output);
        std::rewind(output);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, output)) > 0) s.append(buf, n);
        return s;
    }
    static std::string seq(int first, int count) {
        std::string s;
        for (int k = first; k < first + count; ++k) {
            char text[16];
            std::snprintf(text, sizeof text, "r%04d", k);
            s += text;
            s += ' ';
        }
        return s;
    }
    static std::string joined(const std::vector<std::string>& v) {
        std::string s;
        for (const auto& x : v) s += x + ' ';
        return s;
    }
    zurtest::TempDir dir;
    std::string directory = dir.path() + "/";
    trcTraceCB* cb = nullptr;
    FILE* output = std::tmpfile();
};

// Each record: 48 header + 4 object header + 8 data = 60 bytes.
constexpr uint32_t kRecord = 60;

TEST_F(TraceFile, RecordOfOneFiveByteObjectIsSixtyBytes) {
    start(131072);
    write(0, 1);
    trcIterator it = trcIteratorOver(cb, 0);
    ASSERT_EQ(_trcIterate(&it), 1);
    EXPECT_EQ(it.current->length, kRecord);
    _trcData(11, 3, "none", 2, 0);
    ASSERT_EQ(_trcIterate(&it), 1);
    EXPECT_EQ(it.current->length, 48u);
    EXPECT_EQ(_trcIterate(&it), 0);
}

TEST_F(TraceFile, WrappedBufferIsDumpedOldestFirst) {
    start(131072);
    const uint32_t cap = 131072 - TRC_DATA_OFFSET;  // 30352 bytes: 505 records
    write(0, 600);
    ASSERT_LE(cb->next, cb->oldest);  // wrapped
    std::vector<std::string> fromBuffer = visit(cb, 0);
    ASSERT_EQ(fromBuffer.size(), cb->count);
    EXPECT_EQ(fromBuffer.back(), "r0599");
    EXPECT_EQ(joined(fromBuffer), seq(600 - static_cast<int>(cb->count), cb->count));
    EXPECT_LE(cb->count * kRecord, cap);

    std::string path = dir.file("dump.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", path.c_str());
    _trcDumpToFile(cb, 1);
    cb->fileName[0] = '\0';
    auto h = headerOf(path);
    EXPECT_EQ(as(h)->count, cb->count);
    EXPECT_EQ(as(h)->next, cb->count * kRecord);
    EXPECT_EQ(as(h)->end, as(h)->next);
    EXPECT_EQ(as(h)->oldest, 0u);
    EXPECT_EQ(as(h)->segmentSize, 0u);
    EXPECT_EQ(as(h)->globalMask, 0u);
    EXPECT_EQ(std::string(as(h)->fileName), path);
    EXPECT_EQ(zurtest::readFile(path).size(), TRC_DATA_OFFSET + cb->count * kRecord);
    EXPECT_EQ(joined(visit(as(h), 1)), joined(fromBuffer));
    EXPECT_EQ(said(), "");
}

TEST_F(TraceFile, TraceWithFileStartsItAnewAndAppendsAtEveryWrap) {
    std::string path = dir.file("run.trc");
    // An older trace file of this user, readable by others.
    start(131072);
    write(0, 3);
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", path.c_str());
    _trcDumpToFile(cb, 1);
    _trcStop();
    auto older = headerOf(path);
    ASSERT_EQ(as(older)->count, 3u);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // Another user who opened it then and keeps the descriptor (as root
    // can show) reads none of the new trace: the file is made afresh, a new
    // file of exactly 0600, not narrowed in place.
    const std::string olderBytes = zurtest::readFile(path);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::unique_ptr<zurtest::HeldDescriptor> held;
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        held = std::make_unique<zurtest::HeldDescriptor>(path);
        ASSERT_TRUE(held->held());
    }
    start(131072, path.c_str());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_size, static_cast<off_t>(TRC_DATA_OFFSET));
    EXPECT_EQ(headerOf(path).size(), sizeof(trcTraceCB));
    auto h0 = headerOf(path);
    EXPECT_EQ(as(h0)->count, 0u);

    write(0, 600);  // one wrap: the records before it go to the file
    auto h = headerOf(path);
    uint32_t appended = as(h)->count;
    EXPECT_GT(appended, 0u);
    EXPECT_EQ(joined(visit(as(h), 1)), seq(0, static_cast<int>(appended)));
    // The buffer still holds the newest records, those since the wrap among them.
    EXPECT_EQ(joined(visit(cb, 0)), seq(600 - static_cast<int>(cb->count), cb->count));
    EXPECT_LT(600 - static_cast<int>(cb->count), static_cast<int>(appended));
    EXPECT_EQ(cb->lockB, 0);
    if (held) {
        EXPECT_EQ(held->readAll(), olderBytes);
    }
}

TEST_F(TraceFile, EmptyBufferLeavesAnExistingFileAlone) {
    start(131072);
    std::string path = dir.file("old.trc");
    zurtest::writeFile(path, "keep");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", path.c_str());
    _trcDumpToFile(cb, 1);
    EXPECT_EQ(said(), "Trace buffer is empty, no action taken.\n");
    EXPECT_EQ(zurtest::readFile(path), "keep");
}

// The trace's file name is vetted at every write, whoever wrote it into the
// block, and only a trace file of this layout is ever written: a trace
// started with a file that is not one (longer or shorter than a header)
// is not started and leaves it as it is, and so does every wrap of a trace
// whose block names it; a name that is not absolute, or that lies in a
// folder that every user may write without the sticky bit, is never made.
TEST_F(TraceFile, OnlyATraceFileOfThisLayoutIsEverWritten) {
    const std::string open = dir.file("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const struct Case {
        const char* name;
        std::string path;
        bool exists;     // a file of this user is there, with content
        std::string at;  // what the start of the trace says about it
    } cases[] = {
        {"longer than a header", dir.file("long.txt"), true,
         "was generated by an incompatible Trace version.\n"},
        {"shorter than a header", dir.file("short.txt"), true,
         "\" is not a trace file: it is shorter than a trace file's header. It is left as it "
         "is.\n"},
        {"not absolute", "relative.trc", false,
         "\" is not written: its name is not absolute.\n"},
        {"folder open to all", open + "/t.trc", false,
         "\" is not written: the folder " + open + " is refused: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content =
            std::string(c.path == dir.file("long.txt") ? 200000 : 37, 'x') + "\n";
        if (c.exists) zurtest::writeFile(c.path, content);
        said();
        std::fclose(output);
        output = std::tmpfile();
        // A trace whose file cannot be made is not started, and leaves no
        // segment and no key file.
        trcInit();
        pTrc->output = output;
        EXPECT_EQ(_trcStart(131072, directory.c_str(), "tok", c.path.c_str(), 0x7FFFFFFF, 0x7FFF, 1),
                  TRC_FILE_NOT_MADE);
        EXPECT_EQ(pTrc->controlBlock, nullptr);
        EXPECT_FALSE(zurtest::fileExists(directory + "tok.TRC"));
        EXPECT_NE(said().find(c.at), std::string::npos) << said();
        if (c.exists)
            EXPECT_EQ(zurtest::readFile(c.path), content);
        else
            EXPECT_FALSE(zurtest::fileExists(c.path));
        // The same name written into the block of a running trace: every
        // wrap leaves it as it is.
        start(131072);
        std::snprintf(cb->fileName, sizeof cb->fileName, "%s", c.path.c_str());
        write(0, 1200);
        if (c.exists)
            EXPECT_EQ(zurtest::readFile(c.path), content);
        else
            EXPECT_FALSE(zurtest::fileExists(c.path));
        _trcStop();
    }
    std::remove("relative.trc");  // only if it was made all the same
}

TEST_F(TraceFile, AppendPastTheMaximumFileSizeIsDropped) {
    std::string path = dir.file("cap.trc");
    start(131072, path.c_str(), 1000);
    write(0, 600);  // the wrap's append would pass 1000 bytes
    std::string before = zurtest::readFile(path);
    EXPECT_EQ(before.size(), TRC_DATA_OFFSET);
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", path.c_str());
    _trcDumpToFile(cb, 1);
    EXPECT_EQ(zurtest::readFile(path), before);
}

TEST_F(TraceFile, SymbolicLinkIsNeverFollowed) {
    start(131072);
    write(0, 3);
    std::string target = dir.file("target"), link = dir.file("link.trc");
    zurtest::writeFile(target, "victim");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", link.c_str());
    _trcDumpToFile(cb, 1);
    EXPECT_EQ(zurtest::readFile(target), "victim");
    EXPECT_NE(said().find("Unable to update file \"" + link + "\": it is a symbolic link.\n"),
              std::string::npos);
}

TEST_F(TraceFile, DamagedFileEndsTheIterationWithAMessage) {
    start(131072);
    write(0, 4);
    std::string path = dir.file("bad.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", path.c_str());
    _trcDumpToFile(cb, 1);
    std::string bytes = zurtest::readFile(path);
    struct Case {
        uint32_t recordLength;  // of record 2
        uint16_t objectLength;  // of record 1's object
        size_t cut;             // bytes kept of the file
        std::string seen;
        std::string message;
    } cases[] = {
        {kRecord, 5, bytes.size(), "r0000 r0001 r0002 r0003 ", ""},
        {kRecord + 400, 5, bytes.size(), "r0000 ", "Error reading record 2.\n"},
        {7, 5, bytes.size(), "r0000 ", "Error reading record 2.\n"},
        {kRecord, 5000, bytes.size(), "? r0001 r0002 r0003 ", ""},
        {kRecord, 5, bytes.size() - 10, "r0000 r0001 r0002 ", "Error reading record 4.\n"},
    };
    for (const Case& c : cases) {
        std::string b = bytes;
        std::memcpy(&b[TRC_DATA_OFFSET + kRecord], &c.recordLength, 4);
        std::memcpy(&b[TRC_DATA_OFFSET + 48 + 2], &c.objectLength, 2);
        b.resize(c.cut);
        zurtest::writeFile(path, b);
        auto h = headerOf(path);
        said();
        std::fclose(output);
        output = std::tmpfile();
        pTrc->output = output;
        EXPECT_EQ(joined(visit(as(h), 1)), c.seen) << c.recordLength;
        EXPECT_EQ(said(), c.message) << c.recordLength;
    }
}

// The cursor ends whatever the count says: after every record once, on
// coming back to the oldest record (a buffer not wrapped) or at next (a
// wrapped one), and after as many records as the data area can hold.
TEST_F(TraceFile, CursorListsEachRecordOnceWhateverTheCount) {
    start(131072);
    for (int records : {7, 600}) {
        SCOPED_TRACE(records);
        cb->next = cb->oldest = cb->end = cb->count = 0;
        write(0, records);
        const uint32_t real = cb->count;
        const std::string all = joined(visit(cb, 0));
        ASSERT_EQ(all, seq(records - static_cast<int>(real), real));
        std::string path = dir.file("count.trc");
        std::remove(path.c_str());
        std::snprintf(cb->fileName, sizeof cb->fileName, "%s", path.c_str());
        _trcDumpToFile(cb, 1);
        cb->fileName[0] = '\0';
        for (uint32_t count : {real + 1, 2 * real, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            SCOPED_TRACE(count);
            cb->count = count;
            EXPECT_EQ(joined(visit(cb, 0)), all);
            auto h = headerOf(path);
            as(h)->count = count;
            std::snprintf(as(h)->fileName, sizeof as(h)->fileName, "%s", path.c_str());
            EXPECT_EQ(joined(visit(as(h), 1)), all);
        }
        cb->count = real;
    }
    said();
}

// Records laid out by hand in the live buffer (copies of six written
// records, r0000 to r0005, placed at chosen offsets, one with its length
// field changed), the block's offsets set, and counts from the real one to
// more than the buffer holds: the cursor lists the records from oldest to
// end and, only in a buffer that has wrapped (next not past oldest), then
// from 0 to next, each once.  Bytes outside those ranges (stale records
// between next and oldest, or below oldest in a buffer that has not
// wrapped) are never listed, and a record that reaches end after the wrap
// ends the listing instead of wrapping again.
TEST_F(TraceFile, CursorListsOnlyTheRecordsOfItsLayout) {
    start(131072);
    write(0, 6);
    auto* data = reinterpret_cast<unsigned char*>(cb) + cb->dataOffset;
    std::vector<std::string> written(6);
    for (size_t k = 0; k < written.size(); ++k)
        written[k].assign(reinterpret_cast<const char*>(data) + k * kRecord, kRecord);
    struct Placed {
        uint32_t offset;
        int record;
        uint32_t length;  // 0: its own
    };
    struct Case {
        const char* name;
        std::vector<Placed> placed;
        uint32_t next, oldest, end;
        std::string listed;
    } cases[] = {
        {"wrapped, a stale record between next and oldest",
         {{0, 3, 0}, {60, 4, 0}, {120, 0, 0}, {180, 1, 0}, {240, 2, 0}}, 120, 180, 300,
         "r0001 r0002 r0003 r0004 "},
        {"wrapped, next at oldest",
         {{0, 3, 0}, {60, 4, 0}, {120, 1, 0}, {180, 2, 0}}, 120, 120, 240,
         "r0001 r0002 r0003 r0004 "},
        {"wrapped, a record after the wrap reaching end",
         {{0, 3, 0}, {60, 4, 240}, {180, 1, 0}, {240, 2, 0}}, 120, 180, 300,
         "r0001 r0002 r0003 r0004 "},
        {"not wrapped, stale records below oldest",
         {{0, 0, 0}, {60, 5, 0}, {120, 1, 0}, {180, 2, 0}, {240, 3, 0}}, 300, 120, 300,
         "r0001 r0002 r0003 "},
        {"not wrapped, from 0", {{0, 1, 0}, {60, 2, 0}, {120, 3, 0}}, 180, 0, 180,
         "r0001 r0002 r0003 "},
    };
    const uint32_t room = (cb->segmentSize - cb->dataOffset) / 48;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(data, 0, 300);
        for (const Placed& p : c.placed) {
            std::memcpy(data + p.offset, written[p.record].data(), kRecord);
            if (p.length) std::memcpy(data + p.offset, &p.length, 4);
        }
        cb->next = c.next;
        cb->oldest = c.oldest;
        cb->end = c.end;
        const uint32_t real = static_cast<uint32_t>(std::count(c.listed.begin(), c.listed.end(), ' '));
        for (uint32_t count : {real, real + 1, 2 * real, room, 0xFFFFFFFFu}) {
            SCOPED_TRACE(count);
            cb->count = count;
            EXPECT_EQ(joined(visit(cb, 0)), c.listed);
        }
    }
    cb->next = cb->oldest = cb->end = cb->count = 0;
    said();
}

// The view of a control block: its data offset and its segment size are
// checked against the bytes that may be read, each bound to the byte.
TEST_F(TraceFile, ViewChecksEveryOffsetToTheByte) {
    start(131072);
    write(0, 3);
    const uint32_t bytes = 131072;
    struct Case {
        const char* name;
        uint32_t dataOffset, next, oldest, end, count;
        bool sized, offsets, counted;
    } cases[] = {
        {"as written", TRC_DATA_OFFSET, 180, 0, 180, 3, true, true, true},
        {"data offset a byte below a block", TRC_DATA_OFFSET - 1, 180, 0, 180, 3, false, false, false},
        {"data offset at the end", bytes, 0, 0, 0, 0, true, true, true},
        {"data offset a byte past the end", bytes + 1, 0, 0, 0, 0, false, false, false},
        {"next at the end", TRC_DATA_OFFSET, bytes - TRC_DATA_OFFSET, 0, bytes - TRC_DATA_OFFSET, 3, true, true, true},
        {"next a byte past", TRC_DATA_OFFSET, bytes - TRC_DATA_OFFSET + 1, 0, 180, 3, true, false, true},
        {"end a byte past", TRC_DATA_OFFSET, 180, 0, bytes - TRC_DATA_OFFSET + 1, 3, true, false, true},
        {"oldest past end", TRC_DATA_OFFSET, 180, 181, 180, 3, true, false, true},
        {"count the area holds", TRC_DATA_OFFSET, 180, 0, 180, (bytes - TRC_DATA_OFFSET) / 48, true, true, true},
        {"one more", TRC_DATA_OFFSET, 180, 0, 180, (bytes - TRC_DATA_OFFSET) / 48 + 1, true, true, false},
    };
    trcTraceCB* copy = static_cast<trcTraceCB*>(std::malloc(bytes));
    ASSERT_NE(copy, nullptr);
    std::memcpy(static_cast<void*>(copy), cb, bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy->dataOffset = c.dataOffset;
        copy->next = c.next;
        copy->oldest = c.oldest;
        copy->end = c.end;
        copy->count = c.count;
        trcView v = trcViewOf(copy, bytes);
        EXPECT_EQ(v.sized, c.sized);
        EXPECT_EQ(v.sized && v.offsets, c.sized && c.offsets);
        EXPECT_EQ(v.sized && v.counted, c.sized && c.counted);
    }
    std::free(copy);
}

// A damaged data offset sizes nothing: the recorder writes no record (and
// nothing below the data area), and a dump says that the buffer is damaged
// and writes no file.
TEST_F(TraceFile, DamagedDataOffsetTakesNoRecordAndNoDump) {
    start(131072);
    write(0, 3);
    const std::string path = dir.file("offset.trc");
    for (uint32_t offset : {TRC_DATA_OFFSET - 4, TRC_DATA_OFFSET - 1, 131072u + 4, 0xFFFFFF00u}) {
        SCOPED_TRACE(offset);
        cb->dataOffset = offset;
        const std::string below(reinterpret_cast<char*>(cb) + TRC_DATA_OFFSET - 64, 64);
        const uint32_t count = cb->count, next = cb->next;
        write(10, 2);
        EXPECT_EQ(cb->count, count);
        EXPECT_EQ(cb->next, next);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(cb) + TRC_DATA_OFFSET - 64, 64), below);
        said();
        std::fclose(output);
        output = std::tmpfile();
        pTrc->output = output;
        std::snprintf(cb->fileName, sizeof cb->fileName, "%s", path.c_str());
        _trcDumpToFile(cb, 1);
        cb->fileName[0] = '\0';
        EXPECT_EQ(said(), "Trace buffer is damaged, no action taken.\n");
        EXPECT_FALSE(zurtest::fileExists(path));
    }
    cb->dataOffset = TRC_DATA_OFFSET;
    write(20, 1);
    EXPECT_EQ(cb->count, 4u);
}

// An existing trace file whose header places its records outside the file
// (a data offset past its end, 0xFFFFFF00 among them, or more bytes of
// records than it holds), or whose end of records cannot be one (not a
// multiple of 4, not where its records end, fewer bytes than its count of
// records needs) takes no append: no seek or write is sized by it, and
// what the file holds is not made unreadable by records written after it.
TEST_F(TraceFile, AppendToAFileWhoseHeaderLiesIsRefused) {
    start(131072);
    write(0, 3);
    const std::string path = dir.file("lying.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", path.c_str());
    _trcDumpToFile(cb, 1);
    const std::string good = zurtest::readFile(path);
    ASSERT_EQ(good.size(), sizeof(trcTraceCB) + 180);  // three records of 60 bytes
    struct Case {
        const char* name;
        uint32_t dataOffset, next, end, count;
    } cases[] = {
        {"data offset 0xFFFFFF00", 0xFFFFFF00u, 180, 180, 3},
        {"data offset a byte past the file", static_cast<uint32_t>(good.size()) + 1, 0, 0, 0},
        {"data offset below a block", TRC_DATA_OFFSET - 4, 180, 180, 3},
        {"records past the file", TRC_DATA_OFFSET, 181, 180, 3},
        {"end of records not a multiple of 4", TRC_DATA_OFFSET, 3, 3, 3},
        {"end of records other than the end of data", TRC_DATA_OFFSET, 120, 180, 3},
        {"more records than the bytes hold", TRC_DATA_OFFSET, 120, 120, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        std::memcpy(&bad[offsetof(trcTraceCB, dataOffset)], &c.dataOffset, 4);
        std::memcpy(&bad[offsetof(trcTraceCB, next)], &c.next, 4);
        std::memcpy(&bad[offsetof(trcTraceCB, end)], &c.end, 4);
        std::memcpy(&bad[offsetof(trcTraceCB, count)], &c.count, 4);
        zurtest::writeFile(path, bad);
        said();
        std::fclose(output);
        output = std::tmpfile();
        pTrc->output = output;
        _trcDumpToFile(cb, 1);
        EXPECT_EQ(said(), "File \"" + path + "\" is damaged, no records appended.\n");
        EXPECT_EQ(zurtest::readFile(path), bad);
    }
    // The header as written takes the append.
    zurtest::writeFile(path, good);
    _trcDumpToFile(cb, 1);
    EXPECT_EQ(headerOf(path).size(), sizeof(trcTraceCB));
    auto h = headerOf(path);
    EXPECT_EQ(as(h)->count, 6u);
    cb->fileName[0] = '\0';
}

// A trace command that appends (off, through trcDumpToFileResult) walks the
// file's records first: an end of records that is a multiple of 4 and
// large enough for the count but lies inside a record (the last one cut
// short by 4 bytes, or the first), or a record whose length is damaged on
// the way, or a count of records other than the records walked (a count
// lower than the records, which the listings would stop at), takes no
// append; the file is left as it was.  The file as written takes it.
TEST_F(TraceFile, AppendByACommandWalksTheRecordsToTheirEnd) {
    start(131072);
    write(0, 3);
    const std::string path = dir.file("cut.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", path.c_str());
    _trcDumpToFile(cb, 1);
    const std::string good = zurtest::readFile(path);
    ASSERT_EQ(good.size(), sizeof(trcTraceCB) + 180);  // three records of 60 bytes
    const size_t data = TRC_DATA_OFFSET;
    struct Case {
        const char* name;
        uint32_t next, count;
        size_t lengthAt;  // a record length field set to 0 (0: none)
    } cases[] = {
        {"end of records inside the last record", 176, 3, 0},
        {"end of records inside the first record", 56, 1, 0},
        {"end of records inside the second record", 116, 2, 0},
        {"the second record's length damaged", 180, 3, data + 60},
        {"a count of two for three records", 180, 2, 0},
        {"a count of one for three records", 180, 1, 0},
        {"a count of none for three records", 180, 0, 0},
        {"a count of one for two records", 120, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        std::memcpy(&bad[offsetof(trcTraceCB, next)], &c.next, 4);
        std::memcpy(&bad[offsetof(trcTraceCB, end)], &c.next, 4);
        std::memcpy(&bad[offsetof(trcTraceCB, count)], &c.count, 4);
        if (c.lengthAt != 0) std::memset(&bad[c.lengthAt], 0, 4);
        zurtest::writeFile(path, bad);
        said();
        std::fclose(output);
        output = std::tmpfile();
        pTrc->output = output;
        uint32_t records = 0;
        EXPECT_EQ(trcDumpToFileResult(cb, 1, &records), trcDumpResult::failed);
        EXPECT_EQ(said(), "File \"" + path + "\" is damaged, no records appended.\n");
        EXPECT_EQ(zurtest::readFile(path), bad);
    }
    zurtest::writeFile(path, good);
    uint32_t records = 0;
    EXPECT_EQ(trcDumpToFileResult(cb, 1, &records), trcDumpResult::written);
    EXPECT_EQ(records, 3u);
    auto h = headerOf(path);
    EXPECT_EQ(as(h)->count, 6u);
    EXPECT_EQ(as(h)->next, 360u);
    cb->fileName[0] = '\0';
}

// The object walker bounds every object by the record length the cursor
// checked, not by the record's own length field (which a live buffer's
// writer may change after the check): a record whose field says 0xFFFFFFF0
// and counts five objects, holding "abcd" (bytes 48 to 56) and "efghijkl"
// (56 to 68), lists only the objects that end within the checked length.
TEST(TraceObjects, WalkerStopsAtTheCheckedRecordLength) {
    alignas(8) unsigned char bytes[128] = {};
    trcTraceRecord header{};
    header.length = 0xFFFFFFF0u;
    header.objects = 5;
    std::memcpy(bytes, &header, sizeof header);
    const uint16_t first[2] = {2, 4}, second[2] = {2, 8};
    std::memcpy(bytes + 48, first, 4);
    std::memcpy(bytes + 52, "abcd", 4);
    std::memcpy(bytes + 56, second, 4);
    std::memcpy(bytes + 60, "efghijkl", 8);
    const auto* record = reinterpret_cast<const trcTraceRecord*>(bytes);
    const struct {
        uint32_t checked;
        std::vector<std::string> objects;
    } cases[] = {{68, {"abcd", "efghijkl"}}, {67, {"abcd"}}, {60, {"abcd"}},
                 {56, {"abcd"}},             {55, {}},      {48, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checked);
        std::vector<std::string> seen;
        uint32_t offset = 0, index = 0;
        uint16_t type = 0, length = 0;
        while (const unsigned char* d =
                   _trcRecordGetNextObject(record, c.checked, &offset, &index, &type, &length)) {
            EXPECT_EQ(type, 2u);
            seen.emplace_back(reinterpret_cast<const char*>(d), length);
        }
        EXPECT_EQ(seen, c.objects);
    }
}

}  // namespace
