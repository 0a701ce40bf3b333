// kivtrcfile.cpp - the trace file writer and the record cursor.
#include "kivtrcfile.h"
#include "ossSafeOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

FILE* trcOut() { return pTrc && pTrc->output ? pTrc->output : stdout; }

int _trcTidsEqual(uint64_t a, uint64_t b) { return std::memcmp(&a, &b, 8) == 0 ? 1 : 0; }

namespace {

constexpr size_t kIdentityBytes = 2264;  // platform texts, RIBs, start time, modules

// Opens path for the trace through the safe open: never through a symbolic
// link, never blocking on a FIFO, and only a regular file of this user.
// flags are open(2) flags.
FILE* openTraceData(const char* path, int flags, const char* mode) {
    int fd = ossSafeOpen(path, flags, 0660, 0);
    if (fd < 0) return nullptr;
    if (flags & O_TRUNC) {
        // An existing file of this user is kept no more readable than the
        // segment.
        struct stat st {};
        if (fstat(fd, &st) == 0 && (st.st_mode & 07777 & ~0660) != 0) fchmod(fd, st.st_mode & 0660);
    }
    FILE* f = fdopen(fd, mode);
    if (f == nullptr) close(fd);
    return f;
}

bool fileExists(const char* path) {
    struct stat st {};
    return lstat(path, &st) == 0;
}

// The offsets of src fit its data area, and the live block's sizes the
// bytes mapped.
bool sane(const trcTraceCB* src) {
    const uint32_t bytes = trcBlockBytes(src);
    if (src->dataOffset < TRC_DATA_OFFSET || bytes < src->dataOffset) return false;
    uint32_t cap = bytes - src->dataOffset;
    return src->next <= cap && src->oldest <= cap && src->end <= cap;
}

const unsigned char* dataStart(const trcTraceCB* cb) {
    return reinterpret_cast<const unsigned char*>(cb) + cb->dataOffset;
}

// Records lying wholly in the first bytes of src's data.
uint32_t recordsIn(const trcTraceCB* src, uint32_t bytes) {
    uint32_t n = 0, at = 0;
    while (at + sizeof(trcTraceRecord) <= bytes) {
        uint32_t len;
        std::memcpy(&len, dataStart(src) + at, 4);
        if (len < sizeof(trcTraceRecord) || (len & 3u) || len > bytes - at) break;
        at += len;
        ++n;
    }
    return n;
}

void seekFailed(FILE* out, const char* text, const char* name) {
    int e = errno;
    std::fprintf(out, text, name, e, std::strerror(e));
}

bool writeAll(FILE* f, const void* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, f) == n; }

// Appends src's records to an existing file; false when the file should be
// written anew (its header could not be read).
bool appendTo(trcTraceCB* src, trcTraceCB* hdr, const char* name, int verbose, FILE* out) {
    FILE* f = openTraceData(name, O_RDWR, "rb+");
    if (f == nullptr) {
        if (verbose) std::fprintf(out, "Unable to update file \"%s\"\n", name);
        return true;
    }
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        if (verbose)
            seekFailed(out,
                       "Unable to set file position to start of existing file \"%s\" to read "
                       "trace control block,\nfseek() error:  \"%d\", reason:  \"%s\".\n",
                       name);
        std::fclose(f);
        return true;
    }
    if (std::fread(hdr, 1, sizeof *hdr, f) != sizeof *hdr) {
        std::fclose(f);
        return false;
    }
    if (!_trcCompatibleFileHeader(hdr, name, verbose) || hdr->dataOffset < TRC_DATA_OFFSET) {
        std::fclose(f);
        return true;
    }
    if (static_cast<uint64_t>(src->next) + hdr->next > src->maxFileSize &&
        std::strncmp(name, "//'", 3) != 0) {
        std::fclose(f);
        return true;
    }
    std::memcpy(static_cast<void*>(hdr), src, kIdentityBytes);
    std::memcpy(hdr->threads, src->threads, sizeof hdr->threads);
    std::memcpy(hdr->collisions, src->collisions, sizeof hdr->collisions);
    if (std::fseek(f, static_cast<long>(hdr->dataOffset) + hdr->next, SEEK_SET) != 0) {
        if (verbose)
            seekFailed(out,
                       "Unable to set file position in file \"%s\" to write next data record,\n"
                       "fseek() error:  \"%d\", reason:  \"%s\".\n",
                       name);
        std::fclose(f);
        return true;
    }
    if (!writeAll(f, dataStart(src), src->next)) {
        if (verbose) std::fprintf(out, "Error writing data to file \"%s\"\n", name);
        std::fclose(f);
        return true;
    }
    hdr->next += src->next;
    hdr->end = hdr->next;
    hdr->count += src->next > src->oldest ? src->count : recordsIn(src, src->next);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        if (verbose)
            seekFailed(out,
                       "Unable to set file position to start of existing file \"%s\" to update "
                       "trace control block,\nfseek() error:  \"%d\", reason:  \"%s\".\n",
                       name);
    } else if (!writeAll(f, hdr, sizeof *hdr)) {
        if (verbose) std::fprintf(out, "Error updating header for file \"%s\"\n", name);
    }
    std::fclose(f);
    return true;
}

// Writes src as a new file.
void writeNew(trcTraceCB* src, trcTraceCB* hdr, const char* name, bool existed, int verbose,
              FILE* out) {
    FILE* f = openTraceData(name, O_WRONLY | O_CREAT | O_TRUNC, "wb");
    if (f == nullptr) {
        if (verbose) std::fprintf(out, "Unable to create file \"%s\"\n", name);
        return;
    }
    std::memset(static_cast<void*>(hdr), 0, sizeof *hdr);
    std::memcpy(static_cast<void*>(hdr), src, kIdentityBytes);
    hdr->dataOffset = src->dataOffset;
    hdr->count = src->count;
    std::snprintf(hdr->fileName, sizeof hdr->fileName, "%s", name);
    std::memcpy(hdr->threads, src->threads, sizeof hdr->threads);
    std::memcpy(hdr->collisions, src->collisions, sizeof hdr->collisions);
    bool ok = true;
    if (src->count > 0) {
        if (std::fseek(f, src->dataOffset, SEEK_SET) != 0) {
            if (verbose)
                seekFailed(out,
                           "Unable to set file position in file \"%s\" to start of data buffer "
                           "to write next data record,\nfseek() error:  \"%d\", reason:  \"%s\".\n",
                           name);
            ok = false;
        } else if (src->end < src->oldest ||
                   !writeAll(f, dataStart(src) + src->oldest, src->end - src->oldest)) {
            if (verbose) std::fprintf(out, "Error writing data to file \"%s\"\n", name);
            ok = false;
        } else {
            hdr->next = src->end - src->oldest;
            if (src->next <= src->oldest) {
                // The buffer has wrapped: its newer records lie from 0 to next.
                if (!writeAll(f, dataStart(src), src->next)) {
                    if (verbose) std::fprintf(out, "Error writing data to file \"%s\"\n", name);
                    ok = false;
                }
                hdr->next += src->next;
            }
        }
    }
    hdr->end = hdr->next;
    if (ok) {
        if (std::fseek(f, 0, SEEK_SET) != 0) {
            if (verbose)
                seekFailed(out,
                           "Unable to set file position to start of new file \"%s\" to update "
                           "trace control block,\nfseek() error:  \"%d\", reason:  \"%s\".\n",
                           name);
            ok = false;
        } else if (!writeAll(f, hdr, sizeof *hdr)) {
            if (verbose) std::fprintf(out, "Error writing header for file \"%s\"\n", name);
            ok = false;
        } else if (src->dataOffset > TRC_DATA_OFFSET &&
                   !writeAll(f, reinterpret_cast<unsigned char*>(src) + TRC_DATA_OFFSET,
                             src->dataOffset - TRC_DATA_OFFSET)) {
            if (verbose) std::fprintf(out, "Error writing service info for file \"%s\"\n", name);
            ok = false;
        }
    }
    if (std::fclose(f) != 0) ok = false;
    if (!ok && !existed) (void)ossSafeRemove(name);
}

void dump(trcTraceCB* src, int verbose, bool startAnew) {
    FILE* out = trcOut();
    if (src == nullptr) {
        std::fprintf(out, "Trace buffer not specified, no action taken.\n");
        return;
    }
    const char* name = src->fileName;
    auto* hdr = static_cast<trcTraceCB*>(std::malloc(sizeof(trcTraceCB)));
    if (hdr == nullptr) {
        std::fprintf(out,
                     "Unable to allocate storage for local copy of trace control block for file "
                     "\"%s\".\n",
                     name);
        return;
    }
    if (!sane(src)) {
        if (verbose) std::fprintf(out, "Trace buffer is damaged, no action taken.\n");
        std::free(hdr);
        return;
    }
    bool existed = fileExists(name);
    bool done = false;
    if (existed && !startAnew) {
        if (src->count == 0) {
            if (verbose) std::fprintf(out, "Trace buffer is empty, no action taken.\n");
            done = true;
        } else {
            done = appendTo(src, hdr, name, verbose, out);
        }
    }
    if (!done) {
        if (startAnew) {
            // A new trace file holds no records yet.
            trcTraceCB* empty = static_cast<trcTraceCB*>(std::malloc(sizeof(trcTraceCB)));
            if (empty) {
                std::memcpy(empty, src, sizeof *empty);
                empty->next = empty->oldest = empty->end = empty->count = 0;
                empty->dataOffset = TRC_DATA_OFFSET;
                empty->segmentSize = TRC_DATA_OFFSET;
                writeNew(empty, hdr, name, existed, verbose, out);
                std::free(empty);
            }
        } else {
            writeNew(src, hdr, name, existed, verbose, out);
        }
    }
    std::free(hdr);
}

void cleanUp(trcIterator* it) {
    if (it->file) {
        std::fclose(it->file);
        it->file = nullptr;
        std::free(it->current);
    }
    it->current = nullptr;
    it->capacity = 0;
}

}  // namespace

void _trcDumpToFile(trcTraceCB* src, int verbose) { dump(src, verbose, false); }

void trcDumpToNewFile(trcTraceCB* src, int verbose) { dump(src, verbose, true); }

trcIterator trcIteratorOver(trcTraceCB* cb, int fromFile) {
    trcIterator it{};
    it.cb = cb;
    it.fromFile = fromFile;
    return it;
}

void trcIteratorClose(trcIterator* it) { cleanUp(it); }

int _trcIterate(trcIterator* it) {
    trcTraceCB* cb = it->cb;
    if (cb == nullptr) return 0;
    FILE* out = trcOut();
    bool file = it->fromFile && cb->fileName[0] != '\0';
    auto* buf = file ? it->current : nullptr;  // a file's record buffer
    if (it->current == nullptr) {
        if (file) {
            it->file = ossSafeFopen(cb->fileName, "rb", 0, 0);
            if (it->file == nullptr) return 0;
            it->capacity = 1024;
            buf = static_cast<trcTraceRecord*>(std::malloc(it->capacity));
            if (buf == nullptr) {
                std::fclose(it->file);
                it->file = nullptr;
                return 0;
            }
        }
        if (cb->count == 0) {
            it->current = buf;
            cleanUp(it);
            return 0;
        }
        it->offset = cb->oldest;
        it->number = 1;
    } else {
        if (it->number >= cb->count) {
            cleanUp(it);
            return 0;
        }
        it->number += 1;
        it->offset += it->current->length;
        if (it->offset >= cb->end) {
            if (file) {
                // A file holds its records from 0 to end: fewer than its count.
                std::fprintf(out, "Error reading record %d.\n", static_cast<int>(it->number));
                cleanUp(it);
                return 0;
            }
            it->offset = 0;
        }
    }
    if (!file) {
        // A buffer: the record must lie within the valid data.
        const uint32_t bytes = trcBlockBytes(cb);
        uint32_t limit = bytes >= cb->dataOffset ? bytes - cb->dataOffset : 0;
        if (cb->end < limit) limit = cb->end;
        uint32_t len = 0;
        if (static_cast<uint64_t>(it->offset) + sizeof(trcTraceRecord) <= limit)
            std::memcpy(&len, dataStart(cb) + it->offset, 4);
        if (len < sizeof(trcTraceRecord) || (len & 3u) || len > limit - it->offset) {
            std::fprintf(out, "Record %d is damaged, the listing ends here.\n",
                         static_cast<int>(it->number));
            cleanUp(it);
            return 0;
        }
        it->current = reinterpret_cast<trcTraceRecord*>(
            reinterpret_cast<unsigned char*>(cb) + cb->dataOffset + it->offset);
        return 1;
    }
    it->current = buf;
    if (std::fseek(it->file, static_cast<long>(cb->dataOffset) + it->offset, SEEK_SET) != 0) {
        seekFailed(out,
                   "Unable to set file position in file \"%s\" to read next data record,\n"
                   "fseek() error:  \"%d\", reason:  \"%s\".\n",
                   cb->fileName);
        cleanUp(it);
        return 0;
    }
    // The record must lie within the records the header counts and the
    // bytes the file holds.
    uint64_t limit = cb->end;
    struct stat st {};
    if (fstat(fileno(it->file), &st) == 0) {
        uint64_t held = static_cast<uint64_t>(st.st_size) > cb->dataOffset
                            ? static_cast<uint64_t>(st.st_size) - cb->dataOffset
                            : 0;
        if (held < limit) limit = held;
    }
    uint32_t len = 0;
    if (std::fread(buf, 1, sizeof(trcTraceRecord), it->file) != sizeof(trcTraceRecord) ||
        (len = buf->length) < sizeof(trcTraceRecord) || (len & 3u) || it->offset > limit ||
        len > limit - it->offset) {
        std::fprintf(out, "Error reading record %d.\n", static_cast<int>(it->number));
        cleanUp(it);
        return 0;
    }
    if (len > sizeof(trcTraceRecord)) {
        if (len > it->capacity) {
            uint32_t want = len > 2 * it->capacity ? len : 2 * it->capacity;
            auto* bigger = static_cast<trcTraceRecord*>(std::realloc(buf, want));
            if (bigger == nullptr) {
                std::printf("Unable to get memory to read record %d.\n",
                            static_cast<int>(it->number));
                cleanUp(it);
                return 0;
            }
            buf = it->current = bigger;
            it->capacity = want;
        }
        if (std::fread(reinterpret_cast<unsigned char*>(buf) + sizeof(trcTraceRecord), 1,
                       len - sizeof(trcTraceRecord),
                       it->file) != len - sizeof(trcTraceRecord)) {
            std::fprintf(out, "Error reading record %d.\n", static_cast<int>(it->number));
            cleanUp(it);
            return 0;
        }
    }
    return 1;
}

const unsigned char* _trcRecordGetNextObject(const trcTraceRecord* record, uint32_t* offset,
                                             uint32_t* index) {
    if (*index >= record->objects) return nullptr;
    if (*index == 0) *offset = sizeof(trcTraceRecord);
    if (*offset > record->length || record->length - *offset < 4) return nullptr;
    const auto* at = reinterpret_cast<const unsigned char*>(record) + *offset;
    uint16_t length;
    std::memcpy(&length, at + 2, 2);
    uint32_t room = (static_cast<uint32_t>(length) + 3u) & ~3u;
    if (record->length - *offset - 4 < room) return nullptr;
    *index += 1;
    *offset += 4 + room;
    return at;
}
