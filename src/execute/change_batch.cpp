// Holding a change statement's records and sending them as one batch
// through the data access layer: each record's keys and values are copied
// into the batch's own memory as they join, so the row they came from may
// move on, and are let go once the driver has answered for them. A long
// value written is copied by its contents: as a short value while the
// batch's long values stay within the work memory, into a working file of
// its own past it.
#include "execute/change_batch.h"

#include <cstring>
#include <string>

#include "dal/dal.h"
#include "execute/dml.h"
#include "execute/post_internal.h"
#include "qvsf/handles.h"
#include "qvsf/value_record.h"
#include "sort/sort.h"
#include "support/conditions.h"
#include "support/diag.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {} // namespace

ChangeBatch::ChangeBatch(StmtHandle *stmt, int32_t kind) : stmt_(stmt), kind_(kind) {}

// Whether the driver writes a record's value: every value of an insert, an
// update's changed ones; an update carries its row's other columns too.
bool ChangeBatch::written(const Restriction &r, bool value) const {
    return value && (kind_ != DAL_CHANGE_UPDATE || r.changed);
}

ChangeBatch::~ChangeBatch() {
    for (Held &h : records_) release(h);
    if (memory_) qv_mem_release_handle(memory_);
}

void ChangeBatch::release(Held &h) {
    held_bytes_ -= h.bytes;
    h.bytes = 0;
    for (auto *list : {&h.keys, &h.values})
        for (Restriction &r : *list)
            if (r.value) release_value(memory_, r.value);
    h.keys.clear();
    h.values.clear();
}

Value *ChangeBatch::copy_of(const Restriction &r, bool value, Held &h) {
    if (written(r, value) && is_long_value(r.value)) return hold_long(r.value, h);
    Value *copy = duplicate_value(memory_, r.value);
    if (!copy) post_condition_on(stmt_, Condition::memory);
    return copy;
}

// A NULL is held as a NULL of the value's short kind; null after posting.
// Within the budget the bytes are read straight into the held value, past
// it they go into a working file of their own.
Value *ChangeBatch::hold_long(const Value *v, Held &h) {
    const bool binary = v->type == VT_LONG_VARBINARY;
    const bool null = value_is_null(v) || (v->long_buffer && v->long_buffer->is_null);
    LongBuffer *from = null ? nullptr : v->long_buffer;
    const int64_t n = from && from->total_length > 0 ? from->total_length : 0;
    if (null || held_bytes_ + n <= budget_) {
        Value *copy = NewValue(memory_, size_t(n));
        if (!copy) {
            post_condition_on(stmt_, Condition::memory);
            return nullptr;
        }
        if (n && long_buffer_read_whole(from, copy->data.bytes) != 0) {
            release_value(memory_, copy);
            post_condition_on(stmt_, Condition::data_read_error);
            return nullptr;
        }
        copy->type = binary ? VT_BINARY : VT_CHAR;
        copy->length = copy->total_length = n;
        if (null) value_set_null(copy);
        held_bytes_ += n;
        h.bytes += n;
        return copy;
    }
    std::string contents;
    if (long_buffer_contents(from, &contents) != 0) {
        post_condition_on(stmt_, Condition::data_read_error);
        return nullptr;
    }
    Value *copy = NewValue(memory_, 0);
    ConfigHandle *config = stmt_->env ? stmt_->env->registry : nullptr;
    LongBuffer *file =
        copy ? allocate_long_buffer(memory_, 0, 0, config, binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR) : nullptr;
    if (copy && file) {
        copy->library_word |= VALUE_OWNS_LONG_BUFFER;
        copy->long_buffer = file;
    }
    if (!file || append_to_long_buffer(file, contents.data(), contents.size()) != 0) {
        release_value(memory_, copy);
        post_condition_on(stmt_, Condition::memory);
        return nullptr;
    }
    copy->type = v->type;
    copy->length = copy->total_length = n;
    file->complete = 1;
    return copy;
}

bool ChangeBatch::add(TableInfo *table, int64_t tag, int32_t key_count, const Restriction *keys, int32_t value_count,
                      const Restriction *values) {
    if (!memory_) {
        memory_ = qv_mem_alloc_handle(stmt_->exec_memory);
        budget_ = work_memory_budget(stmt_);
    }
    if (!memory_) {
        post_condition_on(stmt_, Condition::memory);
        return false;
    }
    table_ = table;
    Held h{tag, {keys, keys + (key_count > 0 ? key_count : 0)}, {values, values + (value_count > 0 ? value_count : 0)}};
    bool ok = true;
    for (auto *list : {&h.keys, &h.values}) {
        for (Restriction &r : *list) {
            if (!r.value) continue;
            Value *copy = ok ? copy_of(r, list == &h.values, h) : nullptr;
            ok = ok && copy;
            r.value = copy;
        }
    }
    if (!ok) {
        release(h);
        return false;
    }
    records_.push_back(std::move(h));
    return true;
}

DalCode ChangeBatch::send(std::vector<ChangeOutcome> *out, bool more) {
    out->clear();
    if (records_.empty()) return DAL_SUCCESS;
    std::vector<DalRowChange> rows(records_.size());
    for (size_t i = 0; i < records_.size(); ++i) {
        Held &h = records_[i];
        rows[i].key_count = int32_t(h.keys.size());
        rows[i].keys = h.keys.empty() ? nullptr : h.keys.data();
        rows[i].value_count = int32_t(h.values.size());
        rows[i].values = h.values.empty() ? nullptr : h.values.data();
    }
    SQLINTEGER posted = GetDiagCount(stmt_->diag);
    DalIterator *it = DALOpenIterator(stmt_, stmt_->dbc->dal);
    DalCode rc = DAL_ERROR;
    if (it) {
        rc = DALChangeRows(it, table_, kind_ | (more ? DAL_CHANGE_MORE : 0), int32_t(rows.size()), rows.data());
        DALCloseIterator(it);
    } else {
        for (DalRowChange &r : rows) r.outcome = DAL_ERROR;
        rows[0].posted = int32_t(GetDiagCount(stmt_->diag) - posted);
    }
    std::vector<Held> kept;
    for (size_t i = 0; i < records_.size(); ++i) {
        out->push_back({records_[i].tag, rows[i].outcome, rows[i].rows_affected, posted, rows[i].posted});
        posted += rows[i].posted;
        if (rows[i].outcome == DAL_NOT_SENT) {
            kept.push_back(std::move(records_[i]));
        } else {
            release(records_[i]);
        }
    }
    records_ = std::move(kept);
    return rc;
}

SQLRETURN RowBatches::add(TableInfo *table, int64_t row, int32_t key_count, const Restriction *keys,
                          int32_t value_count, const Restriction *values) {
    if (!batch_.add(table, row, key_count, keys, value_count, values)) return SQL_ERROR;
    return batch_.ready() ? send(true) : SQL_SUCCESS;
}

SQLRETURN RowBatches::finish() {
    const SQLRETURN rc = send(false);
    if (rc != SQL_SUCCESS) return rc;
    return info_ ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// With `more`, one send, which may leave records held for the next.
SQLRETURN RowBatches::send(bool more) {
    if (ended_) return SQL_ERROR;
    const SQLRETURN rc = send_held(more);
    ended_ = rc == SQL_ERROR;
    return rc;
}

SQLRETURN RowBatches::send_held(bool more) {
    std::vector<ChangeOutcome> outcomes;
    while (!batch_.empty()) {
        if (batch_.send(&outcomes, more) == DAL_NOT_SENT) return dml_post_stopped(stmt_, changed_, total_);
        int64_t lost_first = 0, lost_last = 0, refused = 0, more_refused = 0;
        bool answered = false;
        for (const ChangeOutcome &o : outcomes) {
            if (o.outcome == DAL_NOT_SENT) continue;
            answered = true;
            if (o.outcome == DAL_OUTCOME_UNKNOWN) {
                if (!lost_first) lost_first = o.tag;
                lost_last = o.tag;
                continue;
            }
            const bool made = o.outcome == DAL_SUCCESS || o.outcome == DAL_SUCCESS_WITH_INFO;
            // An update or delete of a record no longer there is no failure.
            if (!made && (kind_ == DAL_CHANGE_INSERT || o.outcome == DAL_ERROR)) {
                if (refused) ++more_refused;
                if (!refused) refused = o.tag;
                continue;
            }
            info_ = info_ || o.outcome == DAL_SUCCESS_WITH_INFO;
            stmt_->row_count += o.rows;
            if (o.rows > 0) ++changed_;
        }
        if (lost_first) return dml_post_batch_outcome_unknown(stmt_, changed_, total_, lost_first, lost_last);
        if (!answered && !more) {
            // A driver that answers no record of the last batch refused it
            // whole (one that was to wait for more may have held it back).
            refused = outcomes.front().tag;
            more_refused = int64_t(outcomes.size()) - 1;
        }
        if (refused) return dml_post_part_way(stmt_, changed_, total_, refused, more_refused);
        // Records the driver held back go with the next ones, or next.
        if (more) break;
    }
    return SQL_SUCCESS;
}
