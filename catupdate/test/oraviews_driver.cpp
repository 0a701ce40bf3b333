// oraviews_driver.cpp - runs the catalogue updater's dictionary-view step,
// which no program of the system calls, the way the updater would: connect
// to the database named by argv[1], bind the updater's package from the
// instance, run createOraViews, commit (or roll back on a failure), print
// "createOraViews: RESULT" and disconnect.  Exit status 0, or 1 when the
// step or a set-up call failed.
#include <cstdio>
#include <cstring>
#include <string>

#include "UpdSql.h"
#include "UpdSteps.h"
#include "zurenv.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: oraviews_driver ALIAS\n");
        return 1;
    }
    sqleStartUsingDatabase(argv[1], 'S', 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &updSqlca, nullptr, 0);
    if (updSqlca.sqlcode < 0) {
        std::printf("connect: %d\n", updSqlca.sqlcode);
        return 1;
    }
    char instance[1024] = "";
    sqloInstancePath(-1, instance);
    std::string bindFile = std::string(instance) + "/bnd/zurupdv97.bnd";
    sqlopt options{};
    options.header.allocated = 1;
    options.option[0].type = 27;
    sqlabndx(bindFile.c_str(), nullptr, &options, &updSqlca);
    if (updSqlca.sqlcode < 0) {
        std::printf("bind: %d\n", updSqlca.sqlcode);
        return 1;
    }
    int rc = createOraViews(0);
    if (rc == 0)
        sqlCommit();
    else
        sqlRollback();
    std::printf("createOraViews: %d\n", rc);
    sqlestpd(&updSqlca);
    return rc == 0 ? 0 : 1;
}
