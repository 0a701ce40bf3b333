// ZurCryptTest.cpp - the crypto interface: context, decryption, path lookup.
#include "ZurCrypt.h"

#include "ZurTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the crypto interface from the caller's side: decryption of AES-CBC data, the refusal of
// malformed requests, the counting of context starts and ends, and the lookup of the library
// folder. Tests on the fixture run between one successful start and its matching end, while the
// life and path tests drive the context themselves. The context is shared by the whole process, so
// a test has to end each start that succeeded, or the tests expecting a sequence error would find
// it still running. Environment changes go through a guard object that puts the old value back
// when its scope ends.
std::vector<unsigned char> hex(const std::string& h) {
    std::vector<unsigned char> out;
    // Takes two digits per byte, so "7649" gives 0x76 and 0x49. An odd last digit would be
    // dropped, and std::stoi throws when a pair does not start with a hex digit.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// Sets or unsets an environment variable for one test and restores it.
class EnvGuard {
public:
    // Keeps the name pointer without copying it, so the name has to outlive the guard; the macro
    // passed by the tests does.
    EnvGuard(const char* name, const char* value) : name_(name) {
        // The old value is copied at once, because the pointer from getenv may become stale as
        // soon as setenv or unsetenv runs.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Guards on the same variable may nest: they are destroyed in reverse order, so the outermost
    // one puts the original value back last.
    ~EnvGuard() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Having no value means the variable was unset before, which is different from being set to an
    // empty string.
    std::optional<std::string> old_;
};

class CryptContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The guard lives only until SetUp returns, so the variable is hidden for the start of the
        // context and not for the test body.
        EnvGuard env(ZURCRYPT_PATH_ENV, nullptr);
        ASSERT_EQ(cryptContextInit(1, 1, nullptr), 0u);
    }
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so a failed start shows up a
    // second time here.
    void TearDown() override { EXPECT_EQ(cryptContextTerm(), 0u); }
};

// Published AES-CBC test vectors (SP 800-38A, F.2.2 and F.2.6, two blocks).
TEST_F(CryptContextTest, DecryptsKnownAnswers) {
    // Both cases share the vector and have 32 bytes of ciphertext, so the second block also checks
    // the chaining with the first.
    struct Case {
        const char* name;
        const char* key;
        const char* cipher;
        const char* plain;
    } cases[] = {
        {"aes128", "2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"},
        {"aes256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"},
    };
    auto iv = hex("000102030405060708090a0b0c0d0e0f");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = hex(c.key);
        auto in = hex(c.cipher);
        // The fill differs from the expected plaintext, so a call that reports success without
        // writing is noticed.
        std::vector<unsigned char> out(in.size(), 0xAA);
        // Both descriptions are filled by position; reordering the fields of either struct would
        // silently change what these values mean.
        CryptKeyDescription kd{key.data(), iv.data(), key.size(), 16, 0, 2, 3};
        CryptBufferDescription bd{in.data(), out.data(), 32, 32, 0, 0};
        ASSERT_EQ(cryptDecryptBuffer(&kd, &bd, 32, 0), 0u);
        EXPECT_EQ(out, hex(c.plain));
    }
}

TEST_F(CryptContextTest, DecryptsInPlace) {
    auto key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    auto iv = hex("000102030405060708090a0b0c0d0e0f");
    auto data = hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
    CryptKeyDescription kd{key.data(), iv.data(), 32, 16, 0, 2, 3};
    // Input and output are the same memory. In CBC the second plaintext block needs the first
    // ciphertext block, which has been overwritten by then, so this passes only if that block is
    // kept aside.
    CryptBufferDescription bd{data.data(), data.data(), 32, 32, 0, 0};
    ASSERT_EQ(cryptDecryptBuffer(&kd, &bd, 32, 0), 0u);
    EXPECT_EQ(data, hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"));
}

// Every malformed request fails with its code and leaves the output as it was.
TEST_F(CryptContextTest, RejectsBadRequests) {
    static unsigned char key[32] = {1, 2, 3};
    static unsigned char in[128] = {4, 5, 6};
    struct Case {
        const char* name;
        // Changes one thing in an otherwise valid request, so the expected code can only come from
        // that change. The lambdas capture nothing and therefore convert to this plain function
        // pointer.
        void (*spoil)(CryptKeyDescription&, CryptBufferDescription&, uint32_t& length, uint32_t& flags);
        uint32_t expected;
    } cases[] = {
        {"key length 20", [](auto& k, auto&, auto&, auto&) { k.keyLength = 20; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"vector length 8", [](auto& k, auto&, auto&, auto&) { k.ivLength = 8; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"no key", [](auto& k, auto&, auto&, auto&) { k.key = nullptr; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"no vector", [](auto& k, auto&, auto&, auto&) { k.iv = nullptr; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"reserved key field", [](auto& k, auto&, auto&, auto&) { k.reserved = 1; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"other algorithm", [](auto& k, auto&, auto&, auto&) { k.algorithm = 1; }, ZURCRYPT_E_NOT_SUPPORTED},
        {"other mode", [](auto& k, auto&, auto&, auto&) { k.mode = 1; }, ZURCRYPT_E_NOT_SUPPORTED},
        {"no input", [](auto&, auto& b, auto&, auto&) { b.input = nullptr; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"no output", [](auto&, auto& b, auto&, auto&) { b.output = nullptr; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"reserved buffer field", [](auto&, auto& b, auto&, auto&) { b.reserved2 = 7; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"short input buffer", [](auto&, auto& b, auto&, auto&) { b.inputLength = 112; }, ZURCRYPT_E_BUFFER_TOO_SMALL},
        {"short output buffer", [](auto&, auto& b, auto&, auto&) { b.outputLength = 127; }, ZURCRYPT_E_BUFFER_TOO_SMALL},
        {"length not a block multiple", [](auto&, auto&, auto& l, auto&) { l = 100; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"length 0", [](auto&, auto&, auto& l, auto&) { l = 0; }, ZURCRYPT_E_INVALID_PARAMETER},
        {"flags", [](auto&, auto&, auto&, auto& f) { f = 1; }, ZURCRYPT_E_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char out[128];
        std::memset(out, 0x5A, sizeof out);
        // The vector is the second half of the 32-byte key array, so one array serves both
        // pointers.
        CryptKeyDescription kd{key, key + 16, 32, 16, 0, 2, 3};
        CryptBufferDescription bd{in, out, 128, 128, 0, 0};
        // The valid length is 128. The short input case offers 112 bytes, still a multiple of 16,
        // so only the size comparison can refuse it; length 100 is 6 blocks and 4 bytes over.
        uint32_t length = 128, flags = 0;
        c.spoil(kd, bd, length, flags);
        EXPECT_EQ(cryptDecryptBuffer(&kd, &bd, length, flags), c.expected);
        // ASSERT rather than EXPECT stops at the first changed byte instead of reporting up to 128
        // of them.
        for (unsigned char b : out)
            ASSERT_EQ(b, 0x5A);
    }
    // Null descriptions are tried outside the table because the spoil functions take references,
    // which cannot be null.
    CryptBufferDescription bd{in, in, 128, 128, 0, 0};
    EXPECT_EQ(cryptDecryptBuffer(nullptr, &bd, 128, 0), ZURCRYPT_E_INVALID_PARAMETER);
    CryptKeyDescription kd{key, key + 16, 32, 16, 0, 2, 3};
    EXPECT_EQ(cryptDecryptBuffer(&kd, nullptr, 128, 0), ZURCRYPT_E_INVALID_PARAMETER);
}

// A wrong key cannot be told from the data: the call succeeds with other
// bytes, which the caller then fails to recognise.
TEST_F(CryptContextTest, WrongKeyGivesOtherPlaintext) {
    auto key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    auto wrong = key;
    // Flips a single bit, turning the first key byte from 0x60 into 0x61.
    wrong[0] ^= 1;
    auto iv = hex("000102030405060708090a0b0c0d0e0f");
    auto in = hex("f58c4c04d6e5f1ba779eabfb5f7bfbd6");
    std::vector<unsigned char> out(16);
    CryptKeyDescription kd{wrong.data(), iv.data(), 32, 16, 0, 2, 3};
    CryptBufferDescription bd{in.data(), out.data(), 16, 16, 0, 0};
    ASSERT_EQ(cryptDecryptBuffer(&kd, &bd, 16, 0), 0u);
    EXPECT_NE(out, hex("6bc1bee22e409f96e93d7e117393172a"));
}

TEST_F(CryptContextTest, DecryptsFromManyThreads) {
    auto key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    auto iv = hex("000102030405060708090a0b0c0d0e0f");
    auto in = hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
    auto expected = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    // One counter per thread. Distinct int elements may be written at the same time without a
    // lock, which would not hold for std::vector<bool>, where elements share bytes.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable moves on while the thread runs; the
    // key, vector, input and expected bytes are shared but only read.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::vector<unsigned char> out(32);
                CryptKeyDescription kd{key.data(), iv.data(), 32, 16, 0, 2, 3};
                CryptBufferDescription bd{in.data(), out.data(), 32, 32, 0, 0};
                if (cryptDecryptBuffer(&kd, &bd, 32, 0) != 0 || out != expected)
                    ++wrong[t];
            }
        });
    // The counters may be read only after the joins, which make the writes of the threads visible
    // here.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// Uses no fixture, since SetUp would already have started the context and the first sequence error
// could not occur. The count goes 0, 1, 2, then 1, where decryption still works, then 0, where it
// is refused again.
TEST(CryptContextLifeTest, CountsStartsAndEnds) {
    EnvGuard env(ZURCRYPT_PATH_ENV, nullptr);
    unsigned char key[32] = {}, in[16] = {}, out[16];
    CryptKeyDescription kd{key, key + 16, 32, 16, 0, 2, 3};
    CryptBufferDescription bd{in, out, 16, 16, 0, 0};
    EXPECT_EQ(cryptDecryptBuffer(&kd, &bd, 16, 0), ZURCRYPT_E_SEQUENCE);
    EXPECT_EQ(cryptContextTerm(), ZURCRYPT_E_SEQUENCE);
    ASSERT_EQ(cryptContextInit(1, 1, ""), 0u);
    ASSERT_EQ(cryptContextInit(1, 1, nullptr), 0u);
    EXPECT_EQ(cryptContextTerm(), 0u);
    EXPECT_EQ(cryptDecryptBuffer(&kd, &bd, 16, 0), 0u);  // one start is left
    EXPECT_EQ(cryptContextTerm(), 0u);
    EXPECT_EQ(cryptDecryptBuffer(&kd, &bd, 16, 0), ZURCRYPT_E_SEQUENCE);
    EXPECT_EQ(cryptContextTerm(), ZURCRYPT_E_SEQUENCE);
}

TEST(CryptContextLifeTest, RefusesUnknownLevelAndKind) {
    EXPECT_EQ(cryptContextInit(2, 1, nullptr), ZURCRYPT_E_NOT_SUPPORTED);
    EXPECT_EQ(cryptContextInit(1, 0, nullptr), ZURCRYPT_E_NOT_SUPPORTED);
    // A refused start is not counted, so there is nothing to end.
    EXPECT_EQ(cryptContextTerm(), ZURCRYPT_E_SEQUENCE);
}

// The path lookup names the folder of the library; the context accepts only a
// folder that holds the library.
TEST(CryptPathTest, LooksUpTheLibraryFolder) {
    EnvGuard env(ZURCRYPT_PATH_ENV, nullptr);
    char buffer[ZURCRYPT_PATH_BUFFER_SIZE] = {};
    ASSERT_EQ(sqlexGetVYTPath(buffer), 0);
    EXPECT_EQ(std::string(buffer), zurtest::buildPath("platform/crypto"));
    EXPECT_TRUE(zurtest::fileExists(std::string(buffer) + "/" + ZURCRYPT_LIBRARY_NAME));
    EXPECT_EQ(sqlexGetVYTPath(nullptr), -1);
}

TEST(CryptPathTest, StartsOnlyWithAFolderHoldingTheLibrary) {
    zurtest::TempDir dir;
    zurtest::writeFile(dir.file("plainfile"), "x");
    // The file holds only text, yet the start is expected to succeed: it depends on a file of that
    // name being present, not on its content.
    zurtest::writeFile(dir.file(ZURCRYPT_LIBRARY_NAME), "stands for the library");
    std::string own = zurtest::buildPath("platform/crypto");
    struct Case {
        const char* name;
        std::string envValue;  // empty: unset
        uint32_t expected;
    } cases[] = {
        {"own folder", "", 0},
        {"folder named by the setting", dir.path(), 0},
        {"folder that does not exist", dir.file("missing"), ZURCRYPT_E_FILE_DOESNT_EXIST},
        {"a file, not a folder", dir.file("plainfile"), ZURCRYPT_E_NOT_A_DIRECTORY},
        {"folder without the library", "/", ZURCRYPT_E_FILE_DOESNT_EXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so each one begins with the surrounding environment restored.
        EnvGuard env(ZURCRYPT_PATH_ENV, c.envValue.empty() ? nullptr : c.envValue.c_str());
        char buffer[ZURCRYPT_PATH_BUFFER_SIZE] = {};
        ASSERT_EQ(sqlexGetVYTPath(buffer), 0);
        // The lookup reports the setting as it stands, even for a missing folder or a plain file;
        // refusing those is left to cryptContextInit.
        EXPECT_EQ(std::string(buffer), c.envValue.empty() ? own : c.envValue);
        EXPECT_EQ(cryptContextInit(1, 1, buffer), c.expected);
        // Only an accepted start may be ended; an extra end would return a sequence error.
        if (c.expected == 0) {
            EXPECT_EQ(cryptContextTerm(), 0u);
        }
    }
}

TEST(CryptPathTest, RefusesAPathTooLongForTheBuffer) {
    // As many characters as the buffer has bytes, which leaves no room for the terminator.
    std::string longPath(ZURCRYPT_PATH_BUFFER_SIZE, 'p');
    EnvGuard env(ZURCRYPT_PATH_ENV, longPath.c_str());
    char buffer[ZURCRYPT_PATH_BUFFER_SIZE] = {};
    EXPECT_EQ(sqlexGetVYTPath(buffer), -3);
    EXPECT_EQ(buffer[0], '\0');
    longPath.pop_back();  // 255 characters and the terminator fit
    // This guard saves the overlong value and restores it first; the outer guard then restores the
    // original.
    EnvGuard fits(ZURCRYPT_PATH_ENV, longPath.c_str());
    EXPECT_EQ(sqlexGetVYTPath(buffer), 0);
    EXPECT_EQ(std::string(buffer), longPath);
}

}  // namespace
