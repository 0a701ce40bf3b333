// OdbcSearchPath.h - for in-process tests of the driver table: the test
// program starts itself again with the stand-in's library folder on the
// library search path, before its tests run.
#ifndef KIV_DBACCESS_TEST_ODBCSEARCHPATH_H
#define KIV_DBACCESS_TEST_ODBCSEARCHPATH_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZurTest.h"

// The dynamic loader reads the library search path at process start: the
// test starts itself again with the stand-in's library folder on it, where
// the drivers are found by their file names as in a replication program.
struct OdbcSearchPathStart {
    OdbcSearchPathStart() {
        if (std::getenv("KIV_ODBC_SEARCH_PATH_SET") != nullptr) return;
        std::string path = zurtest::buildPath("platform/libzur");
        if (const char* old = std::getenv("LD_LIBRARY_PATH")) path += std::string(":") + old;
        setenv("LD_LIBRARY_PATH", path.c_str(), 1);
        setenv("KIV_ODBC_SEARCH_PATH_SET", "1", 1);
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> words;
        for (size_t start = 0; start < all.size();) {
            size_t end = all.find('\0', start);
            if (end == std::string::npos) end = all.size();
            words.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
    }
};
inline OdbcSearchPathStart odbcSearchPathStart;

#endif
