// Planted use: a host name resolved, which reads the host alias file that
// HOSTALIASES names.
#include <netdb.h>

int planted(const char* host, addrinfo** found) { return getaddrinfo(host, nullptr, nullptr, found); }
