// The six scrambling routines over libcrypto's Blowfish (BF_set_key,
// BF_cbc_encrypt, BF_cfb64_encrypt: deprecated under OpenSSL 3 and still
// exported). Key schedules, vectors and work blocks are wiped after use.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypt/scramble.h"

#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <cstring>
#include <new>

namespace {

// A key schedule from the key text's bytes, wiped when it goes.
class Schedule {
public:
    explicit Schedule(const char *key) {
        BF_set_key(&key_, int(strlen(key)), reinterpret_cast<const unsigned char *>(key));
    }
    ~Schedule() { OPENSSL_cleanse(&key_, sizeof key_); }
    Schedule(const Schedule &) = delete;
    Schedule &operator=(const Schedule &) = delete;
    const BF_KEY *get() const { return &key_; }

private:
    BF_KEY key_;
};

// A zeroed work block, wiped and freed when it goes.
class Block {
public:
    explicit Block(size_t size) : size_(size), data_(new (std::nothrow) unsigned char[size ? size : 1]()) {}
    ~Block() {
        if (data_) {
            OPENSSL_cleanse(data_, size_);
            delete[] data_;
        }
    }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    unsigned char *get() { return data_; }

private:
    size_t size_;
    unsigned char *data_;
};

int32_t cbc(const unsigned char *input, unsigned char *output, size_t length, const char *key, int direction) {
    Schedule schedule(key);
    unsigned char vector[8] = {};
    BF_cbc_encrypt(input, output, long(length), schedule.get(), vector, direction);
    OPENSSL_cleanse(vector, sizeof vector);
    return 0;
}

int32_t cfb(const unsigned char *input, unsigned char *output, int32_t length, const char *key, int direction) {
    if (!input || !output || !key || length < 0) return -1;
    Schedule schedule(key);
    unsigned char vector[8];
    memcpy(vector, SCRAMBLE_CFB_VECTOR, sizeof vector);
    int position = 0;
    BF_cfb64_encrypt(input, output, long(length), schedule.get(), vector, &position, direction);
    OPENSSL_cleanse(vector, sizeof vector);
    return 0;
}

const unsigned char *bytes(const char *text) { return reinterpret_cast<const unsigned char *>(text); }
unsigned char *bytes(char *text) { return reinterpret_cast<unsigned char *>(text); }

} // namespace

extern "C" {

int32_t xxfake_string(const char *text, char *output, int32_t size, const char *key) {
    if (!text || !output || !key || size < 0) return -1;
    size_t n = (strlen(text) & ~size_t(7)) + 8;
    if (size_t(size) < n) return -1;
    memset(output, 0, n);
    Block work(n);
    if (!work.get()) return -2;
    memcpy(work.get(), text, strlen(text) + 1);
    return cbc(work.get(), bytes(output), n, key, BF_ENCRYPT);
}

int32_t xxunfake_string(const char *input, char *output, int32_t length, const char *key) {
    if (!input || !output || !key || length < 0 || length % 8 != 0) return -1;
    size_t m = size_t(length);
    memset(output, 0, m);
    Block work(m);
    if (!work.get()) return -1;
    memcpy(work.get(), input, m);
    return cbc(work.get(), bytes(output), m, key, BF_DECRYPT);
}

int32_t fake_string(const char *text, char *output, int32_t size, const char *key) {
    (void)size;
    if (!text) return -1;
    size_t length = strlen(text);
    if (length > size_t(INT32_MAX)) return -1;
    return cfb(bytes(text), bytes(output), int32_t(length), key, BF_ENCRYPT);
}

int32_t unfake_string(const char *input, char *output, int32_t length, const char *key) {
    return cfb(bytes(input), bytes(output), length, key, BF_DECRYPT);
}

int32_t fake_binary(const unsigned char *input, unsigned char *output, int32_t length, const char *key) {
    return cfb(input, output, length, key, BF_ENCRYPT);
}

int32_t unfake_binary(const unsigned char *input, unsigned char *output, int32_t length, const char *key) {
    return cfb(input, output, length, key, BF_DECRYPT);
}

} // extern "C"
