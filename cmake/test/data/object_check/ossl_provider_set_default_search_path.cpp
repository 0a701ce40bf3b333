// Planted use: the folder from which OpenSSL loads its providers (shared
// objects), set.
extern "C" int OSSL_PROVIDER_set_default_search_path(void* context, const char* path);

int planted(const char* path) { return OSSL_PROVIDER_set_default_search_path(nullptr, path); }
