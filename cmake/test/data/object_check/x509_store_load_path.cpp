// Planted use: certificates read into a store from a folder by name.
extern "C" int X509_STORE_load_path(void* store, const char* dir);

int planted(void* store, const char* path) { return X509_STORE_load_path(store, path); }
