// zuradm.cpp - administrative command of the database client library
// stand-in: instances, databases, aliases, users, SQL scripts, binds and
// the catalogue.  Every command but create-instance works on the instance
// named by ZUR_INSTANCE.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "ossSafeOpen.h"
#include "zurenv.h"
#include "zursql.h"

namespace {

const char* kUsage =
    "usage: zuradm create-instance PATH\n"
    "       zuradm create-db NAME [CODEPAGE]\n"
    "       zuradm catalog ALIAS DATABASE [NODE [PRODUCT]]\n"
    "       zuradm user NAME            (password read from standard input)\n"
    "       zuradm sql ALIAS [FILE|-]   (statements separated by ';')\n"
    "       zuradm bind ALIAS BINDFILE [COLLECTION]\n"
    "       zuradm show ALIAS [SCHEMA]  (tables and views of the catalogue)\n"
    "       zuradm start | stop         (start or stop the instance)\n";

// An SQLCA holding only an SQLCODE and its SQLSTATE class.
void caReset(sqlca* ca, int sqlcode) {
    std::memset(ca, 0, sizeof *ca);
    ca->sqlcode = sqlcode;
    std::memcpy(ca->sqlstate, sqlcode < 0 ? "58004" : "00000", 5);
}

int report(const sqlca& ca) {
    if (ca.sqlcode == 0) return 0;
    char msg[512];
    if (sqlaintp_api(msg, sizeof msg, 0, nullptr, &ca) < 0) std::snprintf(msg, sizeof msg, "SQLCODE %d", ca.sqlcode);
    std::fprintf(stderr, "%s\n", msg);
    return ca.sqlcode < 0 ? 1 : 0;
}

int connect(const char* alias, sqlca& ca) {
    uint16_t len = static_cast<uint16_t>(std::strlen(alias));
    struct { uint16_t len; char data[64]; } name;
    name.len = len < 64 ? len : 64;
    std::memcpy(name.data, alias, name.len);
    sqla_setdata_list v{&name, nullptr, SQL_TYP_VARCHAR, 64};
    sqlastrt(nullptr, nullptr, &ca);
    sqlaaloc(SQLA_INPUT_DA, 1, 1, nullptr);
    sqlasetdata(SQLA_INPUT_DA, 0, 1, &v, nullptr, nullptr);
    sqlacall(SQLA_CONNECT, SQLA_CONNECT_TO, SQLA_INPUT_DA, 0, nullptr);
    sqlastop(nullptr);
    return ca.sqlcode;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) { std::fputs(kUsage, stderr); return 2; }
    std::string cmd = argv[1];
    sqlca ca{};
    if (cmd == "create-instance" && argc == 3) {
        char err[4400] = "";
        if (zurAdmCreateInstance(argv[2], err, sizeof err) != 0) { std::fprintf(stderr, "zuradm: %s\n", err); return 1; }
        return 0;
    }
    if (cmd == "start" && argc == 2) {
        // Starting a started instance (-1026) is reported and is no failure.
        int rc = sqlestar_api();
        if (rc == 0) return 0;
        caReset(&ca, rc);
        report(ca);
        return rc == -1026 ? 0 : 1;
    }
    if (cmd == "stop" && argc == 2) {
        // Stopping a stopped instance (-1032) is reported and is no failure.
        int rc = sqlestop_api(&ca);
        if (rc == 0) return 0;
        report(ca);
        return rc == -1032 ? 0 : 1;
    }
    if (cmd == "create-db" && argc == 3) return report((zurAdmCreateDatabase(argv[2], &ca), ca));
    if (cmd == "create-db" && argc == 4) {
        // The database's code page: a decimal number from 1 to 65535.
        char* end = nullptr;
        const long cp = std::strtol(argv[3], &end, 10);
        if (end == argv[3] || *end != 0 || cp < 1 || cp > 65535) {
            std::fprintf(stderr, "zuradm: the code page \"%s\" is not a number from 1 to 65535\n", argv[3]);
            return 2;
        }
        return report((zurAdmCreateDatabaseCodePage(argv[2], static_cast<int>(cp), &ca), ca));
    }
    if (cmd == "catalog" && argc >= 4 && argc <= 6)
        return report((zurAdmCatalogDatabase(argv[2], argv[3], argc > 4 && std::strcmp(argv[4], "-") != 0 ? argv[4] : "", argc > 5 ? argv[5] : "SQL09074", &ca), ca));
    if (cmd == "user" && argc == 3) {
        std::string pw;
        std::getline(std::cin, pw);
        return report((zurAdmSetUser(argv[2], pw.c_str(), &ca), ca));
    }
    if (cmd == "sql" && (argc == 3 || argc == 4)) {
        std::string script;
        if (argc == 3 || std::strcmp(argv[3], "-") == 0) {
            script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        } else {
            // The script file is read as every file named in a folder that
            // others may write, in its folder as vetted: the folder's walk
            // (refused when missing, another user's, or open to all without
            // the sticky bit) ends on a descriptor, and the file is opened
            // inside that descriptor with the safe read-open (no link at the
            // name, no FIFO or device, where others may write the folder
            // only this user's or root's file).  What is run is what lies in
            // the folder vetted, whatever its name holds meanwhile.
            char refusal[8192];
            FILE* f = ossSafeFopenReadVetted(argv[3], refusal, sizeof refusal);
            if (!f) {
                const int e = errno;
                const char* why = ossSafeOpenReason(e);
                std::fprintf(stderr, "zuradm: cannot read %s: %s\n", argv[3],
                             refusal[0] ? refusal : why ? why : std::strerror(e));
                return 1;
            }
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) script.append(buf, n);
            std::fclose(f);
        }
        return zurAdmRunScript(argv[2], nullptr, script.c_str(), stdout, stderr) ? 1 : 0;
    }
    if (cmd == "bind" && (argc == 4 || argc == 5)) {
        if (connect(argv[2], ca) != 0) return report(ca);
        struct { sqlopt_header h; sqlopt_option o[1]; } opts{};
        pkgCollection coll{};
        opts.h.allocated = 1;
        if (argc == 5) {
            coll.length = static_cast<uint16_t>(std::strlen(argv[4]) < 128 ? std::strlen(argv[4]) : 128);
            std::memcpy(coll.name, argv[4], coll.length);
            opts.o[0].type = SQL_COLLECTION_OPT;
            opts.o[0].val = reinterpret_cast<uint64_t>(&coll);
            opts.h.used = 1;
        }
        sqlabndx(argv[3], nullptr, reinterpret_cast<sqlopt*>(&opts), &ca);
        return report(ca);
    }
    if (cmd == "show" && (argc == 3 || argc == 4)) {
        std::string sql = "SELECT TABSCHEMA, TABNAME, TYPE, COLCOUNT FROM SYSCAT.TABLES";
        if (argc == 4) {
            std::string s = argv[3];
            std::string q;
            for (char c : s) { q += c; if (c == '\'') q += '\''; }
            sql += " WHERE TABSCHEMA = '" + q + "'";
        }
        sql += " ORDER BY TABSCHEMA, TABNAME";
        return zurAdmRunScript(argv[2], nullptr, sql.c_str(), stdout, stderr) ? 1 : 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
