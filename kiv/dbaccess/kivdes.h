// kivdes.h - DES decryption of password-file records.
#ifndef KIV_DBACCESS_KIVDES_H
#define KIV_DBACCESS_KIVDES_H

// Decrypts length bytes of data in place with DES (FIPS 46-3) in
// cipher-block-chaining mode (FIPS 81) under the 8-byte key and the 8-byte
// initialisation vector.  The low bit of each key byte (the parity bit) is
// ignored.  mode must be 0 (the routine only decrypts) and length a multiple
// of 8.  Returns true; false when the cipher is not available or an argument
// is wrong, with data left as it was.
bool encstring(unsigned mode, const unsigned char* key, const unsigned char* iv, unsigned length,
               unsigned char* data);

#endif
