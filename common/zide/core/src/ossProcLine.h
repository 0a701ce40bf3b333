// ossProcLine.h - reading one value from a one-line /proc file.
//
// The system-information services read kernel settings such as
// "/proc/sys/fs/file-max" and "/proc/sys/kernel/shmmax" with it.  The file is
// read once (at most 255 bytes) through OSSHFile; the value is either the
// whole line or one of its tab-separated fields.
#ifndef ZIDE_CORE_OSSPROCLINE_H
#define ZIDE_CORE_OSSPROCLINE_H

#include <stdint.h>

#include "ecf.h"

// Copies field index of the file at path into text (at most size - 1
// characters and a terminator; nothing when size is 0).
//  - A text without tabs has one field, index 0: the text without its last
//    character (the newline).  Result 0, *probe unchanged.
//  - A text with tabs is split at them; the field after the last tab ends at
//    the next newline.  Result 0, *probe 50.
//  - Another index: ECF_FAILED with *probe 70 (no tabs) or 60 (tabs).
//  - The file cannot be opened (probe 10), read (20) or closed (30): that
//    step's code.  End of file and a file longer than the read are not
//    failures.
// Nothing is logged here: the callers log the code with the probe.
EcfErrorCode ossGetProcLineValue(const char* path, uint32_t index, uint32_t size, uint32_t* probe,
                                 char* text);

#endif
