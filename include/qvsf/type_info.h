// TypeInfo: one SQL type fully described (codes, names, literal affixes,
// sizes, precision and scale, the ODBC column attributes). The built-in record
// of every type is copied out by get_extended_type_info (validate/types.h);
// records are embedded in ColumnInfo and in the validator's select items.
#pragma once
#include <cstdint>

constexpr int TYPE_INFO_TEXT = 64; // size of each text field, NUL included

// The most bytes a BINARY column is described with: the base64 data the
// largest request Salesforce takes carries (50 MiB of base64 text). A base64
// field declared longer is described as this, and the type catalogue's
// BINARY row gives it as its column size.
constexpr int32_t BINARY_MOST_BYTES = 39321600;

struct TypeInfo {
    int32_t concise_type;      // SQL_DESC_CONCISE_TYPE
    int32_t sub_code;          // datetime (1-3) or interval (1-13) sub-code, else 0
    int32_t leading_precision; // interval leading precision
    int32_t display_size;
    int32_t fixed_prec_scale;
    char literal_prefix[TYPE_INFO_TEXT];
    char literal_suffix[TYPE_INFO_TEXT];
    char local_type_name[TYPE_INFO_TEXT];
    char type_name[TYPE_INFO_TEXT];
    int32_t nullable;
    int32_t radix;        // SQL_DESC_NUM_PREC_RADIX
    int32_t octet_length; // also the byte length of a stored value of the type
    int32_t precision;
    int32_t scale; // for interval types with seconds: seconds precision
    int32_t auto_unique;
    int32_t verbose_type; // SQL_DESC_TYPE
    int32_t searchable;
    int32_t case_sensitive;
    int32_t is_unsigned; // 1 unsigned, 0 signed, -1 not applicable
    int32_t updatable;
    int32_t column_size;
    int32_t max_column_size;
    char create_params[TYPE_INFO_TEXT];
    int32_t min_scale;
    int32_t max_scale;
    unsigned char reserved[16];
};
