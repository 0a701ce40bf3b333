// ossErrorAnalysis.cpp - the error self-diagnosis.
//
// This file is organised in four divisions: the choice of analyses for an
// input/output failure, the path-permission walk, the collection of texts
// and the record of the two analyses, and the dispatcher.
//
// Every text is built in storage of the call itself (the large ones on the
// heap, so a failure deep in a thread's stack can still be diagnosed), every
// query runs quietly and none starts a diagnosis of its own, so the
// diagnosis is reentrant and never writes more than its one record.
#include "ossErrorAnalysis.h"

#include <errno.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossDiskInfo.h"
#include "ossLog.h"
#include "ossParam.h"
#include "ossPath.h"
#include "ossRlimit.h"
#include "ossString.h"
#include "ossSysInfo.h"

namespace {

// --- choice of analyses -----------------------------------------------------

const EcfFunctionId kPathCalls[] = {
    ECF_SYSCALL_access, ECF_SYSCALL_chdir,     ECF_SYSCALL_chmod,  ECF_SYSCALL_fstat,
    ECF_SYSCALL_link,   ECF_SYSCALL_lstat,     ECF_SYSCALL_mkdir,  ECF_SYSCALL_open,
    ECF_SYSCALL_readdir_r, ECF_SYSCALL_rename, ECF_SYSCALL_rmdir,  ECF_SYSCALL_stat,
    ECF_SYSCALL_statvfs, ECF_SYSCALL_unlink,   ECF_SYSCALL__stat,  ECF_SYSCALL_statfs,
    ECF_SYSCALL_fstat64, ECF_SYSCALL_realpath,
};

// Calls that move data. Here the call alone selects the analyses, whatever the error number, while
// for the path calls the error number decides.
const EcfFunctionId kTransferCalls[] = {
    ECF_SYSCALL_read,  ECF_SYSCALL_write,  ECF_SYSCALL_readv,  ECF_SYSCALL_writev,
    ECF_SYSCALL_pread, ECF_SYSCALL_pwrite, ECF_SYSCALL_preadv,
};

// Taking the array by reference lets the compiler deduce its length, so a table can grow without a
// count to maintain.
template <size_t N>
bool isOneOf(EcfFunctionId call, const EcfFunctionId (&calls)[N])
{
    for (EcfFunctionId c : calls) {
        if (c == call) {
            return true;
        }
    }
    return false;
}

// Short names that let the two mask functions below read like tables.
const uint64_t U = OSS_ANALYSIS_USER_INFO;
const uint64_t L = OSS_ANALYSIS_ULIMIT_INFO;
const uint64_t M = OSS_ANALYSIS_MEMORY_INFO;
const uint64_t T = OSS_ANALYSIS_TARGET_FILE_INFO;
const uint64_t IO = OSS_ANALYSIS_IO_ATTEMPT;
const uint64_t P = OSS_ANALYSIS_PATH_PERMISSION;
const uint64_t FS = OSS_ANALYSIS_FILE_SYSTEM;

// The part of the choice that depends on the error number alone and so applies to every system
// call. ENOSPC, for instance, asks for the user, the limits, the target file and the file system.
uint64_t maskByErrno(int32_t error)
{
    switch (error) {
    case ENOMEM:
        return U | L | M;
    case ENFILE:
    case EMFILE:
        return U | L | T;
    case EFBIG:
    case ENOSPC:
        return U | L | T | FS;
    default:
        return 0;
    }
}

// The part that depends on which call failed. The first group that holds the call decides: a path
// call with an error not named here adds nothing, though maskByErrno may still contribute. An open
// that fails with EACCES gives user info and path permission.
uint64_t maskByCall(EcfFunctionId call, int32_t error)
{
    if (isOneOf(call, kPathCalls)) {
        if (error == EPERM || error == EACCES) return U | P;
        if (error == ENOTDIR) return U | T | P;
        if (error == EOVERFLOW) return L | T;
        return 0;
    }
    if (isOneOf(call, kTransferCalls)) {
        return U | T | IO;
    }
    if (call == ECF_SYSCALL_fork) {
        // fork reports EAGAIN when a limit on processes or threads is reached, hence the user and
        // the limits.
        return error == EAGAIN ? (U | L) : 0;
    }
    if (call == ECF_SYSCALL_ftruncate) {
        if (error == EPERM || error == EACCES) return U | P;
        if (error == EINVAL) return U | T;
        return 0;
    }
    if (call == ECF_SYSCALL_mmap) {
        // mmap gives EACCES when the open mode or type of the file does not suit the mapping, so
        // the target file is what matters.
        return error == EACCES ? T : 0;
    }
    return 0;
}

// The memory bit stands for four texts: the program break and the physical, swap and virtual
// memory reports. Limits plus memory is therefore 2 bits + 3 = 5 analyses.
uint32_t countOf(uint64_t mask)
{
    uint32_t count = static_cast<uint32_t>(__builtin_popcountll(mask));
    return (mask & M) != 0 ? count + 3 : count;
}

}  // namespace

// Joins both partial masks, so a bit chosen twice counts once. A write that fails with ENOSPC gets
// user, limits, target and file system from the error and user, target and I/O attempt from the
// call: five analyses. A null param gives mask and count 0, and either output may be null.
void ossSetIOErrorAnalysisRequired(const OSSErrorAnalysisParam* param, uint64_t* maskOut,
                                   uint32_t* countOut)
{
    const uint64_t mask =
        param == nullptr ? 0
                         : maskByErrno(param->sysErrno) | maskByCall(param->sysCallId, param->sysErrno);
    if (maskOut != nullptr) {
        *maskOut = mask;
    }
    if (countOut != nullptr) {
        *countOut = countOf(mask);
    }
}

// --- path permissions -----------------------------------------------------------

namespace {

// Describes each leading part of path in turn and returns the number of bytes of lines that did
// not fit. out must hold OSS_ANALYSIS_PATH_PERMISSION_SIZE bytes. For "/a/b" the prefixes are "/a"
// and "/a/b"; the root gets no line of its own. The strings here may throw when memory runs out,
// which the public wrapper handles.
uint32_t diagnosePathPermission(const char* path, char* out)
{
    const size_t room = OSS_ANALYSIS_PATH_PERMISSION_SIZE;
    std::string copy(path != nullptr ? path : "");
    // Bounds the length of any component, so that the line buffer below can hold it.
    if (copy.size() > OSS_PATH_BUFFER_SIZE) {
        copy.resize(OSS_PATH_BUFFER_SIZE);
    }
    if (!copy.empty() && copy.back() == '/') {
        copy.pop_back();
    }
    std::string text =
        "Information of each subdirectory leading up to the first inaccessible one is shown in "
        "the format below :\n   <UID>:<GID>:<permissions> (subdirectories)\n\n";
    uint32_t dropped = 0;
    bool stopped = false;
    size_t at = 0;
    // A component takes at most OSS_PATH_BUFFER_SIZE bytes; the other 64 are for the three
    // numbers, the punctuation and the link note. The line is thus never cut, and the returned
    // length can be used as it is.
    char line[OSS_PATH_BUFFER_SIZE + 64];
    std::vector<char> linkTarget(OSS_PATH_BUFFER_SIZE);
    while (at < copy.size()) {
        // The prefix ends before the next "/" after at; the leading "/" of an
        // absolute path belongs to the first prefix.
        const size_t next = copy.find('/', at == 0 && copy[0] == '/' ? 1 : at);
        const size_t end = next == std::string::npos ? copy.size() : next;
        const std::string prefix = copy.substr(0, end);
        // Steps over the slash. After the last component this lies beyond the end of copy and
        // stops the loop.
        at = end + 1;
        if (prefix.empty() || prefix.back() == '/') {
            continue;  // an empty component of "a//b"
        }
        OSSFileGetInfoParam param = {};
        param.version = OSS_PARAM_VERSION;
        param.path = prefix.c_str();
        param.linkTarget = linkTarget.data();
        param.linkTargetSize = static_cast<uint32_t>(linkTarget.size());
        param.flags = OSS_FILE_INFO_QUIET;
        param.fd = -1;
        OSSFileInfo info = {};
        // Nothing below a prefix that cannot be queried is worth trying, so the walk ends here.
        // The failing prefix gets no line, only the closing remark.
        if (ossFileGetInfoV9(&param, &info) != 0) {
            stopped = true;
            break;
        }
        // Only the last component is printed, as the lines above already show its parents:
        // "/usr/lib" appears as "lib".
        const size_t slash = prefix.rfind('/');
        const char* last = slash == std::string::npos || prefix.size() == 1
                               ? prefix.c_str()
                               : prefix.c_str() + slash + 1;
        const int length = ossSnprintf(line, sizeof line, "   %u:%u:%o (%s%s)\n", info.uid,
                                       info.gid, info.permissions, last,
                                       info.isLink ? " is a link" : "");
        // A line goes in only while the text and its terminator still fit.
        if (text.size() + static_cast<size_t>(length) + 1 <= room) {
            text.append(line, static_cast<size_t>(length));
        } else {
            // The walk goes on after a line that did not fit, so a shorter one further down may
            // still be added.
            dropped += static_cast<uint32_t>(length);
        }
    }
    if (stopped && text.size() < room) {
        text += "\n Cannot descend any further than the above subdirectory.";
    }
    // The closing remark was added without a check of its full length; this bounded copy is what
    // keeps the result within room. A cut here is not part of the returned count.
    ossSnprintf(out, static_cast<unsigned int>(room), "%s", text.c_str());
    return dropped;
}

}  // namespace

// Keeps exceptions from the caller: when memory runs out, out becomes an empty string and the
// count is 0.
uint32_t ossErrorDiagnosePathPermission(const char* path, char* out)
{
    try {
        return diagnosePathPermission(path, out);
    } catch (const std::bad_alloc&) {
        out[0] = '\0';
        return 0;
    }
}

// Writes the line only when the request exceeds the free memory. With 2 megabytes free (2097152
// bytes) a request of 3000000 gives a line; with 3 megabytes (3145728) it does not. When the
// result is false, out is not written and must not be read.
bool ossErrorAllocationLine(uint32_t allocSize, int64_t freeMegabytes, char* out, uint32_t size)
{
    const unsigned long long available =
        static_cast<unsigned long long>(freeMegabytes) * 1048576ull;
    if (freeMegabytes < 0 || available >= allocSize) {
        return false;
    }
    ossSnprintf(out, size, "Attempt to allocate %u bytes when only %llu bytes is available.",
                allocSize, available);
    return true;
}

// --- texts and records ------------------------------------------------------------

namespace {

// The texts of one record, each one data item, all owned here.
class AnalysisTexts {
public:
    // The reference holds only until the next add, since growth of the vector may move the
    // strings. Finish the text before adding another.
    std::string& add()
    {
        m_texts.emplace_back();
        return m_texts.back();
    }
    // Copies the text, so callers can pass buffers that live only in their own block.
    void add(const char* text) { m_texts.emplace_back(text); }

    // The log call takes a fixed list of ten items, of which count are announced as present;
    // unused slots stay null with length 0. The largest set, ENOMEM on a transfer call with a
    // known target, makes nine texts. An eleventh would be left out.
    void write(EcfFunctionId fid, const OSSErrorAnalysisParam* param) const
    {
        // One record, its texts as text items.  Up to ten texts are made.
        const char* t[10] = {};
        uint32_t n[10] = {};
        const size_t count = m_texts.size() < 10 ? m_texts.size() : 10;
        for (size_t i = 0; i < count; ++i) {
            t[i] = m_texts[i].c_str();
            n[i] = static_cast<uint32_t>(m_texts[i].size());
        }
        const int32_t s = OSS_LOG_ITEM_STRING;
        (void)ossLogSysRC(nullptr, fid, param->sysCallId, param->sysErrno, 0, 100, param->level,
                          static_cast<int32_t>(count), t[0], n[0], s, t[1], n[1], s, t[2], n[2],
                          s, t[3], n[3], s, t[4], n[4], s, t[5], n[5], s, t[6], n[6], s, t[7],
                          n[7], s, t[8], n[8], s, t[9], n[9], s);
    }

private:
    // Kept in the order of adding, which is the order of the items in the record.
    std::vector<std::string> m_texts;
};

// Indexed by bit position, so the order must follow the bits of the OSS_ANALYSIS_* values.
const char* const kAnnounce[] = {
    " - User info\n",   " - ulimit info\n",        " - Memory info\n", " - Target file info\n",
    " - I/O attempt\n", " - Path access permission\n", " - File system\n",
};

// count is passed separately because it is not the number of bits in mask: countOf gives the
// memory bit extra weight.
std::string announcement(uint64_t mask, uint32_t count)
{
    char head[64];
    ossSnprintf(head, sizeof head, "A total of %u analysis will be performed :\n", count);
    std::string text = head;
    // The bound is the length of kAnnounce; a new analysis bit needs a new entry there and a
    // higher bound here.
    for (unsigned bit = 0; bit < 7; ++bit) {
        if (mask & (1ull << bit)) {
            text += kAnnounce[bit];
        }
    }
    return text;
}

// Cuts text to what its room holds with a terminator.
void fitTo(std::string& text, size_t room)
{
    // room must be at least 1. The subtraction is unsigned, so 0 would wrap to a huge limit and
    // nothing would be cut.
    if (text.size() > room - 1) {
        text.resize(room - 1);
    }
}

void addLimits(AnalysisTexts& texts)
{
    OSSResourceGetRlimitParam param = {OSS_PARAM_VERSION, OSS_RLIMIT_ALL, OSS_RLIMIT_QUIET};
    OSSRlimitInfo limits = {};
    limits.version = OSS_PARAM_VERSION;
    // When the query fails no text is added at all, unlike the memory reports, which then leave an
    // empty one.
    if (ossResourceGetRlimit(&param, &limits) == 0) {
        OSSRlimitInfo::toStringParam text = {OSS_PARAM_VERSION, {}};
        limits.toString(&text);
        texts.add(text.text);
    }
}

void addProgramBreak(AnalysisTexts& texts)
{
    char line[OSS_ANALYSIS_BREAK_SIZE];
    ossErrorAnalysisProgramBreak(line, sizeof line);
    texts.add(line);
}

// Partial information counts as success: ossGetDiskInfo, for one, returns that code even when
// every field it can supply is filled.
bool goodReport(EcfErrorCode rc) { return rc == 0 || rc == ECF_PARTIAL_INFO; }

// The three memory reports; a report whose query failed stays empty.  Returns
// the free virtual memory in megabytes, or -1 when it is not known.
int64_t addMemoryReports(AnalysisTexts& texts)
{
    OSSMemInfo memory;
    OSSMemInfo::toStringParam memoryText = {OSS_PARAM_VERSION, {}};
    if (goodReport(ossGetPhysMemInfo(&memory))) {
        memory.toString(&memoryText);
    }
    // Added even when empty, so that there are three memory texts whatever the queries answer.
    texts.add(memoryText.text);
    OSSSwapInfo swap;
    OSSSwapInfo::toStringParam swapText = {OSS_PARAM_VERSION, {}};
    if (goodReport(ossGetPhysSwapInfo(&swap))) {
        swap.toString(&swapText);
    }
    texts.add(swapText.text);
    OSSVirtMemInfo virt;
    OSSVirtMemInfo::toStringParam virtText = {OSS_PARAM_VERSION, {}};
    const bool virtGood = goodReport(ossGetVirtualMemInfo(&virt));
    if (virtGood) {
        virt.toString(&virtText);
    }
    texts.add(virtText.text);
    // A good overall code may still be a partial one, so the code of the field itself is checked
    // before its value is used.
    return virtGood && virt.free.rc == 0 ? virt.free.value : -1;
}

// Selects the analyses, collects their texts in a fixed order and writes them as one record at the
// end. An analysis whose data cannot be had is skipped and the others go on.
void ioAnalysis(const OSSErrorAnalysisParam* param)
{
    uint64_t mask = 0;
    uint32_t count = 0;
    ossSetIOErrorAnalysisRequired(param, &mask, &count);
    // No analysis fits this pair of call and error, so no record is written.
    if (count == 0) {
        return;
    }
    // The type behind details depends on kind, so the cast is made only for the matching kind.
    // Otherwise the target counts as unknown.
    const OSSErrorIOAnalysisDetails* details =
        param->kind == OSS_ERROR_ANALYSIS_IO
            ? static_cast<const OSSErrorIOAnalysisDetails*>(param->details)
            : nullptr;
    // An empty path is treated like a missing one, which lets the descriptor serve as the target.
    const char* path =
        details != nullptr && details->targetPath != nullptr && details->targetPath[0] != '\0'
            ? details->targetPath
            : nullptr;
    const int32_t fd = details != nullptr ? details->targetFd : -1;
    const bool targetKnown = path != nullptr || fd != -1;

    AnalysisTexts texts;
    // This reference is used up to the last fitTo below; no other text may be added before that.
    std::string& announce = texts.add();
    announce = announcement(mask, count);
    if (path != nullptr) {
        announce += "\n Target file = ";
        announce += path;
        // One place less than the full size, so that the newline added next survives the final
        // cut. With a size of 100 this keeps 98 characters, the newline makes 99 and the
        // terminator 100.
        fitTo(announce, OSS_ANALYSIS_ANNOUNCE_SIZE - 1);
        announce += "\n";
    } else if (fd != -1) {
        char line[48];
        ossSnprintf(line, sizeof line, "\n Target file handle = %d\n", fd);
        announce += line;
    }
    fitTo(announce, OSS_ANALYSIS_ANNOUNCE_SIZE);

    if (mask & OSS_ANALYSIS_USER_INFO) {
        char identities[OSS_ANALYSIS_IDENTITIES_SIZE];
        ossErrorAnalysisIdentities(identities, sizeof identities);
        texts.add(identities);
    }
    if (mask & OSS_ANALYSIS_ULIMIT_INFO) {
        addLimits(texts);
    }
    // Added whatever the mask holds, as in the memory analysis.
    addProgramBreak(texts);
    if (mask & OSS_ANALYSIS_MEMORY_INFO) {
        (void)addMemoryReports(texts);
    }
    if ((mask & OSS_ANALYSIS_TARGET_FILE_INFO) && targetKnown) {
        std::vector<char> linkTarget(OSS_PATH_BUFFER_SIZE);
        OSSFileGetInfoParam infoParam = {};
        infoParam.version = OSS_PARAM_VERSION;
        infoParam.path = path;
        infoParam.linkTarget = linkTarget.data();
        infoParam.linkTargetSize = static_cast<uint32_t>(linkTarget.size());
        infoParam.flags = OSS_FILE_INFO_QUIET;
        // The path has priority; the descriptor is passed only when there is no path, and -1
        // stands for none.
        infoParam.fd = path != nullptr ? -1 : fd;
        OSSFileInfo info = {};
        if (ossFileGetInfoV9(&infoParam, &info) == 0) {
            OSSFileInfo::toStringParam text = {OSS_PARAM_VERSION, {}};
            info.toString(&text);
            texts.add(text.text);
        }
    }
    if (mask & OSS_ANALYSIS_IO_ATTEMPT) {
        texts.add("I/O attempt not implemented yet.\n");
    }
    // The walk needs the components of a path, so a target known only by its descriptor gets none.
    if ((mask & OSS_ANALYSIS_PATH_PERMISSION) && path != nullptr) {
        // The non-throwing allocation limits a failure to this one text. An exception would lose
        // the whole record.
        std::unique_ptr<char[]> walk(new (std::nothrow) char[OSS_ANALYSIS_PATH_PERMISSION_SIZE]);
        if (walk != nullptr) {
            (void)ossErrorDiagnosePathPermission(path, walk.get());
            texts.add(walk.get());
        }
    }
    if ((mask & OSS_ANALYSIS_FILE_SYSTEM) && targetKnown) {
        OSSGetDiskInfoParam diskParam = {};
        diskParam.version = OSS_PARAM_VERSION;
        diskParam.path = path;
        diskParam.flags = OSS_DISKINFO_ALL | OSS_DISKINFO_QUIET;
        diskParam.fd = path != nullptr ? -1 : fd;
        OSSDiskInfo disk;
        if (goodReport(ossGetDiskInfo(&diskParam, &disk))) {
            OSSDiskInfo::toStringParam text = {OSS_PARAM_VERSION, {}};
            disk.toString(&text);
            texts.add(text.text);
        }
    }
    texts.write(ECF_FID_ossErrorIOAnalysis, param);
}

// Like ioAnalysis, but the error number alone decides, and an error outside the switch writes no
// record. ENOMEM is the one case that also announces the memory reports.
void memoryAnalysis(const OSSErrorAnalysisParam* param)
{
    uint64_t mask = 0;
    switch (param->sysErrno) {
    case ENOMEM:
        mask = OSS_ANALYSIS_ULIMIT_INFO | OSS_ANALYSIS_MEMORY_INFO;
        break;
    case ENFILE:
    case EMFILE:
    case EFBIG:
    case ENOSPC:
        mask = OSS_ANALYSIS_ULIMIT_INFO;
        break;
    default:
        return;
    }
    AnalysisTexts texts;
    texts.add() = announcement(mask, countOf(mask));
    addLimits(texts);
    addProgramBreak(texts);
    // The returned figure is what the requested size is compared with below.
    const int64_t freeMegabytes = addMemoryReports(texts);
    // The dispatcher also sends kind 0 here for ENOMEM. Such a call has no allocation size, so the
    // line about the request is then left out.
    const OSSErrorMemoryAnalysisDetails* details =
        param->kind == OSS_ERROR_ANALYSIS_MEMORY
            ? static_cast<const OSSErrorMemoryAnalysisDetails*>(param->details)
            : nullptr;
    char line[OSS_ANALYSIS_ALLOCATION_SIZE];
    // The order of the tests matters: line is filled only when the last one is true.
    if (details != nullptr && freeMegabytes >= 0 &&
        ossErrorAllocationLine(details->allocSize, freeMegabytes, line, sizeof line)) {
        texts.add(line);
    }
    texts.write(ECF_FID_ossErrorMemoryAnalysis, param);
}

}  // namespace

// The diagnosis of a failure must not fail itself: when memory runs out
// while it collects its texts (the very situation it may be diagnosing), the
// record is left out.
void ossErrorIOAnalysis(const OSSErrorAnalysisParam* param)
{
    if (param == nullptr) {
        return;
    }
    try {
        // The record is written as the last step, so an exception while texts are collected leaves
        // no partial record, and unwinding frees what was collected.
        ioAnalysis(param);
    } catch (const std::bad_alloc&) {
    }
}

void ossErrorMemoryAnalysis(const OSSErrorAnalysisParam* param)
{
    if (param == nullptr) {
        return;
    }
    try {
        memoryAnalysis(param);
    } catch (const std::bad_alloc&) {
    }
}

// --- dispatcher ---------------------------------------------------------------------

void ossErrorAnalysis(const OSSErrorAnalysisParam* param)
{
    if (param == nullptr) {
        return;
    }
    // The kind chooses the analysis; an unknown kind is ignored.
    switch (param->kind) {
    case OSS_ERROR_ANALYSIS_IO:
        ossErrorIOAnalysis(param);
        break;
    case OSS_ERROR_ANALYSIS_MEMORY:
        ossErrorMemoryAnalysis(param);
        break;
    case OSS_ERROR_ANALYSIS_NONE:
        // Without details, ENOMEM alone still says enough to justify the memory analysis. Other
        // errors of this kind get no record.
        if (param->sysErrno == ENOMEM) {
            ossErrorMemoryAnalysis(param);
        }
        break;
    default:
        break;
    }
}
