// Planted use: the configuration file that OpenSSL reads at its start,
// named.
extern "C" int OPENSSL_INIT_set_config_filename(void* settings, const char* name);

int planted(void* settings, const char* path) { return OPENSSL_INIT_set_config_filename(settings, path); }
