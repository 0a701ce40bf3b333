// kivload_ini.h - the ini file kivload.ini of the load utility.
//
// The file tunes, per database server, the options kivload hands to the
// export, load and import utilities.  parse_inifile() reads it once into a
// list of sections headed by [COMMON], which always exists and holds the
// defaults; every section of a server alias of the run follows in file order.
// A missing file is no error.  Sections are never freed.
#ifndef KIV_LOAD_KIVLOAD_INI_H
#define KIV_LOAD_KIVLOAD_INI_H

#include <cstdint>

#include "kivload_media.h"

namespace kivload {

constexpr int kSectionNameWidth = 300;
constexpr int kCopytoWidth = 1000;
constexpr int kIniLineBufferSize = 1001;  // a read takes at most 1,000 characters
constexpr int kIniKeywordCount = 10;

// Values of LoadIniSection::copy.
constexpr int16_t kCopyNotGiven = 0;
constexpr int16_t kCopyOff = 1;
constexpr int16_t kCopyOn = 2;

// One section's effective values.
struct LoadIniSection {
    LoadIniSection* next;              // next section in file order
    char name[kSectionNameWidth + 1];  // upper case
    bool statistics;
    int32_t lobpathCount;
    sqlu_media_entry* lobpath;         // shared with [COMMON] until the section sets its own
    int32_t lobfileCount;
    sqlu_location_entry* lobfile;      // likewise
    int32_t maxlobs;
    int16_t copy;
    char copyto[kCopytoWidth + 1];
    int32_t data_buffer_size;
    int32_t cpu_parallelism;
    int32_t disk_parallelism;
    int32_t COMMIT_COUNT;
};

// What the parser has seen: the bracketed names of the sections read so far,
// one after the other, and one flag per keyword in the current section.
struct double_commands {
    char* names;   // "[COMMON][TGTDB]..."; grows as sections are read
    char seen[kIniKeywordCount];  // statistics, lobpath, lobfile, maxlobs, copy, copyto,
                                  // data_buffer_size, cpu_parallelism, disk_parallelism, COMMIT_COUNT
};

extern LoadIniSection* point_to_common;  // head of the section list: [COMMON]
extern LoadIniSection* ifv;              // the section being filled, later the one in effect
extern double_commands double_command;

// The lines of an ini file that is not read.  The apply path may be a
// folder that other users write, so the file is read only as the services'
// read-open allows (never through a link, never a FIFO or device, never
// another user's file where others may write the folder); a refused file is
// treated as a missing one - the run goes on with the default values - and
// the trace and message file name it and why it was refused.
inline constexpr const char* kTrcIniOpenFailed = "  INF: fopen for the inifile failed, using default values.";
inline constexpr const char* kTrcIniName = "   --  inifilename: %s";
inline constexpr const char* kTrcIniRefused = "   --  refused: %s";
inline constexpr const char* kMsgIniMissing = "  INF: No inifile found, using default values";
inline constexpr const char* kMsgIniRefused = "  WRN: The inifile %s is not read (%s), using default values";

// Reads apply_path + "kivload.ini".  Returns 0, or 98 for any error (after
// its message); the result is also stored in rc.  The aliases select the
// sections that are read; sections of other names are skipped.  A missing
// or refused file is no error.
int parse_inifile(char* srcAlias, char* cntlAlias, char* trgAlias);

}  // namespace kivload

#endif
