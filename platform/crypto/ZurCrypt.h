/* ZurCrypt.h - the crypto interface of the client installation (libzurcrypt.so).
 *
 * The password-file reader decrypts records through this interface: it starts
 * the process's crypto context once with the crypto library path that
 * sqlexGetVYTPath() reports, decrypts 128-byte records with
 * cryptDecryptBuffer(), and may end the context with cryptContextTerm().
 * The ciphers come from OpenSSL's libcrypto; callers never see it.
 *
 * Every function but sqlexGetVYTPath() returns 0 on success or an
 * error-catalogue code (bit 31 set, code set 1) whose description the caller
 * can look up in the error catalogue.
 *
 * The two description records are filled by the caller and only read here.
 * Their layouts are fixed to the byte (64-bit build only: the records carry
 * 8-byte pointers).
 */
#ifndef ZUR_PLATFORM_CRYPTO_ZURCRYPT_H
#define ZUR_PLATFORM_CRYPTO_ZURCRYPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZURCRYPT_API __attribute__((visibility("default")))
#else
#define ZURCRYPT_API
#endif

/* File name of the crypto library.  The context checks that the path handed to
 * cryptContextInit() holds it. */
#define ZURCRYPT_LIBRARY_NAME "libzurcrypt.so"

/* Environment variable that overrides the crypto library path reported by
 * sqlexGetVYTPath(); without it the path is the folder this library was
 * loaded from. */
#define ZURCRYPT_PATH_ENV "ZUR_CRYPT_PATH"

/* Size of the caller's buffer for sqlexGetVYTPath(), terminator included. */
#define ZURCRYPT_PATH_BUFFER_SIZE 256

/* Arguments of cryptContextInit(). */
#define ZURCRYPT_INTERFACE_LEVEL 1 /* first argument: the only interface level */
#define ZURCRYPT_CONTEXT_PROCESS 1 /* second argument: one context per process */

/* Values of CryptKeyDescription.algorithm and .mode. */
#define ZURCRYPT_ALGORITHM_AES 2   /* AES; the key length picks AES-128, -192 or -256 */
#define ZURCRYPT_MODE_CBC_NOPAD 3  /* cipher-block chaining, no padding */

/* Error-catalogue codes returned here (values and meanings of the catalogue). */
#define ZURCRYPT_E_FAILED 0x90000002u              /* ECF_FAILED */
#define ZURCRYPT_E_SEQUENCE 0x90000003u            /* ECF_INVALID_INVOCATION_SEQUENCE */
#define ZURCRYPT_E_NOT_SUPPORTED 0x90000005u       /* ECF_NOT_SUPPORTED */
#define ZURCRYPT_E_BUFFER_TOO_SMALL 0x90000008u    /* ECF_BUFFER_TOO_SMALL */
#define ZURCRYPT_E_INVALID_PARAMETER 0x9000000cu   /* ECF_INVALID_PARAMETER */
#define ZURCRYPT_E_NO_MEMORY 0x9000000du           /* ECF_NO_MEMORY */
#define ZURCRYPT_E_FILE_DOESNT_EXIST 0x9000001au   /* ECF_FILE_DOESNT_EXIST */
#define ZURCRYPT_E_NOT_A_DIRECTORY 0x90000019u     /* ECF_FILE_NOT_A_DIRECTORY */

/* Key description: which key and vector to decrypt with.  The password-file
 * reader names a 32-byte block (key, then vector) as the key and the block's
 * second half as the vector; the key length alone decides the AES key size. */
typedef struct CryptKeyDescription {
    const unsigned char* key;  /* offset 0: key bytes */
    const unsigned char* iv;   /* offset 8: initialisation vector */
    uint64_t keyLength;        /* offset 16: 16, 24 or 32 */
    uint64_t ivLength;         /* offset 24: 16 */
    uint64_t reserved;         /* offset 32: 0 */
    uint64_t algorithm;        /* offset 40: ZURCRYPT_ALGORITHM_AES */
    uint32_t mode;             /* offset 48: ZURCRYPT_MODE_CBC_NOPAD */
} CryptKeyDescription;

/* Buffer description: where the ciphertext comes from and the plaintext goes.
 * Input and output may be the same area. */
typedef struct CryptBufferDescription {
    const unsigned char* input;  /* offset 0 */
    unsigned char* output;       /* offset 8 */
    uint32_t inputLength;        /* offset 16: bytes available at input */
    uint32_t outputLength;       /* offset 20: bytes available at output */
    uint32_t reserved1;          /* offset 24: 0 */
    uint32_t reserved2;          /* offset 28: 0 */
} CryptBufferDescription;

/* Writes the crypto library path (a folder) into buffer, which holds
 * ZURCRYPT_PATH_BUFFER_SIZE bytes and which the caller zeroes first.
 * Returns 0; -1 when buffer is null; -2 when the path cannot be found;
 * -3 when it does not fit the buffer (the buffer is then left unchanged). */
ZURCRYPT_API int sqlexGetVYTPath(char* buffer);

/* Starts the process's crypto context.  level must be ZURCRYPT_INTERFACE_LEVEL
 * and kind ZURCRYPT_CONTEXT_PROCESS (else ZURCRYPT_E_NOT_SUPPORTED).  path is
 * the crypto library path: null or empty means this library's own folder;
 * otherwise it must be a folder holding ZURCRYPT_LIBRARY_NAME
 * (ZURCRYPT_E_FILE_DOESNT_EXIST, ZURCRYPT_E_NOT_A_DIRECTORY).  Starting an
 * already started context counts one more user; each start needs one end.
 * Returns 0 or an error-catalogue code (ZURCRYPT_E_FAILED when libcrypto
 * cannot provide the cipher). */
ZURCRYPT_API uint32_t cryptContextInit(int level, int kind, const char* path);

/* Decrypts the first length bytes of the buffer description's input into its
 * output with the key description's key and vector.  length must be a
 * positive multiple of 16 and flags 0.  Returns 0; ZURCRYPT_E_SEQUENCE when
 * the context is not started; ZURCRYPT_E_INVALID_PARAMETER for a missing
 * record or pointer, a bad key, vector or data length, non-zero reserved
 * fields or flags; ZURCRYPT_E_NOT_SUPPORTED for another algorithm or mode;
 * ZURCRYPT_E_BUFFER_TOO_SMALL when input or output hold fewer than length
 * bytes.  On failure the output is left unchanged.  A wrong key is not
 * detectable here: it yields other plaintext.  Callable from any thread. */
ZURCRYPT_API uint32_t cryptDecryptBuffer(const CryptKeyDescription* key,
                                         const CryptBufferDescription* buffer,
                                         uint32_t length, uint32_t flags);

/* Ends one start of the crypto context; the last end frees it.  Returns 0, or
 * ZURCRYPT_E_SEQUENCE when the context is not started. */
ZURCRYPT_API uint32_t cryptContextTerm(void);

#ifdef __cplusplus
}  /* extern "C" */

#include <cstddef>
static_assert(sizeof(void*) == 8, "the crypto records carry 8-byte pointers");
static_assert(offsetof(CryptKeyDescription, iv) == 8);
static_assert(offsetof(CryptKeyDescription, keyLength) == 16);
static_assert(offsetof(CryptKeyDescription, ivLength) == 24);
static_assert(offsetof(CryptKeyDescription, reserved) == 32);
static_assert(offsetof(CryptKeyDescription, algorithm) == 40);
static_assert(offsetof(CryptKeyDescription, mode) == 48);
static_assert(sizeof(CryptKeyDescription) == 56);
static_assert(offsetof(CryptBufferDescription, output) == 8);
static_assert(offsetof(CryptBufferDescription, inputLength) == 16);
static_assert(offsetof(CryptBufferDescription, outputLength) == 20);
static_assert(offsetof(CryptBufferDescription, reserved1) == 24);
static_assert(offsetof(CryptBufferDescription, reserved2) == 28);
static_assert(sizeof(CryptBufferDescription) == 32);
#endif

#endif
