// Holding a change statement's records and sending them as one batch
// through the data access layer: each record's keys and values are copied
// into the batch's own memory as they join, so the row they came from may
// move on, and are let go once the driver has answered for them.
#include "execute/change_batch.h"

#include "dal/dal.h"
#include "execute/dml.h"
#include "execute/post_internal.h"
#include "qvsf/handles.h"
#include "qvsf/value_record.h"
#include "support/conditions.h"
#include "support/diag.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

bool is_long(const Value *v) { return v && (v->type == VT_LONG_VARCHAR || v->type == VT_LONG_VARBINARY); }

} // namespace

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
    for (auto *list : {&h.keys, &h.values})
        for (Restriction &r : *list)
            if (r.value) release_value(memory_, r.value);
    h.keys.clear();
    h.values.clear();
}

bool ChangeBatch::add(TableInfo *table, int64_t tag, int32_t key_count, const Restriction *keys, int32_t value_count,
                      const Restriction *values) {
    if (!memory_) memory_ = qv_mem_alloc_handle(stmt_->exec_memory);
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
            long_held_ = long_held_ || (written(r, list == &h.values) && is_long(r.value));
            Value *copy = ok ? duplicate_value(memory_, r.value) : nullptr;
            ok = ok && copy;
            r.value = copy;
        }
    }
    if (!ok) {
        release(h);
        post_condition_on(stmt_, Condition::memory);
        return false;
    }
    records_.push_back(std::move(h));
    return true;
}

DalCode ChangeBatch::send(std::vector<ChangeOutcome> *out) {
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
        rc = DALChangeRows(it, table_, kind_, int32_t(rows.size()), rows.data());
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
    long_held_ = false;
    for (const Held &h : records_)
        for (const auto *list : {&h.keys, &h.values})
            for (const Restriction &r : *list)
                long_held_ = long_held_ || (written(r, list == &h.values) && is_long(r.value));
    return rc;
}

int32_t RowBatches::add(TableInfo *table, int64_t row, int32_t key_count, const Restriction *keys, int32_t value_count,
                        const Restriction *values) {
    if (!batch_.add(table, row, key_count, keys, value_count, values)) return SQL_ERROR;
    return batch_.ready() ? send() : SQL_SUCCESS;
}

int32_t RowBatches::finish() {
    const int32_t rc = send();
    if (rc != SQL_SUCCESS) return rc;
    return info_ ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

int32_t RowBatches::send() {
    std::vector<ChangeOutcome> outcomes;
    while (!batch_.empty()) {
        batch_.send(&outcomes);
        int64_t lost_first = 0, lost_last = 0;
        bool refused = false, answered = false;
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
                refused = true;
                continue;
            }
            info_ = info_ || o.outcome == DAL_SUCCESS_WITH_INFO;
            stmt_->row_count += o.rows;
            if (o.rows > 0) ++changed_;
        }
        if (lost_first) return dml_post_batch_outcome_unknown(stmt_, changed_, total_, lost_first, lost_last);
        if (refused || !answered) return dml_post_part_way(stmt_, changed_, total_);
        // Records the driver held back after the ones it answered go next.
    }
    return SQL_SUCCESS;
}
