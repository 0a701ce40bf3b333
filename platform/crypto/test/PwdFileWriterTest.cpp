// PwdFileWriterTest.cpp - the test password-file writer against the crypto
// interface and libcrypto's DES.
#include "PwdFileWriter.h"
#include "ZurCrypt.h"

#include "ZurTest.h"
#include "ossSafeOpen.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using zurpwd::Coding;
using zurpwd::Key;
using zurpwd::Variant;

// Nine records per file, ten with a header, and the texts cover the ends of the range: 127 bytes
// is the longest text a record takes, and the last entry's empty user and password must still
// produce full records. The tests below work out file sizes and record indexes from
// kEntries.size(), so an entry can be added without touching them.
const std::vector<zurpwd::Entry> kEntries = {
    {"SRCDB", "srcuser", "s3cret pass"},
    {"TRGDB", "trguser", std::string(127, 'x')},
    {"CNTLDB", "", ""},
};

// The index counts records from the start of the file, header included. In a file with a header,
// field r of entry i is record 1 + 3 * i + r, so TRGDB's password (i = 1, r = 2) is record 6 and
// starts at byte 768. An offset past the end of the file makes substr throw, which is why callers
// check the file size first.
std::string recordAt(const std::string& file, size_t index) {
    return file.substr(index * zurpwd::kRecordSize, zurpwd::kRecordSize);
}

// Decrypts one record exactly as the password-file reader asks the crypto
// interface to: the 32-byte block (key, vector) as key of length 32, its
// second half as vector of length 16, 128 bytes in and out.
bool decryptLikeTheReader(const std::string& record, const std::array<unsigned char, 16>& key,
                          const std::array<unsigned char, 16>& iv, std::string& text) {
    // The vector serves twice: as the second half of the 32-byte key and as the chaining vector.
    // With a key length of 32 the interface takes its AES-256 cipher (32 / 8 - 2 = index 2),
    // although each of the two settings has only 16 bytes.
    unsigned char block[32];
    std::memcpy(block, key.data(), 16);
    std::memcpy(block + 16, iv.data(), 16);
    unsigned char in[128], out[128];
    std::memcpy(in, record.data(), 128);
    // The values follow the order of the fields: key, vector, key length, vector length, reserved
    // 0, then 2 for ZURCRYPT_ALGORITHM_AES and 3 for ZURCRYPT_MODE_CBC_NOPAD. The description only
    // points into block, so block has to live until the call returns.
    CryptKeyDescription kd{block, block + 16, 32, 16, 0, 2, 3};
    CryptBufferDescription bd{in, out, 128, 128, 0, 0};
    // False means that the interface refused the call or failed, for example because the context
    // is not started. A wrong key still gives true, so callers must compare the text.
    if (cryptDecryptBuffer(&kd, &bd, 128, 0) != 0)
        return false;
    // The text ends at the first NUL. strnlen stops at 128 bytes, so output without a NUL, as a
    // wrong key may give, is not read past its end.
    text.assign(reinterpret_cast<char*>(out), strnlen(reinterpret_cast<char*>(out), 128));
    return true;
}

// Decryption returns ZURCRYPT_E_SEQUENCE without a started context, so each test here runs between
// one start and one end. The checked end also shows that the start was counted. The DES and
// plain-text tests further down call zurpwd functions without this fixture.
class CryptoInterfaceVariantTest : public ::testing::Test {
protected:
    // The two ones are ZURCRYPT_INTERFACE_LEVEL and ZURCRYPT_CONTEXT_PROCESS. A null path makes
    // the interface look for the crypto library in the folder it was itself loaded from.
    void SetUp() override { ASSERT_EQ(cryptContextInit(1, 1, nullptr), 0u); }
    void TearDown() override { EXPECT_EQ(cryptContextTerm(), 0u); }
};

// The crypto interface decrypts every encrypted record that the writer wrote.
TEST_F(CryptoInterfaceVariantTest, InterfaceDecryptsWhatTheWriterEncrypts) {
    // The cases keep references to the keys and vectors in this object, so it has to be declared
    // before them and outlive them.
    const zurpwd::KeySettings keys = zurpwd::defaultKeySettings();
    struct Case {
        const char* name;
        Variant variant;
        const char* header;
        bool namesEncrypted;
        const std::array<unsigned char, 16>& key;
        const std::array<unsigned char, 16>& iv;
    } cases[] = {
        {"all-encrypted", Variant::allEncrypted, "Wendal ALL commoncrypt encrypted", true,
         keys.keyAll, keys.ivAll},
        {"password-encrypted", Variant::passwordEncrypted, "Wendal PWD commoncrypt encrypted", false,
         keys.keyPwd, keys.ivPwd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file, error, text;
        ASSERT_TRUE(zurpwd::buildPasswordFile(c.variant, kEntries, keys, file, error)) << error;
        // One header and three records for each of the three entries: 10 * 128 = 1280 bytes. This
        // stops the test before recordAt can run past a short file.
        ASSERT_EQ(file.size(), (1 + 3 * kEntries.size()) * 128);
        // The header is encrypted with the same key and vector as the passwords, in both variants.
        ASSERT_TRUE(decryptLikeTheReader(recordAt(file, 0), c.key, c.iv, text));
        EXPECT_EQ(text, c.header);
        for (size_t i = 0; i < kEntries.size(); ++i) {
            const std::string expected[3] = {kEntries[i].alias, kEntries[i].user, kEntries[i].password};
            for (size_t r = 0; r < 3; ++r) {
                std::string record = recordAt(file, 1 + 3 * i + r);
                // With only the passwords encrypted, alias and user stay readable: the text, a
                // star, then blanks up to 128 bytes. SRCDB takes 5 + 1 + 122 bytes, and an empty
                // user is a star and 127 blanks.
                if (r < 2 && !c.namesEncrypted) {
                    EXPECT_EQ(record, expected[r] + '*' + std::string(127 - expected[r].size(), ' '));
                    continue;
                }
                ASSERT_TRUE(decryptLikeTheReader(record, c.key, c.iv, text));
                EXPECT_EQ(text, expected[r]);
            }
        }
    }
}

// The other variant's key decrypts without error but yields no header text.
TEST_F(CryptoInterfaceVariantTest, WrongKeyYieldsNoHeader) {
    const zurpwd::KeySettings keys = zurpwd::defaultKeySettings();
    std::string file, error, text;
    ASSERT_TRUE(zurpwd::buildPasswordFile(Variant::passwordEncrypted, kEntries, keys, file, error));
    // This has to succeed even with the wrong key: without padding the cipher has nothing to check
    // at the end, so only the text can show the mismatch.
    ASSERT_TRUE(decryptLikeTheReader(recordAt(file, 0), keys.keyAll, keys.ivAll, text));
    EXPECT_NE(text, zurpwd::kHeaderPwdEncrypted);
    EXPECT_NE(text, zurpwd::kHeaderAllEncrypted);
}

// DES-CBC over single blocks of libcrypto's DES-ECB, chained by hand: an
// independent check of the chaining, the zero vector and the key bytes.
std::string desCbcByHand(const std::string& key, const std::string& plain) {
    // A library context of its own keeps the legacy provider, which supplies DES, out of the
    // process's default context.
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(ctx, "legacy");
    EVP_CIPHER* ecb = EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
    EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_new();
    std::string out;
    // Eight zero bytes stand for the vector, so the first block is encrypted as it is.
    unsigned char prev[8] = {};
    // If the DES cipher cannot be fetched, the loop does not run and the result is empty, which
    // fails the caller's comparison. The plain text must be a multiple of 8 bytes long, since each
    // round reads 8; a 128-byte record gives 16 rounds.
    for (size_t off = 0; ecb && off < plain.size(); off += 8) {
        unsigned char in[8], blk[8];
        for (int i = 0; i < 8; ++i)
            in[i] = static_cast<unsigned char>(plain[off + i]) ^ prev[i];
        int n = 0;
        // Every round starts the cipher afresh with the key alone, so no state passes between
        // blocks except prev. The key must have 8 bytes.
        EVP_EncryptInit_ex2(cc, ecb, reinterpret_cast<const unsigned char*>(key.data()), nullptr, nullptr);
        EVP_CIPHER_CTX_set_padding(cc, 0);
        EVP_EncryptUpdate(cc, blk, &n, in, 8);
        out.append(reinterpret_cast<char*>(blk), 8);
        // The chaining step: this block's ciphertext is XORed into the next plain block.
        std::memcpy(prev, blk, 8);
    }
    // The cipher and the provider belong to the library context, so they are released before it.
    EVP_CIPHER_CTX_free(cc);
    EVP_CIPHER_free(ecb);
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(ctx);
    return out;
}

TEST(DesVariantTest, RoundTripsThroughLibcrypto) {
    const zurpwd::KeySettings keys = zurpwd::defaultKeySettings();
    struct Case {
        const char* name;
        Variant variant;
        bool hasHeader;
        bool namesEncrypted;
        const std::string& key;
    } cases[] = {
        {"v8.0", Variant::v80, true, false, keys.desV80},
        {"headerless", Variant::headerless, false, true, keys.desHeaderless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record functions take the key by its enum name, while c.key holds the same key's
        // bytes for desCbcByHand.
        const Key key = c.variant == Variant::v80 ? Key::v80 : Key::headerless;
        std::string file, error, text;
        ASSERT_TRUE(zurpwd::buildPasswordFile(c.variant, kEntries, keys, file, error)) << error;
        // A headerless file starts directly with the first alias, so its size is 9 * 128 = 1152
        // bytes, against 1280 with a header.
        size_t first = c.hasHeader ? 1 : 0;
        ASSERT_EQ(file.size(), (first + 3 * kEntries.size()) * 128);
        if (c.hasHeader) {
            // The v8.0 header is itself DES-encrypted, so it is decoded like a password and not
            // read as plain text.
            ASSERT_TRUE(zurpwd::decodeRecord(recordAt(file, 0), Coding::des, key, keys, text, error));
            EXPECT_EQ(text, "Wendal V8.0 Only Password Encrypted");
        }
        for (size_t i = 0; i < kEntries.size(); ++i) {
            const std::string expected[3] = {kEntries[i].alias, kEntries[i].user, kEntries[i].password};
            for (size_t r = 0; r < 3; ++r) {
                std::string record = recordAt(file, first + 3 * i + r);
                // Records 0 and 1 of each entry are the alias and the user. They are plain in the
                // v8.0 variant and encrypted in the headerless one; the password is encrypted in
                // both.
                Coding coding = (r < 2 && !c.namesEncrypted) ? Coding::plain : Coding::des;
                ASSERT_TRUE(zurpwd::decodeRecord(record, coding, key, keys, text, error)) << error;
                EXPECT_EQ(text, expected[r]);
                if (coding == Coding::des) {
                    // Decoding alone would not notice a mistake that encoder and decoder share, so
                    // the record is also compared with ciphertext made separately. The text is
                    // filled with NULs to the full 128 bytes first, so the comparison covers the
                    // filling and all 16 blocks.
                    std::string plain = expected[r];
                    plain.resize(128, '\0');
                    EXPECT_EQ(record, desCbcByHand(c.key, plain));
                }
            }
        }
    }
}

// DES proper: a published single-block answer (with a zero vector the first
// CBC block is the plain block cipher), and the parity bits of the key
// bytes play no part.
TEST(DesVariantTest, IsStandardDes) {
    zurpwd::KeySettings keys = zurpwd::defaultKeySettings();
    // The known key goes into the headerless slot because the record functions accept a key only
    // through the settings.
    keys.desHeaderless = std::string("\x13\x34\x57\x79\x9b\xbc\xdf\xf1", 8);
    std::string record, error;
    ASSERT_TRUE(zurpwd::encodeRecord(std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8), Coding::des,
                                     Key::headerless, keys, record, error)) << error;
    // Only the first 8 bytes have a published answer. The other 15 blocks encrypt the NUL filling,
    // chained to the first.
    EXPECT_EQ(record.substr(0, 8), std::string("\x85\xe8\x13\x54\x0f\x0a\xb4\x05", 8));

    // DES ignores the lowest bit of each key byte. Flipping that bit in all of them changes the
    // key's text but must leave the record the same.
    zurpwd::KeySettings flipped = zurpwd::defaultKeySettings();
    for (char& ch : flipped.desV80)
        ch = static_cast<char>(ch ^ 1);
    std::string a, b;
    ASSERT_TRUE(zurpwd::encodeRecord("PASSWORD", Coding::des, Key::v80, zurpwd::defaultKeySettings(), a, error));
    ASSERT_TRUE(zurpwd::encodeRecord("PASSWORD", Coding::des, Key::v80, flipped, b, error));
    EXPECT_EQ(a, b);
}

TEST(DesVariantTest, WrongKeyYieldsOtherText) {
    zurpwd::KeySettings keys = zurpwd::defaultKeySettings();
    std::string record, error, text;
    ASSERT_TRUE(zurpwd::encodeRecord("SRCDB", Coding::des, Key::headerless, keys, record, error));
    // Decoding with the wrong DES key reports success, as with AES above: a record carries no
    // check value, so only the text differs.
    ASSERT_TRUE(zurpwd::decodeRecord(record, Coding::des, Key::v80, keys, text, error));
    EXPECT_NE(text, "SRCDB");
}

TEST(PlainVariantTest, WritesTextStarAndBlanks) {
    std::string file, error;
    ASSERT_TRUE(zurpwd::buildPasswordFile(Variant::unencrypted, {{"SRCDB", "u", "p"}},
                                          zurpwd::defaultKeySettings(), file, error));
    // One header and the three records of a single entry make 512 bytes. In this variant the
    // header is plain too.
    ASSERT_EQ(file.size(), 4u * 128);
    // The star marks where the text ends, and blanks fill the rest: "u" takes 1 + 1 + 126 bytes.
    // The text may have at most 127 bytes, otherwise the unsigned subtraction would wrap.
    auto padded = [](const std::string& t) { return t + '*' + std::string(127 - t.size(), ' '); };
    EXPECT_EQ(recordAt(file, 0), padded("Warning: unencrypted file"));
    EXPECT_EQ(recordAt(file, 1), padded("SRCDB"));
    EXPECT_EQ(recordAt(file, 2), padded("u"));
    EXPECT_EQ(recordAt(file, 3), padded("p"));
}

TEST(RecordCodingTest, RefusesWhatARecordCannotHold) {
    const zurpwd::KeySettings keys = zurpwd::defaultKeySettings();
    // A copy, so that only the case that names shortDes sees the 7-character key; the others must
    // fail for their own reason.
    zurpwd::KeySettings shortDes = keys;
    shortDes.desV80 = "SEVEN77";
    // Each case breaks one rule. A text needs room for its end mark, so 128 bytes are one too
    // many; that mark is a star in plain records and a NUL in encrypted ones, so neither may occur
    // inside the text; and each coding takes only its own kind of key. The explicit length 3 keeps
    // the NUL in the string, where the plain constructor would stop at it.
    struct Case {
        const char* name;
        std::string text;
        Coding coding;
        Key key;
        const zurpwd::KeySettings& keys;
    } cases[] = {
        {"text of 128 bytes", std::string(128, 'a'), Coding::plain, Key::none, keys},
        {"star in a plain text", "a*b", Coding::plain, Key::none, keys},
        {"NUL in an encrypted text", std::string("a\0b", 3), Coding::cryptInterface, Key::all, keys},
        {"DES key for the crypto interface", "a", Coding::cryptInterface, Key::v80, keys},
        {"crypto key for DES", "a", Coding::des, Key::pwd, keys},
        {"DES key of 7 characters", "a", Coding::des, Key::v80, shortDes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset value shows that a refusal leaves the caller's record alone.
        std::string record = "untouched", error;
        EXPECT_FALSE(zurpwd::encodeRecord(c.text, c.coding, c.key, c.keys, record, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(record, "untouched");
    }
    std::string text, error;
    // Decoding refuses input that is not a whole record; here 100 bytes instead of 128.
    EXPECT_FALSE(zurpwd::decodeRecord(std::string(100, 'a'), Coding::des, Key::v80, keys, text, error));
}

// The program writes the same file as the library, from entries on its
// standard input, and takes key settings as options.
TEST(PwdWriteProgramTest, WritesFilesFromStandardInput) {
    zurtest::TempDir dir;
    const std::string program = zurtest::buildPath("platform/crypto/tools/zurpwdwrite");
    // Tabs separate the fields, so the blank in "s3cret pass" belongs to the password.
    const std::string input = "SRCDB\tsrcuser\ts3cret pass\nTRGDB\ttrguser\tpw2\n";
    const std::vector<zurpwd::Entry> entries = {{"SRCDB", "srcuser", "s3cret pass"},
                                                {"TRGDB", "trguser", "pw2"}};
    const zurpwd::KeySettings defaults = zurpwd::defaultKeySettings();
    // Both own-key cases share these settings, though each passes just one option. That works
    // because each variant uses only its own key, so the other changed value has no effect on the
    // expected file.
    zurpwd::KeySettings custom = defaults;
    custom.desHeaderless = "ABCDEFGH";
    ASSERT_TRUE(zurpwd::parseHexKey("00112233445566778899aabbccddeeff", custom.keyPwd));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* variant;
        Variant v;
        const zurpwd::KeySettings& keys;
    } cases[] = {
        {"unencrypted", {}, "unencrypted", Variant::unencrypted, defaults},
        {"all-encrypted", {}, "all-encrypted", Variant::allEncrypted, defaults},
        {"password-encrypted, own key", {"--key-pwd", "00112233445566778899aabbccddeeff"},
         "password-encrypted", Variant::passwordEncrypted, custom},
        {"v8.0", {}, "v8.0", Variant::v80, defaults},
        {"headerless, own key", {"--des-headerless", "ABCDEFGH"}, "headerless", Variant::headerless, custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Options come first, then the variant and the file to write.
        std::vector<std::string> args = {program};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.variant);
        // All cases write to the same name, so from the second one on the program also has to
        // replace an existing file.
        args.push_back(dir.file("kivpwd.aut"));
        zurtest::ProcessOptions opts;
        opts.stdinText = input;
        zurtest::ProcessResult r = zurtest::runProcess(args, opts);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string expected, error;
        ASSERT_TRUE(zurpwd::buildPasswordFile(c.v, entries, c.keys, expected, error));
        EXPECT_EQ(zurtest::readFile(dir.file("kivpwd.aut")), expected);
    }
}

TEST(PwdWriteProgramTest, RefusesBadArguments) {
    zurtest::TempDir dir;
    const std::string program = zurtest::buildPath("platform/crypto/tools/zurpwdwrite");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        // Only the start of the message is compared, so a case may leave out the rest, as the one
        // for the bad key does.
        std::string errStart;
    } cases[] = {
        {"unknown variant", {"rot13", dir.file("f")}, "", "zurpwdwrite: unknown variant rot13\n"},
        {"bad key", {"--key-all", "xyz", "all-encrypted", dir.file("f")}, "",
         "zurpwdwrite: bad value for --key-all"},
        {"line without tabs", {"unencrypted", dir.file("f")}, "SRCDB user pw\n",
         "zurpwdwrite: line 1: expected ALIAS<TAB>USER<TAB>PASSWORD\n"},
        {"text too long", {"unencrypted", dir.file("f")}, "A\tB\t" + std::string(128, 'c') + "\n",
         "zurpwdwrite: a record text has at most 127 bytes\n"},
        {"folder missing", {"unencrypted", dir.file("no/f")}, "",
         "zurpwdwrite: cannot create " + dir.file("no/f") + ": the folder " + dir.file("no") +
             " is refused: it does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        zurtest::ProcessOptions opts;
        opts.stdinText = c.input;
        zurtest::ProcessResult r = zurtest::runProcess(args, opts);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
        // The cases share one folder, so a file left behind by one of them would show here.
        EXPECT_FALSE(zurtest::fileExists(dir.file("f")));
    }
}

// The file is made only in a folder that the services' folder check
// accepts: the user's own, or one every user may write with the sticky bit.
// A folder every user may write without it (where another user could
// rename the file away and put another in its place) and another user's
// folder are refused with the check's message naming the folder; nothing is
// made there.
TEST(PwdWriteProgramTest, WritesOnlyInAFolderTheCheckAccepts) {
    zurtest::TempDir dir;
    const std::string program = zurtest::buildPath("platform/crypto/tools/zurpwdwrite");
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;     // 0: the caller's own folder; else chown'ed (root only)
        std::string reason;  // "" when the file is made
    } cases[] = {
        {"own folder", 0755, 0, ""},
        {"every user, sticky bit", 01777, 0, ""},
        {"every user, no sticky bit", 0777, 0, "every user may write it and it has no sticky bit (mode 0777)"},
        {"another user's folder", 0755, 65534, "it belongs to another user (uid 65534)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without root this case is passed over and the test still succeeds.
        if (c.owner != 0 && geteuid() != 0) continue;  // chown to another user needs root
        // The distance from the start of the array is the case's index, giving f0 to f3. This
        // needs c to be a reference into the array; a copy would have an unrelated address.
        const std::string folder = dir.file(std::string("f") + std::to_string(&c - cases));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        // mkdir applies the process's umask to the mode it is given, so the exact mode, sticky bit
        // included, is set separately.
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
        }
        const std::string file = folder + "/kivpwd.aut";
        zurtest::ProcessOptions opts;
        opts.stdinText = "SRCDB\tsrcuser\tpw\n";
        const zurtest::ProcessResult r = zurtest::runProcess({program, "unencrypted", file}, opts);
        if (c.reason.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(zurtest::fileExists(file));
        } else {
            EXPECT_EQ(r.exitCode, 1);
            // The whole message is compared here, not only its start, so it must name both the
            // file and the folder and give the reason.
            EXPECT_EQ(r.err, "zurpwdwrite: cannot create " + file + ": the folder " + folder + " is refused: " +
                                 c.reason + "\n");
            EXPECT_FALSE(zurtest::fileExists(file));
        }
    }
}

// An earlier password file of root that others could read (made by hand, a
// copy): another user who opened it then and keeps the descriptor reads
// none of the new file, which is a new file of exactly 0600.
TEST(PwdWriteProgramTest, ADescriptorOpenedOnAnEarlierReadableFileReadsNoneOfTheNewFile) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string program = zurtest::buildPath("platform/crypto/tools/zurpwdwrite");
    const std::string file = dir.file("kivpwd.aut");
    for (const mode_t earlier : {mode_t(0644), mode_t(0640), mode_t(0604)}) {
        // The mode is printed in decimal, so 0644 appears as 420.
        SCOPED_TRACE("earlier mode " + std::to_string(earlier));
        zurtest::ProcessOptions opts;
        opts.stdinText = "OLD\tolduser\told-pw\n";
        // The program itself makes the earlier file; its mode is widened afterwards. In later
        // rounds this run also replaces the file of the round before.
        ASSERT_EQ(zurtest::runProcess({program, "unencrypted", file}, opts).exitCode, 0);
        ASSERT_EQ(chmod(file.c_str(), earlier), 0);
        const std::string old = zurtest::readFile(file);
        if (earlier == 0640) {
            ASSERT_EQ(chown(file.c_str(), 0, 65534), 0);  // its group may read it
        }
        // The descriptor has to be opened before the second run, since it stands for a reader who
        // was there first.
        zurtest::HeldDescriptor held(file);
        ASSERT_TRUE(held.held());

        opts.stdinText = "TARGET\tdbadmin\tS3cret-new-pw\n";
        const zurtest::ProcessResult r = zurtest::runProcess({program, "unencrypted", file}, opts);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // An open descriptor stays with the file it was opened on, whatever happens to the name.
        // If the program had emptied and refilled the old file, the new password would show up
        // here.
        EXPECT_EQ(held.readAll(), old);
        struct stat st {};
        // lstat does not follow links, so it describes what is at the name itself. The mask 07777
        // drops the file type and keeps the permission and special bits.
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_NE(zurtest::readFile(file).find("S3cret-new-pw"), std::string::npos);
        // The password file is the only entry, so no temporary file was left beside it.
        EXPECT_EQ(zurtest::folderEntries(dir.path()), std::vector<std::string>{"kivpwd.aut"});
    }
}

// A user's own password file that others could read, in a folder the user
// may not write (root's, which the folder rule accepts): the file is never
// narrowed in place but made afresh, which needs a new name in the folder,
// so it is refused with a message that says why and how to go on, and left
// as it was.
TEST(PwdWriteProgramTest, AnOwnWiderFileInAFolderTheUserMayNotWriteIsRefusedSayingWhy) {
    ZUR_SKIP_UNLESS_ROOT();
    // The program has to run as an ordinary user, because root may write to any folder and would
    // not meet the refusal.
    zurtest::OtherUserRun other(65534, 65534);
    if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
    // The first folder holds the password file, the second the program's input and error output.
    // Both belong to root, so the other user can enter them but make nothing there.
    zurtest::TempDir dir;
    zurtest::TempDir work;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    for (const std::string& path : {dir.path(), work.path()}) {
        const std::string why = other.unreachable(path);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const std::string file = dir.file("kivpwd.aut");
    const std::string input = work.file("input.txt");
    const std::string errors = work.file("stderr.txt");
    zurtest::writeFile(input, "SRCDB\tsrcuser\tpw\n");
    zurtest::writeFile(errors, "");
    // The child opens this file after it has changed user and could not create it in root's
    // folder, so it is made here and handed over.
    ASSERT_EQ(chown(errors.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(input.c_str(), 0644), 0);
    const std::string program = other.program("platform/crypto/tools/zurpwdwrite");
    for (const mode_t mode : {mode_t(0644), mode_t(0640)}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Each round puts back content, owner and mode, so the second mode is tested from the same
        // start.
        zurtest::writeFile(file, "earlier\n");
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        // The child changes user before it opens anything, so the opens and the program both run
        // with the other user's rights. Codes 120 and 121 mark a failed preparation and cannot be
        // taken for the program's own 1.
        const int status = zurtest::runInChild([&] {
            if (!other.becomeUser()) return 120;
            const int in = open(input.c_str(), O_RDONLY);
            // Truncating removes the message of the round before; otherwise the comparison below
            // could see remains of it.
            const int err = open(errors.c_str(), O_WRONLY | O_TRUNC);
            if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0) return 121;
            return other.exec(program, {program, "unencrypted", file});
        });
        EXPECT_EQ(status, 1);
        // The message names the widest group that has access: 0644 is open to every user, 0640
        // only to the file's group.
        const std::string who = mode == 0644 ? "every user" : "its group";
        EXPECT_EQ(zurtest::readFile(errors),
                  "zurpwdwrite: cannot create " + file + ": its mode (0" + (mode == 0644 ? "644" : "640") +
                      ") lets " + who + " read or write it, so it would be made afresh as a new file of mode "
                      "0600, which needs a folder you may write, and you may not write " + dir.path() +
                      " (chmod 600 it, or name a file in a folder of yours)\n");
        EXPECT_EQ(zurtest::readFile(file), "earlier\n");
    }
}

// The file is made inside the folder as the check walked it: a folder put
// at the folder's name between the check and the open (here by the
// services' test hook, at exactly that point) gets nothing, and the file is
// in the folder that was vetted, now under its other name.
std::string g_folder;
// The hook is a plain function and cannot capture anything, so the folder's name reaches it
// through g_folder. It moves the checked folder to the name ending in .vetted and puts an empty
// one in its place. A failed ASSERT here only leaves the hook; the test goes on but is marked as
// failed.
void exchangeFolder(const char*) {
    ASSERT_EQ(rename(g_folder.c_str(), (g_folder + ".vetted").c_str()), 0);
    ASSERT_EQ(mkdir(g_folder.c_str(), 0755), 0);
}

TEST(PwdFileWriter, MakesTheFileInTheFolderAsVetted) {
    zurtest::TempDir dir;
    g_folder = dir.file("work");
    ASSERT_EQ(mkdir(g_folder.c_str(), 0755), 0);
    std::string error;
    ossSafeSetVettedOpenTestHook(exchangeFolder);
    const bool written = zurpwd::writePasswordFile(g_folder + "/kivpwd.aut", Variant::unencrypted, kEntries,
                                                   zurpwd::defaultKeySettings(), error);
    // The hook is process-wide, so it is removed before the result is asserted; a failed assertion
    // would otherwise leave it active for later tests.
    ossSafeSetVettedOpenTestHook(nullptr);
    ASSERT_TRUE(written) << error;
    EXPECT_FALSE(zurtest::fileExists(g_folder + "/kivpwd.aut")) << "made in the folder put there after the check";
    std::string expected;
    ASSERT_TRUE(zurpwd::buildPasswordFile(Variant::unencrypted, kEntries, zurpwd::defaultKeySettings(), expected,
                                          error));
    // The complete file must be in the folder that was moved away, because the writer keeps to the
    // folder it checked and does not look up the name again.
    EXPECT_EQ(zurtest::readFile(g_folder + ".vetted/kivpwd.aut"), expected);
}

}  // namespace
