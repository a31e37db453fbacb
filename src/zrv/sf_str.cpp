// Counted byte strings (SFSTRING) and sf_vsprintf, the small formatter that
// the driver log and the transport's diagnostics use: the C library's
// integer, pointer and text conversions with their flags, width, precision
// and length, and directives of its own (%S, %q, %Q, %T, %r). It never
// overruns its buffer: it keeps a reserve at the end and marks cut text "...".
#include <sys/types.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zrv/sf_transport_internal.h"

SFSTRING *sf_create_string(uint32_t length) {
    auto *string = static_cast<SFSTRING *>(calloc(1, sizeof(SFSTRING)));
    if (!string) return nullptr;
    if (length > 0) {
        string->data = static_cast<char *>(malloc(length));
        if (!string->data) {
            free(string);
            return nullptr;
        }
    }
    string->length = length;
    return string;
}

SFSTRING *sf_create_string_from_cstr(const char *text) {
    size_t length = text ? strlen(text) : 0;
    SFSTRING *string = sf_create_string(static_cast<uint32_t>(length));
    if (string && length) memcpy(string->data, text, length);
    return string;
}

void sf_release_string(SFSTRING *string) {
    if (!string) return;
    free(string->data);
    free(string);
}

namespace {

constexpr int kReserve = 20;

// Output cursor: every byte goes through put(), which stops the text with
// "..." once only the reserve is left.
struct Out {
    char *buffer;
    int room;
    const SFCONTEXT *secrets = nullptr; // whose secrets text arguments lose first
    int pos = 0;
    bool done = false;

    bool near_end() const { return room - pos <= kReserve; }
    void cut() {
        if (done) return;
        for (const char *dots = "..."; *dots && pos < room - 1; ++dots) buffer[pos++] = *dots;
        done = true;
    }
    void put(char c) {
        if (done) return;
        if (near_end()) {
            cut();
            return;
        }
        buffer[pos++] = c;
    }
    // Short pieces of a directive are written whole inside the reserve.
    void put_whole(const char *text) {
        if (done) return;
        for (; *text && pos < room - 1; ++text) buffer[pos++] = *text;
    }
    // Text arguments are masked whole before they are escaped or cut, so
    // neither an escaped secret nor the first bytes of a cut one show.
    const char *masked(const char *text, size_t length, std::string &copy) const {
        if (!secrets || secrets->secret_count == 0 || !text) return text;
        copy.assign(text, length);
        sf_mask_secrets(secrets, copy.data(), copy.size());
        return copy.data();
    }
    void put_text(const char *text, size_t length, bool wide_escape) {
        std::string copy;
        text = masked(text, length, copy);
        char escape[12];
        for (size_t i = 0; i < length && !done; ++i) {
            auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80) {
                put(static_cast<char>(byte));
                continue;
            }
            snprintf(escape, sizeof escape, wide_escape ? "\\x%04X" : "\\x%02X", byte);
            for (const char *e = escape; *e; ++e) put(*e);
        }
    }
};

const char *return_code_name(int code) {
    struct Row {
        int code;
        const char *name;
    };
    static constexpr Row rows[] = {
        {0, "SQL_SUCCESS"}, {1, "SQL_SUCCESS_WITH_INFO"}, {-1, "SQL_ERROR"}, {100, "SQL_NO_DATA"}};
    for (const Row &row : rows)
        if (row.code == code) return row.name;
    return nullptr;
}

// %q and %Q/%T: quoted text with its length or "[SQL_NTS]".
void put_quoted(Out &out, const void *text, int length, bool wide) {
    char tail[32];
    if (length == -3)
        snprintf(tail, sizeof tail, "[SQL_NTS]");
    else
        snprintf(tail, sizeof tail, "[%d]", length);
    if (!text) {
        out.put_whole("(nul)");
        out.put_whole(tail);
        return;
    }
    out.put('\'');
    size_t count = 0;
    if (wide) {
        auto *units = static_cast<const uint16_t *>(text);
        if (length == -3)
            while (units[count]) ++count;
        else if (length > 0)
            count = static_cast<size_t>(length);
        char escape[12];
        for (size_t i = 0; i < count && !out.near_end(); ++i) {
            if (units[i] < 0x80) {
                out.put(static_cast<char>(units[i]));
            } else {
                snprintf(escape, sizeof escape, "\\x%04X", units[i]);
                for (const char *e = escape; *e; ++e) out.put(*e);
            }
        }
        if (count && out.near_end()) out.put_whole("...");
    } else {
        auto *bytes = static_cast<const char *>(text);
        count = length == -3 ? strlen(bytes) : (length > 0 ? static_cast<size_t>(length) : 0);
        std::string copy;
        bytes = out.masked(bytes, count, copy);
        size_t shown = 0;
        char escape[8];
        for (; shown < count && !out.near_end(); ++shown) {
            auto byte = static_cast<unsigned char>(bytes[shown]);
            if (byte < 0x80) {
                out.put(static_cast<char>(byte));
            } else {
                snprintf(escape, sizeof escape, "\\x%02X", byte);
                for (const char *e = escape; *e; ++e) out.put(*e);
            }
        }
        if (shown < count) out.put_whole("...");
    }
    out.put_whole("'");
    out.put_whole(tail);
}

// One directive: %[flags][width][.precision][length]conversion, as the C
// library reads it; a width or precision of '*' is taken from the arguments.
struct Spec {
    char flags[8] = {};
    int width = -1, precision = -1;
    bool width_from_argument = false, precision_from_argument = false;
    char length[3] = {}; // "", "hh", "h", "l", "ll", "z", "j" or "t"
    char conversion = 0; // 0 when the format ends inside the directive
};

// Reads the directive after its '%'; answers its last character.
const char *read_spec(const char *f, Spec &spec) {
    size_t flags = 0;
    while (*f && strchr("-+ #0", *f)) {
        if (flags < sizeof spec.flags - 1) spec.flags[flags++] = *f;
        ++f;
    }
    auto digits = [&f](int &value, bool &from_argument) {
        if (*f == '*') {
            from_argument = true;
            ++f;
            return;
        }
        if (*f < '0' || *f > '9') return;
        value = 0;
        for (; *f >= '0' && *f <= '9'; ++f) value = value < 10000 ? value * 10 + (*f - '0') : value;
    };
    digits(spec.width, spec.width_from_argument);
    if (*f == '.') {
        ++f;
        spec.precision = 0;
        digits(spec.precision, spec.precision_from_argument);
    }
    size_t length = 0;
    while (*f && strchr("hlzjt", *f) && length < sizeof spec.length - 1) spec.length[length++] = *f++;
    spec.conversion = *f;
    return *f ? f : f - 1;
}

// The same directive for the C library, with width and precision written out.
std::string c_directive(const Spec &spec) {
    std::string directive = "%";
    directive += spec.flags;
    if (spec.width >= 0) directive += std::to_string(spec.width);
    if (spec.precision >= 0) {
        directive += '.';
        directive += std::to_string(spec.precision);
    }
    directive += spec.length;
    directive += spec.conversion;
    return directive;
}

// A value of the C library's integer and pointer conversions, read as the
// length modifier says; false for a conversion this formatter does not know,
// which reads no argument.
bool format_number(const Spec &spec, char *number, size_t room, va_list *arguments) {
    const std::string directive = c_directive(spec);
    const char *d = directive.c_str();
    const std::string length = spec.length;
    switch (spec.conversion) {
    case 'd':
    case 'i':
        if (length == "l")
            snprintf(number, room, d, va_arg(*arguments, long));
        else if (length == "ll")
            snprintf(number, room, d, va_arg(*arguments, long long));
        else if (length == "z")
            snprintf(number, room, d, va_arg(*arguments, ssize_t));
        else if (length == "j")
            snprintf(number, room, d, va_arg(*arguments, intmax_t));
        else if (length == "t")
            snprintf(number, room, d, va_arg(*arguments, ptrdiff_t));
        else
            snprintf(number, room, d, va_arg(*arguments, int)); // hh and h are promoted to int
        return true;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (length == "l")
            snprintf(number, room, d, va_arg(*arguments, unsigned long));
        else if (length == "ll")
            snprintf(number, room, d, va_arg(*arguments, unsigned long long));
        else if (length == "z")
            snprintf(number, room, d, va_arg(*arguments, size_t));
        else if (length == "j")
            snprintf(number, room, d, va_arg(*arguments, uintmax_t));
        else if (length == "t")
            snprintf(number, room, d, va_arg(*arguments, ptrdiff_t));
        else
            snprintf(number, room, d, va_arg(*arguments, unsigned));
        return true;
    case 'c': snprintf(number, room, d, va_arg(*arguments, int)); return true;
    case 'p': snprintf(number, room, d, va_arg(*arguments, void *)); return true;
    default: return false;
    }
}

// Text of `length` bytes written by `put`, padded with blanks to the width
// (on the right with the '-' flag).
template <class Put> void put_padded(Out &out, const Spec &spec, size_t length, Put put) {
    const size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
    const bool left = strchr(spec.flags, '-') != nullptr;
    if (!left)
        for (size_t i = 0; i < pad; ++i) out.put(' ');
    put();
    if (left)
        for (size_t i = 0; i < pad; ++i) out.put(' ');
}

} // namespace

int sf_vsprintf(char *buffer, int room, const char *format, va_list arguments) {
    return sf_vsprintf_masked(nullptr, buffer, room, format, arguments);
}

int sf_vsprintf_masked(const SFCONTEXT *context, char *buffer, int room, const char *format, va_list arguments) {
    if (!buffer || room <= 0) return 0;
    Out out{buffer, room, context};
    // A list of our own, which the number reader below is handed by address.
    va_list args;
    va_copy(args, arguments);
    char number[64];
    for (const char *f = format ? format : ""; *f && !out.done; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        Spec spec;
        f = read_spec(f + 1, spec);
        if (!spec.conversion) break;
        if (spec.width_from_argument) {
            spec.width = va_arg(args, int);
            if (spec.width < 0) { // a negative width is the '-' flag
                spec.width = -spec.width;
                strncat(spec.flags, "-", sizeof spec.flags - strlen(spec.flags) - 1);
            }
        }
        if (spec.precision_from_argument) spec.precision = va_arg(args, int);
        if (out.near_end()) {
            out.cut();
            break;
        }
        number[0] = '\0';
        switch (spec.conversion) {
        case 's': {
            const char *text = va_arg(args, const char *);
            if (!text) text = "(nul)";
            const size_t length =
                spec.precision >= 0 ? strnlen(text, static_cast<size_t>(spec.precision)) : strlen(text);
            put_padded(out, spec, length, [&] { out.put_text(text, length, false); });
            break;
        }
        case 'S': {
            const SFSTRING *string = va_arg(args, const SFSTRING *);
            if (!string) {
                out.put_whole("(nul)");
                break;
            }
            size_t length = string->length;
            if (string->data) {
                const void *nul = memchr(string->data, '\0', length);
                if (nul) length = static_cast<size_t>(static_cast<const char *>(nul) - string->data);
            }
            out.put_text(string->data ? string->data : "", string->data ? length : 0, true);
            break;
        }
        case 'q': {
            const char *text = va_arg(args, const char *);
            int length = va_arg(args, int);
            put_quoted(out, text, length, false);
            break;
        }
        case 'Q':
        case 'T': {
            const void *text = va_arg(args, const void *);
            int length = va_arg(args, int);
            put_quoted(out, text, length, true);
            break;
        }
        case 'r': {
            int code = va_arg(args, int);
            const char *name = return_code_name(code);
            if (name)
                snprintf(number, sizeof number, "%s", name);
            else
                snprintf(number, sizeof number, "%d", code);
            break;
        }
        case '%': number[0] = '%', number[1] = '\0'; break;
        default:
            // The C library's own conversions, with the flags, width,
            // precision and length the caller wrote.
            if (!format_number(spec, number, sizeof number, &args)) continue; // unknown directives are skipped
            break;
        }
        if (number[0]) out.put_whole(number);
    }
    va_end(args);
    out.buffer[out.pos < room ? out.pos : room - 1] = '\0';
    return out.pos;
}

int sf_sprintf(char *buffer, int room, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = sf_vsprintf(buffer, room, format, arguments);
    va_end(arguments);
    return written;
}
