// Planted import: a function of OpenSSL that the list of library imports
// does not review (the test takes it off the list if it is there): refused
// until it is reviewed, whatever it does.
extern "C" void* SSL_CTX_new(const void* method);

void* planted(const void* method) { return SSL_CTX_new(method); }
