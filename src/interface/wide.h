// Wide-character (W) entry points convert text between the application's
// UTF-16 and the UTF-8 the workers and Salesforce speak. Arguments are
// narrowed into owned copies with their byte counts; results are produced by
// the worker in a private UTF-8 buffer and copied out as UTF-16, cut only
// between whole characters, with the full length in UTF-16 units.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>

#include "support/utf16.h"

// A narrowed text argument. The length is in UTF-16 units or SQL_NTS;
// the narrowed length is in bytes, SQL_NTS stays SQL_NTS, and any other
// negative length is handed on unchanged for the worker to refuse (HY090).
class NarrowArg {
public:
    NarrowArg(const SQLWCHAR *text, SQLLEN length);
    // Null when the argument was null.
    SQLCHAR *get() { return null_ ? nullptr : reinterpret_cast<SQLCHAR *>(text_.data()); }
    const char *c_str() const { return null_ ? nullptr : text_.c_str(); }
    SQLLEN length() const { return length_; }
    // The byte count as a 16-bit or 32-bit length; SQL_NTS when it does not fit.
    SQLSMALLINT length_s() const;
    SQLINTEGER length_i() const;

private:
    std::string text_;
    SQLLEN length_;
    bool null_;
};

// A wide output buffer served through a private UTF-8 buffer. `capacity` is
// the application's buffer length in characters (units).
class WideOut {
public:
    WideOut(SQLWCHAR *target, SQLLEN capacity);
    // The private buffer for the worker, null when the application gave none.
    SQLCHAR *buffer() { return target_ ? reinterpret_cast<SQLCHAR *>(private_.data()) : nullptr; }
    SQLLEN size() const { return target_ ? static_cast<SQLLEN>(private_.size()) : 0; }
    SQLSMALLINT size_s() const;
    SQLINTEGER size_i() const;
    // Copies the worker's text (the private buffer, terminated; its full UTF-8
    // length `full_bytes` may exceed what the buffer held) into the
    // application's buffer. Answers 1 when the application's buffer cut it;
    // `units` receives the full length in UTF-16 units.
    int finish(SQLLEN full_bytes, SQLLEN *units);

private:
    SQLWCHAR *target_;
    SQLLEN capacity_;
    std::string private_;
};

// Widens a UTF-8 text into an application buffer of `capacity` units (wide
// output of texts the caller already holds whole). Answers 1 when cut;
// `units` receives the full length in UTF-16 units.
int from_c_string(const char *text, SQLWCHAR *target, SQLLEN capacity, SQLLEN *units);
