// Planted use: a cipher fetched with no library context (the default one),
// whose first use reads the configuration file OPENSSL_CONF names and loads
// the provider modules named there.
extern "C" void* EVP_CIPHER_fetch(void* context, const char* algorithm, const char* properties);

void* planted() { return EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr); }
