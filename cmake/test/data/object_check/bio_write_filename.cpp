// Planted use: BIO_write_filename, OpenSSL's macro for the control call
// BIO_C_SET_FILENAME (108) with BIO_CLOSE | BIO_FP_WRITE, which opens the
// name for writing (declared here, as its header is the 64-bit build's only).
extern "C" long BIO_ctrl(void* bio, int command, long mode, void* name);

long planted(void* bio, const char* path) { return BIO_ctrl(bio, 108, 0x01 | 0x04, const_cast<char*>(path)); }
