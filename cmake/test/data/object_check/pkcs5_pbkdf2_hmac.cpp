// Planted use: a key derived on OpenSSL's default library context (the
// function takes none), whose first use reads the configuration file
// OPENSSL_CONF names and loads the provider modules named there.
extern "C" int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt, int saltlen,
                                 int iter, const void* digest, int keylen, unsigned char* out);

int planted(const char* password, const void* digest, unsigned char* out) {
    return PKCS5_PBKDF2_HMAC(password, 4, reinterpret_cast<const unsigned char*>("salt"), 4, 1000, digest, 32, out);
}
