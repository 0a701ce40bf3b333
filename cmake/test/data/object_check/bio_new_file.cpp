// Planted use: OpenSSL making a file by name (declared here, as its header
// is the 64-bit build's only).
extern "C" void* BIO_new_file(const char* name, const char* mode);
extern "C" int BIO_free(void*);

int planted(const char* path)
{
    void* b = BIO_new_file(path, "w");
    return b ? BIO_free(b) : -1;
}
