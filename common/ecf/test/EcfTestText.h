// EcfTestText.h - text comparison shared by the catalogue tests.
#ifndef ECF_TEST_ECFTESTTEXT_H
#define ECF_TEST_ECFTESTTEXT_H

#include <gtest/gtest.h>

#include <cstring>

namespace ecftest {

// Compares a text result, where nullptr stands for an expected NULL.
inline ::testing::AssertionResult sameText(const char* actual, const char* expected) {
    if (expected == nullptr && actual == nullptr) return ::testing::AssertionSuccess();
    if (expected == nullptr)
        return ::testing::AssertionFailure() << "expected NULL, got \"" << actual << "\"";
    if (actual == nullptr)
        return ::testing::AssertionFailure() << "expected \"" << expected << "\", got NULL";
    if (std::strcmp(actual, expected) != 0)
        return ::testing::AssertionFailure()
               << "expected \"" << expected << "\", got \"" << actual << "\"";
    return ::testing::AssertionSuccess();
}

}  // namespace ecftest

#endif
