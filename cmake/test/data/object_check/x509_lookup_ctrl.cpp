// Planted use: X509_LOOKUP_load_file, OpenSSL's macro for the lookup's
// control call X509_L_FILE_LOAD (1) with X509_FILETYPE_PEM (1).
extern "C" int X509_LOOKUP_ctrl(void* lookup, int command, const char* argument, long number, char** returned);

int planted(void* lookup, const char* path) { return X509_LOOKUP_ctrl(lookup, 1, path, 1, nullptr); }
