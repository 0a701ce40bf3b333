// kivprefix.h - the program's unique prefix and the names of its log files.
//
// The prefix "instance.alias.qualifier.program" tells a running replication
// program apart from every other program on the machine; the runtime names
// its command queue, trace segment and log files after it.
#ifndef KIV_DBACCESS_KIVPREFIX_H
#define KIV_DBACCESS_KIVPREFIX_H

#include <cstddef>

// The run-information block's unique-name field, the smallest area the
// callers pass: a prefix and its terminator never take more.
constexpr size_t kUniquePrefixArea = 161;
// genLogFileName's working area for the "//" form (a prefix of at most 999
// characters once its underscores are removed).
constexpr size_t kLogNameWorkArea = 1000;

// Writes the prefix into out (kUniquePrefixArea bytes): the instance name as
// the client reports it, cut at its first blank, ".", the alias, ".", the
// qualifier less a final ".", ".", the program.  Returns 0, or 918 when the
// client cannot report the instance (message 536 with the SQLCODE) or the
// prefix would not fit (a free-text message naming its parts); out is then
// empty.
int getUniquePrefix(char* out, const char* alias, const char* qualifier, const char* program);

// Writes the log file name of prefix into out (the prefix's length plus 5
// bytes) and returns out: "<prefix>.log", or for a path that begins with
// "//" the prefix without underscores as "%.8s.%.8s.%s.LOG" of its first
// part, its second part and the rest.  An empty name when a "//" prefix
// has fewer than two dots or more than 999 characters without underscores.
char* genLogFileName(char* out, const char* path, const char* prefix);

#endif
