// Planted use: a TLS context's certificate read from a file by name.
extern "C" int SSL_CTX_use_certificate_file(void* context, const char* file, int type);

int planted(void* context, const char* path) { return SSL_CTX_use_certificate_file(context, path, 1); }
