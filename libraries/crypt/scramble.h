// The exported string and binary scrambling routines: Blowfish from
// libcrypto with the caller's key text. They obfuscate and protect nothing:
// the vectors are fixed, so equal texts under equal keys give equal output.
// Nothing inside the driver calls them. Every routine answers 0, or -1 for a
// null pointer, a negative length or too small an output; without work
// memory xxfake_string answers -2 and xxunfake_string -1.
#pragma once
#include <cstdint>

extern "C" {

// CBC with a zero vector over the text and its terminator, padded with zero
// bytes to the next multiple of 8 (a text whose length is a multiple of 8
// gets 8 more bytes); `size` is the output's size and must hold that many.
int32_t xxfake_string(const char *text, char *output, int32_t size, const char *key);
// Unscrambles `length` bytes of what xxfake_string made; the output receives
// the length rounded up to a multiple of 8, which it must be able to hold:
// the caller's `length` is taken as the output's size too, so a length that
// is not a multiple of 8 is refused (-1) rather than overrun.
int32_t xxunfake_string(const char *input, char *output, int32_t length, const char *key);
// CFB64 with the fixed vector over the text without its terminator; the
// output is exactly as long and gets no terminator. `size` is not used.
int32_t fake_string(const char *text, char *output, int32_t size, const char *key);
// CFB64 unscrambling of `length` bytes.
int32_t unfake_string(const char *input, char *output, int32_t length, const char *key);
// CFB64 scrambling and unscrambling of `length` bytes.
int32_t fake_binary(const unsigned char *input, unsigned char *output, int32_t length, const char *key);
int32_t unfake_binary(const unsigned char *input, unsigned char *output, int32_t length, const char *key);

} // extern "C"

// The fixed initialisation vector of the four CFB64 routines, the same in
// all of them; each call starts from a fresh copy at CFB position 0.
inline constexpr unsigned char SCRAMBLE_CFB_VECTOR[8] = {'q', 'v', 's', 'f', 0x5A, 0xC3, 0x96, 0x1E};
