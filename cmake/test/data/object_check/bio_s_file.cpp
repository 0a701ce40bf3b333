// Planted use: OpenSSL's file BIO, made from its method (the name is given
// to it later through its control call).
extern "C" const void* BIO_s_file(void);
extern "C" void* BIO_new(const void* method);

void* planted() { return BIO_new(BIO_s_file()); }
