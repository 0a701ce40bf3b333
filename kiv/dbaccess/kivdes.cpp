// kivdes.cpp - DES-CBC decryption through libcrypto.
//
// Single DES lives in libcrypto's legacy provider.  The provider is loaded
// into a library context of this component's own, so that the rest of the
// process keeps libcrypto's defaults.  The context is process-wide, created
// once (std::call_once) and never freed; EVP cipher calls on it are
// thread-safe.
#include "kivdes.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct DesProvider {
    OSSL_LIB_CTX* ctx = nullptr;
    EVP_CIPHER* cipher = nullptr;
};

const DesProvider& desProvider() {
    static DesProvider provider;
    static std::once_flag once;
    std::call_once(once, [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        if (ctx == nullptr)
            return;
        if (OSSL_PROVIDER_load(ctx, "default") == nullptr ||
            OSSL_PROVIDER_load(ctx, "legacy") == nullptr) {
            OSSL_LIB_CTX_free(ctx);
            return;
        }
        provider.cipher = EVP_CIPHER_fetch(ctx, "DES-CBC", nullptr);
        provider.ctx = ctx;
    });
    return provider;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

bool encstring(unsigned mode, const unsigned char* key, const unsigned char* iv, unsigned length,
               unsigned char* data) {
    if (mode != 0 || key == nullptr || iv == nullptr || data == nullptr || length % 8 != 0 ||
        length > 4096)
        return false;
    const DesProvider& p = desProvider();
    if (p.cipher == nullptr)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    unsigned char out[4096 + 8];
    int n1 = 0, n2 = 0;
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), p.cipher, key, iv, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n1, data, static_cast<int>(length)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n1, &n2) != 1 ||
        static_cast<unsigned>(n1 + n2) != length)
        return false;
    std::memcpy(data, out, length);
    OPENSSL_cleanse(out, sizeof out);
    return true;
}
