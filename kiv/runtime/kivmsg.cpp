// kivmsg.cpp - the message logger: issuing, destinations, the log file, the
// header generator, extension strings, composition (with and without the
// catalogue) and the ML_ entry points.
//
// Organised as: application names; construction; issuing; outputs;
// composition; the catalogue logger (msgLoggerU); the entry points.
#include <pthread.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "kivdbhooks.h"
#include "kivmsg.h"
#include "kivmsgtbl.h"
#include "kivparm.h"
#include "kivrecovery.h"
#include "kivthreadkey.h"
#include "sqlca.h"
#include "zursql.h"
#include "ossSafeOpen.h"

const char* const msgCallerValue[ML_APP_IDS] = {
    "@A",      "Capture", "Apply",    "Monitor", "Command",   "Source",
    "Target",  "Analyze", "Trace",    "Load",    "Retain",    "Reconcile",
    "Signal",  "Publish", "Subscribe", "Utility", "Differ",   "Sample"};

msgLogger* pML = nullptr;

namespace {

// The header file of the message-header generator: one per process, written
// only by the thread that issues messages for it (see kivmsg.h).
FILE* genHdrFile = nullptr;
bool genHdrFailReported = false;
constexpr const char* kGenHdrName = "kivmsgd.h";
constexpr const char* kEndif = "#endif\n";

void copyCut(char* out, size_t size, const char* in) {
    if (in == nullptr) in = "";
    std::strncpy(out, in, size - 1);
    out[size - 1] = 0;
}

}  // namespace

// ---------------------------------------------------------------- construction

msgLogger::msgLogger(mlAppID app, KIVBOOL q)
    : severityMask{12, 12, 10, 8}, openMode{'a', 0, 0, 0}, logPath_{}, catalogueName{},
      appId(app < ML_APP_IDS ? app : 0), tableName{}, qualifier{}, queueing(q), buckets{} {}

msgLoggerU::msgLoggerU(mlAppID app, KIVBOOL q) : msgLogger(app, q) {
    composeCtlgPath();
    severityMask[0] = 28;
    severityMask[1] = 26;
    severityMask[2] = 26;
    severityMask[3] = 8;
}

msgLogger* createMsgLogger(mlAppID app, KIVBOOL queueing) {
    msgLogger* l = new (std::nothrow) msgLoggerU(app, queueing);
    if (l != nullptr) kivInstallDbReportHooks();
    return l;
}

const char* msgLogger::appName() const { return msgCallerValue[appId]; }

void msgLogger::setQualifier(const char* q) { copyCut(qualifier, sizeof qualifier, q); }

void msgLogger::idText(char* out, size_t size, const char* thread) {
    std::snprintf(out, size, "%s\" : \"%s", qualifier, thread ? thread : "");
}

void msgLogger::setMsgOutLog(const char* directory, const char* file) {
    // An empty directory is the current directory: the path is the name alone.
    std::string path = directory ? directory : "";
    if (!path.empty() && path.back() != '/') path += '/';
    path += file ? file : "";
    copyCut(logPath_, sizeof logPath_, path.c_str());
    // The log file's folder is vetted here, where it is named: in a folder
    // where another user may rename or remove this user's files, the file
    // written could be taken away and another put in its place.  A refused
    // folder gets no log file; openLog reports why (message 514).  A folder
    // missing now is vetted when the log file is opened (openLogFile).
    logFolderRefusal_[0] = 0;
    if (!logPath_[0]) return;
    char why[sizeof logFolderRefusal_];
    if (ossSafeFileFolderCheck(logPath_, why, sizeof why) == 0) return;
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR)
        std::snprintf(logFolderRefusal_, sizeof logFolderRefusal_, "%s", why[0] ? why : std::strerror(error));
}

FILE* msgLogger::openLogFile(const char* fmode, char* why, size_t size) {
    if (logFolderRefusal_[0]) {
        copyCut(why, size, logFolderRefusal_);
        errno = EACCES;
        return nullptr;
    }
    return ossSafeFopenVetted(logPath_, fmode, 0666, 0, why, size);
}

void msgLogger::setDBTblName(const char* schema, const char* table) {
    char s[129], t[129];
    copyCut(s, sizeof s, schema);
    copyCut(t, sizeof t, table);
    // The name is pasted into the insert's text: only identifiers are taken,
    // so that no text of a name can change the statement.
    if (!kivMsgTblNamePartOk(s) || !kivMsgTblNamePartOk(t)) {
        tableName[0] = 0;
        char line[400];  // room for both names at their longest
        std::snprintf(line, sizeof line,
                      "The message table name \"%.128s\".\"%.128s\" is not a valid identifier; "
                      "messages are not written to a table", s, t);
        putKivMsg(8999, MD_BY_SEVERITY, "msgLogger::setDBTblName", " ", line, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    std::snprintf(tableName, sizeof tableName, "%s.%s", s, t);
}

int msgLogger::clearLogFile() {
    if (logFile) {
        std::fclose(logFile);
        logFile = nullptr;
    }
    char why[sizeof logFolderRefusal_];
    if (FILE* f = openLogFile("w", why, sizeof why)) std::fclose(f);  // none in a refused or missing folder
    return 0;
}

void msgLogger::composeCtlgPath() { catalogueName[0] = 0; }
void msgLoggerU::composeCtlgPath() { copyCut(catalogueName, sizeof catalogueName, "zurkiv.mo"); }

const char* msgLogger::getThreadName() { return ""; }
const char* msgLoggerU::getThreadName() { return kivThreadName(findThread()); }

const char* msgLogger::getQmgr() { return " "; }
const char* msgLoggerU::getQmgr() {
    const char* s = nullptr;
    if (pKivParm && appId == 5) s = pKivParm->getString(29);
    else if (pKivParm && appId == 6) s = pKivParm->getString(17);
    return s ? s : "";
}

int msgLogger::kivCatGets(int, int, char*) { return 0; }

// ---------------------------------------------------------------- issuing

void msgLogger::putKivMsg(int number, uint16_t dest, const char* function, const char* thread,
                          const char* v1, const char* v2, const char* v3, const char* v4,
                          const char* v5, const char* v6, const char* v7, const char* v8,
                          const char* v9, mlExtraParms* extra) {
    const char* vals[KIV_MSG_VALUES] = {v1, v2, v3, v4, v5, v6, v7, v8, v9};
    putKivMsgValues(number, dest, function, thread, vals, KIV_MSG_VALUES, extra);
}

void msgLogger::putKivMsgValues(int number, uint16_t dest, const char* function,
                                const char* thread, const char* const* vals, int count,
                                mlExtraParms* extra) {
    if (suspended) return;
    kivMessage* m = new (std::nothrow) kivMessage(number, function, thread, extra, 1024, dest);
    if (m == nullptr || m->error) {
        kivOwnWriteScope ownWrite;
        int failed = 0;
        if (std::printf("%s : Failed to log kivMsgId '%d' due to insufficient memory.\n",
                        "msgLogger::putKivMsg", number) < 0)
            failed = errno;
        if (std::fflush(stdout) != 0) failed = errno;
        ownWrite.failedWith(failed);
        delete m;
        return;
    }
    insertKivValues(m, vals, count, 0);
    composeKivMsg(m);
    setMsgType(m);
    setDestBits(m);
    const bool fromCatalogue = m->textSource == TS_CATALOGUE;
    queueOrIssueMsg(m);
    // The program has read the catalogue for a message: the recovery's own
    // message for a program error that ends the process is composed now,
    // while nothing is wrong (its handler cannot read the catalogue).
    if (fromCatalogue) erPrepareProgramErrorTexts();
}

void msgLogger::putKivMsg(int number, uint16_t dest, const char* function, const char* thread,
                          int extraValue, const char* v1, const char* v2, const char* v3,
                          const char* v4, const char* v5, const char* v6, const char* v7,
                          const char* v8, const char* v9, mlExtraParms* extra) {
    mlExtraParms local;
    mlExtraParms* use = extra ? extra : &local;
    use->extra1 = extraValue;
    putKivMsg(number, dest, function, thread, v1, v2, v3, v4, v5, v6, v7, v8, v9, use);
}

char* msgLogger::getKivMsg(int number, const char* function, const char* thread, char* buffer,
                           int capacity, const char* v1, const char* v2, const char* v3,
                           const char* v4, const char* v5, const char* v6, const char* v7,
                           const char* v8, const char* v9) {
    const char* vals[KIV_MSG_VALUES] = {v1, v2, v3, v4, v5, v6, v7, v8, v9};
    return getKivMsgValues(number, function, thread, buffer, capacity, vals, KIV_MSG_VALUES);
}

char* msgLogger::getKivMsgValues(int number, const char* function, const char* thread,
                                 char* buffer, int capacity, const char* const* vals,
                                 int count) {
    kivMessage m(number, function, thread, nullptr, capacity, 0);
    if (m.error) {
        buffer[0] = 0;
        return buffer;
    }
    insertKivValues(&m, vals, count, 0);
    composeKivMsg(&m);
    size_t n = m.error ? 0 : std::strlen(m.text);
    if (n > static_cast<size_t>(m.capacity)) n = static_cast<size_t>(m.capacity);
    std::memcpy(buffer, m.text, n);
    buffer[n] = 0;
    return buffer;
}

void msgLogger::setDestBits(kivMessage* m) {
    uint16_t mask = stdoutFlag ? 0xFFFF : 0xFFFB;
    if (m->destinations & MD_BY_SEVERITY) {
        m->destinations &= static_cast<uint16_t>(~MD_BY_SEVERITY);
        int k = m->severity == 'I' ? 0 : m->severity == 'W' ? 1 : m->severity == 'E' ? 2 : 3;
        m->destinations |= severityMask[k];
    }
    m->destinations &= mask;
}

void msgLogger::queueOrIssueMsg(kivMessage* m) {
    if (suspended) {
        delete m;
        return;
    }
    if (m->destinations & (MD_STDOUT | MD_STDOUT_VERBOSE)) putMsgToStdout(m);
    if (queueing && enabled) queue_.putTailAndNotify(m);
    else issueAndDeleteMsg(m, false);
}

void msgLogger::issueAndDeleteMsg(kivMessage* m, bool force) {
    if (suspended) {
        if (!msg433Written) {
            msg433Written = 1;
            if (logPath_[0]) {
                kivMessage s(433, m->function, m->thread, nullptr, 1024, MD_LOG);
                if (!s.error) {
                    insertKivValues(&s, nullptr, 0, 0);
                    composeKivMsg(&s);
                    setMsgType(&s);
                    putMsgToKivLog(&s);
                }
            }
        }
        delete m;
        return;
    }
    if (!enabled && !force) {
        delete m;
        return;
    }
    if ((m->destinations & MD_LOG) && logPath_[0]) putMsgToKivLog(m);
    if ((m->destinations & MD_DBTABLE) && tableName[0]) putMsgToDbTbl(m);
    if (m->destinations & MD_CONSOLE) putMsgToConsole(m);
    if (m->destinations & MD_GENHDR) putMsgForGenHdr(m);
    delete m;
}

int msgLogger::procOneFromMsgQ(long waitMs) {
    long ms = waitMs;
    OrdListItem* item = queue_.getHeadWithWait(ms);
    if (item == nullptr) return 0;
    issueAndDeleteMsg(static_cast<kivMessage*>(item), false);
    int left = queue_.stats().count;
    return left > 0 ? left : 0;
}

void msgLogger::disableAndFlush() {
    enabled = 0;
    for (;;) {
        long ms = 10;
        OrdListItem* item = queue_.getHeadWithWait(ms);
        if (item == nullptr) break;
        issueAndDeleteMsg(static_cast<kivMessage*>(item), true);
    }
    if (logFile) {
        std::fclose(logFile);
        logFile = nullptr;
    }
}

void msgLogger::reEnable(const char* function) {
    enabled = 1;
    putKivMsg(8999, MD_BY_SEVERITY, function, " ", "Message logging re-enabled", nullptr,
              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- outputs

void msgLogger::putMsgToStdout(kivMessage* m) {
    if (m->doneBits & (MD_STDOUT | MD_STDOUT_VERBOSE)) return;
    m->doneBits |= MD_STDOUT | MD_STDOUT_VERBOSE;
    // A standard output whose reader is gone (`| head -1`) fails the line
    // only (as every write below).
    kivOwnWriteScope ownWrite;
    int failed = 0;
    if (std::printf("%s %s\n", m->timeText, m->text) < 0) failed = errno;
    if (std::fflush(stdout) != 0) failed = errno;
    ownWrite.failedWith(failed);
}

int msgLogger::openLog() {
    errno = 0;
    // Never in a refused folder, through a link, into another user's file or
    // blocking on a FIFO.
    char why[sizeof logFolderRefusal_];
    logFile = openLogFile(openMode, why, sizeof why);
    if (logFile != nullptr) return 0;
    int err = errno;
    if (!logFailReported) {
        kivMessage r(514, "msgLogger::openLog", "Initial", nullptr, 1024, 0);
        if (!r.error) {
            char id[300];
            idText(id, sizeof id, "Initial");
            std::string t(static_cast<size_t>(r.capacity) + 64 + std::strlen(logPath_) + std::strlen(why), 0);
            std::snprintf(t.data(), t.size(),
                          "%s KIV0514E \"%s\" : \"%s\" :  The program could not open the log file "
                          "named \"%s\", reason: \"%s\"",
                          r.timeText, appName(), id, logPath_,
                          why[0] ? why : std::strerror(err));
            r.setText(t.c_str());
            r.severity = 'E';
            writeStderr(&r);
        }
        logFailReported = 1;
    }
    return -1;
}

int msgLogger::writeKivLog(char* line, int length) {
    if (logFile == nullptr) return -1;
    line[length] = '\n';
    kivOwnWriteScope ownWrite;
    int failed = 0;
    size_t n = std::fwrite(line, static_cast<size_t>(length) + 1, 1, logFile);
    if (n != 1) failed = errno;
    if (std::fflush(logFile) != 0) failed = errno;
    ownWrite.failedWith(failed);
    return static_cast<int>(n);
}

void msgLogger::writeStderr(kivMessage* m) {
    kivOwnWriteScope ownWrite;
    if (std::fprintf(stderr, "%s\n", m->text) < 0) ownWrite.failedWith(errno);
}

void msgLogger::putMsgToKivLog(kivMessage* m) {
    m->doneBits |= MD_LOG;
    errno = 0;
    if (!logPath_[0]) return;
    if (logFile == nullptr && openLog() != 0) return;
    // Room for the line and the newline that writeKivLog appends.
    size_t size = std::strlen(m->timeText) + std::strlen(m->function) + std::strlen(m->text) + 8;
    char* line = static_cast<char*>(std::malloc(size));
    if (line == nullptr) return;
    int len = std::snprintf(line, size, "%s <%s> %s", m->timeText, m->function, m->text);
    if (writeKivLog(line, len) < 0) writeStderr(m);
    else logFailReported = 0;
    std::free(line);
}

void msgLogger::putMsgToDbTbl(kivMessage* m) { m->doneBits |= MD_DBTABLE; }

void msgLoggerU::putMsgToDbTbl(kivMessage* m) {
    m->doneBits |= MD_DBTABLE;
    writeDbRec(m);
}

void msgLogger::putMsgToConsole(kivMessage* m) { m->doneBits |= MD_CONSOLE; }

void msgLogger::putMsgForGenHdr(kivMessage* m) {
    if (m->doneBits & MD_GENHDR) return;
    kivOwnWriteScope ownWrite;
    errno = 0;
    m->doneBits |= MD_GENHDR;
    if (genHdrFile == nullptr) {
        // In the current folder as vetted.
        genHdrFile = ossSafeFopenVetted(kGenHdrName, "w+", 0666, 0, nullptr, 0);
        if (genHdrFile != nullptr) {
            time_t now = std::time(nullptr);
            char when[64];
            ctime_r(&now, when);
            std::fprintf(genHdrFile,
                         "//  kivmsgd.h - message definitions generated by the message logger\n"
                         "//  from the messages the program issued.  Do not edit.\n"
                         "//\n"
                         "//  @A stands for the application name, @S for the program qualifier,\n"
                         "//  ~1 and ~2 for the first and second value passed to putKivMsg.\n"
                         "//\n"
                         "//  This file was generated on %s"
                         "//------------------------------------------------------------------\n",
                         when);
            int failed = 0;
            if (std::fprintf(genHdrFile, "#ifndef MSGDEFS_INCLUDED\n#define MSGDEFS_INCLUDED\n%s",
                             kEndif) < 0)
                failed = errno;
            if (std::fflush(genHdrFile) != 0) failed = errno;
            ownWrite.failedWith(failed);
            return;  // the message that opened the file is not written
        }
        int err = errno;
        if (!genHdrFailReported) {
            kivMessage r(514, m->function, m->thread, nullptr, 1024, 0);
            if (!r.error) {
                char id[300];
                idText(id, sizeof id, m->thread);
                std::string t(static_cast<size_t>(r.capacity) + 256, 0);
                std::snprintf(t.data(), t.size(),
                              "KIV0514E \"%s\" : \"%s\" :  The program could not open the log "
                              "file named \"%s\", reason: \"%s\"",
                              appName(), id, kGenHdrName, std::strerror(err));
                r.setText(t.c_str());
                r.severity = 'E';
                writeStderr(&r);
            }
            genHdrFailReported = true;
        }
        writeStderr(m);
        return;
    }
    const char* label;
    char prefix[64] = "";
    int value = m->number;
    switch (m->textSource) {
    case TS_NONE: return;
    case TS_CATALOGUE: label = " // Catalog :  "; break;
    case TS_EXTENSION: label = " // Extension: "; break;
    default:
        label = " // Override:  ";
        std::snprintf(prefix, sizeof prefix, "#undef KivMsg%04d\n  ", m->number);
        value = m->numberRequested;
        break;
    }
    int failed = 0;
    if (std::fseek(genHdrFile, -7, SEEK_END) != 0) failed = errno;
    if (std::fprintf(genHdrFile, "%s#define KivMsg%04d  %4d%s%s\n%s", prefix, m->number, value, label,
                     m->text, kEndif) < 0)
        failed = errno;
    if (std::fflush(genHdrFile) != 0) failed = errno;
    ownWrite.failedWith(failed);
    genHdrFailReported = false;
}

// ---------------------------------------------------------------- composition

void msgLogger::insertKivValues(kivMessage* m, const char* const* vals, int count,
                                KIVBOOL identificationOnly) {
    if (!identificationOnly) {
        int n = count < KIV_MSG_VALUES ? count : KIV_MSG_VALUES;
        for (int k = 0; k < n; ++k) m->appendValue(vals[k]);
        if (m->thread[0] == 0 || m->thread[0] == ' ') copyCut(m->thread, sizeof m->thread, getThreadName());
    }
    char prefix[300];
    idText(prefix, sizeof prefix, m->thread);
    int n = m->number;
    bool withPrefix = false, withApp = false;
    if (n < 0) {
    } else if (n <= 499) withPrefix = true;
    else if (n <= 999) withPrefix = withApp = true;
    else if (n <= 1499) withPrefix = true;
    else if (n <= 1975) {
    } else if (n <= 1999) withPrefix = withApp = true;
    else if (n <= 3999) {
    } else if (n <= 4099) withPrefix = withApp = true;
    else if (n <= 5099) {
    } else if (n <= 5199) withPrefix = true;
    else if (n <= 6999) {
    } else if (n <= 8997) withPrefix = withApp = true;
    if (withPrefix) m->insertValue(prefix);
    if (withApp) m->insertValue(appName());
    m->trimValuesToFit();
}

void msgLogger::build553(kivMessage* m) {
    m->textSource = TS_NONE;
    int requested = m->number;
    m->numberRequested = requested;
    m->number = 553;
    m->severity = 'W';
    std::string t(static_cast<size_t>(m->capacity) + 512, 0);
    std::snprintf(t.data(), t.size(),
                  "KIV0553W  \"%s\" : \"%s\" : \"%s\" : An internal error  \"4\" occurred for "
                  "message number \"%d\" containing \"%d\" substitution fields: \"$1\", \"$2\", "
                  "\"$3\", \"$4\", \"$5\", \"$6\", \"$7\", \"$8\", \"$9\"",
                  appName(), qualifier, m->thread, requested, m->valueCount);
    m->setText(t.c_str());
}

void msgLogger::composeKivMsg(kivMessage* m) {
    if (m->error) return;
    if (m->number < 8000 || m->number >= 8998) {
        if (kivCatGets(m->number, m->capacity, m->text) != 0) {
            m->textSource = TS_CATALOGUE;
            m->replaceTokens();
            return;
        }
    }
    if (!getExtensionMsg(m->number, m->capacity, m)) build553(m);
    m->replaceTokens();
}

// Asks the catalogue for the message's text; true when it gave one (text
// source 1, tokens replaced by the catalogue).  A catalogue that cannot be
// opened is reported once as message 513.
bool msgLoggerU::catalogueText(kivMessage* m) {
    int lengths[KIV_MSG_VALUES];
    const char* vals[KIV_MSG_VALUES];
    for (int k = 0; k < KIV_MSG_VALUES; ++k) {
        vals[k] = k < m->valueCount ? m->values[k] : nullptr;
        lengths[k] = k < m->valueCount ? static_cast<int>(m->valueLength[k]) : 0;
    }
    const char option[2] = {'T', 'T'};
    int r = sqlogmsg_noconv(catalogueName, m->number, lengths, vals, m->text, m->capacity, option,
                            0, 0, 0);
    if (r > 0) {
        if (r > m->capacity) r = m->capacity;
        if (m->text[r - 1] == '\n') m->text[r - 1] = 0;
        else m->text[r] = 0;
        m->textSource = TS_CATALOGUE;
        return true;
    }
    const char* colon = std::strchr(m->text, ':');
    if (colon != nullptr && colon != m->text && std::strlen(colon) > 3) {
        int reason = std::atoi(colon + 3);
        if ((reason == 2 || reason == 3) && !catFailReported) {
            kivMessage r513(513, "composeKivMsg", " ", nullptr, 1024, 0);
            if (!r513.error) {
                char id[300];
                idText(id, sizeof id, m->thread);
                std::string t(static_cast<size_t>(r513.capacity) + 8192, 0);
                std::snprintf(t.data(), t.size(),
                              "%s KIV0513E \"%s\":\"%s\": The program could not open the "
                              "message file named '%s', Reason: %s",
                              r513.timeText, appName(), id, catalogueName, m->text);
                r513.setText(t.c_str());
                r513.severity = 'E';
                writeStderr(&r513);
                putMsgToKivLog(&r513);
            }
            catFailReported = 1;
        }
    }
    m->text[0] = 0;
    return false;
}

// Numbers below 8000 come from the catalogue, others from the extension
// strings the program registered.  The runtime's own numbers from 8000 up
// (all but the free text 8999) also have catalogue texts: they are used
// when no extension string is registered, instead of the warning 553.
void msgLoggerU::composeKivMsg(kivMessage* m) {
    if (m->error) return;
    if (m->number < 8000 && catalogueText(m)) return;
    if (getExtensionMsg(m->number, m->capacity, m)) {
        m->replaceTokens();
        return;
    }
    if (m->number >= 8000 && m->number != 8999 && catalogueText(m)) return;
    build553(m);
    m->replaceTokens();
}

int msgLogger::getExtensionMsg(int number, int capacity, kivMessage* m) {
    if (number < 1) return 0;
    char id[16];
    std::snprintf(id, sizeof id, "KIV%04d", number);
    const ExtNode* n = buckets[number % 100];
    while (n && std::strncmp(n->s, id, 7) != 0) n = n->next;
    if (n == nullptr) return 0;
    if (capacity < 1) return 1;
    const char* s = n->s;
    if (s[7] == '~' && std::strlen(s) >= 16) {
        m->textSource = TS_OVERRIDE;
        m->numberRequested = number;
        char digits[5] = {s[12], s[13], s[14], s[15], 0};
        m->number = std::atoi(digits);
        insertKivValues(m, nullptr, 0, 1);
        std::string t(s + 9);
        if (t.size() > static_cast<size_t>(capacity)) t.resize(static_cast<size_t>(capacity));
        m->setText(t.c_str());
    } else {
        m->textSource = TS_EXTENSION;
        std::string t(s);
        if (t.size() > static_cast<size_t>(capacity)) t.resize(static_cast<size_t>(capacity));
        m->setText(t.c_str());
    }
    return 1;
}

int msgLogger::addMsgCatExtensionString(const char* s) {
    if (s == nullptr || std::strncmp(s, "KIV", 3) != 0) return 0;
    for (int k = 3; k < 7; ++k)
        if (s[k] < '0' || s[k] > '9') return 0;
    char digits[5] = {s[3], s[4], s[5], s[6], 0};
    int number = std::atoi(digits);
    if (number < 1 || number > 9998) return 0;
    if (getExtensionMsg(number, 0, nullptr)) return 0;
    ExtNode* n = new (std::nothrow) ExtNode{buckets[number % 100], s};
    if (n == nullptr) return 0;
    buckets[number % 100] = n;
    return 1;
}

int msgLogger::addMsgCatExtensions(const char** list) {
    int added = 0;
    if (list == nullptr) return 0;
    for (; *list; ++list) added += addMsgCatExtensionString(*list);
    return added;
}

void msgLogger::setMsgType(kivMessage* m) {
    char id[16];
    std::snprintf(id, sizeof id, "KIV%04d", m->number);
    char* at = m->text ? std::strstr(m->text, id) : nullptr;
    if (at == nullptr) {
        m->severity = ' ';
        return;
    }
    char& c = at[7];
    switch (c) {
    case 'I': case 'W': case 'E': m->severity = c; break;
    case 'i': case 'w': case 'e':
        c = static_cast<char>(c - 'a' + 'A');
        m->severity = c;
        break;
    default: m->severity = 'D'; break;
    }
}

void msgLogger::composeDbMsg(char* buffer, int size, const char*, const char*, const sqlca* ca,
                             const char*, int, const char* statement, const sqlda*) {
    if (ca == nullptr) std::snprintf(buffer, static_cast<size_t>(size), "DB Error");
    else if (statement == nullptr)
        std::snprintf(buffer, static_cast<size_t>(size), "SQL returned sqlcode %d", ca->sqlcode);
    else
        std::snprintf(buffer, static_cast<size_t>(size), "SQL Statement '%s' returned sqlcode %d",
                      statement, ca->sqlcode);
}

void msgLogger::putDbMsg(uint16_t dest, const char* function, const char* thread,
                         const char* object, const char* request, const sqlca* ca,
                         const char* statement, int, const char*, const sqlda*) {
    if (ca == nullptr || ca->sqlcode == -952) return;
    char code[16], state[8], tokens[80], product[16];
    std::snprintf(code, sizeof code, "%d", ca->sqlcode);
    std::snprintf(state, sizeof state, "%.5s", ca->sqlstate);
    int ml = ca->sqlerrml < 0 ? 0 : ca->sqlerrml > 70 ? 70 : ca->sqlerrml;
    std::memcpy(tokens, ca->sqlerrmc, static_cast<size_t>(ml));
    tokens[ml] = 0;
    std::snprintf(product, sizeof product, "%.8s", ca->sqlerrp);
    const char* stmt = statement ? statement : "";
    putKivMsg(552, dest, function, thread, stmt, request, object, code, state, tokens, product,
              nullptr, nullptr, nullptr);
    if (ca->sqlcode == -964)
        putKivMsg(554, dest, function, thread, stmt, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr);
}

void msgLogger::putZqMsg(uint16_t dest, const char* function, const char* thread,
                         const char* call, int reason, const char* object, const char*,
                         KIVBOOL checkConnection) {
    if (checkConnection && (reason == 2162 || reason == 2161 || reason == 2059)) {
        putKivMsg(574, dest, function, thread, getQmgr(), nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    mlExtraParms ex;
    ex.extra1 = -1;
    ex.extra2 = reason;
    char r[16];
    std::snprintf(r, sizeof r, "%d", reason);
    putKivMsg(575, dest, function, thread, r, call, object, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr, &ex);
}

// ---------------------------------------------------------------- entry points

namespace {

uint16_t destFor(whereTo w) { return w == 0 ? 12 : w == 2 ? 35 : 1; }

void composeInto(msgdesc_t* d, int number, const char* function, const char* thread,
                 const char* const* v, int count = KIV_MSG_VALUES) {
    if (d == nullptr) return;
    if (pML == nullptr) {
        d->text[0] = 0;
        return;
    }
    pML->getKivMsgValues(number, function, thread, d->text, d->capacity > 0 ? d->capacity : 1024,
                         v, count);
}

}  // namespace

void ML_MsgToLog(int number, const char* function, whereTo where, const char* freeText,
                 msgExtParms* ext, int count, ...) {
    const char* v[KIV_MSG_VALUES];
    for (const char*& x : v) x = " ";
    va_list ap;
    va_start(ap, count);
    int n = count < 0 ? 0 : count > KIV_MSG_VALUES ? KIV_MSG_VALUES : count;
    for (int k = 0; k < n; ++k) v[k] = va_arg(ap, const char*);
    va_end(ap);
    // Free text is message 8999 whose only value is the text.
    int values = KIV_MSG_VALUES;
    if (number == -1) {
        number = 8999;
        v[0] = freeText;
        values = 1;
    }
    if (ext != nullptr && ext->composeOnly) {
        composeInto(ext->buffer, number, function, " ", v, values);
        return;
    }
    if (pML == nullptr) return;
    mlExtraParms ex;
    mlExtraParms* use = nullptr;
    if (ext != nullptr) {
        ex.extra1 = ext->extra1;
        ex.extra2 = ext->extra2;
        use = &ex;
    }
    pML->putKivMsgValues(number, destFor(where), function, " ", v, values, use);
}

void ML_GetIssueMsg(int number, const char* function, whereTo where, msgdesc_t* desc, int,
                    const char* v1, const char* v2, const char* v3, const char* v4,
                    const char* v5, const char* v6, const char* v7, const char* v8,
                    const char* v9) {
    const char* v[KIV_MSG_VALUES] = {v1, v2, v3, v4, v5, v6, v7, v8, v9};
    if (pML == nullptr) {
        if (desc) desc->text[0] = 0;
        return;
    }
    pML->putKivMsg(number, destFor(where), function, " ", v1, v2, v3, v4, v5, v6, v7, v8, v9,
                   nullptr);
    composeInto(desc, number, function, " ", v);
}

void ML_GetMsg(int number, msgdesc_t* desc, int, const char* v1, const char* v2, const char* v3,
               const char* v4, const char* v5, const char* v6, const char* v7, const char* v8,
               const char* v9) {
    const char* v[KIV_MSG_VALUES] = {v1, v2, v3, v4, v5, v6, v7, v8, v9};
    composeInto(desc, number, "", "", v);
}

void ML_TrcBackMsg(const char* function, const char* callee, int code, const char* text) {
    if (pML == nullptr) return;
    char c[16];
    std::snprintf(c, sizeof c, "%d", code);
    pML->putKivMsg(589, MD_BY_SEVERITY, function, " ", c, callee, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr);
    if (text != nullptr)
        pML->putKivMsg(8999, MD_LOG, function, " ", text, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr);
}

void ML_DbMsg(const char* function, const char* object, const char* request, const sqlca* ca,
              const char* statement, msgExtParms*, whereTo where, int, const char*,
              const sqlda*) {
    if (pML == nullptr) return;
    uint16_t dest = where == 0 ? 12 : where == 2 ? 3 : 1;
    pML->putDbMsg(dest, function, " ", object, request, ca, statement, 0, nullptr, nullptr);
}

void ML_ZqMsg(const char* function, const char* call, int reason, const char* object,
              const char* text, KIVBOOL checkConnection) {
    if (pML == nullptr) return;
    pML->putZqMsg(MD_BY_SEVERITY, function, " ", call, reason, object, text, checkConnection);
}
