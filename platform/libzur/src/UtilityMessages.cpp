// UtilityMessages.cpp - the frame of a utility run: request fields, the
// action text, fault rules, the message file and the closing SQLCA.
//
// Divisions: the message file; the run (start and finish, and the run of
// import and load with its counts); request fields;
// the action text of import and load; codec failures as SQLCODEs.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "Utility.h"
#include "ossSafeOpen.h"
#include "zursql.h"

namespace zur::util {

// ---- message file -----------------------------------------------------------

MessageFile::~MessageFile() {
    if (f_) std::fclose(f_);
}

bool MessageFile::open(const char* name) {
    if (!name || !*name) return true;
    name_ = name;
    // Made in a folder others may write (the apply path), inside that
    // folder as the services' folder check walks it (another user's folder,
    // or one every user may write without the sticky bit, is refused):
    // never through a link, never into another user's file, never blocking
    // on a FIFO.
    f_ = ossSafeFopenVetted(name, "w", 0666, 0, nullptr, 0);
    return f_ != nullptr;
}

void MessageFile::line(const std::string& text) {
    if (!f_) return;
    std::fwrite(text.data(), 1, text.size(), f_);
    std::fputc('\n', f_);
    std::fflush(f_);
}

std::string nowText() {
    time_t t = time(nullptr);
    struct tm tmv;
    localtime_r(&t, &tmv);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tmv);
    return b;
}

std::string sqlText(int sqlcode, const std::string& tokens) {
    sqlca ca;
    caReset(&ca);
    caSet(&ca, sqlcode, tokens);
    char buf[1024];
    if (sqlaintp_api(buf, sizeof buf, 0, nullptr, &ca) > 0) return buf;
    return "SQLCODE " + std::to_string(sqlcode) + (tokens.empty() ? "" : " (" + tokens + ")");
}

// ---- the run -------------------------------------------------------------------

Run::Run(const char* utility, const char* function, int faultCall, sqlca* ca)
    : utility_(utility), function_(function), faultCall_(faultCall), ca_(ca) {}

bool Run::start(uint32_t version, uint32_t minimumVersion, const char* messageFile, const std::string& actionText) {
    if (!ca_) {
        result_ = kBadParameter;
        return false;
    }
    caReset(ca_);
    if (version < minimumVersion) {
        result_ = finish(SqlError{kBadParameter, "version"});
        return false;
    }
    if (faultsActive()) {
        FaultMatch m{faultCall_, 0, function_, &actionText, function_};
        FaultAnswer a;
        if (faultCheck(m, a)) {
            if (!a.executeFirst) {
                // The rule replaces the call: nothing is read or written.
                faultApply(a, ca_);
                if (a.rollback) {
                    if (Connection* c = currentConnection()) c->rollback();
                }
                result_ = ca_->sqlcode < 0 ? ca_->sqlcode : 0;
                return false;
            }
            overlay_ = true;
            answer_ = a;
        }
    }
    if (!msg_.open(messageFile)) {
        result_ = finish(SqlError{kFileNotUsable, messageFile});
        return false;
    }
    msg_.line(std::string(utility_) + " started at " + nowText() + ".");
    return true;
}

int Run::finish(const SqlError& e) {
    caSet(ca_, e);
    if (overlay_) faultApply(answer_, ca_);
    int code = ca_->sqlcode;
    // The message file gets the whole tokens; the SQLCA holds 70 bytes.
    if (e.sqlcode != 0) msg_.line(sqlText(e.sqlcode, e.tokens));
    if (code != e.sqlcode && code != 0)
        msg_.line(sqlText(code, std::string(ca_->sqlerrmc, static_cast<size_t>(ca_->sqlerrml))));
    msg_.line(std::string(utility_) + " ended with SQLCODE " + std::to_string(code) + " at " + nowText() + ".");
    result_ = code < 0 ? code : 0;
    return result_;
}

int RowsRun::end(const SqlError& e) {
    if (store_) store_(counts_);
    return finish(e);
}

Connection* RowsRun::connectionFor(int16_t callerAction) {
    Connection* c = currentConnection();
    if (!c) {
        end(SqlError{-1024});
        return nullptr;
    }
    if (callerAction != SQLU_INITIATE) {
        end(SqlError{kBadParameter, "caller action"});
        return nullptr;
    }
    return c;
}

// ---- request fields -----------------------------------------------------------

std::string counted(const sqlchar* s) {
    if (!s || s->length <= 0) return std::string();
    return std::string(s->data, static_cast<size_t>(s->length));
}

std::string counted(const sqllob* s) {
    if (!s) return std::string();
    return std::string(s->data, s->length);
}

bool lobsInFile(const sqlchar* modifier, SqlError& e) {
    std::string text = counted(modifier);
    bool lobs = false;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t b = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (b == i) break;
        std::string word = text.substr(b, i - b);
        for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (word == "LOBSINFILE") {
            lobs = true;
        } else {
            e = SqlError{kBadParameter, "file type modifier " + word};
            return false;
        }
    }
    return lobs;
}

namespace {

// The text of a fixed field: up to the NUL or the stated length.
std::string fieldText(const char* p, size_t capacity, uint32_t length) {
    size_t n = strnlen(p, capacity);
    if (length > 0 && length < n) n = length;
    return std::string(p, n);
}

}  // namespace

bool mediaPaths(const sqlu_media_list* list, std::vector<std::string>& out, SqlError& e) {
    out.clear();
    if (!list || list->count == 0) return true;
    if (list->kind != SQLU_LOCAL_MEDIA || list->count < 0 || !list->entries.media) {
        e = SqlError{kBadParameter, "LOB path list"};
        return false;
    }
    for (int32_t k = 0; k < list->count; ++k) {
        const sqlu_media_entry& m = list->entries.media[k];
        std::string p = fieldText(m.path, sizeof m.path - 1, m.length);
        // An empty path is the current directory: the LOB files are named
        // by their base names alone, as the caller's clean-up names them.
        if (!p.empty() && p.back() != '/') p += '/';
        out.push_back(p);
    }
    return true;
}

bool locationNames(const sqlu_media_list* list, std::vector<std::string>& out, SqlError& e) {
    out.clear();
    if (!list || list->count == 0) return true;
    if ((list->kind != SQLU_CLIENT_LOCATION && list->kind != SQLU_SERVER_LOCATION) || list->count < 0 ||
        !list->entries.location) {
        e = SqlError{kBadParameter, "LOB file list"};
        return false;
    }
    for (int32_t k = 0; k < list->count; ++k) {
        const sqlu_location_entry& l = list->entries.location[k];
        std::string n = fieldText(l.name, sizeof l.name - 1, l.length);
        // A base name is a file name: a folder part would let the list write
        // outside the LOB paths.
        if (n.empty() || n.find('/') != std::string::npos || n == "." || n == "..") {
            e = SqlError{kBadParameter, "LOB file name " + std::to_string(k + 1)};
            return false;
        }
        out.push_back(n);
    }
    return true;
}

bool checkDescriptor(const sqldcol* d, SqlError& e) {
    if (!d || d->dcolmeth == SQL_METH_D) return true;
    e = SqlError{kBadParameter, "data descriptor"};
    return false;
}

// ---- the action text --------------------------------------------------------

bool parseAction(const std::string& text, const std::string& defaultSchema, Action& a, SqlError& e) {
    std::vector<Token> t;
    size_t at = 0;
    if (!tokenize(text, t, at)) {
        e = SqlError{-104, text.substr(at, 20)};
        return false;
    }
    auto syntax = [&](size_t i) {
        e = SqlError{-104, t[i].kind == Tok::End ? std::string("END OF STATEMENT") : t[i].text};
        return false;
    };
    size_t i = 0;
    if (t[i].is("INSERT")) a.replace = false;
    else if (t[i].is("REPLACE")) a.replace = true;
    else return syntax(i);
    ++i;
    if (!t[i].is("INTO")) return syntax(i);
    ++i;
    if (!readQualifiedName(t, i, defaultSchema, a.schema, a.table)) return syntax(i);
    a.columns.clear();
    if (t[i].punct("(")) {
        ++i;
        for (;;) {
            if (t[i].kind != Tok::Ident && t[i].kind != Tok::Delim) return syntax(i);
            a.columns.push_back(t[i].text);
            ++i;
            if (t[i].punct(",")) { ++i; continue; }
            if (t[i].punct(")")) { ++i; break; }
            return syntax(i);
        }
    }
    if (t[i].kind != Tok::End) return syntax(i);
    return true;
}

// ---- codec failures -------------------------------------------------------------

namespace {

// The tokens "REASON" and "PATH".  The SQLCA keeps only the first 70 bytes
// of its tokens: a path that does not fit behind the reason loses its
// beginning up to a "/" (shown as "...") rather than its end, which names
// the file.
std::string reasonAndFile(const std::string& reason, const std::string& path) {
    constexpr size_t kRoom = sizeof(sqlca::sqlerrmc);
    const size_t left = reason.size() + 1 < kRoom ? kRoom - reason.size() - 1 : 0;
    if (path.size() <= left || left <= 3) return tokenJoin({reason, path});
    std::string tail = path.substr(path.size() - (left - 3));
    const size_t slash = tail.find('/');
    if (slash != std::string::npos) tail.erase(0, slash);
    return tokenJoin({reason, "..." + tail});
}

}  // namespace

SqlError fromIxf(const zurixf::IxfStatus& s, const std::string& file) {
    using zurixf::IxfErrc;
    switch (s.code()) {
        case IxfErrc::ok:
        case IxfErrc::endOfData:
            return {};
        case IxfErrc::ioError: {
            // A refused write names the system's reason and the file
            // ("cannot write [LOB file ]PATH: REASON"); the reason comes
            // first, as the SQLCA keeps only 70 bytes of the tokens.
            const std::string& m = s.message();
            const size_t reason = m.rfind(": ");
            for (const char* what : {"cannot write LOB file ", "cannot write "})
                if (m.rfind(what, 0) == 0 && reason != std::string::npos) {
                    const size_t from = std::strlen(what);
                    return SqlError{kFileNotWritten,
                                    tokenJoin({m.substr(reason + 2), m.substr(from, reason - from)})};
                }
            // A file the writer could not create, the data file or one of
            // the LOB files ("cannot create [LOB file ]PATH: REASON"): that
            // file and the reason, not the data file's name.
            for (const char* what : {"cannot create LOB file ", "cannot create "})
                if (m.rfind(what, 0) == 0 && reason != std::string::npos) {
                    const size_t from = std::strlen(what);
                    return SqlError{kFileNotCreated, reasonAndFile(m.substr(reason + 2), m.substr(from, reason - from))};
                }
            return SqlError{kFileNotUsable, file};
        }
        case IxfErrc::lobFileMissing:
        case IxfErrc::lobFileBad:
            return SqlError{kBadLobFile, s.message()};
        case IxfErrc::badValue:
        case IxfErrc::lobNamesExhausted:
            return SqlError{kBadExportValue, s.message()};
        case IxfErrc::badArgument:
            return SqlError{kColumnMismatch, s.message()};
        case IxfErrc::badFormat:
        case IxfErrc::truncated:
            return SqlError{kBadIxfFile, tokenJoin({file, s.message()})};
    }
    return SqlError{kBadIxfFile, s.message()};
}

}  // namespace zur::util
