// Planted use: a cipher context set up, which starts OpenSSL's default
// library context (the configuration file OPENSSL_CONF names, and the
// provider modules named there) whatever context the cipher came from.
extern "C" int EVP_CipherInit_ex2(void* context, const void* cipher, const unsigned char* key,
                                  const unsigned char* iv, int encrypt, const void* params);

int planted(void* context, const void* cipher, const unsigned char* key, const unsigned char* iv) {
    return EVP_CipherInit_ex2(context, cipher, key, iv, 1, nullptr);
}
