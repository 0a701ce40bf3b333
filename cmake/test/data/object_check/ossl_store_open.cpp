// Planted use: an OpenSSL store opened by a path or URI.
extern "C" void* OSSL_STORE_open(const char* uri, const void* method, void* data, void* post, void* postData);

void* planted(const char* path) { return OSSL_STORE_open(path, nullptr, nullptr, nullptr, nullptr); }
