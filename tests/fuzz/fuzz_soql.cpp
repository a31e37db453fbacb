// SOQL generation from random restriction vectors: columns of every kind
// the builder tells apart, each comparison, IN, NULL tests and LIKE (a
// pattern compiled as the evaluator compiles it), values of every type
// (text from the input, numbers from its bits), under AND and OR within a
// random room. Building the WHERE text must not crash, and the text must
// stay within its room.
#include <cstring>
#include <string>
#include <vector>

#include "common/soql_restrictions.h"
#include "evaluate/like.h"
#include "fuzz_input.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "zrv/soql_internal.h"

namespace {

const ColumnInfo columns[] = {
    soql_columns::text,    soql_columns::long_text, soql_columns::id,    soql_columns::flag,
    soql_columns::integer, soql_columns::dbl,       soql_columns::date,  soql_columns::stamp,
    soql_columns::time,    soql_columns::blob,      soql_columns::place, soql_columns::amount,
};

// Everything one input's restrictions point at, alive until it ends.
using Arena = RestrictionArena;

uint64_t number(fuzz::Input &in, int bytes) {
    uint64_t n = 0;
    for (int i = 0; i < bytes; ++i) n = n << 8 | in.byte();
    return n;
}

Value *random_value(fuzz::Input &in, Arena &a) {
    switch (in.byte() % 7) {
    case 0: return a.text(in.text());
    case 1: {
        Value *v = a.make(VT_INTEGER);
        v->data.integer = static_cast<int32_t>(number(in, 4));
        return v;
    }
    case 2: {
        Value *v = a.make(VT_DOUBLE);
        uint64_t bits = number(in, 8);
        std::memcpy(&v->data.dbl, &bits, sizeof v->data.dbl);
        return v;
    }
    case 3: {
        Value *v = a.make(VT_DATE);
        v->data.date = {static_cast<SQLSMALLINT>(number(in, 2)), static_cast<SQLUSMALLINT>(in.byte()),
                        static_cast<SQLUSMALLINT>(in.byte())};
        return v;
    }
    case 4: {
        Value *v = a.make(VT_TIMESTAMP);
        v->data.timestamp = {static_cast<SQLSMALLINT>(number(in, 2)), static_cast<SQLUSMALLINT>(in.byte()),
                             static_cast<SQLUSMALLINT>(in.byte()),    static_cast<SQLUSMALLINT>(in.byte()),
                             static_cast<SQLUSMALLINT>(in.byte()),    static_cast<SQLUSMALLINT>(in.byte()),
                             static_cast<SQLUINTEGER>(number(in, 4))};
        return v;
    }
    case 5: {
        Value *v = a.make(VT_BIGINT);
        v->data.bigint = static_cast<int64_t>(number(in, 8));
        return v;
    }
    default: {
        Value *v = a.make(VT_CHAR);
        v->null_flag = VALUE_IS_NULL;
        return v;
    }
    }
}

Restriction *random_restriction(fuzz::Input &in, Arena &a) {
    const ColumnInfo &column = columns[in.byte() % std::size(columns)];
    uint8_t shape = in.byte() % 10;
    if (shape < 6) return a.compare(column, 7 + shape, random_value(in, a)); // < > <= >= = <> against a value
    if (shape == 6) return a.compare(column, 16, random_value(in, a));       // IN
    if (shape == 7) return a.null_test(column, in.byte() & 1);               // IS [NOT] NULL
    if (shape == 8) { // [NOT] LIKE with the evaluator's compiled pattern
        bool negated = in.byte() % 4 == 0;
        unsigned char escape = in.byte();
        std::string pattern = in.text();
        std::string code(2 * pattern.size() + 1, '\0');
        bool compiled = like_compile_text(pattern.data(), pattern.size(), escape,
                                          reinterpret_cast<unsigned char *>(code.data())) == 0;
        return a.like(column, negated, compiled ? &code : nullptr);
    }
    int32_t op = 7 + in.byte() % 6; // column against column
    return a.columns(column, op, columns[in.byte() % std::size(columns)]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    Arena a;
    bool any_of = in.byte() & 1;
    size_t room = in.byte() & 1 ? SOQL_MAX_TEXT : number(in, 2);
    std::vector<Restriction *> vector;
    while (!in.empty() && vector.size() < 32) vector.push_back(random_restriction(in, a));
    for (Restriction *r : vector) {
        std::string condition;
        soql_condition(*r, condition);
    }
    std::string where = soql_where(vector.data(), static_cast<int32_t>(vector.size()), any_of, room);
    FUZZ_CHECK(soql_length(where) <= room,
               "a WHERE of " + std::to_string(soql_length(where)) + " units in a room of " + std::to_string(room));
    return 0;
}
