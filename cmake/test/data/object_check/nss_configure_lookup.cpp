// Planted use: a name service module loaded by the service's name
// (libnss_NAME.so.2 through the loader's search path).
extern "C" int __nss_configure_lookup(const char* database, const char* service);

int planted(const char* service) { return __nss_configure_lookup("passwd", service); }
