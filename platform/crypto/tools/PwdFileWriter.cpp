// PwdFileWriter.cpp - password-file records and files in the five variants.
//
// Ciphers run in a private libcrypto library context with the default and the
// legacy provider loaded (DES lives in the legacy one since OpenSSL 3).  The
// context is made once per process and never changed afterwards, so any
// thread may use it.
#include "PwdFileWriter.h"
#include "ossSafeOpen.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zurpwd {

namespace {

// Builds password files as a run of 128-byte records: a header record where the variant has one,
// then alias, user and password for each entry. A variant is mapped to a coding and a key per kind
// of record, and each text is then either written plain with an end mark or zero-filled and
// encrypted, every record on its own. Decoding takes the same path backwards for a single record.
// Failures come back as false with a message in the error string, and the result parameters of the
// public functions are assigned only on success. Writing to disk begins once the whole content has
// been built.
struct Providers {
    OSSL_LIB_CTX* ctx = nullptr;
    OSSL_PROVIDER* defaultProv = nullptr;
    OSSL_PROVIDER* legacyProv = nullptr;
    // Empty when both providers are loaded. runCipher looks at it before each use, so a failed
    // setup gives a message instead of a crash.
    std::string error;
};

// Process-wide, built once (thread-safe static initialisation), read only.
const Providers& providers() {
    static const Providers p = [] {
        Providers r;
        // Loading the legacy provider into a context of its own leaves the default library context
        // of the process as it was.
        r.ctx = OSSL_LIB_CTX_new();
        if (!r.ctx) {
            r.error = "cannot create a libcrypto library context";
            return r;
        }
        // The default provider has to be named too: once a provider is loaded explicitly,
        // libcrypto no longer loads the default one by itself, and AES would be missing.
        r.defaultProv = OSSL_PROVIDER_load(r.ctx, "default");
        r.legacyProv = OSSL_PROVIDER_load(r.ctx, "legacy");
        // The outcome is kept for the life of the process; a failed load is not tried again.
        if (!r.defaultProv || !r.legacyProv)
            r.error = "cannot load libcrypto's default and legacy providers";
        return r;
    }();
    return p;
}

struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Runs a block cipher without padding over exactly 128 bytes.
bool runCipher(const char* name, const unsigned char* key, const unsigned char* iv,
               bool encrypt, const unsigned char* in, unsigned char* out, std::string& error) {
    const Providers& p = providers();
    if (!p.error.empty()) {
        error = p.error;
        return false;
    }
    // The fetch names the private context, because DES-CBC is found only where the legacy provider
    // is loaded. It returns a counted object, which the unique_ptr releases on every return.
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(p.ctx, name, nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> cc(EVP_CIPHER_CTX_new());
    if (!cipher || !cc) {
        error = std::string("libcrypto does not provide ") + name;
        return false;
    }
    int n = 0, tail = 0;
    // Padding is switched off after the init, as the setting belongs to an initialised context.
    // With padding, 128 bytes would encrypt to 144 under AES or 136 under DES and overrun the
    // output. Without it, 128 bytes are 8 AES or 16 DES blocks, and the final call adds nothing.
    if (EVP_CipherInit_ex2(cc.get(), cipher.get(), key, iv, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(cc.get(), 0) != 1 ||
        EVP_CipherUpdate(cc.get(), out, &n, in, static_cast<int>(kRecordSize)) != 1 ||
        EVP_CipherFinal_ex(cc.get(), out + n, &tail) != 1 ||
        static_cast<size_t>(n + tail) != kRecordSize) {
        error = std::string(name) + " failed";
        return false;
    }
    return true;
}

// Runs the cipher of an encrypted coding over one record.
bool codeRecord(Coding coding, Key key, const KeySettings& keys, bool encrypt,
                const unsigned char* in, unsigned char* out, std::string& error) {
    if (coding == Coding::cryptInterface) {
        if (key != Key::all && key != Key::pwd) {
            error = "the crypto-interface coding takes the ALL or the PWD key";
            return false;
        }
        // The 32-byte key block: key, then vector; the vector is its second half.
        std::array<unsigned char, 32> block;
        const auto& k = key == Key::all ? keys.keyAll : keys.keyPwd;
        const auto& v = key == Key::all ? keys.ivAll : keys.ivPwd;
        std::copy(k.begin(), k.end(), block.begin());
        std::copy(v.begin(), v.end(), block.begin() + 16);
        // Every record starts a new chain from the same vector, so records can be decoded one by
        // one and in any order. The result is held in a variable so that the key block is wiped on
        // failure as well.
        bool ok = runCipher("AES-256-CBC", block.data(), block.data() + 16, encrypt, in, out, error);
        OPENSSL_cleanse(block.data(), block.size());
        return ok;
    }
    if (key != Key::v80 && key != Key::headerless) {
        error = "the DES coding takes the V8.0 or the headerless key";
        return false;
    }
    const std::string& desKey = key == Key::v80 ? keys.desV80 : keys.desHeaderless;
    // runCipher gets a bare pointer and libcrypto reads 8 bytes from it, so a shorter string has
    // to be stopped here.
    if (desKey.size() != 8) {
        error = "a DES key has 8 characters";
        return false;
    }
    static const unsigned char zeroIv[8] = {};
    return runCipher("DES-CBC", reinterpret_cast<const unsigned char*>(desKey.data()), zeroIv,
                     encrypt, in, out, error);
}

// Returns 0 to 15, or -1 for any other character; 'c' and 'C' both give 12.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// The results of parseHexKey are not looked at here, so an edited literal must keep its 32 hex
// digits; the two DES keys must keep 8 characters, or codeRecord refuses them.
KeySettings defaultKeySettings() {
    KeySettings k;
    parseHexKey("5c1e9a07b3d24f6810ae3c57d98b2e4f", k.keyAll);
    parseHexKey("e27b04c9a1f65d3880b7c2e419fa6d05", k.ivAll);
    parseHexKey("93d0a6f27e1b48c55f0d2a96c3e7b184", k.keyPwd);
    parseHexKey("0fa84c3b96e2d71a5c08e4b3f9a16d72", k.ivPwd);
    k.desV80 = "QT7RWE2K";
    k.desHeaderless = "HX5PLA3Z";
    return k;
}

bool parseHexKey(const std::string& hex, std::array<unsigned char, 16>& out) {
    if (hex.size() != 32)
        return false;
    // Collected in a local array first, so a bad digit near the end leaves the caller's key
    // unchanged.
    std::array<unsigned char, 16> bytes;
    for (size_t i = 0; i < 16; ++i) {
        int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    out = bytes;
    return true;
}

// Names match exactly, including case. For an unknown name the variant keeps its old value.
bool parseVariant(const std::string& name, Variant& variant) {
    static const struct {
        const char* name;
        Variant variant;
    } names[] = {{"unencrypted", Variant::unencrypted},
                 {"all-encrypted", Variant::allEncrypted},
                 {"password-encrypted", Variant::passwordEncrypted},
                 {"v8.0", Variant::v80},
                 {"headerless", Variant::headerless}};
    for (const auto& n : names)
        if (name == n.name) {
            variant = n.variant;
            return true;
        }
    return false;
}

// The rows are filled by position. A coding has to come with a key that codeRecord accepts:
// cryptInterface with all or pwd, des with v80 or headerless; plain needs none.
VariantCodings codingsOf(Variant variant) {
    switch (variant) {
    case Variant::unencrypted:
        return {true, kHeaderUnencrypted, Coding::plain, Key::none,
                Coding::plain, Key::none, Coding::plain, Key::none};
    case Variant::allEncrypted:
        return {true, kHeaderAllEncrypted, Coding::cryptInterface, Key::all,
                Coding::cryptInterface, Key::all, Coding::cryptInterface, Key::all};
    case Variant::passwordEncrypted:
        return {true, kHeaderPwdEncrypted, Coding::cryptInterface, Key::pwd,
                Coding::plain, Key::none, Coding::cryptInterface, Key::pwd};
    case Variant::v80:
        return {true, kHeaderV80, Coding::des, Key::v80,
                Coding::plain, Key::none, Coding::des, Key::v80};
    case Variant::headerless:
        break;
    }
    // The header text is null here, so callers must test hasHeader before using it; making a
    // std::string from null is undefined.
    return {false, nullptr, Coding::des, Key::headerless,
            Coding::des, Key::headerless, Coding::des, Key::headerless};
}

bool encodeRecord(const std::string& text, Coding coding, Key key, const KeySettings& keys,
                  std::string& record, std::string& error) {
    // At most 127 of the 128 bytes are text, which leaves room for at least one end mark: '*' in a
    // plain record, NUL in an encrypted one.
    if (text.size() > kMaxTextLength) {
        error = "a record text has at most 127 bytes";
        return false;
    }
    if (coding == Coding::plain) {
        // Decoding cuts at the first '*', so one inside the text would shorten it.
        if (text.find('*') != std::string::npos) {
            error = "a plain record text cannot hold '*'";
            return false;
        }
        // "abc" becomes "abc*" followed by 124 spaces.
        record = text + '*';
        record.resize(kRecordSize, ' ');
        return true;
    }
    if (text.find('\0') != std::string::npos) {
        error = "an encrypted record text cannot hold NUL";
        return false;
    }
    // The zero fill is the end mark of the encrypted form: "abc" is followed by 125 NUL bytes.
    std::array<unsigned char, kRecordSize> plain{};
    std::memcpy(plain.data(), text.data(), text.size());
    std::array<unsigned char, kRecordSize> cipher{};
    bool ok = codeRecord(coding, key, keys, true, plain.data(), cipher.data(), error);
    // Wiped before the result is tested, so the plain text is cleared on failure too.
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok)
        return false;
    record.assign(reinterpret_cast<const char*>(cipher.data()), cipher.size());
    return true;
}

bool decodeRecord(const std::string& record, Coding coding, Key key, const KeySettings& keys,
                  std::string& text, std::string& error) {
    if (record.size() != kRecordSize) {
        error = "a record has 128 bytes";
        return false;
    }
    if (coding == Coding::plain) {
        // Without a '*', find returns npos and the whole 128 bytes become the text.
        text = record.substr(0, record.find('*'));
        return true;
    }
    std::array<unsigned char, kRecordSize> plain{};
    if (!codeRecord(coding, key, keys, false, reinterpret_cast<const unsigned char*>(record.data()),
                    plain.data(), error))
        return false;
    const char* p = reinterpret_cast<const char*>(plain.data());
    // The length is bounded because decrypted bytes need not contain a NUL. A wrong key is not
    // noticed here: the call returns true with whatever bytes come out.
    text.assign(p, strnlen(p, kRecordSize));
    OPENSSL_cleanse(plain.data(), plain.size());
    return true;
}

// With a header, two entries give 1 + 2 * 3 = 7 records, or 896 bytes; headerless they give 768.
// No entries is allowed and leaves just the header, or nothing at all.
bool buildPasswordFile(Variant variant, const std::vector<Entry>& entries,
                       const KeySettings& keys, std::string& bytes, std::string& error) {
    const VariantCodings c = codingsOf(variant);
    std::string out, record;
    if (c.hasHeader) {
        if (!encodeRecord(c.headerText, c.header, c.headerKey, keys, record, error))
            return false;
        out += record;
    }
    for (const Entry& e : entries) {
        // The texts are references into the entry, so no password is copied into this table. The
        // order of the rows is the order of the records in the file.
        const struct {
            const std::string& text;
            Coding coding;
            Key key;
        } group[3] = {{e.alias, c.aliasAndUser, c.aliasAndUserKey},
                      {e.user, c.aliasAndUser, c.aliasAndUserKey},
                      {e.password, c.password, c.passwordKey}};
        for (const auto& g : group) {
            if (!encodeRecord(g.text, g.coding, g.key, keys, record, error))
                return false;
            out += record;
        }
    }
    bytes = std::move(out);
    return true;
}

bool writePasswordFile(const std::string& path, Variant variant,
                       const std::vector<Entry>& entries, const KeySettings& keys,
                       std::string& error) {
    std::string bytes;
    // Done before the file is opened, because O_TRUNC would otherwise empty an existing file even
    // when an entry turns out to be unusable.
    if (!buildPasswordFile(variant, entries, keys, bytes, error))
        return false;
    // The folder first (the user's or root's; with the sticky bit where
    // every user may write it, so that nobody else can rename or remove the
    // file), then the file inside the folder as vetted: owner-only, never
    // through a link or into another user's file.
    char why[4096];
    int fd = ossSafeOpenVetted(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, OSS_SAFE_EXACT_MODE, why,
                               sizeof why);
    if (fd < 0) {
        // Saved at once, since the calls and string building that follow may change errno.
        const int e = errno;
        char afresh[400];
        // The most specific reason wins: the text from the open call, then the one from
        // ossSafeAfreshRefusal, and the plain errno text last.
        if (why[0] == '\0' && ossSafeAfreshRefusal(path.c_str(), e, 0600, afresh, sizeof afresh))
            error = "cannot create " + path + ": " + afresh;
        else
            error = "cannot create " + path + ": " + (why[0] != '\0' ? why : std::strerror(e));
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked for, so the loop goes on from the offset reached.
    // Empty content skips it and leaves an empty file.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted call wrote nothing and is repeated with the same range.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, otherwise the loop could spin without progress. The message
        // is built before close, which may overwrite errno.
        if (n <= 0) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so success is returned only after
    // this check.
    if (close(fd) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace zurpwd
