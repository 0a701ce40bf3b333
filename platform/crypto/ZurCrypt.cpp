// ZurCrypt.cpp - crypto context and buffer decryption over libcrypto.
//
// The context is one per process: a private libcrypto library context with the
// three AES-CBC ciphers fetched once, so that process-wide libcrypto settings
// cannot change what the password-file reader decrypts with.  Starts and ends
// are counted; decryption takes a shared lock and may run on any thread while
// the context is started.
#include "ZurCrypt.h"
#include "ZurCryptPath.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>

namespace {

struct LibCtxFree {
    void operator()(OSSL_LIB_CTX* c) const { OSSL_LIB_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The process-wide crypto context.  Locking rule: start and end take the lock
// exclusively, decryption takes it shared; every field is read or written
// only under it.
struct CryptContext {
    std::shared_mutex lock;
    unsigned users = 0;
    std::unique_ptr<OSSL_LIB_CTX, LibCtxFree> libCtx;
    // AES-128-CBC, AES-192-CBC, AES-256-CBC, indexed by key length / 8 - 2.
    std::array<std::unique_ptr<EVP_CIPHER, CipherFree>, 3> aesCbc;
};

CryptContext& context() {
    static CryptContext ctx;
    return ctx;
}

// Checks that path is a folder that holds the crypto library.
uint32_t checkLibraryPath(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return ZURCRYPT_E_FILE_DOESNT_EXIST;
    if (!S_ISDIR(st.st_mode))
        return ZURCRYPT_E_NOT_A_DIRECTORY;
    std::string lib = path;
    if (lib.back() != '/')
        lib += '/';
    lib += ZURCRYPT_LIBRARY_NAME;
    if (stat(lib.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return ZURCRYPT_E_FILE_DOESNT_EXIST;
    return 0;
}

}  // namespace

extern "C" uint32_t cryptContextInit(int level, int kind, const char* path) {
    if (level != ZURCRYPT_INTERFACE_LEVEL || kind != ZURCRYPT_CONTEXT_PROCESS)
        return ZURCRYPT_E_NOT_SUPPORTED;
    std::string libPath = path ? path : "";
    if (libPath.empty() && !zurcrypt::ownLibraryFolder(libPath))
        return ZURCRYPT_E_FAILED;
    if (uint32_t rc = checkLibraryPath(libPath))
        return rc;

    CryptContext& ctx = context();
    std::unique_lock guard(ctx.lock);
    if (ctx.users > 0) {
        ++ctx.users;
        return 0;
    }
    std::unique_ptr<OSSL_LIB_CTX, LibCtxFree> libCtx(OSSL_LIB_CTX_new());
    if (!libCtx)
        return ZURCRYPT_E_NO_MEMORY;
    static const char* const names[3] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
    std::array<std::unique_ptr<EVP_CIPHER, CipherFree>, 3> ciphers;
    for (size_t i = 0; i < ciphers.size(); ++i) {
        ciphers[i].reset(EVP_CIPHER_fetch(libCtx.get(), names[i], nullptr));
        if (!ciphers[i])
            return ZURCRYPT_E_FAILED;
    }
    // The ciphers hold references into the library context: free them first.
    ctx.aesCbc = std::move(ciphers);
    ctx.libCtx = std::move(libCtx);
    ctx.users = 1;
    return 0;
}

extern "C" uint32_t cryptContextTerm(void) {
    CryptContext& ctx = context();
    std::unique_lock guard(ctx.lock);
    if (ctx.users == 0)
        return ZURCRYPT_E_SEQUENCE;
    if (--ctx.users == 0) {
        for (auto& c : ctx.aesCbc)
            c.reset();
        ctx.libCtx.reset();
    }
    return 0;
}

extern "C" uint32_t cryptDecryptBuffer(const CryptKeyDescription* key,
                                       const CryptBufferDescription* buffer,
                                       uint32_t length, uint32_t flags) {
    if (!key || !buffer || flags != 0)
        return ZURCRYPT_E_INVALID_PARAMETER;
    if (key->algorithm != ZURCRYPT_ALGORITHM_AES || key->mode != ZURCRYPT_MODE_CBC_NOPAD)
        return ZURCRYPT_E_NOT_SUPPORTED;
    if (!key->key || !key->iv || key->reserved != 0 || key->ivLength != 16 ||
        (key->keyLength != 16 && key->keyLength != 24 && key->keyLength != 32))
        return ZURCRYPT_E_INVALID_PARAMETER;
    if (!buffer->input || !buffer->output || buffer->reserved1 != 0 || buffer->reserved2 != 0)
        return ZURCRYPT_E_INVALID_PARAMETER;
    if (length == 0 || length % 16 != 0)
        return ZURCRYPT_E_INVALID_PARAMETER;
    if (length > buffer->inputLength || length > buffer->outputLength)
        return ZURCRYPT_E_BUFFER_TOO_SMALL;

    CryptContext& ctx = context();
    std::shared_lock guard(ctx.lock);
    if (ctx.users == 0)
        return ZURCRYPT_E_SEQUENCE;
    const EVP_CIPHER* cipher = ctx.aesCbc[key->keyLength / 8 - 2].get();

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> cc(EVP_CIPHER_CTX_new());
    if (!cc)
        return ZURCRYPT_E_NO_MEMORY;
    if (EVP_DecryptInit_ex2(cc.get(), cipher, key->key, key->iv, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(cc.get(), 0) != 1)
        return ZURCRYPT_E_FAILED;

    // Decrypt into a scratch area in pieces, so that the output stays as it
    // was on failure and may overlap the input.
    std::unique_ptr<unsigned char[]> plain(new (std::nothrow) unsigned char[length]);
    if (!plain)
        return ZURCRYPT_E_NO_MEMORY;
    struct Wipe {
        unsigned char* p;
        size_t n;
        ~Wipe() { OPENSSL_cleanse(p, n); }
    } wipe{plain.get(), length};
    size_t done = 0;
    while (done < length) {
        int piece = static_cast<int>(std::min<size_t>(length - done, 1u << 20));
        int out = 0;
        if (EVP_DecryptUpdate(cc.get(), plain.get() + done, &out, buffer->input + done, piece) != 1 ||
            out != piece)
            return ZURCRYPT_E_FAILED;
        done += static_cast<size_t>(out);
    }
    int tail = 0;
    if (EVP_DecryptFinal_ex(cc.get(), plain.get() + done, &tail) != 1 || tail != 0)
        return ZURCRYPT_E_FAILED;
    std::copy(plain.get(), plain.get() + length, buffer->output);
    return 0;
}
