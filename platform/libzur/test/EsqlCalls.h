// EsqlCalls.h - hand-written embedded-SQL call sequences, written the way a
// precompiled module of the system issues them, for the tests of libzur.
#ifndef ZUR_LIBZUR_TEST_ESQLCALLS_H
#define ZUR_LIBZUR_TEST_ESQLCALLS_H

#include <cstring>
#include <string>
#include <vector>

#include "zurenv.h"
#include "zursql.h"

namespace esql {

// A VARCHAR host variable.
struct VarChar {
    // Number of valid bytes in data, which carries no terminating null.
    uint16_t len = 0;
    // Room for the 250 bytes that column() fetches and the 128 that connect() declares.
    char data[256] = {};
    explicit VarChar(const std::string& s = "") { set(s); }
    // Bytes of a longer earlier value stay behind the new one; str() ignores them because it reads
    // only len bytes.
    void set(const std::string& s) { len = static_cast<uint16_t>(s.size()); std::memcpy(data, s.data(), s.size()); }
    std::string str() const { return std::string(data, len); }
};

// With an indicator the type gets its lowest bit set, the SQLDA convention for a nullable
// variable. The entry holds the bare pointers, so data and ind must stay alive until the call that
// uses them is over.
inline sqla_setdata_list var(void* data, int16_t type, uint32_t len, int16_t* ind = nullptr) {
    return sqla_setdata_list{data, ind, static_cast<int16_t>(ind ? (type | 1) : type), len};
}

// The 128-byte descriptor of the catalogue-index service request (sqlerds
// code 21): the index creator and name as two VARCHAR entries.
struct CatalogIndexDescriptor {
    // Aligned to 8 bytes because the raw bytes are used as an sqlda, which contains pointers.
    alignas(8) unsigned char area[128] = {};
    // These own the characters that the descriptor entries point to. Change them through set(),
    // which also renews the pointers and lengths.
    std::string creator, name;
    CatalogIndexDescriptor(const std::string& indexCreator, const std::string& indexName) { set(indexCreator, indexName); }
    void set(const std::string& indexCreator, const std::string& indexName) {
        // Both strings are assigned before their addresses are taken, as an assignment may move
        // the characters.
        creator = indexCreator;
        name = indexName;
        sqlda* da = reinterpret_cast<sqlda*>(area);
        da->sqldabc = 128;
        // sqln is the number of entries there is room for and sqld the number in use; both are
        // two.
        da->sqln = da->sqld = 2;
        da->sqlvar[0].sqltype = SQL_TYP_VARCHAR;
        // The length stands in the entry itself and sqldata points straight at the characters,
        // without the length prefix that a VarChar has.
        da->sqlvar[0].sqllen = static_cast<int16_t>(creator.size());
        da->sqlvar[0].sqldata = creator.data();
        da->sqlvar[1].sqltype = SQL_TYP_VARCHAR;
        da->sqlvar[1].sqllen = static_cast<int16_t>(name.size());
        da->sqlvar[1].sqldata = name.data();
    }
    sqlda* get() { return reinterpret_cast<sqlda*>(area); }
};

// One program (module) with its program identifier.
class Module {
public:
    // With the default empty package, p_ stays null and the collection and token are not used; the
    // call sequences then run without a program identifier.
    Module(const char* collection = "NULLID", const char* package = "", const char* token = "TESTTOKN") {
        if (*package) { zurMakeProgramId(&pid_, collection, package, token); p_ = &pid_; }
    }

    // One call sequence: descriptors, optional text, the call.
    sqlca call(uint16_t type, uint16_t section, const std::vector<sqla_setdata_list>& in = {},
               const std::vector<sqla_setdata_list>& out = {}, const std::string* text = nullptr) {
        sqlca ca;
        // Opens the sequence and names ca as the area for its outcome. The calls up to sqlastop()
        // belong together, and ca is returned only after that.
        sqlastrt(p_, nullptr, &ca);
        // An empty list allocates no descriptor, and sqlacall() below is then given 0 in its
        // place. When there are variables, the descriptor is allocated at the size of the list
        // before its entries are set.
        if (!in.empty()) {
            sqlaaloc(SQLA_INPUT_DA, static_cast<uint16_t>(in.size()), 1, nullptr);
            sqlasetdata(SQLA_INPUT_DA, 0, static_cast<uint16_t>(in.size()), in.data(), nullptr, nullptr);
        }
        if (!out.empty()) {
            sqlaaloc(SQLA_OUTPUT_DA, static_cast<uint16_t>(out.size()), 2, nullptr);
            sqlasetdata(SQLA_OUTPUT_DA, 0, static_cast<uint16_t>(out.size()), out.data(), nullptr, nullptr);
        }
        if (text) sqlastls(static_cast<uint16_t>(text->size()), text->data(), nullptr);
        sqlacall(type, section, in.empty() ? 0 : SQLA_INPUT_DA, out.empty() ? 0 : SQLA_OUTPUT_DA, nullptr);
        sqlastop(nullptr);
        return ca;
    }

    sqlca connect(const std::string& alias) {
        // A local is enough for the host variable, because call() finishes the whole sequence
        // before this method returns.
        VarChar a(alias);
        return call(SQLA_CONNECT, SQLA_CONNECT_TO, {var(&a, SQL_TYP_VARCHAR, 128)});
    }
    sqlca connect(const std::string& alias, const std::string& user, const std::string& password) {
        VarChar a(alias), u(user), p(password);
        return call(SQLA_CONNECT, SQLA_CONNECT_USER,
                    {var(&a, SQL_TYP_VARCHAR, 128), var(&u, SQL_TYP_VARCHAR, 128), var(&p, SQL_TYP_VARCHAR, 128)});
    }
    sqlca reset() { return call(SQLA_CONNECT, SQLA_CONNECT_RESET); }
    // Uses section 1, so it stays clear of the sections that callers choose for prepared
    // statements, such as 3 and 4 in the dialect tests.
    sqlca immediate(const std::string& text) { return call(SQLA_EXECUTE_IMMEDIATE, 1, {}, {}, &text); }
    sqlca prepare(uint16_t section, const std::string& text) { return call(SQLA_PREPARE, section, {}, {}, &text); }
    sqlca commit() { return call(SQLA_COMMIT, 0); }
    sqlca rollback() { return call(SQLA_ROLLBACK, 0); }
    // The section must be the one the statement was prepared in; fetch() and close() then name the
    // same one, as column() shows.
    sqlca open(uint16_t section, const std::vector<sqla_setdata_list>& in = {}) { return call(SQLA_OPEN, section, in); }
    sqlca fetch(uint16_t section, const std::vector<sqla_setdata_list>& out) { return call(SQLA_FETCH, section, {}, out); }
    sqlca close(uint16_t section) { return call(SQLA_CLOSE, section); }
    sqlca execute(uint16_t section, const std::vector<sqla_setdata_list>& in = {},
                  const std::vector<sqla_setdata_list>& out = {}) { return call(SQLA_EXECUTE, section, in, out); }

    // The first column of every row of a query, as text (VARCHAR(250)).
    std::vector<std::string> column(uint16_t section, const std::string& query, sqlca* last = nullptr) {
        std::vector<std::string> rows;
        sqlca ca = prepare(section, query);
        // Only negative codes stop here; a warning, which is positive, lets the query go on. On
        // failure the caller gets no rows and finds the reason in last.
        if (ca.sqlcode < 0) { if (last) *last = ca; return rows; }
        if ((ca = open(section)).sqlcode < 0) { if (last) *last = ca; return rows; }
        VarChar v;
        int16_t ind = 0;
        for (;;) {
            ca = fetch(section, {var(&v, SQL_TYP_VARCHAR, 250, &ind)});
            // Any non-zero code ends the loop, normally 100 after the last row. A warning on a
            // fetch also ends it, and that row is not added.
            if (ca.sqlcode != 0) break;
            // A negative indicator marks NULL, which is returned as "-" and so looks the same as a
            // column holding that text.
            rows.push_back(ind < 0 ? "-" : v.str());
        }
        // Saved before the cursor is closed, so the caller sees how the fetching ended; the
        // outcome of close() is dropped.
        if (last) *last = ca;
        close(section);
        return rows;
    }

private:
    sqla_program_id pid_{};
    // Either null or the address of pid_ in this same object.
    const sqla_program_id* p_ = nullptr;
};

}  // namespace esql

#endif
