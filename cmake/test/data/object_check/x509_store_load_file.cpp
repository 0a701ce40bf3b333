// Planted use: certificates read into a store from a file by name.
extern "C" int X509_STORE_load_file(void* store, const char* file);

int planted(void* store, const char* path) { return X509_STORE_load_file(store, path); }
