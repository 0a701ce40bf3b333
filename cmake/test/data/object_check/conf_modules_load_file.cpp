// Planted use: an OpenSSL configuration file read by name, and the modules
// it names loaded.
extern "C" int CONF_modules_load_file(const char* name, const char* appname, unsigned long flags);

int planted(const char* path) { return CONF_modules_load_file(path, nullptr, 0); }
