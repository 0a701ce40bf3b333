// kivload_export.h - the export of the source rows into the IXF data file.
//
// For the load types 4 (export, then load) and 5 (export, then import) the
// source table's rows go through the database's export utility into the IXF
// data file under the apply path, every LOB value into a LOB file of its
// own.  For sources of level 9.7 and later the export runs under the package
// collection KIV, so that the export utility's packages can be bound with
// the WAIT FOR OUTCOME setting; when the export answers that they are
// missing, the utilities' bind list is bound into KIV once and the export
// runs again.
#ifndef KIV_LOAD_KIVLOAD_EXPORT_H
#define KIV_LOAD_KIVLOAD_EXPORT_H

#include <cstddef>
#include <cstdint>

namespace kivload {

struct LoadIniSection;

// Rows the export wrote (the low 32 bits of the utility's count); the
// import's commit count when the ini file gives none.
extern int32_t totalRowsExported;

// Exports the source (the current connection) with the select text of sql
// into datafile, LOBs into LOB files; fills LobPathList and LobFileList from
// the ini section in effect.  Returns the new rc: 0; 98 the default LOB path
// (the apply path) is too long, or no memory for the LOB lists; 108 the
// export failed, also after a failed bind of its packages.
int invoke_EXPORT();

// SET CURRENT PACKAGESET = collection (null: the empty text) on the current
// connection.  Returns the SQLCODE; a non-zero one also writes two warning
// lines to the message file.
int changePackageSet(const char* collection);

// Binds bindFile (a bind file or an "@list") from the instance's bnd folder
// into collection with the options of the flag word, up to tries times.
// Returns 0 bound; 914 or 915 not bound; 918 no instance path.
int bindThisPkg(const char* bindFile, int tries, int optionFlags, const char* collection);

// Walks the ini sections from point_to_common and makes the first whose
// name equals trg_srvr the section in effect (ifv), writing the lines that
// say so; without one, [COMMON].  Returns ifv.
LoadIniSection* chooseIniSection();

// The default LOB file base name number n of this run: "KIVLOB", the apply
// qualifier, the set name, the control alias, "_" and n - qualified like the
// data file, so that refreshes of different sets in one apply path never
// share LOB files.
void defaultLobFileName(int n, char* out, size_t size);

// Texts shared by the code and its tests.
extern const char* const kExportBindList;      // "@zurubind.lst"
extern const char* const kExportCollection;    // "KIV"
extern const char* const kMsgLobPathRefused;   // followed by "       " and the folder's refusal
constexpr uint32_t kUtilVersion = 9000000;

}  // namespace kivload

#endif
