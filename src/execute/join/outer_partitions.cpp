// An outer join's inner table past the work memory. The inner source of a
// joined entry runs again for every driving row, its table restricted by
// the driving row's values; where the table's rows would be kept but pass
// work_mem_size, they are written once, by the hash of the keys whose
// values come from the driving row, to partitions of a work file, and the
// joined entry takes the rest of its driving rows (read back from their
// stored rows) a partition at a time: each start of the table then finds
// its rows in the partition held in memory, loaded once for all the driving
// rows of that partition. Every driving row still runs the inner source
// once, so it gets its matches or its NULL-extended row exactly as before.
#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "execute/join/partition_files.h"
#include "execute/join/kept_rows.h"
#include "execute/join/kept_scan.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "parser/expression_walker.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "support/clock.h"
#include "support/conditions.h"
#include "support/memory.h"

using namespace join_files;

// Where a record of a partition is: its hash, and its bytes' place among
// the partition's records.
struct Placed {
    uint32_t hash;
    int64_t at;
    uint32_t length;
};

// A partitioned table's partitions, and the one held in memory; while the
// places of its records fit in half the memory, each partition's by their
// hash, so that a start reads only its own rows.
struct PartitionedRows {
    Spill spill;
    Directory directory;
    std::vector<std::vector<Placed>> placed;
    int64_t placed_count = 0;
    bool indexed = true;
    int64_t budget = 0;
    int32_t loaded = -1;
    int32_t last_probed = -1;    // the partition the last start probed
    std::vector<bool> too_large; // per partition: its rows pass the memory, its starts ask the driver
};

// A joined entry's driving rows: their place in the driving source's stored
// rows, and once its inner table is partitioned, the rest of them in the
// order of their partitions.
struct DrivingOrder {
    SQLLEN position = 0; // of the current driving row, from 1
    bool ordered = false;
    std::vector<SQLLEN> rows;
    size_t next = 0;
};

namespace {

constexpr int32_t DEADLINE_EVERY = 4096;
// The start of a table past the memory from which its rows are partitioned,
// where no joined entry has ordered its driving rows by them earlier.
constexpr int32_t PARTITION_AT_START = 16;

// The partition of the current start's probe, by its keys from outside the
// query: -1 when one is NULL (no row matches), -2 when the hash cannot place
// it (the driver is asked).
int32_t probe_partition(KeptScan *k, StmtHandle *stmt, MemHandle *memory, bool *failed, uint32_t *probed = nullptr) {
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
    std::vector<Value *> made;
    int32_t part = 0;
    const int rc = eval_recover(ctx, [&] {
        uint64_t entry = 0;
        for (int32_t outside : k->outside) {
            const size_t i = size_t(outside);
            const Value *v = probe_value(k, i, stmt, ctx, memory, made);
            const int32_t family = kept_family(k->slots[size_t(k->key_slots[i])]->type);
            uint64_t key = 0;
            const EqualityKey got = v ? kept_key(v, &key) : EqualityKey::none;
            if (got == EqualityKey::none) return part = -1, 0;
            if (got == EqualityKey::any || kept_family(v->type) != family) part = -2;
            entry = hash_combine(entry, key);
        }
        const uint32_t hash = record_hash(entry);
        if (part == 0) part = partition_of(hash);
        if (probed) *probed = hash;
        return 0;
    });
    for (Value *v : made) release_value(memory, v);
    if (rc != 0) *failed = true;
    return part;
}

// The table's entry among this start's FROM entries.
int32_t entry_of(const Execlet *execlet, const TableScan *scan) {
    return int32_t(scan - execlet->plans[execlet->current_plan].scans);
}

// Reads the table whole (its restrictions by literals only) into its
// partitions: false after a posting.
bool write_partitions(TableScan *scan, PartitionedRows *p, StmtHandle *stmt, Execlet *execlet) {
    KeptScan *k = scan->kept;
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    ExecPlan &plan = execlet->plans[execlet->current_plan];
    std::vector<Restriction *> sent = literal_restrictions(&plan.vectors[entry_of(execlet, scan)]);
    RestrictionVector whole{nullptr, int32_t(sent.size()), sent.empty() ? nullptr : sent.data()};
    scan->kept_state = KEPT_BUILDING;
    const DalCode started = start_table(scan, &whole, stmt, execlet);
    scan->kept_state = KEPT_PAST_MEMORY;
    if (started != DAL_SUCCESS && started != DAL_SUCCESS_WITH_INFO) return false;
    if (!open_spill(p->spill, p->directory, p->budget, stmt)) return false;
    std::vector<unsigned char> record;
    for (int32_t n = 1; !scan->selects_nothing; ++n) {
        if (n % DEADLINE_EVERY == 0 && check_timeout(stmt) != 0) return false;
        const DalCode rc = DALFetch(scan->iterator);
        if (rc == DAL_NO_DATA) break;
        if (rc == DAL_ERROR) return false;
        const int32_t read = read_scan_row(stmt, q, scan, k->position, execlet->memory, false);
        if (read < 0) return false;
        // A value cut at its column's capacity says so when its row is
        // delivered: such a table is asked at every start.
        if (read == 1) return p->spill.reset(), true;
        uint64_t entry = 0;
        bool placed = true;
        for (int32_t outside : k->outside) {
            uint64_t key = 0;
            placed = placed && kept_key(k->slots[size_t(k->key_slots[size_t(outside)])], &key) == EqualityKey::made;
            entry = hash_combine(entry, key);
        }
        if (!placed) continue; // a NULL key: = finds the row for no start
        const uint32_t hash = record_hash(entry);
        if (k->row_key) take_row_key(k->row_key, q, k->position);
        record.clear();
        if (!put_record(record, k->slots, hash, false)) {
            post_condition_on(stmt, Condition::data_read_error);
            return false;
        }
        if (p->indexed) {
            const int32_t part = partition_of(hash);
            p->placed[size_t(part)].push_back({hash, p->spill.bytes[size_t(part)], uint32_t(record.size())});
            if (int64_t(sizeof(Placed)) * ++p->placed_count > p->budget / 2) {
                p->indexed = false;
                p->placed.assign(PARTITIONS, {});
            }
        }
        if (!spill_record(p->spill, record.data(), stmt)) return false;
    }
    for (std::vector<Placed> &places : p->placed)
        std::stable_sort(places.begin(), places.end(),
                         [](const Placed &a, const Placed &b) { return a.hash < b.hash; });
    return flush_all(p->spill, stmt);
}

// Holds every partition's rows in the table's kept rows: false when they
// pass the memory (or a buffer cannot be made), and then none is held.
bool hold_every_partition(KeptScan *k, StmtHandle *stmt, bool *failed) {
    PartitionedRows *p = k->partitions;
    k->rows = kept_rows_begin(int32_t(k->slots.size()), k->key_slots.data(), int32_t(k->key_slots.size()), p->budget);
    bool held = k->rows != nullptr;
    for (int32_t part = 0; held && part < PARTITIONS; ++part) {
        Reader reader;
        reader.rewind(&p->spill, part);
        while (const unsigned char *r = next_record(reader, stmt, failed)) {
            if (!get_record(r, k->slots) || kept_rows_add(k->rows, k->slots.data()) == KeptAdd::over_budget) {
                held = false;
                break;
            }
        }
        held = held && !*failed;
    }
    if (!held) {
        if (k->rows) kept_rows_free(k->rows);
        k->rows = nullptr;
        return false;
    }
    kept_rows_seal(k->rows);
    return true;
}

// The memory the rows held take, beside the places of the records.
int64_t rows_budget(const PartitionedRows *p) {
    return p->budget - (p->indexed ? p->placed_count * int64_t(sizeof(Placed)) : 0);
}

// Holds partition `part` in the table's kept rows: false when its rows pass
// the memory (or a buffer cannot be made), and then none is held.
bool load_partition(KeptScan *k, PartitionedRows *p, int32_t part, StmtHandle *stmt, bool *failed) {
    if (p->loaded == part) return true;
    if (k->rows) kept_rows_free(k->rows);
    k->rows = nullptr;
    p->loaded = -1;
    if (p->too_large[size_t(part)]) return false;
    k->rows =
        kept_rows_begin(int32_t(k->slots.size()), k->key_slots.data(), int32_t(k->key_slots.size()), rows_budget(p));
    if (!k->rows) return false;
    Reader reader;
    reader.rewind(&p->spill, part);
    while (const unsigned char *r = next_record(reader, stmt, failed)) {
        if (!get_record(r, k->slots) || kept_rows_add(k->rows, k->slots.data()) == KeptAdd::over_budget) {
            kept_rows_free(k->rows);
            k->rows = nullptr;
            p->too_large[size_t(part)] = true;
            return false;
        }
    }
    if (*failed) return false;
    kept_rows_seal(k->rows);
    p->loaded = part;
    return true;
}

// Holds only the rows of partition `part` whose record hash is `hash` in the
// table's kept rows, the partition held before let go: false when they pass
// the memory (or a buffer cannot be made), and then none is held.
bool load_matches(KeptScan *k, PartitionedRows *p, int32_t part, uint32_t hash, StmtHandle *stmt, bool *failed) {
    if (k->rows) kept_rows_free(k->rows);
    k->rows = nullptr;
    p->loaded = -1;
    k->rows =
        kept_rows_begin(int32_t(k->slots.size()), k->key_slots.data(), int32_t(k->key_slots.size()), rows_budget(p));
    if (!k->rows) return false;
    auto add = [&](const unsigned char *r) {
        if (get_record(r, k->slots) && kept_rows_add(k->rows, k->slots.data()) != KeptAdd::over_budget) return true;
        kept_rows_free(k->rows);
        k->rows = nullptr;
        return false;
    };
    if (p->indexed) {
        const std::vector<Placed> &places = p->placed[size_t(part)];
        auto at = std::lower_bound(places.begin(), places.end(), hash,
                                   [](const Placed &a, uint32_t h) { return a.hash < h; });
        std::vector<unsigned char> record;
        for (; at != places.end() && at->hash == hash; ++at) {
            if (!read_record_at(p->spill, part, at->at, at->length, record, stmt)) *failed = true;
            if (*failed || !add(record.data())) break;
        }
    } else {
        Reader reader;
        reader.rewind(&p->spill, part);
        while (const unsigned char *r = next_record(reader, stmt, failed))
            if (head_of(r).hash == hash && !add(r)) break;
    }
    if (*failed && k->rows) {
        kept_rows_free(k->rows);
        k->rows = nullptr;
    }
    if (!k->rows) return false;
    kept_rows_seal(k->rows);
    return true;
}

struct RowReads {
    const std::unordered_set<const QueryInfo *> *known;
    bool other = false;
};

int note_foreign(ParseNode *node, void *argument) {
    auto *r = static_cast<RowReads *>(argument);
    const auto *c = node_as<ColumnName>(node);
    if (c && !r->known->count(c->query)) r->other = true;
    return 0;
}

// Whether the values a table's partitions are placed by read only columns
// of the driving row: they are known as soon as it is read.
bool reads_driving_only(const KeptScan *k, const QueryInfo *dq) {
    // The queries whose rows stand once a driving row is read: the driving
    // source, its derived tables and the sources of its joins, down.
    std::unordered_set<const QueryInfo *> known;
    collect_queries(dq, QueryParts::row_sources, &known);
    RowReads reads{&known};
    for (int32_t outside : k->outside) inorder_traverse_expression(k->values[size_t(outside)], note_foreign, &reads);
    return !reads.other;
}

// The scan of the driving source's inner query whose rows passed the memory
// keyed by the driving row's values, or are partitioned already: the one its
// driving rows are ordered by. It is one of the inner query's tables, or,
// where that query is a join, a table of the join's driving source, and so
// on down, the query that runs it in *owner.
TableScan *partitioned_scan(QueryInfo *iq, const QueryInfo *dq, QueryInfo **owner) {
    for (QueryInfo *q = iq; q;) {
        Execlet *e = q->execlet;
        if (!e || !e->plans || e->plan_count != 1 || !q->exec_stmt) return nullptr;
        ExecPlan &plan = e->plans[0];
        for (int32_t i = 0; plan.scans && i < e->table_count; ++i) {
            const int32_t state = plan.scans[i].kept_state;
            if ((state == KEPT_PAST_MEMORY || state == KEPT_PARTITIONED) && plan.scans[i].kept &&
                reads_driving_only(plan.scans[i].kept, dq)) {
                *owner = q;
                return &plan.scans[i];
            }
        }
        const TableReference *r = q->table_count == 1 && q->tables[0] ? q->tables[0]->reference : nullptr;
        const JoinState *js = r && r->joined ? r->joined->state : nullptr;
        q = js ? driving_query(js) : nullptr;
    }
    return nullptr;
}

RowResult fetch_driving(StmtHandle *d, int32_t orientation, SQLLEN n) {
    QueryInfo *record = d ? d->exec_record.query() : nullptr;
    if (!record || !record->fetch) return ROW_FAILED;
    return record->fetch(d, orientation, n);
}

bool fetched(RowResult r) { return r == ROW_READY || r == ROW_READY_WITH_INFO; }

// Reads the rest of the driving rows and orders them by the partition each
// probes: those that probe none (a NULL key) or that the hash cannot place
// first, then partition by partition, each in the order the rows came.
RowResult order_driving_rows(DrivingOrder *o, StmtHandle *d, TableScan *inner, StmtHandle *i, Execlet *execlet) {
    std::vector<std::vector<SQLLEN>> parts(PARTITIONS + 1);
    for (;;) {
        const RowResult r = fetch_driving(d, SQL_FETCH_NEXT, 0);
        if (r == ROW_NONE) break;
        if (!fetched(r)) return r;
        bool failed = false;
        const int32_t part = probe_partition(inner->kept, i, execlet->memory, &failed);
        if (failed) return ROW_FAILED;
        parts[size_t(part < 0 ? 0 : part + 1)].push_back(++o->position);
    }
    o->rows.clear();
    for (const std::vector<SQLLEN> &rows : parts) o->rows.insert(o->rows.end(), rows.begin(), rows.end());
    o->next = 0;
    o->ordered = true;
    return ROW_READY;
}

// Partitions a table whose rows passed the memory by its keys from outside
// its query: it is then answered from its partitions (or, a value being cut,
// by its driver at every start); false after a posting.
bool partition_table(TableScan *scan, StmtHandle *stmt, Execlet *execlet) {
    auto *p = new (std::nothrow) PartitionedRows;
    if (!p) return true; // its driver is asked at every start
    p->budget = work_memory_budget(stmt);
    p->too_large.assign(PARTITIONS, false);
    p->placed.assign(PARTITIONS, {});
    find_directory(&p->directory, stmt);
    if (!write_partitions(scan, p, stmt, execlet)) {
        delete p;
        return false;
    }
    if (p->spill.fd < 0) {
        delete p; // a value was cut: the driver is asked at every start
        scan->kept_state = KEPT_NEVER;
        return true;
    }
    free_partitioned_rows(scan->kept->partitions);
    scan->kept->partitions = p;
    scan->kept_state = KEPT_PARTITIONED;
    return true;
}

} // namespace

bool wait_for_partitions(TableScan *scan, StmtHandle *stmt, Execlet *execlet) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    KeptScan *k = scan->kept;
    if (!execlet->plans || execlet->plan_count != 1 || !k || q->for_update) return false;
    k->outside.clear();
    for (size_t i = 0; i < k->values.size(); ++i)
        if (value_from_outside(q, k->values[i])) k->outside.push_back(int32_t(i));
    if (k->outside.empty()) return false;
    scan->kept_state = KEPT_PAST_MEMORY;
    return true;
}

namespace {

// A read of the partitions failed: their work file goes at once, and any
// later start asks the driver.
bool partitions_failed(TableScan *scan, DalCode *answer) {
    free_partitioned_rows(scan->kept->partitions);
    scan->kept->partitions = nullptr;
    scan->kept_state = KEPT_NEVER;
    *answer = DAL_ERROR;
    return true;
}

} // namespace

bool start_partitioned_scan(TableScan *scan, StmtHandle *stmt, Execlet *execlet, DalCode *answer) {
    // Its rows passed the memory as they were kept: a few more starts ask
    // the driver, each with its keys; where the starts go on, the rows are
    // partitioned, whether or not a joined entry takes its driving rows in
    // the partitions' order, as loading a partition reads a share of the
    // rows where a start may have its driver read them all.
    if (scan->kept_state == KEPT_PAST_MEMORY) {
        if (++scan->starts < PARTITION_AT_START) return false;
        if (!partition_table(scan, stmt, execlet)) return *answer = DAL_ERROR, true;
        if (scan->kept_state != KEPT_PARTITIONED) return false;
    }
    KeptScan *k = scan->kept;
    PartitionedRows *p = k->partitions;
    k->from_partition = false;
    bool failed = false;
    uint32_t hash = 0;
    const int32_t part = probe_partition(k, stmt, execlet->memory, &failed, &hash);
    if (failed) return partitions_failed(scan, answer);
    if (part == -2) return false;
    if (part == -1) {
        // A NULL key: = finds no row.
        scan->at_end = 0;
        scan->selects_nothing = 1;
        scan->row_pending = 0;
        scan->first_fetch = 0;
        return *answer = DAL_SUCCESS, true;
    }
    // A partition probed twice in a row is held for the starts after (the
    // driving rows come a partition at a time); a start whose partition
    // differs from the last one's, as where they come in no order, reads
    // its partition and holds only the rows of its keys' hash.
    const bool held = p->loaded == part || p->last_probed == part;
    p->last_probed = part;
    // A partition past the memory still answers a start by its keys' rows.
    bool loaded = held && load_partition(k, p, part, stmt, &failed);
    if (!loaded && !failed) loaded = load_matches(k, p, part, hash, stmt, &failed);
    if (!loaded) {
        if (failed) return partitions_failed(scan, answer);
        return false;
    }
    k->from_partition = true;
    *answer = start_kept_scan(scan, stmt, execlet);
    return true;
}

bool partitions_serve_runs(int64_t outer_rows, int64_t table_rows, int64_t budget) {
    // Each outer row's start reads its own rows where the places of the
    // table's records fit, else a partition's share of the table.
    if (outer_rows < PARTITIONS / 2) return true;
    return table_rows * int64_t(sizeof(Placed)) <= budget / 2 && outer_rows * 8 < table_rows;
}

bool partition_by_keys(TableScan *scan, KeptScan *k, StmtHandle *stmt, Execlet *execlet, DalCode *answer) {
    scan->kept = k;
    if (k->rows) kept_rows_free(k->rows);
    k->rows = nullptr;
    k->outside.clear();
    for (size_t i = 0; i < k->values.size(); ++i) k->outside.push_back(int32_t(i));
    scan->kept_state = KEPT_PAST_MEMORY;
    // Its runs have shown the starts go on: it is partitioned at once, and
    // held whole where its rows fit in the memory after all (the join was
    // chosen for its smaller outer side).
    if (!partition_table(scan, stmt, execlet)) return *answer = DAL_ERROR, true;
    if (scan->kept_state != KEPT_PARTITIONED) return false;
    bool failed = false;
    if (hold_every_partition(k, stmt, &failed)) {
        free_partitioned_rows(k->partitions);
        k->partitions = nullptr;
        scan->kept_state = KEPT_READY;
        *answer = start_kept_scan(scan, stmt, execlet);
        return true;
    }
    if (failed) return partitions_failed(scan, answer);
    return start_partitioned_scan(scan, stmt, execlet, answer);
}

void free_partitioned_rows(PartitionedRows *p) { delete p; }

RowResult driving_row_in_order(TableScan *scan, StmtHandle *d, QueryInfo *dq, QueryInfo *iq, bool first) {
    if (!scan->driving_order) scan->driving_order = new (std::nothrow) DrivingOrder;
    DrivingOrder *o = scan->driving_order;
    if (!o) return fetch_driving(d, first ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0);
    if (first) *o = DrivingOrder{};
    if (!o->ordered && !first) {
        // The inner source has run for the rows so far: where its table
        // passed the memory, it is partitioned and the rest ordered.
        QueryInfo *owner = nullptr;
        TableScan *inner = partitioned_scan(iq, dq, &owner);
        if (inner && inner->kept_state == KEPT_PAST_MEMORY && !partition_table(inner, owner->exec_stmt, owner->execlet))
            return ROW_FAILED;
        if (inner && inner->kept_state == KEPT_PARTITIONED) {
            // The rest of the driving rows are read back: they are stored.
            if (d->rowset) d->rowset->passing = 0;
            const RowResult r = order_driving_rows(o, d, inner, owner->exec_stmt, owner->execlet);
            if (!fetched(r)) return r;
        }
    }
    if (!o->ordered) {
        const RowResult r = fetch_driving(d, first ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0);
        if (fetched(r)) ++o->position;
        return r;
    }
    if (o->next >= o->rows.size()) return ROW_NONE;
    return fetch_driving(d, SQL_FETCH_ABSOLUTE, o->rows[o->next++]);
}

void free_driving_order(TableScan *scan) {
    delete scan->driving_order;
    scan->driving_order = nullptr;
}
