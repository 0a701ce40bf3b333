// ZuradmRun.h - runs the built zuradm command against an instance as an
// administrator runs it, for the tests of the instance's folders and files.
#ifndef ZUR_LIBZUR_TEST_ZURADMRUN_H
#define ZUR_LIBZUR_TEST_ZURADMRUN_H

#include <string>
#include <vector>

#include "ZurTest.h"

namespace zuradmtest {

// zuradm with args, ZUR_INSTANCE set to instance and input on its standard
// input; a run still going after timeoutSeconds is killed (the result's
// signal shows it).
inline zurtest::ProcessResult runZuradm(const std::vector<std::string>& args, const std::string& instance,
                                        const std::string& input = "", int timeoutSeconds = 60) {
    std::vector<std::string> all{zurtest::buildPath("platform/libzur/zuradm")};
    all.insert(all.end(), args.begin(), args.end());
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = instance;
    o.stdinText = input;
    o.timeoutSeconds = timeoutSeconds;
    return zurtest::runProcess(all, o);
}

}  // namespace zuradmtest

#endif
