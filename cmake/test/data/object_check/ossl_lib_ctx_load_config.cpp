// Planted use: an OpenSSL configuration file (which can load modules and
// providers) read by name into a library context.
extern "C" int OSSL_LIB_CTX_load_config(void* context, const char* name);

int planted(const char* path) { return OSSL_LIB_CTX_load_config(nullptr, path); }
