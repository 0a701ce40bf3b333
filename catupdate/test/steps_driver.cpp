// steps_driver.cpp - runs one step of the catalogue updater the way the
// updater would: connect to the database named by argv[1], bind the
// updater's package from the instance, run the step that argv[2] names,
// commit (or roll back on a failure), print "STEP: RESULT" and disconnect.
// Exit status 0, or 1 when the step or a set-up call failed.
//   ora      createOraViews, which no program of the system calls;
//   modules  addSysModules, then a procedure ADM.AFTER_MODULES created on
//            the same connection, which shows the routine options that the
//            step left behind.
#include <cstdio>
#include <cstring>
#include <string>

#include "UpdSql.h"
#include "UpdSteps.h"
#include "zurenv.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "ora") != 0 && std::strcmp(argv[2], "modules") != 0)) {
        std::fprintf(stderr, "usage: steps_driver ALIAS ora|modules\n");
        return 1;
    }
    const bool ora = std::strcmp(argv[2], "ora") == 0;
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
    int rc = ora ? createOraViews(0) : addSysModules(0);
    if (rc == 0 && !ora)
        rc = sqlExecuteImmediate("CREATE PROCEDURE ADM.AFTER_MODULES () SPECIFIC AFTER_MODULES LANGUAGE C "
                                 "EXTERNAL NAME 'zurroutines!AFTER_MODULES'");
    if (rc == 0)
        sqlCommit();
    else
        sqlRollback();
    std::printf("%s: %d\n", ora ? "createOraViews" : "addSysModules", rc);
    sqlestpd(&updSqlca);
    return rc == 0 ? 0 : 1;
}
