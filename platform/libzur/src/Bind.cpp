// Bind.cpp - packages: the bind file, sqlabndx, and the package check of
// every statement.
//
// Bind file format (text, one item per line, '#' starts a comment):
//   ZURBND 1
//   PACKAGE <collection> <package> <consistency token, 8 characters>
//   CURSOR <name> <section> HOLD|NOHOLD     a cursor of the package
//   STATIC <section> <statement text>      a static statement
// A package binds into its collection, or into the collection of bind
// option 31.  Binding replaces an earlier package of the same name and
// commits.
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "Engine.h"
#include "zurenv.h"

namespace zur {

std::atomic<uint64_t> gPackageGeneration{1};

namespace {

std::string trimmed(const char* p, size_t n) {
    std::string s(p, strnlen(p, n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string hexToken(const std::string& t) {
    std::string r = "0X";
    char b[3];
    for (unsigned char c : t) { std::snprintf(b, sizeof b, "%02X", c); r += b; }
    return r;
}

SqlError loadPackage(Connection& c, Package& p, const std::string& token) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.db, "SELECT UNIQUE_ID, ISOLATION FROM \"RURORU.SYSPACKAGES\" WHERE PKGSCHEMA = ? AND PKGNAME = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, p.collection.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, p.name.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    std::string bound;
    Isolation isolation = Isolation::CS;
    if (rc == SQLITE_ROW) {
        bound.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        const unsigned char* level = sqlite3_column_text(st, 1);
        if (level && isolationNamed(reinterpret_cast<const char*>(level)) != Isolation::Unset)
            isolation = isolationNamed(reinterpret_cast<const char*>(level));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return SqlError{-805, p.collection + "." + p.name + "." + hexToken(token)};
    if (bound != token) return SqlError{-818, tokenJoin({p.collection + "." + p.name, hexToken(token), hexToken(bound)})};
    p.token = bound;
    p.isolation = isolation;
    p.statics.clear();
    p.cursorSection.clear();
    p.holdSections.clear();
    sqlite3_prepare_v2(c.db, "SELECT SECTNO, KIND, CURSORNAME, HOLD, TEXT FROM \"RURORU.SYSSTATEMENTS\" WHERE PKGSCHEMA = ? AND PKGNAME = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, p.collection.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, p.name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        int sect = sqlite3_column_int(st, 0);
        std::string kind = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        if (kind == "C") {
            p.cursorSection[reinterpret_cast<const char*>(sqlite3_column_text(st, 2))] = sect;
            const unsigned char* h = sqlite3_column_text(st, 3);
            if (h && h[0] == 'Y') p.holdSections.insert(sect);
        } else {
            const unsigned char* t = sqlite3_column_text(st, 4);
            p.statics[sect] = t ? reinterpret_cast<const char*>(t) : "";
        }
    }
    sqlite3_finalize(st);
    p.loadedGeneration = gPackageGeneration.load();
    return {};
}

struct BindFile {
    std::string collection, name, token;
    struct Item { char kind; int section; std::string cursor, text; bool hold; };
    std::vector<Item> items;
};

// Reads a bind file or list through the instance files' checks: -31 with
// the path when it is missing, with the path and the reason when it is
// refused (a FIFO, a link at its name, another user's file in a folder
// others may write).
bool readBindText(const std::string& path, std::string& text, SqlError& e) {
    std::string why;
    switch (readInstanceFile(path, text, why)) {
        case FileRead::ok: return true;
        case FileRead::missing: e = SqlError{-31, path}; return false;
        case FileRead::failed: break;
    }
    e = SqlError{-31, why};
    return false;
}

bool parseBindFile(const std::string& path, BindFile& b, SqlError& e) {
    std::string text;
    if (!readBindText(path, text, e)) return false;
    std::istringstream in(text);
    std::string line;
    bool header = false;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string w;
        ls >> w;
        if (!header) {
            std::string v;
            ls >> v;
            if (w != "ZURBND" || v != "1") { e = SqlError{-1, tokenJoin({path, "header"})}; return false; }
            header = true;
            continue;
        }
        if (w == "PACKAGE") {
            ls >> b.collection >> b.name;
            std::string rest;
            std::getline(ls, rest);
            size_t p = rest.find_first_not_of(' ');
            b.token = p == std::string::npos ? "" : rest.substr(p, 8);
            if (b.collection.empty() || b.name.empty() || b.token.size() != 8) {
                e = SqlError{-1, tokenJoin({path, std::to_string(lineNo)})};
                return false;
            }
        } else if (w == "CURSOR") {
            BindFile::Item it{'C', 0, "", "", false};
            std::string hold;
            ls >> it.cursor >> it.section >> hold;
            it.hold = hold == "HOLD";
            if (it.cursor.empty() || it.section <= 0) { e = SqlError{-1, tokenJoin({path, std::to_string(lineNo)})}; return false; }
            b.items.push_back(it);
        } else if (w == "STATIC") {
            BindFile::Item it{'S', 0, "", "", false};
            ls >> it.section;
            std::getline(ls, it.text);
            size_t p = it.text.find_first_not_of(' ');
            it.text = p == std::string::npos ? "" : it.text.substr(p);
            Translated tr;
            // FREE LOCATOR runs as call type 80 and is never prepared.
            const bool freeLocator = it.text.rfind("FREE LOCATOR ", 0) == 0;
            if (it.section <= 0 || it.text.empty() || (!freeLocator && !translate(it.text, "X", tr, e))) {
                if (!e.sqlcode) e = SqlError{-1, tokenJoin({path, std::to_string(lineNo)})};
                return false;
            }
            b.items.push_back(it);
        } else {
            e = SqlError{-1, tokenJoin({path, std::to_string(lineNo)})};
            return false;
        }
    }
    if (!header || b.name.empty()) { e = SqlError{-1, tokenJoin({path, "PACKAGE"})}; return false; }
    return true;
}

// A name with a folder ("/" anywhere in it) is taken as given; a bare name
// is a file of the instance's bnd folder only, never of the working folder,
// so that a file planted where an administrator runs a tool is not bound.
std::string resolve(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    return instancePath() + "/bnd/" + name;
}

SqlError bindOne(Connection& c, const std::string& file, const sqlopt* opts) {
    BindFile b;
    SqlError e;
    if (!parseBindFile(resolve(file), b, e)) return e;
    std::string options, isolation = "CS", blocking = "U", insertBuf = "N", car = " ";
    if (opts) {
        for (uint32_t k = 0; k < opts->header.used && k < opts->header.allocated; ++k) {
            const sqlopt_option& o = opts->option[k];
            if (o.type == SQL_COLLECTION_OPT && o.val) {
                const auto* pc = reinterpret_cast<const pkgCollection*>(o.val);
                b.collection = trimmed(pc->name, pc->length < 128 ? pc->length : 128);
                options += "COLLECTION=" + b.collection + " ";
                continue;
            }
            if (o.type == SQL_ISO_OPT) isolation = o.val == 0 ? "RR" : o.val == 1 ? "CS" : o.val == 2 ? "UR" : "RS";
            if (o.type == SQL_BLOCK_OPT) blocking = o.val == 0 ? "N" : o.val == 1 ? "U" : "B";
            if (o.type == SQL_INSERT_OPT) insertBuf = o.val == 1 ? "N" : "Y";
            if (o.type == SQL_CONCURRENTACCESSRESOLUTION_OPT) car = o.val == 1 ? "W" : "U";
            options += std::to_string(o.type) + "=" + std::to_string(o.val) + " ";
        }
    }
    // Binding is a unit of work of its own.
    if ((e = c.commit()).sqlcode) return e;
    if ((e = c.begin()).sqlcode) return e;
    auto run = [&](const char* sql, std::initializer_list<std::string> args, const std::string* blob = nullptr) -> SqlError {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(c.db, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK) return fromSqlite(c.db, rc);
        int k = 1;
        for (const auto& a : args) sqlite3_bind_text(st, k++, a.c_str(), -1, SQLITE_TRANSIENT);
        if (blob) sqlite3_bind_blob(st, k, blob->data(), static_cast<int>(blob->size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SqlError{} : fromSqlite(c.db, rc);
    };
    char stamp[80];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d.%02d.%02d.000000", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    if (!(e = run("DELETE FROM \"RURORU.SYSPACKAGES\" WHERE PKGSCHEMA = ? AND PKGNAME = ?", {b.collection, b.name})).sqlcode &&
        !(e = run("DELETE FROM \"RURORU.SYSSTATEMENTS\" WHERE PKGSCHEMA = ? AND PKGNAME = ?", {b.collection, b.name})).sqlcode &&
        !(e = run("INSERT INTO \"RURORU.SYSPACKAGES\" (PKGSCHEMA, PKGNAME, BOUNDBY, OWNER, ISOLATION, BLOCKING, INSERT_BUF, "
                  "CONCURRENTACCESSRESOLUTION, VALID, LAST_BIND_TIME, BIND_OPTIONS, BINDFILE, UNIQUE_ID) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'Y', ?, ?, ?, ?)",
                  {b.collection, b.name, c.authid, c.authid, isolation, blocking, insertBuf, car, stamp, options, file},
                  &b.token)).sqlcode) {
        for (const auto& it : b.items) {
            if (it.kind == 'C')
                e = run("INSERT INTO \"RURORU.SYSSTATEMENTS\" (PKGSCHEMA, PKGNAME, SECTNO, KIND, CURSORNAME, HOLD) VALUES (?, ?, ?, 'C', ?, ?)",
                        {b.collection, b.name, std::to_string(it.section), it.cursor, it.hold ? "Y" : "N"});
            else
                e = run("INSERT INTO \"RURORU.SYSSTATEMENTS\" (PKGSCHEMA, PKGNAME, SECTNO, KIND, TEXT) VALUES (?, ?, ?, 'S', ?)",
                        {b.collection, b.name, std::to_string(it.section), it.text});
            if (e.sqlcode) break;
        }
    }
    if (e.sqlcode) { c.rollback(); return e; }
    if ((e = c.commit()).sqlcode) return e;
    ++gPackageGeneration;
    return {};
}

}  // namespace

int lookupPackage(Connection& c, const sqla_program_id* pid, SqlError& err) {
    if (!pid || pid->pkgname_len == 0) return 0;
    const int last = lastPackageFound(c, pid);
    if (last >= 0) return last;
    const uint64_t gen = gPackageGeneration.load(std::memory_order_relaxed);
    std::string collection = c.packageset.empty() ? trimmed(pid->creator, pid->creator_len < 128 ? pid->creator_len : 128) : c.packageset;
    std::string name = trimmed(pid->pkgname, pid->pkgname_len < 128 ? pid->pkgname_len : 128);
    std::string token(pid->contoken, 8);
    std::string key = collection + "." + name + "." + token;
    int idx;
    auto it = c.packageIndex.find(key);
    if (it == c.packageIndex.end()) {
        auto p = std::make_shared<Package>();
        p->collection = collection;
        p->name = name;
        err = loadPackage(c, *p, token);
        if (err.sqlcode) return -1;
        idx = static_cast<int>(c.packages.size());
        c.packages.push_back(p);
        c.packageIndex[key] = idx;
    } else {
        idx = it->second;
        if (c.packages[idx]->loadedGeneration != gen) {
            err = loadPackage(c, *c.packages[idx], token);
            if (err.sqlcode) return -1;
        }
    }
    c.lastPidPtr = pid;
    std::memcpy(&c.lastPid, pid, sizeof *pid);
    c.lastPackageset = c.packageset;
    c.lastPackage = idx;
    c.lastPackageGeneration = c.packages[idx]->loadedGeneration;
    return idx;
}

}  // namespace zur

using namespace zur;

namespace {

// The bind of sqlabndx: one bind file, or every file of a bind list.
void bindFileOrList(const char* bindFile, const sqlopt* options, sqlca* ca) {
    Connection* c = currentConnection();
    if (!c) { caSet(ca, -1024); return; }
    if (!bindFile || !*bindFile) { caSet(ca, -31, ""); return; }
    SqlError e;
    std::string f = bindFile;
    // A bind list is named by a file name that begins with '@', with or
    // without a folder before it ("@list.lst", "/inst/bnd/@list.lst"); the
    // list file itself is the name without the '@'.
    const size_t base = f.rfind('/') == std::string::npos ? 0 : f.rfind('/') + 1;
    if (base < f.size() && f[base] == '@') {
        const std::string listName = f.substr(0, base) + f.substr(base + 1);
        std::string listPath = resolve(listName);
        std::string all;
        if (!readBindText(listPath, all, e)) {
            caSet(ca, -31, e.tokens == listPath ? listName : e.tokens);
            return;
        }
        std::string dir = listPath.substr(0, listPath.rfind('/') == std::string::npos ? 0 : listPath.rfind('/') + 1);
        for (char& ch : all) if (ch == '+' || ch == '\n' || ch == '\r') ch = ' ';
        std::istringstream names(all);
        std::string n;
        while (names >> n) {
            e = bindOne(*c, n[0] == '/' || dir.empty() ? n : dir + n, options);
            if (e.sqlcode) break;
        }
    } else {
        e = bindOne(*c, f, options);
    }
    if (e.sqlcode) caSet(ca, e);
}

}  // namespace

// Fault rules match a bind as call=sqlabndx, with the bind file name as
// given for text=.  A rule with a negative SQLCODE replaces the bind
// (nothing is bound); one with 0 or a positive SQLCODE (the warnings +20,
// +25) lets it run and overlays its SQLCA.
extern "C" int sqlabndx(const char* bindFile, const char* /*msgFile*/, const sqlopt* options, sqlca* ca) {
    caReset(ca);
    FaultAnswer fault;
    bool faulted = false;
    if (faultsActive()) {
        const std::string name = bindFile ? bindFile : "";
        faulted = faultCheck(FaultMatch{kNoCallType, 0, nullptr, &name, "sqlabndx"}, fault);
        if (faulted && !fault.executeFirst) {
            if (fault.rollback) {
                if (Connection* c = currentConnection()) c->rollback();
            }
            faultApply(fault, ca);
            return ca->sqlcode;
        }
    }
    bindFileOrList(bindFile, options, ca);
    if (faulted) faultApply(fault, ca);
    return ca->sqlcode;
}
