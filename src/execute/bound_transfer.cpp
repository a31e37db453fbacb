// The bound-column transfer after each fetched row: every column the
// application bound (data, indicator or length pointer) and the IRD needs is
// converted by extract_data into the element of the row being delivered,
// column-wise (elements of the buffer length, lengths of SQLLEN) or
// row-wise (elements of the bind type), moved by the bind offset.
#include <sql.h>
#include <sqlext.h>

#include "dataio/delivery.h"
#include "evaluate/evaluate.h"
#include "execute/rowset.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/default_c_type.h"
#include "support/dm.h"
#include "support/hot_path.h"

namespace {

template <typename T> T *moved(T *base, SQLLEN by) {
    return base ? reinterpret_cast<T *>(reinterpret_cast<char *>(base) + by) : nullptr;
}

// Whether ARD record `a` (column i) is delivered: something of it is bound
// and the IRD produces the column (the bookmark always).
bool delivered(const DescRecord &a, const DescRecord &d, int i) {
    return (a.data_ptr || a.indicator_ptr || a.octet_length_ptr) && (i == 0 || d.needed);
}

// The element's layout, its conversion not chosen.
BoundTarget target_of(const DescHandle *ard, const DescRecord &a, const DescRecord &d, int column) {
    // SQL_C_DEFAULT elements are as wide as the C type it stands for.
    const int step_type = a.concise_type == SQL_C_DEFAULT ? default_c_type(d.concise_type) : a.concise_type;
    BoundTarget t;
    t.column = column;
    t.choice = {};
    t.data = a.data_ptr;
    t.indicator = a.indicator_ptr;
    t.octet_length = a.octet_length_ptr;
    t.length = SQLLEN(get_buffer_length(a.octet_length, step_type));
    t.data_step = ard->bind_type > 0 ? SQLLEN(ard->bind_type) : t.length;
    t.length_step = ard->bind_type > 0 ? SQLLEN(ard->bind_type) : SQLLEN(sizeof(SQLLEN));
    t.item = t.query = t.rows = nullptr;
    t.source = nullptr;
    return t;
}

BoundElement element_at(const BoundTarget &t, SQLLEN row, SQLLEN offset) {
    BoundElement e;
    e.length = t.length;
    e.data = moved(t.data, row * t.data_step + offset);
    e.indicator = moved(t.indicator, row * t.length_step + offset);
    e.octet_length = moved(t.octet_length, row * t.length_step + offset);
    return e;
}

SQLLEN bind_offset(const DescHandle *ard) { return ard->bind_offset_ptr ? *ard->bind_offset_ptr : 0; }

// The row values of the statement's current query, or null.
const void *current_rows(const StmtHandle *stmt) {
    const auto *q = node_as<QueryInfo>(static_cast<ParseNode *>(stmt->current));
    return q ? q->row_values : nullptr;
}

// An armed column whose item only names a column of the row is held for its
// delivery at once, without the evaluation its record is armed for; the
// Value it names is found once for the rows of a block.
void hold_armed_column(StmtHandle *stmt, BoundTarget &t) {
    DescRecord &r = stmt->ird->records[t.column];
    if (!r.deferred) return;
    const void *rows = current_rows(stmt);
    if (t.item != r.deferred_expr || t.query != stmt->current || t.rows != rows) {
        t.item = r.deferred_expr;
        t.query = stmt->current;
        t.rows = rows;
        t.source = plain_row_slot(r.deferred_expr, stmt);
    }
    if (t.source) hold_named_column(&r, t.source);
}

// One column of the current row into its element: false after an error
// (*rc holds it); *info set by a delivery with information.
bool transfer(StmtHandle *stmt, BoundTarget &t, SQLLEN row, SQLLEN offset, bool *info, SQLRETURN *rc) {
    if (t.column > 0) hold_armed_column(stmt, t);
    const BoundElement e = element_at(t, row, offset);
    *rc = extract_chosen(stmt, t.column, t.choice, e.data, e.length, e.indicator, e.octet_length, 1);
    if (*rc == SQL_SUCCESS_WITH_INFO) *info = true;
    return *rc == SQL_SUCCESS || *rc == SQL_SUCCESS_WITH_INFO || *rc == SQL_NO_DATA;
}

// The element's layout and conversion, for the transfer.
BoundTarget delivered_target(const StmtHandle *stmt, const DescRecord &a, const DescRecord &d, int column) {
    BoundTarget t = target_of(stmt->ard, a, d, column);
    t.choice = choose_delivery(stmt, column, a.concise_type);
    return t;
}

} // namespace

BoundElement rs_bound_element(const StmtHandle *stmt, const DescRecord &a, const DescRecord &d) {
    return element_at(target_of(stmt->ard, a, d, 0), stmt->rowset_row, bind_offset(stmt->ard));
}

// The bookmark of the row being delivered: its 1-based row number.
QVSF_HOT void rs_mark_row(StmtHandle *stmt) {
    const Rowset *rs = stmt->rowset;
    int64_t row = rs->kind == RS_FORWARD ? rs->current + stmt->rowset_row + 1 : rs->current;
    Value &b = stmt->bookmark;
    b.node_type = VALUE_NODE_TYPE;
    b.type = VT_INTEGER;
    b.null_flag = VALUE_PRESENT;
    b.length = b.total_length = sizeof(int32_t);
    b.read_offset = 0;
    b.data.integer = int32_t(row);
}

QVSF_HOT void rs_take_bound_columns(const StmtHandle *stmt, BoundColumns *out) {
    out->count = 0;
    out->rest = -1;
    out->last = -1;
    const DescHandle *ard = stmt->ard;
    const DescHandle *ird = stmt->ird;
    if (!ard || ard->count < 0 || !ard->records || !ird->records) return;
    out->last = ard->count < ird->count ? ard->count : ird->count;
    for (int i = 0; i <= out->last; ++i) {
        if (!delivered(ard->records[i], ird->records[i], i)) continue;
        if (out->count == BOUND_PLAN_COLUMNS) {
            out->rest = i;
            return;
        }
        out->columns[out->count++] = delivered_target(stmt, ard->records[i], ird->records[i], i);
    }
}

QVSF_HOT SQLRETURN rs_copy_bound_row(StmtHandle *stmt, BoundColumns &bound) {
    if (stmt->positioning) return 0;
    if (stmt->rowset) rs_mark_row(stmt);
    if (bound.last < 0) return 0;
    const DescHandle *ard = stmt->ard;
    const SQLLEN row = stmt->rowset_row;
    const SQLLEN offset = bind_offset(ard);
    bool info = false;
    SQLRETURN rc = SQL_SUCCESS;
    for (int k = 0; k < bound.count; ++k)
        if (!transfer(stmt, bound.columns[k], row, offset, &info, &rc)) return rc;
    // Columns past the plan, taken as they come.
    for (int i = bound.rest < 0 ? bound.last + 1 : bound.rest; i <= bound.last; ++i) {
        const DescRecord &a = ard->records[i];
        const DescRecord &d = stmt->ird->records[i];
        if (!delivered(a, d, i)) continue;
        BoundTarget t = delivered_target(stmt, a, d, i);
        if (!transfer(stmt, t, row, offset, &info, &rc)) return rc;
    }
    return info ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN copy_ird_to_ard(StmtHandle *stmt) {
    if (stmt->positioning) return 0;
    BoundColumns bound;
    rs_take_bound_columns(stmt, &bound);
    return rs_copy_bound_row(stmt, bound);
}
