// Hash entries of values as the engine's comparisons find them alike: the
// entry of = (rows kept for a statement are found again by it) and the
// entry of the order compare_values_alike gives (DISTINCT, GROUP BY, UNION
// and the DISTINCT set functions find repeated values by it). Values that
// compare equal always share an entry; values that share one are compared
// to be sure.
#pragma once

#include <cstdint>

#include "qvsf/value_record.h"

// What a value is as a key of =.
enum class EqualityKey : uint8_t {
    none, // NULL or NaN: = finds it equal to nothing, no row matches
    made, // *key is its entry: every value = finds equal to it has the same
    any,  // a kind the index cannot place (an interval, a LONG value): every row may match
};
// The entry of `v` under =. Numbers by the value = reads them as: exact
// ones exactly, a DOUBLE by its six decimals, so INTEGER 1, BIGINT 1,
// NUMERIC 1.00, DOUBLE 1.0 and 1.0000001 share an entry and so do 0.0 and
// -0.0; texts and bytes by every byte (case and trailing blanks count),
// a 15-character record Id with its 18-character form; DATE and TIMESTAMP by
// the instant (a DATE is midnight), TIME by its time of day. Values of
// different families (a number and a text) never share an entry, though =
// may compare them: the caller treats a probe of another family than its
// column as one that may match every row.
EqualityKey equality_key(const Value *v, uint64_t *key);
// The family equality_key places a value in (0 when it places none): a probe
// whose family is not its key column's is answered with every row.
int32_t equality_family(int32_t value_type);

// The entry of `v` under compare_values_alike (and so under compare_values),
// where two values are alike when it answers 0: the entry of = for the kinds
// it places (every pair of values it finds alike, = finds equal), one entry
// for every NULL and
// one for every NaN, intervals by their family and base value, LONG values
// (which compare_values leaves alike; their contents are compared as texts
// or bytes) and other kinds by their kind.
uint64_t alike_key(const Value *v);

// Whether v's entry is that of an integer below 2^53 in magnitude (any kind
// holding exactly that integer, a DOUBLE that prints as it with six
// decimals), and which: values alike as compare_values_alike finds them give
// the same answer.
bool alike_integer(const Value *v, int64_t *integer);
// The same entry class for a table that gains from neighbours: a value whose
// entry is an integer's (any kind holding an integer below 2^53) is placed by
// its run of eight neighbouring integers, mixed, then its place in the run,
// so that ascending integers land side by side; any other value by alike_key.
// Values alike share it; unlike ones may, as for any hash.
uint64_t alike_key_near(const Value *v);

// Two entries made one, in order (the entry of a row of several keys).
uint64_t hash_combine(uint64_t h, uint64_t key);
