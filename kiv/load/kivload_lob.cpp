// kivload_lob.cpp - LOB list helpers and the removal of the work files.
#include "kivload_lob.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "kivload_files.h"
#include "kivload_state.h"
#include "ossSafeOpen.h"

namespace kivload {

sqlu_media_list LobPathList;
sqlu_media_list LobFileList;

void setLobPath(sqlu_media_entry& entry, const char* text) {
    std::snprintf(entry.path, sizeof entry.path, "%s", text);
    entry.length = static_cast<uint32_t>(std::strlen(entry.path));
}

void setLobFile(sqlu_location_entry& entry, const char* text) {
    std::snprintf(entry.name, sizeof entry.name, "%s", text);
    entry.length = static_cast<uint32_t>(std::strlen(entry.name));
}

const char* lobPathText(const sqlu_media_entry& entry) { return entry.path; }
const char* lobFileText(const sqlu_location_entry& entry) { return entry.name; }

int32_t lobPathCount(const sqlu_media_list& list) { return list.count; }
const sqlu_media_entry* lobPaths(const sqlu_media_list& list) { return list.entries.media; }
int32_t lobFileCount(const sqlu_media_list& list) { return list.count; }
const sqlu_location_entry* lobFiles(const sqlu_media_list& list) { return list.entries.location; }

void clearMediaList(sqlu_media_list& list) {
    list.kind = 0;
    list.count = 0;
    list.entries.any = nullptr;
}

// The export utility numbers the LOB files of a base name from 001; after
// 999 files it goes on with the next base name.
constexpr int kFirstLobNumber = 1;
constexpr int kLastLobNumber = 999;
constexpr int kRestartLobNumber = 0;

void visitLobFiles(const std::function<bool(const char*)>& visit) {
    const int32_t paths = lobPathCount(LobPathList);
    const int32_t bases = lobFileCount(LobFileList);
    if (paths < 1 || lobPaths(LobPathList) == nullptr || lobFiles(LobFileList) == nullptr)
        return;
    int n = kFirstLobNumber;
    int32_t b = 0, p = 0, failures = 0;
    // The files lie on the paths in turn; a file missing from one path is
    // looked for under the same number on the following paths before the
    // walk gives up.
    while (b < bases) {
        char name[kLobPathWidth + kLobFileWidth + 16];
        std::snprintf(name, sizeof name, "%s%s.%-1.3d", lobPathText(lobPaths(LobPathList)[p]),
                      lobFileText(lobFiles(LobFileList)[b]), n);
        if (visit(name)) {
            if (n == kLastLobNumber) {
                ++b;
                n = kRestartLobNumber;
            } else {
                ++n;
            }
            failures = 0;
        } else {
            ++failures;
        }
        p = (p + 1) % paths;
        if (failures > paths)
            break;
    }
}

int32_t lobPathIndexOf(const std::string& fileName) {
    const int32_t paths = lobPathCount(LobPathList);
    const int32_t bases = lobFileCount(LobFileList);
    if (paths < 1 || lobPaths(LobPathList) == nullptr || lobFiles(LobFileList) == nullptr)
        return -1;
    // base "." ddd
    if (fileName.size() < 5 || fileName[fileName.size() - 4] != '.')
        return -1;
    int n = 0;
    for (size_t i = fileName.size() - 3; i < fileName.size(); ++i) {
        if (fileName[i] < '0' || fileName[i] > '9')
            return -1;
        n = n * 10 + (fileName[i] - '0');
    }
    const std::string base = fileName.substr(0, fileName.size() - 4);
    for (int32_t b = 0; b < bases; ++b) {
        if (base != lobFileText(lobFiles(LobFileList)[b]))
            continue;
        if (b == 0 && n < kFirstLobNumber)
            return -1;
        // Files before this one: 999 under the first base name, 1000 under
        // each later one before b, and those of b before number n.
        const long k = b == 0 ? n - kFirstLobNumber
                              : (kLastLobNumber - kFirstLobNumber + 1) + static_cast<long>(b - 1) * 1000 +
                                    (n - kRestartLobNumber);
        return static_cast<int32_t>(k % paths);
    }
    return -1;
}

namespace {

// The outcome of removing one work file by name.
enum class Removal { removed, leftInPlace, absent };

// The work files lie in the apply path and on the LOB paths, which other
// users may write: only this user's own regular file is removed.  What
// another user planted at a work file's name (a FIFO, a link, a file of
// their own), which the run refused to write into, is left in place and
// named in the trace.
Removal removeWorkFile(const char* name) {
    if (work_remove(name) == 0)
        return Removal::removed;
    if (!ossSafeOpenRefused(errno) && errno != EISDIR)
        return Removal::absent;
    if (trc)
        trace("  Not removed, not a file of this user: %s", name);
    return Removal::leftInPlace;
}

}  // namespace

void file_cleanup() {
    if (trc)
        trace("\n Start removing the tempfiles (file_cleanup)");
    if (removeWorkFile(DATAFILE.c_str()) == Removal::removed && trc)
        trace("  Datafile deleted: %s", DATAFILE.c_str());
    // The DATALINK pass leaves a second IXF file and its two value lists;
    // they hold source data too, so they go with the first IXF file.
    if (removeWorkFile(DATAFILE2.c_str()) == Removal::removed && trc)
        trace("  Datafile deleted: %s", DATAFILE2.c_str());
    for (const std::string* list : {&DLINFILE, &DLOUTFILE})
        if (removeWorkFile(list->c_str()) == Removal::removed && trc)
            trace("  Datalink list deleted: %s", list->c_str());

    visitLobFiles([](const char* name) {
        const Removal removal = removeWorkFile(name);
        if (removal == Removal::removed && trc)
            trace("  Lobfile deleted: %s", name);
        // An entry left in place (not this user's file) still holds its
        // number, so the removal goes on with the next one.
        return removal != Removal::absent;
    });
    if (trc)
        trace(" Exiting file_cleanup\n");
}

}  // namespace kivload
