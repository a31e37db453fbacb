// Reading and writing an integer or pointer field of a handle record through
// a table of offsets, whatever integer type the record declares for it. The
// descriptor-field and attribute tables use it so that each row says only
// where a field lives and how wide the application sees it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <sql.h>

enum class Storage : uint8_t { i16, i32, i64, u16, u32, u64, ptr, chars, text_ref };

template <typename T> constexpr Storage storage_of() {
    if constexpr (std::is_array_v<T>) {
        return Storage::chars;
    } else if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        return std::is_same_v<P, char> ? Storage::text_ref : Storage::ptr;
    } else {
        static_assert(std::is_integral_v<T>);
        if constexpr (std::is_signed_v<T>)
            return sizeof(T) == 2 ? Storage::i16 : sizeof(T) == 4 ? Storage::i32 : Storage::i64;
        else
            return sizeof(T) == 2 ? Storage::u16 : sizeof(T) == 4 ? Storage::u32 : Storage::u64;
    }
}

template <typename T> inline int64_t load_as(const void *at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return static_cast<int64_t>(v);
}

template <typename T> inline void store_as(void *at, int64_t value) {
    T v = static_cast<T>(value);
    std::memcpy(at, &v, sizeof v);
}

inline int64_t load_integer(const void *at, Storage s) {
    switch (s) {
    case Storage::i16: return load_as<int16_t>(at);
    case Storage::i32: return load_as<int32_t>(at);
    case Storage::i64: return load_as<int64_t>(at);
    case Storage::u16: return load_as<uint16_t>(at);
    case Storage::u32: return load_as<uint32_t>(at);
    case Storage::u64: return load_as<uint64_t>(at);
    default: return 0;
    }
}

inline void store_integer(void *at, Storage s, int64_t value) {
    switch (s) {
    case Storage::i16: store_as<int16_t>(at, value); break;
    case Storage::i32: store_as<int32_t>(at, value); break;
    case Storage::i64: store_as<int64_t>(at, value); break;
    case Storage::u16: store_as<uint16_t>(at, value); break;
    case Storage::u32: store_as<uint32_t>(at, value); break;
    case Storage::u64: store_as<uint64_t>(at, value); break;
    default: break;
    }
}

inline void *load_pointer(const void *at) {
    void *p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

inline void store_pointer(void *at, const void *p) { std::memcpy(at, &p, sizeof p); }

// The width of a value as the application reads and writes it.
enum class AppWidth : uint8_t { i16, i32, len, ulen, ptr, text };

// The value the application passed, cut to the field's width: 16 and 32-bit
// fields from the low bits, SQLLEN and SQLULEN fields whole.
inline int64_t value_at_width(SQLPOINTER value, AppWidth w) {
    const intptr_t raw = reinterpret_cast<intptr_t>(value);
    switch (w) {
    case AppWidth::i16: return static_cast<SQLSMALLINT>(raw);
    case AppWidth::i32: return static_cast<SQLINTEGER>(raw);
    case AppWidth::len: return static_cast<SQLLEN>(raw);
    case AppWidth::ulen: return static_cast<int64_t>(static_cast<SQLULEN>(raw));
    default: return raw;
    }
}

template <typename T> inline SQLINTEGER put_as(SQLPOINTER target, int64_t v) {
    T x = static_cast<T>(v);
    if (target) std::memcpy(target, &x, sizeof x);
    return sizeof x;
}

// Writes an integer answer at the application's width and its byte count.
inline void write_integer(SQLPOINTER target, AppWidth w, int64_t v, SQLINTEGER *string_length) {
    SQLINTEGER size = 0;
    switch (w) {
    case AppWidth::i16: size = put_as<SQLSMALLINT>(target, v); break;
    case AppWidth::i32: size = put_as<SQLINTEGER>(target, v); break;
    case AppWidth::len: size = put_as<SQLLEN>(target, v); break;
    case AppWidth::ulen: size = put_as<SQLULEN>(target, v); break;
    default: break;
    }
    if (string_length) *string_length = size;
}
