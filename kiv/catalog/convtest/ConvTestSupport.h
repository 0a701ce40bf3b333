// ConvTestSupport.h - shared pieces of the conversion tests: the process-wide
// conversion set-up, byte strings and the numbers of the issued messages.
#ifndef KIV_CATALOG_CONVTEST_CONVTESTSUPPORT_H
#define KIV_CATALOG_CONVTEST_CONVTESTSUPPORT_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "RecordingLogger.h"
#include "TestValues.h"
#include "kivconv.h"

// ConvMgr::init before the tests of a program, cleanup after them.
class ConvEnv : public ::testing::Environment {
public:
    void SetUp() override { ConvMgr::init(); }
    void TearDown() override { ConvMgr::cleanup(); }
};

inline std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

// The numbers the code issued.
inline std::vector<int> issuedNumbers(const Recording<msgLoggerU>& l) {
    std::vector<int> n;
    for (const auto& i : l.issued) n.push_back(i.number);
    return n;
}

#endif
