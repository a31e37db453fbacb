// An equi-join answered by hashing rather than by reading a table again for
// every outer row: where a table started again and again on = keys would be
// kept but is the larger side, or its rows pass the work memory, the rows of
// the entries outside it (its outer side, each combination of their rows) are
// gathered and hashed by the keys' values, and the table is read once and
// probes them. Where the outer side passes the work memory too, both sides
// are written by their keys' hash into partitions of two work files under
// work_dir_path and joined a partition at a time, the smaller part of each
// hashed in memory (a part larger than the memory in pieces, each meeting the
// other part whole). The rows found go back into the tables' row Values, so
// the entries inside the table start and the WHERE is checked as for any row.
// A table a LEFT JOIN NULL-extends is joined so too: each outer row carries
// its ordinal, the row producer marks those its ON met, and once the join is
// through, the outer rows none met come back once more with the table's row
// of NULLs. Each record of a side where a table can cut a value
// (table_can_cut) carries whether its rows' reads cut one, and a row given
// back from a record marks its scans' rows so again (TableScan::row_cut), so
// that the fetch that delivers it says so; a side where none can leaves the
// mark out, and its rows' mark is 0.
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "execute/cut_marks.h"
#include "execute/join/partition_files.h"
#include "execute/join/kept_scan.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "support/clock.h"
#include "support/conditions.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/value_hash.h"

using namespace join_files;

namespace {

std::atomic<int64_t> pieces_cut{0};

constexpr uint32_t END = UINT32_MAX;
// Records read between two looks at the statement's deadline.
constexpr int32_t DEADLINE_EVERY = 4096;

// Records in memory, hashed by their record hashes once sealed. They are held in
// blocks that never move, so that growing them never holds a block twice;
// their cost counts the index that sealing makes.
struct Table {
    size_t block_size = 4096; // a sixteenth of the memory, from 4 KiB to 1 MiB
    std::vector<std::vector<unsigned char>> blocks;
    size_t count = 0;
    int64_t held = 0; // the blocks' bytes
    std::vector<const unsigned char *> at;
    std::vector<uint32_t> chain, buckets;
    uint64_t mask = 0;
    int64_t cost() const { return held + int64_t(count * (sizeof(const unsigned char *) + 3 * sizeof(uint32_t))); }
    void clear() {
        const size_t size = block_size;
        *this = Table{};
        block_size = size;
    }
    void size_blocks(int64_t budget) {
        const int64_t size = budget / 16;
        block_size = size_t(size < 4096 ? 4096 : size > (int64_t(1) << 20) ? int64_t(1) << 20 : size);
    }
    const unsigned char *record(uint32_t i) const { return at[i]; }
    void add(const unsigned char *record) {
        const size_t length = head_of(record).length;
        if (blocks.empty() || blocks.back().size() + length > blocks.back().capacity()) {
            blocks.emplace_back();
            const size_t room = length > block_size ? length : block_size;
            blocks.back().reserve(room);
            held += int64_t(room);
        }
        blocks.back().insert(blocks.back().end(), record, record + length);
        ++count;
    }
    // Every record in the order added.
    template <class Each> bool each(Each each) const {
        for (const std::vector<unsigned char> &b : blocks)
            for (size_t offset = 0; offset < b.size(); offset += head_of(b.data() + offset).length)
                if (!each(b.data() + offset)) return false;
        return true;
    }
    void seal() {
        at.clear();
        at.reserve(count);
        each([this](const unsigned char *r) {
            at.push_back(r);
            return true;
        });
        size_t size = 16;
        while (size < at.size() * 2) size <<= 1;
        buckets.assign(size, END);
        chain.assign(at.size(), END);
        mask = size - 1;
        for (size_t i = at.size(); i-- > 0;) {
            uint32_t &first = buckets[head_of(at[i]).hash & mask];
            chain[i] = first;
            first = uint32_t(i);
        }
    }
    uint32_t next_of(uint32_t i, uint32_t hash) const {
        while (i != END && head_of(record(i)).hash != hash) i = chain[i];
        return i;
    }
};

enum class Phase {
    stream, // the outer side is in memory: the table's rows come from its driver and probe it
    grace,  // both sides are in partitions: one partition at a time
    wild,   // the outer rows the hash could not place, met with every row of the table
    done,
};

enum class Side { outer, inner };

} // namespace

struct HashedJoin {
    ExecPlan *plan = nullptr;
    int32_t place = 0; // the table's place in the nesting
    KeptScan *inner = nullptr;
    std::vector<Value *> outer_slots; // the outer entries' used columns and row keys
    std::vector<Value *> inner_slots; // the table's kept slots, then its row's cut mark if carried
    // The outer rows' and the table's current row's cut marks, each one of
    // its side's slots where that side carries it, else 0 throughout.
    Value *outer_cut = nullptr;
    Value *inner_cut = nullptr;
    bool outer_marked = false, inner_marked = false;     // the side's records carry the mark
    std::vector<std::pair<Value *, int32_t>> outer_keys; // row key holders and their FROM entries
    std::vector<int32_t> families;                       // per key: the family of the table's key column
    int64_t budget = 0;
    Phase phase = Phase::stream;
    Table outer;    // stream: the outer rows; grace: the partition's smaller part (or a piece of it)
    Table wild;     // the outer rows whose keys the hash cannot place: they meet every row of the table
    Spill sides[2]; // grace: outer and inner partitions
    bool spilled = false;
    std::vector<unsigned char> scratch;
    // The probe under way.
    bool probing = false;
    uint32_t hash = 0; // record_hash of its keys' hash
    uint32_t candidate = END;
    size_t wild_next = 0;
    // grace
    int32_t part = -1;
    Side built = Side::outer;
    Reader build_reader, probe_reader;
    bool build_more = false;
    int32_t since_deadline = 0;
    Directory directory;
    // A table a LEFT JOIN NULL-extends: the ordinal each outer row carries,
    // which of them a row met the ON, and where the last pass over them,
    // giving back those none met, stands. One bit an outer row, beside the
    // work memory: the rows themselves may go to partitions, their marks
    // must stay to the end.
    Value *ordinal = nullptr;
    std::vector<bool> met;
    int32_t unmet_stage = 0; // 0 not begun, 1 the outer rows in memory, 2 those in partitions, 3 the wild ones
    size_t unmet_next = 0;
    int32_t unmet_part = 0;
    int32_t runs = 0;        // of the statement, started so far
    int64_t last_outer = -1; // the outer rows the last run gathered (-1: past the memory)
    int64_t streamed = 0;    // the table's rows this run read
};

namespace {

std::vector<Value *> &side_slots(HashedJoin *j, Side s) { return s == Side::outer ? j->outer_slots : j->inner_slots; }

// The rows just given back mark their scans as their records say: the
// table's, and the first outer entry's for the outer rows (the others none).
void show_cuts(HashedJoin *j, const QueryInfo *q) {
    j->plan->order[j->place]->row_cut = j->inner_cut->data.integer;
    for (int32_t p = j->place + 1; p < q->table_count; ++p)
        j->plan->order[p]->row_cut = p == j->place + 1 ? j->outer_cut->data.integer : 0;
}

void give_keys(HashedJoin *j, QueryInfo *q, Side s) {
    if (s == Side::outer) {
        for (auto [holder, position] : j->outer_keys) give_row_key(holder, q, position);
    } else if (j->inner->row_key) {
        give_row_key(j->inner->row_key, q, j->inner->position);
    }
}

// The keys' entry of the outer side's current rows: false when a key is
// NULL (the rows meet nothing); *wild when the hash cannot place it.
bool outer_entry(HashedJoin *j, StmtHandle *stmt, Execlet *execlet, uint64_t *entry, bool *wild, bool *failed) {
    KeptScan *k = j->inner;
    EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
    std::vector<Value *> made;
    bool placed = true;
    *entry = 0;
    *wild = false;
    const int rc = eval_recover(ctx, [&] {
        for (size_t i = 0; i < k->values.size() && placed; ++i) {
            Value *v = probe_value(k, i, stmt, ctx, execlet->memory, made);
            uint64_t key = 0;
            const EqualityKey got = v ? kept_key(v, &key) : EqualityKey::none;
            if (got == EqualityKey::none) {
                placed = false;
            } else if (got == EqualityKey::any || kept_family(v->type) != j->families[i]) {
                *wild = true;
            } else {
                *entry = hash_combine(*entry, key);
            }
        }
        return 0;
    });
    for (Value *v : made) release_value(execlet->memory, v);
    if (rc != 0) *failed = true;
    return rc == 0 && placed;
}

// The entry of the table's current row (its key slots): false when a key
// is NULL.
bool inner_entry(HashedJoin *j, uint64_t *entry) {
    *entry = 0;
    for (int32_t slot : j->inner->key_slots) {
        uint64_t key = 0;
        if (kept_key(j->inner->slots[size_t(slot)], &key) != EqualityKey::made) return false;
        *entry = hash_combine(*entry, key);
    }
    return true;
}

// Reads the current row of each outer entry whose reads were put off.
bool read_outer_now(HashedJoin *j, StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    const int32_t n = execlet->table_count;
    for (int32_t p = j->place + 1; p < n; ++p) {
        TableScan *s = j->plan->order[p];
        // Rows kept or given back by another join were read whole.
        if (!s->table->deferred_reads || answers_from_kept(s) || s->given_back || !s->iterator) continue;
        const int32_t i = int32_t(s - j->plan->scans);
        const int32_t read = read_scan_row(stmt, q, s, i, execlet->memory, false);
        if (read < 0) return false;
    }
    return true;
}

bool add_outer(HashedJoin *j, const unsigned char *record, StmtHandle *stmt) {
    if (head_of(record).wild) {
        j->wild.add(record);
    } else if (j->spilled) {
        return spill_record(j->sides[0], record, stmt);
    } else {
        j->outer.add(record);
    }
    if (j->outer.cost() + j->wild.cost() <= j->budget) return true;
    if (j->spilled) {
        // Rows that meet every row past the memory too: nothing is left to
        // hash them by.
        post_condition_on(stmt, Condition::memory);
        return false;
    }
    // Past the memory: the rows so far go to the partitions.
    if (!open_spill(j->sides[0], j->directory, j->budget, stmt) ||
        !open_spill(j->sides[1], j->directory, j->budget, stmt))
        return false;
    j->spilled = true;
    const bool written = j->outer.each([&](const unsigned char *r) { return spill_record(j->sides[0], r, stmt); });
    j->outer.clear();
    return written;
}

// Gathers the outer side: the current combination of the outer entries'
// rows and every one after it.
DalCode gather_outer(HashedJoin *j, StmtHandle *stmt, QueryInfo *q, Execlet *execlet, bool *info) {
    const int32_t n = execlet->table_count;
    for (;;) {
        if (!read_outer_now(j, stmt, q, execlet)) return DAL_ERROR;
        uint64_t entry = 0;
        bool wild = false, failed = false;
        // An outer row whose key is NULL meets nothing, but a LEFT JOIN's
        // gives it its row of NULLs: it is kept under an entry of its own.
        if (outer_entry(j, stmt, execlet, &entry, &wild, &failed) || (j->ordinal && !failed)) {
            if (j->ordinal) {
                j->ordinal->data.integer = int32_t(j->met.size());
                j->met.push_back(false);
            }
            for (auto [holder, position] : j->outer_keys) take_row_key(holder, q, position);
            j->outer_cut->data.integer = 0;
            for (int32_t p = j->place + 1; p < n && j->outer_marked; ++p)
                if (j->plan->order[p]->row_cut) j->outer_cut->data.integer = 1;
            j->scratch.clear();
            if (!put_record(j->scratch, j->outer_slots, record_hash(entry), wild)) {
                post_condition_on(stmt, Condition::data_read_error);
                return DAL_ERROR;
            }
            if (!add_outer(j, j->scratch.data(), stmt)) return DAL_ERROR;
        } else if (failed) {
            return DAL_ERROR;
        }
        const RowResult r = fetch_next_rowset(j->plan->order + j->place + 1, n - 2 - j->place,
                                              j->plan->order_vectors + j->place + 1, stmt, j->plan, execlet);
        if (r == ROW_NONE) return DAL_SUCCESS;
        if (r == ROW_FAILED) return DAL_ERROR;
        if (r == ROW_READY_WITH_INFO) *info = true;
    }
}

// Starts the table's whole read (its restrictions by literals only).
DalCode start_whole(HashedJoin *j, TableScan *scan, StmtHandle *stmt, Execlet *execlet) {
    const int32_t entry = int32_t(scan - j->plan->scans);
    std::vector<Restriction *> sent = literal_restrictions(&j->plan->vectors[entry]);
    RestrictionVector whole{nullptr, int32_t(sent.size()), sent.empty() ? nullptr : sent.data()};
    scan->kept_state = KEPT_BUILDING;
    const DalCode rc = start_table(scan, &whole, stmt, execlet);
    scan->kept_state = KEPT_HASHED;
    return rc;
}

// What asking the table for its next row gave: a row (in its slots), its
// end, or a failure after a posting.
enum class InnerRow { got, end, failed };

// The table's next row from its driver.
InnerRow next_inner_row(HashedJoin *j, TableScan *scan, StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    if (scan->selects_nothing) return InnerRow::end;
    const DalCode rc = DALFetch(scan->iterator);
    if (rc == DAL_NO_DATA) return InnerRow::end;
    if (rc == DAL_ERROR) return InnerRow::failed;
    const int32_t read = read_scan_row(stmt, q, scan, j->inner->position, execlet->memory, false);
    j->inner_cut->data.integer = j->inner_marked ? scan->row_cut : 0;
    return read < 0 ? InnerRow::failed : InnerRow::got;
}

// Writes every row of the table to its partitions.
bool spill_inner(HashedJoin *j, TableScan *scan, StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    for (;;) {
        const InnerRow got = next_inner_row(j, scan, stmt, q, execlet);
        if (got == InnerRow::failed) return false;
        if (got == InnerRow::end) break;
        uint64_t entry = 0;
        if (!inner_entry(j, &entry)) continue;
        if (j->inner->row_key) take_row_key(j->inner->row_key, q, j->inner->position);
        j->scratch.clear();
        if (!put_record(j->scratch, j->inner_slots, record_hash(entry), false)) {
            post_condition_on(stmt, Condition::data_read_error);
            return false;
        }
        if (!spill_record(j->sides[1], j->scratch.data(), stmt)) return false;
    }
    return flush_all(j->sides[0], stmt) && flush_all(j->sides[1], stmt);
}

// Loads the next piece of the partition's built part into the table.
bool load_piece(HashedJoin *j, StmtHandle *stmt) {
    j->outer.clear();
    bool failed = false;
    // The records of a piece (and their index) take up to half the memory:
    // the other half holds the blocks read and the rows given back.
    while (const unsigned char *r = next_record(j->build_reader, stmt, &failed)) {
        j->outer.add(r);
        if (j->outer.cost() > j->budget / 2) {
            j->build_more = true;
            pieces_cut.fetch_add(1, std::memory_order_relaxed);
            j->outer.seal();
            return true;
        }
    }
    if (failed) return false;
    j->build_more = false;
    j->outer.seal();
    return true;
}

// Moves the grace phase to its next partition with rows on both sides.
bool next_partition(HashedJoin *j, StmtHandle *stmt) {
    while (++j->part < PARTITIONS) {
        const int64_t outer = j->sides[0].bytes[size_t(j->part)], inner = j->sides[1].bytes[size_t(j->part)];
        if (outer == 0 || inner == 0) continue;
        j->built = outer <= inner ? Side::outer : Side::inner;
        const Spill &build = j->sides[j->built == Side::outer ? 0 : 1];
        const Spill &probe = j->sides[j->built == Side::outer ? 1 : 0];
        j->build_reader.rewind(&build, j->part);
        j->probe_reader.rewind(&probe, j->part);
        return load_piece(j, stmt);
    }
    return true;
}

void free_join(HashedJoin *j) {
    if (!j) return;
    if (j->inner) {
        if (j->inner->rows) kept_rows_free(j->inner->rows);
        delete j->inner;
    }
    delete j;
}

// Whether the join can take the table over: a table with an outer side of
// base tables only, whose keys' column kinds the hash places.
bool can_take(const Execlet *execlet, const ExecPlan &plan, int32_t place, const QueryInfo *q, const KeptScan *k) {
    const int32_t n = execlet->table_count;
    if (place < 0 || place >= n - 1) return false;
    for (int32_t p = place + 1; p < n; ++p) {
        const TableScan *s = plan.order[p];
        const TableRefInfo *t = s->table;
        if (!t->columns || (t->reference && (t->reference->joined || t->reference->query))) return false;
    }
    for (int32_t slot : k->key_slots)
        if (kept_family(k->slots[size_t(slot)]->type) == 0) return false;
    // A key whose value comes from outside the query: the query runs again
    // for every outer row, and hashing its outer side would read the table
    // whole at every run. Its starts are restricted by that value instead,
    // and its rows partitioned by it past the memory.
    for (ParseNode *value : k->values)
        if (value_from_outside(q, value)) return false;
    return true;
}

// Gives the row found (the build record `built`) back, the probe side's
// row being in place already.
// The side that stays on its row while the other side's candidates are
// delivered gives its LONG values from the front at every delivery: the
// delivery before may have read them to their end.
void rewind_long_values(const std::vector<Value *> &values) {
    for (Value *v : values)
        if (v && v->long_buffer && (v->type == VT_LONG_VARCHAR || v->type == VT_LONG_VARBINARY))
            rewind_long_buffer(v->long_buffer);
}

DalCode deliver(HashedJoin *j, StmtHandle *stmt, QueryInfo *q, Side side, const unsigned char *built) {
    if (!get_record(built, side_slots(j, side))) {
        post_condition_on(stmt, Condition::memory);
        return DAL_ERROR;
    }
    rewind_long_values(side_slots(j, side == Side::outer ? Side::inner : Side::outer));
    give_keys(j, q, side);
    show_cuts(j, q);
    return DAL_SUCCESS;
}

// The next candidate of the probe under way, null when none is left: the
// hashed rows of its entry, then (outer rows being hashed) those the hash
// could not place; in the wild phase every one of those.
const unsigned char *next_candidate(HashedJoin *j) {
    if (j->phase == Phase::wild)
        return j->wild_next < j->wild.count ? j->wild.record(uint32_t(j->wild_next++)) : nullptr;
    if (j->candidate != END) {
        const uint32_t c = j->candidate;
        j->candidate = j->outer.next_of(j->outer.chain[c], j->hash);
        return j->outer.record(c);
    }
    const bool outer_hashed = j->phase == Phase::stream || j->built == Side::outer;
    if (outer_hashed && j->phase == Phase::stream && j->wild_next < j->wild.count)
        return j->wild.record(uint32_t(j->wild_next++));
    return nullptr;
}

void begin_probe(HashedJoin *j, uint32_t hash) {
    j->probing = true;
    j->hash = hash;
    j->wild_next = 0;
    j->candidate = j->phase == Phase::wild || j->outer.buckets.empty()
                       ? END
                       : j->outer.next_of(j->outer.buckets[hash & j->outer.mask], hash);
}

// A join given up (a failure, its time-out or a cancel) lets its work files
// and the rows it holds go at once: nothing reads them again before its next
// start (the rowset answers a failed read again until the cursor closes).
DalCode given_up(HashedJoin *j) {
    for (Spill &s : j->sides) s.reset();
    j->outer.clear();
    j->wild.clear();
    j->met.clear();
    j->probing = false;
    j->phase = Phase::done;
    return DAL_ERROR;
}

// Ends the join: the table and the entries outside it are at their ends.
DalCode finish(HashedJoin *j, TableScan *scan, Execlet *execlet) {
    j->met.clear();
    j->phase = Phase::done;
    j->outer.clear();
    j->wild.clear();
    for (Spill &s : j->sides) s.reset();
    scan->at_end = 1;
    for (int32_t p = j->place + 1; p < execlet->table_count; ++p) j->plan->order[p]->at_end = 1;
    return DAL_NO_DATA;
}

// The join's end under a LEFT JOIN: the outer rows no row met come back one
// by one, each with the table's row of NULLs; then it ends.
DalCode next_unmet(HashedJoin *j, TableScan *scan, StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    if (!j->ordinal) return finish(j, scan, execlet);
    if (j->unmet_stage == 0) {
        j->unmet_stage = j->spilled ? 2 : 1;
        j->unmet_next = 0;
        j->unmet_part = 0;
        if (j->spilled) j->probe_reader.rewind(&j->sides[0], 0);
    }
    for (;;) {
        // Most outer rows are skipped here (a row met them): the statement's
        // deadline is checked as the passes before check it.
        if (++j->since_deadline >= DEADLINE_EVERY) {
            j->since_deadline = 0;
            if (check_timeout(stmt) != 0) return DAL_ERROR;
        }
        const unsigned char *r = nullptr;
        if (j->unmet_stage == 1) {
            if (j->unmet_next < j->outer.count) r = j->outer.record(uint32_t(j->unmet_next++));
        } else if (j->unmet_stage == 2) {
            bool failed = false;
            r = next_record(j->probe_reader, stmt, &failed);
            if (failed) return DAL_ERROR;
            if (!r && ++j->unmet_part < PARTITIONS) {
                j->probe_reader.rewind(&j->sides[0], j->unmet_part);
                continue;
            }
        } else if (j->unmet_next < j->wild.count) {
            r = j->wild.record(uint32_t(j->unmet_next++));
        }
        if (!r) {
            if (j->unmet_stage == 3) return finish(j, scan, execlet);
            j->unmet_stage = 3;
            j->unmet_next = 0;
            continue;
        }
        if (!get_record(r, j->outer_slots)) {
            post_condition_on(stmt, Condition::memory);
            return DAL_ERROR;
        }
        const int32_t ordinal = j->ordinal->data.integer;
        if (ordinal >= 0 && size_t(ordinal) < j->met.size() && j->met[size_t(ordinal)]) continue;
        give_keys(j, q, Side::outer);
        j->inner_cut->data.integer = 0;
        show_cuts(j, q);
        if (!null_extend_scan(stmt, q, scan, j->inner->position, execlet->memory)) return DAL_ERROR;
        return DAL_SUCCESS;
    }
}

} // namespace

void hashed_join_met(TableScan *scan) {
    HashedJoin *j = scan->hashed;
    if (!j || !j->ordinal) return;
    const int32_t ordinal = j->ordinal->data.integer;
    if (ordinal >= 0 && size_t(ordinal) < j->met.size()) j->met[size_t(ordinal)] = true;
}

bool begin_hashed_join(TableScan *scan, KeptScan *k, StmtHandle *stmt, Execlet *execlet, DalCode *answer) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    if (!execlet->plans || execlet->current_plan >= execlet->plan_count || q->or_where_sent) return false;
    ExecPlan &plan = execlet->plans[execlet->current_plan];
    int32_t place = -1;
    for (int32_t p = 0; p < execlet->table_count; ++p)
        if (plan.order[p] == scan) place = p;
    if (!can_take(execlet, plan, place, q, k)) return false;
    auto *j = new (std::nothrow) HashedJoin;
    if (!j) return false;
    try {
        j->plan = &plan;
        j->place = place;
        j->budget = work_memory_budget(stmt);
        j->outer.size_blocks(j->budget);
        j->wild.size_blocks(j->budget);
        for (int32_t slot : k->key_slots) j->families.push_back(kept_family(k->slots[size_t(slot)]->type));
        for (int32_t p = place + 1; p < execlet->table_count; ++p) {
            TableScan *s = plan.order[p];
            const TableRefInfo *t = s->table;
            const int32_t i = int32_t(s - plan.scans);
            for (int32_t c = 0; c < t->table.column_count; ++c)
                if (q->row_values[i][c] && t->columns[c].used) j->outer_slots.push_back(q->row_values[i][c]);
            if (table_can_cut(t, q->row_values[i])) j->outer_marked = true;
            if (t->key_columns && t->table.key_count > 0) {
                Value *holder = NewValue(execlet->memory, 0);
                if (!holder) throw std::bad_alloc();
                holder->type = VT_INTEGER;
                j->outer_slots.push_back(holder);
                j->outer_keys.emplace_back(holder, i);
            }
        }
        for (Value **mark : {&j->outer_cut, &j->inner_cut}) {
            *mark = NewValue(execlet->memory, 0);
            if (!*mark) throw std::bad_alloc();
            (*mark)->type = VT_INTEGER;
            (*mark)->length = (*mark)->total_length = 4;
        }
        // A mark no table of its side can set costs each record a cell
        // for nothing: it is carried only where one can.
        j->inner_marked = table_can_cut(scan->table, q->row_values[scan - plan.scans]);
        if (j->outer_marked) j->outer_slots.push_back(j->outer_cut);
        j->inner_slots = k->slots;
        if (j->inner_marked) j->inner_slots.push_back(j->inner_cut);
        if (scan->table->reference && scan->table->reference->outer_on) {
            j->ordinal = NewValue(execlet->memory, 0);
            if (!j->ordinal) throw std::bad_alloc();
            j->ordinal->type = VT_INTEGER;
            j->ordinal->length = j->ordinal->total_length = 4;
            j->outer_slots.push_back(j->ordinal);
        }
    } catch (const std::bad_alloc &) {
        delete j;
        return false;
    }
    find_directory(&j->directory, stmt);
    if (k->rows) kept_rows_free(k->rows);
    k->rows = nullptr;
    j->inner = k;
    free_hashed_join(scan);
    scan->kept = nullptr;
    scan->hashed = j;
    scan->kept_state = KEPT_HASHED;
    *answer = start_hashed_join(scan, stmt, execlet);
    return true;
}

DalCode start_hashed_join(TableScan *scan, StmtHandle *stmt, Execlet *execlet) {
    HashedJoin *j = scan->hashed;
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    const int64_t table_rows = j->streamed;
    j->streamed = 0;
    if (j->runs++ > 0 && j->last_outer >= 0 &&
        partitions_serve_runs(j->last_outer, table_rows, work_memory_budget(stmt))) {
        // The statement runs again (a sub-statement, once for each row of
        // its enclosing query) with few outer rows at a run: reading the
        // table whole at every run would read it once for each enclosing
        // row. Its rows are partitioned by its keys instead, once, and each
        // start from now on reads its key's partition.
        KeptScan *k = j->inner;
        j->inner = nullptr;
        for (int32_t p = j->place + 1; p < execlet->table_count; ++p) j->plan->order[p]->given_back = 0;
        scan->given_back = 0;
        RestrictionVector *vector = j->plan->order_vectors[j->place];
        free_hashed_join(scan);
        DalCode answer = DAL_SUCCESS;
        if (partition_by_keys(scan, k, stmt, execlet, &answer)) return answer;
        return start_table(scan, vector, stmt, execlet);
    }
    // A new run of the statement: the outer side is gathered again.
    for (Spill &s : j->sides) s.reset();
    j->outer.clear();
    j->wild.clear();
    j->spilled = false;
    j->probing = false;
    j->part = -1;
    j->met.clear();
    j->unmet_stage = 0;
    scan->at_end = 0;
    bool info = false;
    DalCode rc = DAL_ERROR;
    try {
        rc = gather_outer(j, stmt, q, execlet, &info);
        j->last_outer = j->spilled ? -1 : int64_t(j->outer.count + j->wild.count);
        if (rc == DAL_SUCCESS) rc = start_whole(j, scan, stmt, execlet);
        if (rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO) {
            if (j->spilled) {
                if (!spill_inner(j, scan, stmt, q, execlet)) return given_up(j);
                j->wild.seal();
                j->phase = Phase::grace;
                j->outer.clear();
                if (!next_partition(j, stmt)) return given_up(j);
            } else {
                j->outer.seal();
                j->wild.seal();
                j->phase = Phase::stream;
            }
        }
    } catch (const std::bad_alloc &) {
        post_condition_on(stmt, Condition::memory);
        return given_up(j);
    }
    if (rc == DAL_ERROR) return given_up(j);
    // The outer entries' rows now come from the join.
    for (int32_t p = j->place + 1; p < execlet->table_count; ++p) {
        j->plan->order[p]->at_end = 0;
        j->plan->order[p]->given_back = 1;
    }
    scan->given_back = 1;
    if (rc == DAL_SUCCESS && info) rc = DAL_SUCCESS_WITH_INFO;
    return rc;
}

namespace {

// What one step of the join's loop came to: an answer (a row, the end or a
// failure), or nothing yet, and the loop goes on.
struct Step {
    bool answered;
    DalCode rc;
};
constexpr Step kGoOn{false, DAL_SUCCESS};
Step answer(DalCode rc) { return {true, rc}; }

// The table streams past the outer rows held in memory: its next row
// begins a probe of them.
Step stream_step(HashedJoin *j, TableScan *scan, StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    const InnerRow got = next_inner_row(j, scan, stmt, q, execlet);
    if (got == InnerRow::failed) return answer(DAL_ERROR);
    if (got == InnerRow::end) return answer(next_unmet(j, scan, stmt, q, execlet));
    ++j->streamed;
    uint64_t entry = 0;
    if (inner_entry(j, &entry)) begin_probe(j, record_hash(entry));
    return kGoOn;
}

// Past the last partition: the outer rows the hash could not place meet
// the table's rows of every partition, then the unmet rows follow.
Step past_partitions(HashedJoin *j, TableScan *scan, StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    if (j->phase == Phase::wild || j->wild.count == 0) return answer(next_unmet(j, scan, stmt, q, execlet));
    j->phase = Phase::wild;
    j->outer.clear();
    j->part = 0;
    j->probe_reader.rewind(&j->sides[1], 0);
    return kGoOn;
}

// The probing side's records of this partition are read: the next round
// of the wild rows, the next piece of the built side, or the next
// partition. False after a posting.
bool next_probe_source(HashedJoin *j, StmtHandle *stmt) {
    if (j->phase == Phase::wild) {
        if (++j->part < PARTITIONS) j->probe_reader.rewind(&j->sides[1], j->part);
        return true;
    }
    if (!j->build_more) return next_partition(j, stmt);
    if (!load_piece(j, stmt)) return false;
    j->probe_reader.rewind(j->probe_reader.spill, j->part);
    return true;
}

// A record of the partition read back from its work file begins a probe of
// the side built in memory.
Step partition_step(HashedJoin *j, StmtHandle *stmt, QueryInfo *q) {
    bool failed = false;
    const unsigned char *r = next_record(j->probe_reader, stmt, &failed);
    if (failed) return answer(DAL_ERROR);
    if (!r) return next_probe_source(j, stmt) ? kGoOn : answer(DAL_ERROR);
    const Side probed = j->phase == Phase::wild || j->built == Side::outer ? Side::inner : Side::outer;
    if (!get_record(r, side_slots(j, probed))) {
        post_condition_on(stmt, Condition::memory);
        return answer(DAL_ERROR);
    }
    give_keys(j, q, probed);
    begin_probe(j, head_of(r).hash);
    return kGoOn;
}

Step joined_step(HashedJoin *j, TableScan *scan, StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    if (j->phase == Phase::done) return answer(DAL_NO_DATA);
    if (j->unmet_stage != 0) return answer(next_unmet(j, scan, stmt, q, execlet));
    if (j->probing) {
        if (const unsigned char *c = next_candidate(j))
            return answer(deliver(j, stmt, q, j->phase == Phase::grace ? j->built : Side::outer, c));
        j->probing = false;
    }
    if (++j->since_deadline >= DEADLINE_EVERY) {
        j->since_deadline = 0;
        if (check_timeout(stmt) != 0) return answer(DAL_ERROR);
    }
    if (j->phase == Phase::stream) return stream_step(j, scan, stmt, q, execlet);
    if (j->part >= PARTITIONS) return past_partitions(j, scan, stmt, q, execlet);
    return partition_step(j, stmt, q);
}

DalCode next_joined_row(HashedJoin *j, TableScan *scan, StmtHandle *stmt, Execlet *execlet) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    try {
        for (;;) {
            const Step step = joined_step(j, scan, stmt, q, execlet);
            if (step.answered) return step.rc;
        }
    } catch (const std::bad_alloc &) {
        post_condition_on(stmt, Condition::memory);
        return DAL_ERROR;
    }
}

} // namespace

DalCode fetch_hashed_join(TableScan *scan, StmtHandle *stmt, Execlet *execlet) {
    HashedJoin *j = scan->hashed;
    const DalCode rc = next_joined_row(j, scan, stmt, execlet);
    return rc == DAL_ERROR ? given_up(j) : rc;
}

void free_hashed_join(TableScan *scan) {
    free_join(scan->hashed);
    scan->hashed = nullptr;
}

extern "C" int64_t qvsf_join_pieces(void) { return pieces_cut.load(std::memory_order_relaxed); }
