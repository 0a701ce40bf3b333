// EcfExportTest.cpp - the shared library exports the catalogue's accessors.
//
// Other programs bind the accessors by name from libzurivorode.so.  This
// program is not linked with the library: it loads the built file by path
// and looks every accessor up, so that each symbol found comes from it.
#include "ZurTest.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Ties one dlopen handle to the lifetime of a test's local object, so the library is unloaded when
// the test returns, also when an ASSERT leaves early. A failed load leaves the handle null instead
// of throwing, so a test must check handle() before passing it to dlsym. Pointers obtained through
// the handle must not be used after the object is gone.
class LoadedLibrary {
public:
    // RTLD_LOCAL keeps the library's symbols out of the global lookup scope, so they are reached
    // through this handle.
    explicit LoadedLibrary(const std::string& path)
        : handle_(dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL)) {}
    ~LoadedLibrary() {
        if (handle_) dlclose(handle_);
    }
    // A copy would hold the same handle and close it a second time.
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    void* handle() const { return handle_; }

private:
    void* handle_;
};

TEST(EcfExport, EveryAccessorIsExportedUnderItsName) {
    const std::string path = zurtest::buildPath("libzurivorode.so");
    LoadedLibrary lib(path);
    ASSERT_NE(lib.handle(), nullptr) << dlerror();
    const char* const names[] = {
        "ecfGetNumProducts",       "ecfGetNumFunctionCategories", "ecfGetNumSets",
        "ecfGetNumComponents",     "ecfGetNumFunctions",          "ecfErrorGetNumCodes",
        "ecfGetProductName",       "ecfGetComponentShortName",    "ecfGetComponentName",
        "ecfGetFunctionName",      "ecfFindProductIndex",         "ecfFindComponentIndex",
        "ecfFindFunctionIndex",    "ecfErrorGetSetName",          "ecfErrorGetCodeName",
        "ecfErrorGetDescription",  "ecfErrorGetCodeValue",        "ecfErrorGetProductName",
        "ecfErrorGetComponentName", "ecfErrorGetAction",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        void* symbol = dlsym(lib.handle(), name);
        ASSERT_NE(symbol, nullptr);
        // dlsym on a handle also searches the libraries that one depends on, so a non-null result
        // does not prove the origin. dladdr reports the file containing the address, and it
        // returns 0 on failure.
        Dl_info info = {};
        ASSERT_NE(dladdr(symbol, &info), 0);
        EXPECT_NE(std::strstr(info.dli_fname, "libzurivorode.so"), nullptr) << info.dli_fname;
    }
}

TEST(EcfExport, ImportedDescriptionAnswersAsInTheLibrary) {
    LoadedLibrary lib(zurtest::buildPath("libzurivorode.so"));
    ASSERT_NE(lib.handle(), nullptr) << dlerror();
    using Describe = const char* (*)(uint32_t);
    // dlsym carries no type information, so Describe has to match the exported function's
    // signature by hand.
    auto describe = reinterpret_cast<Describe>(dlsym(lib.handle(), "ecfErrorGetDescription"));
    ASSERT_NE(describe, nullptr);
    // The last code has 0x5F7 = 1527 in its low bits and must give a null pointer, not an empty
    // string.
    struct {
        uint32_t code;
        const char* text;
    } const cases[] = {
        {0u, "OK"},
        {0x9000000Cu, "Invalid parameter"},
        {0x90000535u, "Error Opening Cluster Manager"},
        {0x900005F7u, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const char* text = describe(c.code);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        }
    }
}

}  // namespace
