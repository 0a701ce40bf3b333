// kivload_lob.h - the LOB path and LOB file-name lists of kivload.
//
// The ini file fills per-section lists, the export copies the section's lists
// into LobPathList and LobFileList, the load hands them on and the clean-up
// removes the files they name.  The entries are the client library's media
// list records; the helpers here are the one place that touches their fields.
#ifndef KIV_LOAD_KIVLOAD_LOB_H
#define KIV_LOAD_KIVLOAD_LOB_H

#include <cstdint>
#include <functional>
#include <string>

#include "kivload_media.h"

namespace kivload {

constexpr int kLobPathWidth = 215;  // a LOB path, its closing "/" included
constexpr int kLobFileWidth = 255;  // a LOB file base name

// Stores text (at most the entry's width; the caller checks) and its length.
void setLobPath(sqlu_media_entry& entry, const char* text);
void setLobFile(sqlu_location_entry& entry, const char* text);
const char* lobPathText(const sqlu_media_entry& entry);
const char* lobFileText(const sqlu_location_entry& entry);

// Number of entries and the entries of a list.
int32_t lobPathCount(const sqlu_media_list& list);
const sqlu_media_entry* lobPaths(const sqlu_media_list& list);
int32_t lobFileCount(const sqlu_media_list& list);
const sqlu_location_entry* lobFiles(const sqlu_media_list& list);

// Clears a list: kind 0, count 0, no entries.
void clearMediaList(sqlu_media_list& list);

// Walks the names of the export's LOB files in the order the export numbers
// them (path p, base name b, number n: "%s%s.%-1.3d"; the paths in turn,
// numbers 001 to 999 of the first base name, 000 to 999 of each later one).
// visit says whether something was at the name: the walk then goes on with
// the next number; a name with nothing is looked for under the same number
// on the following paths, and the walk stops after one more such name in a
// row than there are paths, or when the base names are used up.  The
// clean-up removes the files with it; the run records them with it.
void visitLobFiles(const std::function<bool(const char*)>& visit);

// The LOB path on which the export puts the LOB file of base name fileName
// (a base name of LobFileList, ".", and its number in three digits): the
// k-th file of the export lies on path k modulo the number of paths.  The
// path's index in LobPathList, or -1 when fileName is no name that the
// export gives a LOB file.
int32_t lobPathIndexOf(const std::string& fileName);

extern sqlu_media_list LobPathList;
extern sqlu_media_list LobFileList;

}  // namespace kivload

#endif
