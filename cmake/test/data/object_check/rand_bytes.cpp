// Planted use: random bytes from OpenSSL's default library context, whose
// first use reads the configuration file OPENSSL_CONF names and loads the
// provider modules named there.
extern "C" int RAND_bytes(unsigned char* buffer, int length);

int planted(unsigned char* buffer) { return RAND_bytes(buffer, 16); }
