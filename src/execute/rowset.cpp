// Rowsets: creation over the execution record's fetch function, the row
// records of packed "dm" fields, storing produced rows in the record file
// and reading them back, and the forward-only fetcher. Scrolling is in
// rowset_scroll.cpp.
#include "execute/rowset.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "evaluate/rs_file.h"
#include "execute/cut_marks.h"
#include "execute/post_internal.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "support/clock.h"
#include "support/diag.h"
#include "support/dm.h"
#include "support/hot_path.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

// Gives the address of the fetch pointer, not its value, so that RSCreate can put the rowset's own
// function in its place. Null when the execution record is neither a query nor a catalog call.
FetchFunction *fetch_slot(StmtHandle *stmt) {
    if (QueryInfo *q = stmt->exec_record.query()) return &q->fetch;
    if (CatalogExec *c = stmt->exec_record.catalog()) return &c->fetch;
    return nullptr;
}

// A store that failed: HY001 when its memory ran out, else HY000 with the
// work file's message when its spill file failed, or naming the step and
// the system's error.
void post_file_error(Rowset *rs, const char *what) {
    // The store is asked for its error first: the number decides between the memory condition and
    // the general one, and of_file tells whether the text can stand alone as the message.
    int number = 0;
    char text[512];
    const bool of_file = rs_file_error(rs->rows, &number, text, sizeof text);
    if (number == ENOMEM) {
        post_condition_on(rs->stmt, Condition::memory);
        return;
    }
    if (of_file) {
        post_condition_on(rs->stmt, Condition::general, text, {.level = 1});
        return;
    }
    char message[600];
    std::snprintf(message, sizeof message, "Error in %s (%d) %s", what, number, text);
    post_condition_on(rs->stmt, Condition::general, message, {.level = 1});
}

// The LONG kind of an IRD record's column, or 0.
int32_t long_kind(const DescRecord &r) {
    switch (r.concise_type) {
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR: return VT_LONG_VARCHAR;
    case SQL_LONGVARBINARY: return VT_LONG_VARBINARY;
    default: return 0;
    }
}

// Stores the row the source has just produced at position count.
int32_t append(Rowset *rs) {
    DescRecord *records = rs->ird->records;
    // The one record buffer serves each row in turn, so it must be emptied before the next row is
    // packed.
    dm_record_clear(&rs->row);
    for (int32_t k = 1; k <= rs->column_count; ++k) {
        // Columns nobody needs have field -1 and take no place in the record. The others are added
        // in ascending column order, the same order in which RSCreate numbered them; changing one
        // loop without the other would make extract read the wrong fields.
        if (rs->column_fields[k] < 0) continue;
        Value *v = record_current_value(records[k]);
        if (!v) return -1;
        // Only a static rowset stores the contents of a LONG value, because extract later restores
        // them from the record instead of from the table.
        if (rs->kind == RS_STATIC && is_long_value(v)) {
            if (long_contents_store(rs->stmt, v, records[k].concise_type, &rs->row) != 0) return -1;
            continue;
        }
        if (dm_record_add(&rs->row, v) != 0) return post_condition_on(rs->stmt, Condition::memory);
    }
    // The keys follow the columns and the cut mark comes last, matching key_part_start and
    // cut_field as RSCreate laid them out.
    if (rs->key_part_start >= 0 && rs_keep_keys(rs, &rs->row) != 0) return -1;
    if (add_cut_mark(rs->stmt, &rs->row, rs->cuts) != 0) return -1;
    if (rs_file_append(rs->rows, rs->row.bytes, rs->row.length) != 0) {
        post_file_error(rs, "rs_file_write");
        return -1;
    }
    // The row counts only once the store has taken it, so a failed append leaves the position free
    // and rs_read_stored is never sent to a record that was not written.
    rs->count += 1;
    rs->current = rs->count;
    return 0;
}

} // namespace

// Loads stored row n, counted from 1, and leaves its fields in rs->fields for the caller. It does
// not touch the IRD or the application's buffers; extract does that.
int32_t rs_read_stored(Rowset *rs, int64_t n) {
    const unsigned char *record = nullptr;
    int64_t length = 0;
    // Rows up to `unstored` were passed without being written, so the file starts after them: with
    // 3 unstored rows, row 5 is record 5 - 1 - 3 = 1, the second in the file, and row 3 cannot be
    // read back.
    if (n <= rs->unstored) return post_condition_on(rs->stmt, Condition::internal_error, nullptr, {.native = 10003});
    if (rs_file_record(rs->rows, n - 1 - rs->unstored, &record, &length) != 0) {
        post_file_error(rs, "rs_file_read");
        return -1;
    }
    // A record must split into exactly the number of fields laid out by RSCreate, as the callers
    // index rs->fields without checking again.
    if (dm_record_fields(record, length, rs->fields, rs->field_count) != rs->field_count)
        return post_condition_on(rs->stmt, Condition::internal_error, nullptr, {.native = 10003});
    return 0;
}

namespace {

// The answer of filling the application's buffers (copy_ird_to_ard): a
// success with or without information, else failed.
RowFetch fetch_answer(SQLRETURN rc) {
    return rc == SQL_SUCCESS             ? RowFetch::ready
           : rc == SQL_SUCCESS_WITH_INFO ? RowFetch::ready_with_info
                                         : RowFetch::failed;
}

// Reads stored row `current` back into the IRD's values and, when
// `deliver` is set, into the application's buffers.
RowFetch extract(Rowset *rs, SQLUSMALLINT *status, bool deliver = true) {
    // Position 0 is before the first row, so there is nothing to read.
    if (rs->current < 1) return RowFetch::none;
    // The entry starts as a success and is overwritten by the paths below that find a failure or a
    // deleted row.
    if (status) *status = SQL_ROW_SUCCESS;
    if (rs_read_stored(rs, rs->current) != 0) {
        if (status) *status = SQL_ROW_ERROR;
        return RowFetch::failed;
    }
    // Must follow rs_read_stored, which fills rs->fields. The cut noted when the row was stored is
    // counted again here, so tells_cut sees the count move for a row read back just as for a fresh
    // one.
    give_back_cut(rs->stmt, rs->fields[rs->cut_field]);
    if (rs->kind == RS_KEYSET) {
        // The stored row gives its keys; the columns come from the table now.
        const RowFetch found = rs_reread_row(rs);
        if (found == RowFetch::failed) {
            if (status) *status = SQL_ROW_ERROR;
            return RowFetch::failed;
        }
        if (found == RowFetch::gone && status) *status = SQL_ROW_DELETED;
        // The buffers are filled for a deleted row too, and the row is still reported as gone
        // unless that copy fails.
        const RowFetch copied = deliver ? fetch_answer(copy_ird_to_ard(rs->stmt)) : RowFetch::ready;
        return found == RowFetch::gone && copied != RowFetch::failed ? RowFetch::gone : copied;
    }
    DescRecord *records = rs->ird->records;
    for (int32_t k = 1; k <= rs->column_count; ++k) {
        if (rs->column_fields[k] < 0) continue;
        const unsigned char *field = rs->fields[rs->column_fields[k]];
        // Each column keeps one Value that is created at its first use and refilled for every
        // later row, so a pointer taken from the IRD shows the new row after the next read.
        Value *v = rs->decoded[k];
        if (!v) {
            v = NewValue(rs->memory, 0);
            if (!v) {
                post_condition_on(rs->stmt, Condition::memory);
                return RowFetch::failed;
            }
            rs->decoded[k] = v;
        }
        const int32_t kind = long_kind(records[k]);
        // The first byte of a packed field is its value kind. LONG contents were stored as
        // character or binary fields; any other kind, such as a NULL, takes the ordinary decoding
        // even in a LONG column.
        const bool stored_long = rs->kind == RS_STATIC && kind && (field[0] == VT_CHAR || field[0] == VT_BINARY);
        if (stored_long ? long_contents_restore(rs->stmt, rs->memory, field, kind, v, &rs->long_text) != 0
                        : dm_to_value(field, v) != 0) {
            if (!stored_long) post_condition_on(rs->stmt, Condition::memory);
            if (status) *status = SQL_ROW_ERROR;
            return RowFetch::failed;
        }
        if (kind && v->type == 0) v->type = kind; // a NULL stored before any value of the column
        // The IRD only borrows the value: the rowset keeps ownership through `decoded`, and
        // RSRelease takes the pointer out again before freeing it.
        records[k].value = v;
        records[k].deferred = 0;
    }
    return deliver ? fetch_answer(copy_ird_to_ard(rs->stmt)) : RowFetch::ready;
}

// Indexed by a RowResult, so it serves only ROW_READY and ROW_READY_WITH_INFO, whose values must
// stay 0 and 1. Callers have to deal with ROW_NONE and ROW_FAILED before looking up a status.
constexpr SQLUSMALLINT STATUS_OF[] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO};

// Whether the reads that made or gave back the row just delivered cut a
// value (the count moved past rs->cuts): the application's statement then
// says so once, with 01004; a sub-statement leaves it to the fetch of the
// statement it runs for, whose count it moved.
bool tells_cut(const Rowset *rs) {
    StmtHandle *stmt = rs->stmt;
    if (stmt->sub_statement || read_cuts(stmt) == rs->cuts) return false;
    post_condition_on(stmt, Condition::truncated);
    return true;
}

} // namespace

// The number of rows one fetch fills. A statement without an ARD and an array size of 0 both count
// as 1, so the loops over a rowset run at least once.
QVSF_HOT int64_t rs_array_size(const StmtHandle *stmt) {
    SQLULEN size = stmt->ard ? stmt->ard->array_size : 1;
    return size < 1 ? 1 : int64_t(size);
}

// The status entry of the row being filled, chosen by stmt->rowset_row, or null when the
// application gave no status array; callers test for null before writing.
QVSF_HOT SQLUSMALLINT *rs_status_entry(const StmtHandle *stmt) {
    SQLUSMALLINT *array = stmt->ird ? stmt->ird->array_status_ptr : nullptr;
    return array ? array + stmt->rowset_row : nullptr;
}

// Puts a rowset between the statement and its fetch function. The function is replaced only after
// every allocation has succeeded, so a failed creation leaves the statement fetching as before.
// Keys need a query to come from, and a keyset rowset needs keys; other combinations are refused.
Rowset *RSCreate(StmtHandle *stmt, MemHandle *memory, int32_t kind, DescHandle *ird, int32_t with_keys) {
    FetchFunction *slot = fetch_slot(stmt);
    QueryInfo *query = stmt->exec_record.query();
    const bool known = kind == RS_FORWARD || kind == RS_STATIC || (kind == RS_KEYSET && with_keys);
    if ((with_keys && !query) || !slot || !known) {
        post_condition_on(stmt, Condition::not_implemented);
        return nullptr;
    }
    auto *rs = static_cast<Rowset *>(qv_mem_calloc(memory, sizeof(Rowset)));
    int32_t n = ird->count > 0 ? ird->count : 0;
    if (rs) {
        // One entry more than there are columns, because columns are numbered from 1 and entry 0
        // stays unused.
        rs->column_fields = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * (n + 1)));
        rs->decoded = static_cast<Value **>(qv_mem_calloc(memory, sizeof(Value *) * (n + 1)));
    }
    if (!rs || !rs->column_fields || !rs->decoded) {
        post_condition_on(stmt, Condition::memory);
        return nullptr;
    }
    rs->kind = kind;
    rs->memory = memory;
    rs->ird = ird;
    rs->stmt = stmt;
    // Stays -1 without keys, which append takes as the sign to store none.
    rs->key_part_start = -1;
    rs->column_count = n;
    dm_record_init(&rs->row, memory);
    int32_t fields = 0;
    // Lays out the packed record: needed columns first, then keys, then the cut mark. With three
    // columns of which the second is not needed, the columns get 0, -1 and 1; two keys then take
    // fields 2 and 3, the cut mark is field 4 and field_count is 5.
    for (int32_t k = 1; k <= n; ++k) {
        const DescRecord &r = ird->records[k];
        rs->column_fields[k] = r.needed ? fields++ : -1;
    }
    if (with_keys) {
        if (rs_layout_keys(rs, query) != 0) return nullptr;
        rs->key_part_start = fields;
        fields += rs->key_count;
    }
    rs->cut_field = fields++;
    rs->field_count = fields;
    rs->fields =
        static_cast<const unsigned char **>(qv_mem_calloc(memory, sizeof(unsigned char *) * size_t(fields + 1)));
    if (!rs->fields) {
        post_condition_on(stmt, Condition::memory);
        return nullptr;
    }
    // A forward-only rowset never goes back to a row, so it has no store and rs->rows stays null.
    if (kind != RS_FORWARD) {
        rs->rows = rs_open_file_dbc(stmt->dbc);
        if (!rs->rows) { // the store opens no file until it spills
            post_condition_on(stmt, Condition::memory);
            return nullptr;
        }
    }
    // The former function becomes the rowset's source, which next_from_source calls for each new
    // row. Static and keyset rowsets share one fetch function.
    rs->source = *slot;
    *slot = kind == RS_FORWARD ? rs_fetch_func_fwd : rs_fetch_func_static;
    stmt->rowset = rs;
    return rs;
}

// Swaps the function rows are produced by and hands back the previous one, which the caller needs
// if its replacement is to call on to it.
FetchFunction RSSubclassFetcher(Rowset *rs, FetchFunction fetch) {
    FetchFunction previous = rs->source;
    rs->source = fetch;
    return previous;
}

// Frees the rowset and what it owns, and accepts null. The statement's pointer is cleared only if
// it still names this rowset, so a newer one stays attached.
void RSRelease(Rowset *rs) {
    if (!rs) return;
    if (rs->stmt && rs->stmt->rowset == rs) rs->stmt->rowset = nullptr;
    DescRecord *records = rs->ird ? rs->ird->records : nullptr;
    for (int32_t k = 1; k <= rs->column_count; ++k) {
        if (!rs->decoded[k]) continue;
        // An IRD record still showing this value would be left with a dangling pointer. The count
        // is checked because the IRD may have fewer records now than when the rowset was created.
        if (records && k <= rs->ird->count && records[k].value == rs->decoded[k]) records[k].value = nullptr;
        release_value(rs->memory, rs->decoded[k]);
    }
    if (rs->long_text) release_value(rs->memory, rs->long_text);
    if (rs->rows) rs_file_close(rs->rows);
    if (rs->key_iterator) DALCloseIterator(rs->key_iterator);
    if (rs->failure) FreeErrorHeader(rs->failure);
    qv_mem_free(rs->memory, rs->decoded);
    qv_mem_free(rs->memory, rs->column_fields);
    qv_mem_free(rs->memory, rs->fields);
    dm_record_free(&rs->row);
    for (int32_t *keys : {rs->key_tables, rs->key_columns})
        if (keys) qv_mem_free(rs->memory, keys);
    // Each kept key record owns its own bytes, so the records go before the array that holds them.
    for (int64_t i = 0; i < rs->rowset_keys_rows; ++i) dm_record_free(&rs->rowset_keys[i]);
    if (rs->rowset_keys) qv_mem_free(rs->memory, rs->rowset_keys);
    // Last, since every step above still reads rs->memory or another of its members.
    qv_mem_free(rs->memory, rs);
}

// Takes the rowset back to before its first row for a new run of the same statement, as when a
// correlated query's outer values change. The layout, the decoded values and the source are kept.
void RSReset(Rowset *rs) {
    rs->count = rs->current = rs->first = rs->size = rs->unstored = 0;
    rs->place = RS_BEFORE_START;
    rs->exhausted = 0;
    // A kept failure belongs to the former run; if it stayed, next_from_source would repeat it and
    // never call the source.
    if (rs->failure) FreeErrorHeader(rs->failure);
    rs->failure = nullptr;
    rs->stmt->current_row = 0;
    if (rs->rows) rs_file_reset(rs->rows);
}

// The forward-only fetch does not maintain `count`, so such a rowset reports 0. For the other
// kinds this is the number of rows produced so far, not the size of the whole result.
int32_t RSRowCount(const Rowset *rs) { return rs->kind == RS_FORWARD ? 0 : int32_t(rs->count); }

namespace {

// Keeps a copy of the records the failed read posted on the statement.
void keep_failure(Rowset *rs) {
    StmtHandle *stmt = rs->stmt;
    // The first failure is the one kept; later calls leave it alone.
    if (rs->failure || !stmt->diag) return;
    rs->failure = CreateErrorHeader(rs->memory, stmt->env);
    if (!rs->failure) return; // nothing to repeat: the next read runs the source
    const SQLINTEGER count = GetDiagCount(stmt->diag);
    for (SQLSMALLINT n = 1; n <= count; ++n) {
        const DiagRecord *r = GetDiagRecord(stmt->diag, n);
        // Records of class 01 are warnings, not causes of the failure, and are not repeated.
        if (r && r->sqlstate[0] && std::strncmp(r->sqlstate, "01", 2) != 0)
            PostError(rs->failure, r->level, 0, 0, r->native_error, 0, r->class_origin, r->sqlstate, "%s",
                      r->message ? r->message : ""); // a copy: the kept header has no return code
    }
}

// The next row of the source, or the kept failure posted again.
QVSF_HOT RowResult next_from_source(Rowset *rs) {
    StmtHandle *stmt = rs->stmt;
    // After a failure the source is not run again until RSReset: each further read posts the same
    // records and fails the same way.
    if (rs->failure) {
        const SQLINTEGER count = GetDiagCount(rs->failure);
        for (SQLSMALLINT n = 1; n <= count; ++n) {
            const DiagRecord *r = GetDiagRecord(rs->failure, n);
            post_record(stmt->diag, SQL_ERROR, r->sqlstate, r->message,
                        {.origin = r->class_origin, .native = r->native_error, .level = r->level});
        }
        return ROW_FAILED;
    }
    // Taken before the source runs, so that the difference afterwards is what this row cut. append
    // and tells_cut both measure from it.
    rs->cuts = read_cuts(stmt);
    const RowResult rc = rs->source(stmt, SQL_FETCH_NEXT, 0);
    if (rc == ROW_FAILED) keep_failure(rs);
    return rc;
}

} // namespace

// Delivers row n. A row already produced is read back by extract; otherwise the source is run
// forward, keeping the rows on the way, until row n exists. Positions below 1 are taken as 1.
RowFetch rs_fetch_row(Rowset *rs, int64_t n) {
    StmtHandle *stmt = rs->stmt;
    if (check_timeout(stmt) != 0) return RowFetch::failed;
    if (n < 1) n = 1;
    SQLUSMALLINT *status = rs_status_entry(stmt);
    if (n <= rs->count) {
        rs->current = n;
        // A row read back needs its own starting count, because next_from_source does not run on
        // this path.
        rs->cuts = read_cuts(stmt);
        const RowFetch rc = extract(rs, status);
        // Only a row that reached the buffers can carry the truncation warning; a gone, missing or
        // failed one is returned as it is.
        if ((rc != RowFetch::ready && rc != RowFetch::ready_with_info) || !tells_cut(rs)) return rc;
        if (status) *status = SQL_ROW_SUCCESS_WITH_INFO;
        return RowFetch::ready_with_info;
    }
    bool info = false;
    // With 3 rows produced and n = 5 this runs twice. Row 4 is only kept, and row 5 is left in the
    // IRD for the copy below the loop.
    while (rs->count < n) {
        // Once the end is known the source is not called again.
        if (rs->exhausted) return RowFetch::none;
        // The limit ends the result as the source's end does.
        if (stmt->row_limit > 0 && rs->count >= stmt->row_limit) {
            rs->exhausted = 1;
            return RowFetch::none;
        }
        const RowResult rc = next_from_source(rs);
        if (rc == ROW_NONE) {
            rs->exhausted = 1;
            return RowFetch::none;
        }
        if (rc == ROW_FAILED) {
            if (status) *status = SQL_ROW_ERROR;
            return RowFetch::failed;
        }
        if (status) *status = STATUS_OF[rc];
        // A passed row is counted but not written, and `unstored` moves with the count so that
        // rs_read_stored refuses it. Passing has to come before any storing: the file index
        // assumes that all unstored rows lie in one block at the front.
        if (rs->passing) {
            rs->current = rs->unstored = ++rs->count;
        } else if (append(rs) != 0) {
            return RowFetch::failed;
        }
        // Information from any row read on the way is kept, so a warning on row 4 still shows in
        // the answer for row 5.
        info = info || rc == ROW_READY_WITH_INFO;
    }
    // The row produced last is the IRD's current row: give it to the
    // application's buffers.
    const RowFetch copied = rs->storing ? RowFetch::ready : fetch_answer(copy_ird_to_ard(stmt));
    if (copied == RowFetch::failed) return RowFetch::failed;
    // While rows are only being stored nothing goes to the application, so no cut is told now. The
    // mark append wrote lets a later read of the row tell it.
    if (!rs->storing && tells_cut(rs)) {
        if (status) *status = SQL_ROW_SUCCESS_WITH_INFO;
        info = true;
    }
    return info || copied == RowFetch::ready_with_info ? RowFetch::ready_with_info : RowFetch::ready;
}

// Makes stored row n current and loads it into the IRD without filling the application's buffers.
// It does not run the source, so a row not yet produced gives ROW_NONE.
RowResult rs_position_row(Rowset *rs, int64_t n) {
    if (n < 1 || n > rs->count) return ROW_NONE;
    rs->current = n;
    const RowFetch rc = extract(rs, nullptr, false);
    if (rc == RowFetch::none) return ROW_NONE;
    if (rc == RowFetch::failed) return ROW_FAILED;
    // A gone row is there to stand on; it reads NULL.
    rs_mark_row(rs->stmt);
    return ROW_READY;
}

// Fetches a rowset straight from the source into the application's arrays, storing no rows.
// `current` is the number of the last row delivered by earlier calls and moves only after the
// whole rowset has succeeded.
QVSF_HOT RowResult rs_fetch_func_fwd(StmtHandle *stmt, int32_t orientation, SQLLEN) {
    auto *rs = stmt->rowset;
    if (orientation != SQL_FETCH_NEXT) {
        post_condition_on(stmt, Condition::fetch_type_range, nullptr, {.level = 1});
        return ROW_FAILED;
    }
    int64_t limit = stmt->row_limit;
    // With a limit of 5 and rowsets of 3, the calls deliver rows 1 to 3 and then 4 and 5; the
    // third call ends here.
    if (limit > 0 && rs->current >= limit) {
        rs->place = RS_AFTER_END;
        return ROW_NONE;
    }
    int64_t size = rs_array_size(stmt);
    // All entries start as holding no row, so a short last rowset leaves the right status in the
    // places it does not reach.
    if (SQLUSMALLINT *array = stmt->ird->array_status_ptr)
        for (int64_t i = 0; i < size; ++i) array[i] = SQL_ROW_NOROW;
    bool info = false;
    int64_t delivered = 0;
    BoundColumns bound;
    // The bindings are gathered once for the rowset and reused by rs_copy_bound_row for each row.
    rs_take_bound_columns(stmt, &bound);
    for (stmt->rowset_row = 0; stmt->rowset_row < size; ++stmt->rowset_row) {
        SQLUSMALLINT *status = rs_status_entry(stmt);
        RowResult rc = ROW_NONE;
        // A kept failure is looked at first, so it is reported again even at the limit or the end.
        // Otherwise the source is called only while rows are allowed and left; rc stays ROW_NONE
        // when it is not.
        if (rs->failure || (!(limit > 0 && rs->current + stmt->rowset_row >= limit) && !rs->exhausted))
            rc = next_from_source(rs);
        if (rc == ROW_NONE) {
            rs->exhausted = 1;
            // Running out is the end of the data only if this call has delivered nothing; after at
            // least one row it just makes the rowset shorter.
            if (delivered == 0) {
                rs->place = RS_AFTER_END;
                rs->size = 0;
                stmt->current_row = 0;
                return ROW_NONE;
            }
            break;
        }
        if (rc != ROW_FAILED) {
            SQLRETURN copied = rs_copy_bound_row(stmt, bound);
            if (!SQL_SUCCEEDED(copied))
                rc = ROW_FAILED;
            else if (copied == SQL_SUCCESS_WITH_INFO)
                rc = ROW_READY_WITH_INFO;
            if (rc != ROW_FAILED && rs_keep_keys(rs, nullptr) != 0) rc = ROW_FAILED;
            // Comes after the copy and the keys, so the truncation is told only for a row that was
            // delivered.
            if (rc != ROW_FAILED && tells_cut(rs)) rc = ROW_READY_WITH_INFO;
        }
        if (rc == ROW_FAILED) {
            if (status) *status = SQL_ROW_ERROR;
            return ROW_FAILED;
        }
        if (status) *status = STATUS_OF[rc];
        info = info || rc == ROW_READY_WITH_INFO;
        ++delivered;
    }
    // Both numbers are taken before `current` advances: with 3 rows delivered earlier and 2 now,
    // the rowset starts at row 4 and `current` becomes 5.
    stmt->row_number = SQLULEN(rs->current + 1);
    rs->first = rs->current + 1;
    rs->size = delivered;
    rs->current += delivered;
    rs->place = RS_ON_ROWSET;
    stmt->current_row = 1;
    if (stmt->ird->rows_processed_ptr) *stmt->ird->rows_processed_ptr = SQLULEN(delivered);
    // The last row delivered stays the current one for SQLGetData.
    stmt->rowset_row = int32_t(delivered - 1);
    return info ? ROW_READY_WITH_INFO : ROW_READY;
}
