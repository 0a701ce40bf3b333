// Planted use: certificates read into a store from a file and a folder by
// name.
extern "C" int X509_STORE_load_locations(void* store, const char* file, const char* dir);

int planted(void* store, const char* path) { return X509_STORE_load_locations(store, path, nullptr); }
