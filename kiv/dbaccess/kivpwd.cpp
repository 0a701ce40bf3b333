// kivpwd.cpp - the password-file reader, its key settings, the crypto
// context and the messages of a failed lookup.
//
// Divisions: key settings; record decoding (readFromFile) and the alias
// search (isKeyInFile); variant detection and the shared lookup; the load
// utility's lookup; getPwdRC and the crypto context.
#include "kivpwd.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "ZurCrypt.h"
#include "ecf.h"
#include "kivdes.h"
#include "kivload_state.h"
#include "ossSafeOpen.h"

namespace {

// ---- Key settings --------------------------------------------------------------

bool hexToBytes(const char* hex, std::array<unsigned char, 16>& out) {
    if (hex == nullptr || std::strlen(hex) != 32)
        return false;
    for (size_t i = 0; i < 16; ++i) {
        unsigned v = 0;
        for (int j = 0; j < 2; ++j) {
            char c = hex[2 * i + j];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

bool textKey(const char* text, std::array<char, 8>& out) {
    if (text == nullptr || std::strlen(text) != 8)
        return false;
    std::memcpy(out.data(), text, 8);
    return true;
}

std::mutex keysLock;  // guards the two below; lookups only read the settings
bool keysLoaded;
kivPwdKeySettings keys;

void overrideFromEnvironment(kivPwdKeySettings& k) {
    struct HexVar {
        const char* name;
        std::array<unsigned char, 16>* field;
    } hexVars[] = {{"KIVPWD_KEY_ALL", &k.keyALL},
                   {"KIVPWD_IV_ALL", &k.ivALL},
                   {"KIVPWD_KEY_PWD", &k.keyPWD},
                   {"KIVPWD_IV_PWD", &k.ivPWD}};
    for (const HexVar& v : hexVars) {
        const char* value = std::getenv(v.name);
        if (value == nullptr)
            continue;
        std::array<unsigned char, 16> parsed;
        if (hexToBytes(value, parsed))
            *v.field = parsed;
        else
            std::fprintf(stderr, "kivpwd: setting %s ignored: it is not 32 hexadecimal digits\n", v.name);
    }
    struct TextVar {
        const char* name;
        std::array<char, 8>* field;
    } textVars[] = {{"KIVPWD_DES_V80", &k.keyV80}, {"KIVPWD_DES_HEADERLESS", &k.keyHeaderless}};
    for (const TextVar& v : textVars) {
        const char* value = std::getenv(v.name);
        if (value == nullptr)
            continue;
        if (!textKey(value, *v.field))
            std::fprintf(stderr, "kivpwd: setting %s ignored: it is not 8 characters\n", v.name);
    }
}

// ---- Record decoding and search ---------------------------------------------------

// Record codings as readFromFile takes them.
constexpr int kCodingDes = 0;
constexpr int kCodingPlain = 1;
constexpr int kCodingCrypt = 2;

// A record buffer: 128 bytes and a terminator that is always there, so that
// a record without a terminator of its own reads as its 128 bytes.
struct Record {
    char text[kPwdRecordSize + 1];
    Record() { std::memset(text, 0, sizeof text); }
    ~Record() { explicit_bzero(text, sizeof text); }
};

// What one lookup detected and uses (nothing carries over between lookups).
struct LookupState {
    int fileFormat = 0;
    int encryptionFormat = 0;
    int aliasCoding = kCodingDes;
    int passwordCoding = kCodingDes;
    const kivPwdKeySettings* keys = nullptr;
};

// Decodes a record of 128 bytes in place.
void decodeRecord(char* record, int coding, const LookupState& st) {
    if (coding == kCodingPlain) {
        if (char* star = static_cast<char*>(std::memchr(record, '*', kPwdRecordSize)))
            *star = '\0';
        return;
    }
    unsigned char copy[kPwdRecordSize];
    unsigned char out[kPwdRecordSize];
    std::memcpy(copy, record, kPwdRecordSize);
    if (coding == kCodingCrypt) {
        // The key block: the 16-byte key followed by its 16-byte vector; the
        // call names the whole block as the key and its second half as the
        // vector.
        unsigned char block[32];
        const bool pwdKeys = st.fileFormat == 1;
        std::memcpy(block, (pwdKeys ? st.keys->keyPWD : st.keys->keyALL).data(), 16);
        std::memcpy(block + 16, (pwdKeys ? st.keys->ivPWD : st.keys->ivALL).data(), 16);
        CryptKeyDescription key{};
        key.key = block;
        key.iv = block + 16;
        key.keyLength = 32;
        key.ivLength = 16;
        key.reserved = 0;
        key.algorithm = ZURCRYPT_ALGORITHM_AES;
        key.mode = ZURCRYPT_MODE_CBC_NOPAD;
        CryptBufferDescription buffer{};
        buffer.input = copy;
        buffer.output = out;
        buffer.inputLength = kPwdRecordSize;
        buffer.outputLength = kPwdRecordSize;
        // A failed call leaves the record as read; nothing is reported.
        if (cryptDecryptBuffer(&key, &buffer, kPwdRecordSize, 0) == 0)
            std::memcpy(record, out, kPwdRecordSize);
        explicit_bzero(block, sizeof block);
    } else {
        const std::array<char, 8>& k = st.fileFormat != 0 ? st.keys->keyV80 : st.keys->keyHeaderless;
        unsigned char key[8];
        std::memcpy(key, k.data(), 8);
        const unsigned char iv[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        if (encstring(0, key, iv, kPwdRecordSize, copy)) {
            // The text up to its terminator goes back into the record.
            size_t n = strnlen(reinterpret_cast<const char*>(copy), kPwdRecordSize);
            std::memcpy(record, copy, n);
            if (n < kPwdRecordSize)
                record[n] = '\0';
        }
        explicit_bzero(key, sizeof key);
    }
    explicit_bzero(copy, sizeof copy);
    explicit_bzero(out, sizeof out);
}

// Reads one record and decodes it; a record cut short leaves the buffer as
// it was.  Always 0.
int readFromFile(char* buffer, int coding, FILE* stream, const LookupState& st) {
    char raw[kPwdRecordSize];
    if (std::fread(raw, 1, kPwdRecordSize, stream) != kPwdRecordSize) {
        explicit_bzero(raw, sizeof raw);
        return 0;
    }
    std::memcpy(buffer, raw, kPwdRecordSize);
    explicit_bzero(raw, sizeof raw);
    decodeRecord(buffer, coding, st);
    return 0;
}

// 0 when the alias is found (the stream then stands after its record), 1
// when not.  Only alias records are compared; a group's user id and password
// records are read to pass over them.  A record cut short by the end of the
// file ends the search and matches nothing.
int isKeyInFile(const char* alias, int coding, FILE* stream, const LookupState& st) {
    errno = 0;
    if (std::feof(stream))
        return 1;
    for (;;) {
        Record rec;
        if (std::fread(rec.text, 1, kPwdRecordSize, stream) != kPwdRecordSize)
            return 1;
        decodeRecord(rec.text, coding, st);
        if (std::strcmp(rec.text, alias) == 0)
            return 0;
        char skip[kPwdRecordSize];
        for (int i = 0; i < 2; ++i) {
            if (std::feof(stream) || std::fread(skip, 1, kPwdRecordSize, stream) != kPwdRecordSize)
                return 1;
        }
        explicit_bzero(skip, sizeof skip);
        if (std::feof(stream))
            return 1;
    }
}

struct FileCloser {
    void operator()(FILE* f) const {
        std::clearerr(f);
        std::fclose(f);
    }
};

bool headerIs(FILE* f, int coding, LookupState& st, const char* header) {
    std::rewind(f);
    Record rec;
    readFromFile(rec.text, coding, f, st);
    return std::strcmp(rec.text, header) == 0;
}

// Tells the variant from record 0 and leaves the stream where the search
// begins.
void detectVariant(FILE* f, LookupState& st) {
    if (headerIs(f, kCodingPlain, st, "Warning: unencrypted file")) {
        st.fileFormat = 2;
        st.encryptionFormat = 1;
    } else {
        st.fileFormat = 0;
        if (headerIs(f, kCodingCrypt, st, "Wendal ALL commoncrypt encrypted")) {
            st.encryptionFormat = 2;
        } else {
            st.fileFormat = 1;
            if (headerIs(f, kCodingCrypt, st, "Wendal PWD commoncrypt encrypted")) {
                st.encryptionFormat = 2;
            } else if (headerIs(f, kCodingDes, st, "Wendal V8.0 Only Password Encrypted")) {
                st.encryptionFormat = 0;
            } else {
                st.fileFormat = 0;  // headerless: record 0 is the first alias record
                st.encryptionFormat = 0;
                std::rewind(f);
            }
        }
    }
    switch (st.fileFormat) {
    case 2:
        st.aliasCoding = st.passwordCoding = kCodingPlain;
        break;
    case 0:
        st.aliasCoding = st.passwordCoding = st.encryptionFormat == 2 ? kCodingCrypt : kCodingDes;
        break;
    default:
        st.aliasCoding = kCodingPlain;
        st.passwordCoding = st.encryptionFormat == 2 ? kCodingCrypt : kCodingDes;
        break;
    }
}

kivMsgIssuer msgIssuer;  // set by the runtime when it creates its logger

void issue(int msgNo, const char* function, int whereTo, std::initializer_list<const char*> values) {
    if (msgIssuer == nullptr)
        return;
    const char* v[9];
    int count = 0;
    for (const char* s : values)
        if (count < 9)
            v[count++] = s ? s : "";
    msgIssuer(msgNo, function, whereTo, count, v);
}

}  // namespace

// ---- Key settings (public) -----------------------------------------------------------

kivPwdKeySettings kivPwdDefaultKeys() {
    kivPwdKeySettings k{};
    hexToBytes("5c1e9a07b3d24f6810ae3c57d98b2e4f", k.keyALL);
    hexToBytes("e27b04c9a1f65d3880b7c2e419fa6d05", k.ivALL);
    hexToBytes("93d0a6f27e1b48c55f0d2a96c3e7b184", k.keyPWD);
    hexToBytes("0fa84c3b96e2d71a5c08e4b3f9a16d72", k.ivPWD);
    textKey("QT7RWE2K", k.keyV80);
    textKey("HX5PLA3Z", k.keyHeaderless);
    return k;
}

const kivPwdKeySettings& kivPwdKeys() {
    std::lock_guard<std::mutex> hold(keysLock);
    if (!keysLoaded) {
        keys = kivPwdDefaultKeys();
        overrideFromEnvironment(keys);
        keysLoaded = true;
    }
    return keys;
}

void kivPwdLoadKeySettings() {
    std::lock_guard<std::mutex> hold(keysLock);
    keys = kivPwdDefaultKeys();
    overrideFromEnvironment(keys);
    keysLoaded = true;
}

void kivPwdSetKeySettings(const kivPwdKeySettings& k) {
    std::lock_guard<std::mutex> hold(keysLock);
    keys = k;
    keysLoaded = true;
}

// ---- The shared lookup ------------------------------------------------------------------

int kivPwdLookup(const char* fileName, char* alias, char* userid, char* password, std::string* folderRefusal) {
    userid[0] = password[0] = '\0';
    errno = 0;
    if (folderRefusal != nullptr)
        folderRefusal->clear();
    // The file lies in the program's folder, which other users may write:
    // read only in the folder vetted, as the read-open allows (see kivpwd.h).
    char why[PATH_MAX + 200];
    std::unique_ptr<FILE, FileCloser> file(
        ossSafeFopenReadVetted(fileName && *fileName ? fileName : kPwdDefaultFile, why, sizeof why));
    if (!file) {
        const int error = errno != 0 ? errno : EIO;
        if (folderRefusal != nullptr)
            *folderRefusal = why;
        return error;
    }
    if (alias == nullptr || alias[0] == '\0')
        return kPwdAliasEmpty;
    if (std::strlen(alias) > kPwdAliasMax)
        return kPwdAliasTooLong;

    LookupState st;
    st.keys = &kivPwdKeys();
    detectVariant(file.get(), st);
    for (char* p = alias; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (isKeyInFile(alias, st.aliasCoding, file.get(), st) != 0)
        return kPwdAliasNotFound;

    Record user, pwd;
    user.text[0] = '\0';
    readFromFile(user.text, st.aliasCoding, file.get(), st);
    pwd.text[0] = '\0';
    readFromFile(pwd.text, st.passwordCoding, file.get(), st);
    std::memcpy(userid, user.text, kPwdRecordSize + 1);
    std::memcpy(password, pwd.text, kPwdRecordSize + 1);
    return kPwdFound;
}

// ---- The load utility's lookup ------------------------------------------------------------

int invoking_kivgetpwd(char* fileName, char* alias) {
    using namespace kivload;
    fnd_pwd_file = 1;
    char user[kPwdRecordSize + 1];
    char pass[kPwdRecordSize + 1];
    int result = kivPwdLookup(fileName, alias, user, pass, &pwd_folder_refusal);
    if (result == kPwdFound) {
        auto* entry = static_cast<PasswordEntry*>(std::calloc(1, sizeof(PasswordEntry)));
        if (entry == nullptr) {
            explicit_bzero(pass, sizeof pass);
            rc = kRcGeneralError;
            return rc;
        }
        const size_t userLength = std::strlen(user);
        const size_t passLength = std::strlen(pass);
        std::snprintf(entry->alias, sizeof entry->alias, "%s", alias);
        // A value that does not fit is not kept cut: the entry is marked and
        // holds no credentials.
        if (userLength >= sizeof entry->userid || passLength >= sizeof entry->password) {
            entry->tooLong = 1;
        } else {
            std::memcpy(entry->userid, user, userLength + 1);
            std::memcpy(entry->password, pass, passLength + 1);
        }
        explicit_bzero(pass, sizeof pass);
        entry->next = pw;
        pw = entry;
        rc = 0;
        return 0;
    }
    explicit_bzero(pass, sizeof pass);
    if (result == kPwdAliasNotFound || result == kPwdAliasTooLong || result == kPwdAliasEmpty) {
        rc = 0;
        return 0;
    }
    // The file cannot be opened: an error only when a file was named.
    fnd_pwd_file = 0;
    pwd_open_errno = result;
    rc = pwdfile.empty() ? 0 : kRcPasswordFile;
    return rc;
}

// ---- Messages of a failed lookup and the crypto context -------------------------------

void kivSetMsgIssuer(kivMsgIssuer issuer) { msgIssuer = issuer; }

void getPwdRC(const char* function, int code, const char* fileName, const char* alias,
              const char* userid) {
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "%d", code);
    issue(8013, function, 0, {codeText, userid, alias, fileName});
    switch (code) {
    case -9: issue(1982, function, 1, {alias, fileName}); break;
    case -8: issue(1976, function, 1, {alias, fileName}); break;
    case -7: issue(1980, function, 1, {"an encryption/decryption problem occured."}); break;
    case -4: issue(1985, function, 1, {fileName}); break;
    case -3: issue(1984, function, 1, {fileName}); break;
    case -1: issue(1983, function, 1, {fileName}); break;
    default: break;
    }
}

int initCryptContext() {
    char path[ZURCRYPT_PATH_BUFFER_SIZE];
    std::memset(path, 0, sizeof path);
    int pathRc = sqlexGetVYTPath(path);
    uint32_t cryptRc = cryptContextInit(ZURCRYPT_INTERFACE_LEVEL, ZURCRYPT_CONTEXT_PROCESS, path);
    if (cryptRc == 0)
        return pathRc;
    const char* description = ecfErrorGetDescription(cryptRc);
    issue(1980, "kivcryptinit:cryptContextInit", 1, {description ? description : ""});
    return -1;
}

int termCryptContext() {
    uint32_t cryptRc = cryptContextTerm();
    if (cryptRc == 0)
        return 0;
    const char* description = ecfErrorGetDescription(cryptRc);
    issue(1980, "kivcryptinit:termCryptContext", 1, {description ? description : ""});
    return -1;
}
