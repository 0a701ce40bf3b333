// RunStateFixture.h - the closing of the message and trace files that a
// test opened, and the test fixture of the tests that run kivload's writers
// and readers on files of their own: the run state is reset before and after
// each test, the files are closed, and a temporary folder holds them.
#ifndef KIV_LOAD_TEST_RUNSTATEFIXTURE_H
#define KIV_LOAD_TEST_RUNSTATEFIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>

#include "ZurTest.h"
#include "kivload_state.h"

namespace kivloadtest {

// Closes the message and trace files that are open.
inline void closeRunFiles() {
    if (kivload::floadxmsg)
        std::fclose(kivload::floadxmsg);
    if (kivload::ftrc)
        std::fclose(kivload::ftrc);
    kivload::floadxmsg = kivload::ftrc = nullptr;
}

// Base is ::testing::Test, or ::testing::TestWithParam<...> for a table of
// cases.
template <class Base = ::testing::Test>
class RunStateFixture : public Base {
protected:
    void SetUp() override { kivload::resetRunState(); }
    void TearDown() override {
        closeRunFiles();
        kivload::resetRunState();
    }
    zurtest::TempDir dir;
};

}  // namespace kivloadtest

#endif
