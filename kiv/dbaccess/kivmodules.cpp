// kivmodules.cpp - the module table and the modules' program identifiers.
#include "kivmodules.h"

#include <array>

const char* const kKivPackageCreator = "NULLID";
const char* const kKivConsistencyToken = "KIVCOMON";

namespace {

// The source extension of the precompiled modules; the bind file name is
// the source file name with it replaced by ".bnd".
const std::array<kivModuleInfo, 5> kModules = {{
    {"kivsqlcd", "kivsqlcd.sqx", "KIVDD140"},
    {"kivdbcon", "kivdbcon.sqx", "KIVDB140"},
    {"kivzursq", "kivzursq.sqx", "KIV2Q140"},
    {"kivzurcn", "kivzurcn.sqx", "KIV2C140"},
    {"kivpvncon", "kivpvncon.sqx", "KIV2W140"},
}};

struct moduleRecords {
    std::array<sqla_program_id, 5> ids;
    std::array<sqla_rtinfo, 5> rtinfo;
};

// Built once (function-local static: thread-safe initialisation), read only.
const moduleRecords& records() {
    static const moduleRecords r = [] {
        moduleRecords m{};
        for (size_t i = 0; i < kModules.size(); ++i)
            zurMakeProgramId(&m.ids[i], kKivPackageCreator, kModules[i].package,
                             kKivConsistencyToken);
        return m;
    }();
    return r;
}

}  // namespace

const kivModuleInfo& kivModuleOf(kivModule module) {
    return kModules[static_cast<size_t>(module)];
}

const sqla_program_id* kivModuleProgramId(kivModule module) {
    return &records().ids[static_cast<size_t>(module)];
}

const sqla_rtinfo* kivModuleRuntimeInfo(kivModule module) {
    return &records().rtinfo[static_cast<size_t>(module)];
}
