// kivmodules.h - the precompiled modules of the database-access layer and
// the packages their statements run under.
//
// Each module's program identifier names the package creator NULLID, the
// module's package and the consistency token KIVCOMON; every statement of
// the module is one embedded-SQL call sequence under that identifier.
#ifndef KIV_DBACCESS_KIVMODULES_H
#define KIV_DBACCESS_KIVMODULES_H

#include "zursql.h"

enum class kivModule {
    sqlcd,   // older-model connect and partition list (KIVDD140)
    dbcon,   // older connection records (KIVDB140)
    zursq,   // statement manager (KIV2Q140)
    zurcn,   // connection classes (KIV2C140)
    pvncon,  // context-based connections (KIV2W140)
};

struct kivModuleInfo {
    const char* name;        // "kivsqlcd"
    const char* sourceFile;  // the module's source file name, from which its bind file is named
    const char* package;     // "KIVDD140"
};

extern const char* const kKivPackageCreator;    // "NULLID"
extern const char* const kKivConsistencyToken;  // "KIVCOMON"

const kivModuleInfo& kivModuleOf(kivModule module);
// The module's program identifier and run-time record (built on first use,
// never changed afterwards).
const sqla_program_id* kivModuleProgramId(kivModule module);
const sqla_rtinfo* kivModuleRuntimeInfo(kivModule module);

#endif
