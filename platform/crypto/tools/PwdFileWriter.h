// PwdFileWriter.h - writes password files in their five variants (test tool).
//
// The password tool that writes password files is not part of the system;
// this is the tests' stand-in for it.  A password file is a sequence of
// 128-byte records: an optional header record naming the variant, then three
// records per alias (alias, user id, password).  Each record holds one text
// in one of three codings:
//   plain            the text, '*', then blanks to 128 bytes;
//   crypto interface the text, NUL, then NULs to 128 bytes, encrypted with
//                    AES-256-CBC without padding; the 32-byte AES key is the
//                    variant's 16-byte key followed by its 16-byte vector,
//                    and the vector is that second half - exactly what the
//                    crypto interface decrypts when handed the 32-byte block
//                    as key and its second half as vector;
//   DES              the text, NUL, then NULs to 128 bytes, encrypted as 16
//                    blocks with DES in CBC mode under the variant's 8-byte
//                    key and an all-zero vector.
// All ciphers come from libcrypto (DES from its legacy provider).
//
// The keys are settings (KeySettings); their defaults are the values with
// which stored files are written, so the reader's defaults must be the same.
#ifndef ZUR_PLATFORM_CRYPTO_TOOLS_PWDFILEWRITER_H
#define ZUR_PLATFORM_CRYPTO_TOOLS_PWDFILEWRITER_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace zurpwd {

inline constexpr size_t kRecordSize = 128;
inline constexpr size_t kMaxTextLength = 127;

// Header texts of the four variants that have a header record.
inline constexpr char kHeaderUnencrypted[] = "Warning: unencrypted file";
inline constexpr char kHeaderAllEncrypted[] = "Wendal ALL commoncrypt encrypted";
inline constexpr char kHeaderPwdEncrypted[] = "Wendal PWD commoncrypt encrypted";
inline constexpr char kHeaderV80[] = "Wendal V8.0 Only Password Encrypted";

enum class Variant { unencrypted, allEncrypted, passwordEncrypted, v80, headerless };

// Record codings, numbered as the reader's record decoding numbers them.
enum class Coding { des = 0, plain = 1, cryptInterface = 2 };

// Which key of KeySettings a record is coded with.
enum class Key { none, all, pwd, v80, headerless };

struct KeySettings {
    std::array<unsigned char, 16> keyAll{};
    std::array<unsigned char, 16> ivAll{};
    std::array<unsigned char, 16> keyPwd{};
    std::array<unsigned char, 16> ivPwd{};
    std::string desV80;         // 8 bytes
    std::string desHeaderless;  // 8 bytes
};

// The default key settings.
KeySettings defaultKeySettings();

// Parses 32 hexadecimal digits into 16 bytes; false when the text is not that.
bool parseHexKey(const std::string& hex, std::array<unsigned char, 16>& out);

// Parses a variant name (unencrypted, all-encrypted, password-encrypted, v8.0,
// headerless); false for any other.
bool parseVariant(const std::string& name, Variant& variant);

// How each kind of record of a variant is coded.
struct VariantCodings {
    bool hasHeader;
    const char* headerText;  // null without header
    Coding header;
    Key headerKey;
    Coding aliasAndUser;
    Key aliasAndUserKey;
    Coding password;
    Key passwordKey;
};
VariantCodings codingsOf(Variant variant);

// Codes text into one 128-byte record.  Fails (false, error set) when the
// text is longer than 127 bytes, holds '*' (plain) or NUL (encrypted codings),
// when the key does not suit the coding, or when libcrypto fails.
bool encodeRecord(const std::string& text, Coding coding, Key key, const KeySettings& keys,
                  std::string& record, std::string& error);

// The inverse of encodeRecord: decodes a 128-byte record and takes its text
// (up to the first '*' for plain, up to the first NUL otherwise; the whole
// record when there is none).  False with error set on a record that is not
// 128 bytes or a libcrypto failure.
bool decodeRecord(const std::string& record, Coding coding, Key key, const KeySettings& keys,
                  std::string& text, std::string& error);

struct Entry {
    std::string alias;  // written as given: the password tool writes upper case
    std::string user;
    std::string password;
};

// Builds the bytes of a whole password file.
bool buildPasswordFile(Variant variant, const std::vector<Entry>& entries,
                       const KeySettings& keys, std::string& bytes, std::string& error);

// Builds the file and writes it to path (created or replaced, mode 0600)
// inside its folder as the services vet it (ossSafeOpenVetted): a folder of
// another user, one that every user may write without the sticky bit, or a
// missing one is refused, and error then holds the folder check's text.
bool writePasswordFile(const std::string& path, Variant variant,
                       const std::vector<Entry>& entries, const KeySettings& keys,
                       std::string& error);

}  // namespace zurpwd

#endif
