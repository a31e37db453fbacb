// Rows kept for a statement: the rows of a table read whole once, held in
// memory within a budget (work_mem_size) and found again by the values of
// their key columns as the engine's = finds them. The table scan keeps an
// inner table's rows here when it would otherwise ask its driver again for
// every outer row (kept_scan.cpp); any other part of the executor that reads
// a source again and again (a joined entry's inner side, a sub-statement's
// rows) may keep them the same way:
//
//   KeptRows *k = kept_rows_begin(width, key_slots, key_count, budget);
//   for each row: kept_rows_add(k, values)   // KEPT_OVER_BUDGET: free, fall back
//   kept_rows_seal(k);
//   for each probe: KeptCursor c = kept_rows_find(k, key_values);
//                   while (kept_rows_next(k, &c, values) == 1) ...
//   kept_rows_free(k);
//
// A probe gives every kept row whose keys = could find equal to the probe's
// values, in the order the rows were added, and possibly a few more (the
// caller checks its whole condition on each row, as it does for any row a
// driver gives): = is not transitive where a DOUBLE meets exact numbers by
// six decimals, so no partition of the values can be exactly it.
//
// Rows kept without keys may be ordered instead by the value of one slot
// (kept_rows_order_by before the seal), and a probe by ranges on it
// (kept_rows_find_range) gives the run of rows between its bounds, found by
// a binary search, in the order of that value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvsf/value_record.h"
#include "support/value_hash.h" // equality_key: the entry a key is kept and probed by

struct KeptRows;

// Whether a value kind is a LONG one, whose cells hold their contents'
// reader rather than the bytes.

// What adding a row made of the rows.
enum class KeptAdd : uint8_t {
    kept,
    skipped,     // a key is NULL or NaN: = never finds the row, so it is not kept
    over_budget, // the rows would pass the budget (or memory ran out): free them and fall back
};

// Rows of `width` values each, keyed by the values at `key_slots` (key_count
// of them, copied), within `budget` bytes; null when memory runs out.
KeptRows *kept_rows_begin(int32_t width, const int32_t *key_slots, int32_t key_count, int64_t budget);
// Copies a row's values (width of them; texts, bytes and LONG values by
// their contents).
KeptAdd kept_rows_add(KeptRows *rows, const Value *const *values);
// Ends the adding: the rows can be found from now on.
void kept_rows_seal(KeptRows *rows);

// A probe's place among the rows.
struct KeptCursor {
    uint32_t next = UINT32_MAX; // the next candidate row, UINT32_MAX at the end
    uint64_t key = 0;
    bool every = false;  // every row in order, without looking at keys
    bool ranged = false; // the ordered rows at [at, end) of the order
    uint32_t at = 0, end = 0;
};
// The rows that may match the key_count values in `keys` (in key-slot order).
KeptCursor kept_rows_find(const KeptRows *rows, const Value *const *keys);
// Orders the rows, once sealed, by their value at `slot` as
// compare_values_alike orders values (a DOUBLE alike with a number it
// prints alike with by six decimals, texts by their bytes), leaving out
// the rows whose value is NULL or NaN: no range finds them. Rows whose
// values do not share one order (a text beside numbers) are not ordered.
void kept_rows_order_by(KeptRows *rows, int32_t slot);
// The rows whose ordered value lies between every lower bound of `lows`
// and every upper bound of `highs` (a probe's values of >, >= and of <,
// <=), bounds included: the run a range finds, and possibly a few more
// (the caller checks its whole condition on each). None when a bound is
// NULL or NaN; every row in order when the rows are not ordered or a bound
// is not of their order's family (a text against numbers, which the
// comparison reads as a number; a LONG value; a text of the length of a
// record identifier's short form, which an Id column reads as its long one).
KeptCursor kept_rows_find_range(const KeptRows *rows, const Value *const *lows, size_t low_count,
                                const Value *const *highs, size_t high_count);
// Writes the next row's values into `values` (width Values, each of its
// column's kind: texts and bytes into buffers they own): 1, 0 when none is
// left, -1 when a value's buffer could not be made.
int32_t kept_rows_next(const KeptRows *rows, KeptCursor *cursor, Value *const *values);
void kept_rows_free(KeptRows *rows);

// One value as kept rows hold it, and as a join's partitions write it: its
// kind and fixed data, its text or bytes apart in a store (data.bigint then
// their offset there). Copied by memcpy: a record holds its cells unaligned.
struct KeptCell {
    int32_t type;
    int32_t null_flag;
    int32_t precision, scale;
    int64_t length;
    ValueData data;
};
// The text or bytes of v that its cell keeps apart, in *bytes and *n: a
// CHAR's text, a BINARY's bytes, a LONG value's contents (read into
// `whole`); none for other kinds and NULLs. False when a LONG value cannot
// be read.
bool kept_bytes(const Value *v, std::string &whole, const unsigned char **bytes, size_t *n);
// v's cell, its n bytes kept apart to be at `offset` of the store.
KeptCell kept_cell(const Value *v, int64_t offset, size_t n);
// Writes a kept value back into v, its text or bytes from `store` (a LONG
// value's into its buffer): 0, or -1 when v's buffer cannot be made.
int32_t restore_kept_cell(const KeptCell &cell, const unsigned char *store, Value *v);

// The entry of a key as kept rows and partitions place it: equality_key's,
// a LONG value placed by its contents as the CHAR or BINARY value of the
// same contents (one a LONG value = finds equal); one that cannot be read
// may match any row.
EqualityKey kept_key(const Value *v, uint64_t *key);
// The family kept_key places a kind in: a LONG kind's is its short kind's.
int32_t kept_family(int32_t value_type);
