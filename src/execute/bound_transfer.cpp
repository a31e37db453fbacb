// The bound-column transfer after each fetched row: every column the
// application bound (data, indicator or length pointer) and the IRD needs is
// converted by extract_data into the element of the row being delivered,
// column-wise (elements of the buffer length, lengths of SQLLEN) or
// row-wise (elements of the bind type), moved by the bind offset.
#include <sql.h>
#include <sqlext.h>

#include "dataio/delivery.h"
#include "execute/rowset.h"
#include "qvsf/handles.h"
#include "support/default_c_type.h"
#include "support/dm.h"

namespace {

template <typename T> T *moved(T *base, SQLLEN by) {
    return base ? reinterpret_cast<T *>(reinterpret_cast<char *>(base) + by) : nullptr;
}

} // namespace

BoundElement rs_bound_element(const StmtHandle *stmt, const DescRecord &a, const DescRecord &d) {
    const DescHandle *ard = stmt->ard;
    SQLLEN row = stmt->rowset_row;
    SQLLEN offset = ard->bind_offset_ptr ? *ard->bind_offset_ptr : 0;
    // SQL_C_DEFAULT elements are as wide as the C type it stands for.
    int step_type = a.concise_type == SQL_C_DEFAULT ? default_c_type(d.concise_type) : a.concise_type;
    BoundElement e;
    e.length = SQLLEN(get_buffer_length(a.octet_length, step_type));
    SQLLEN data_step = ard->bind_type > 0 ? SQLLEN(ard->bind_type) : e.length;
    SQLLEN length_step = ard->bind_type > 0 ? SQLLEN(ard->bind_type) : SQLLEN(sizeof(SQLLEN));
    e.data = moved(a.data_ptr, row * data_step + offset);
    e.indicator = moved(a.indicator_ptr, row * length_step + offset);
    e.octet_length = moved(a.octet_length_ptr, row * length_step + offset);
    return e;
}

// The bookmark of the row being delivered: its 1-based row number.
void rs_mark_row(StmtHandle *stmt) {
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

SQLRETURN copy_ird_to_ard(StmtHandle *stmt) {
    if (stmt->positioning) return 0;
    if (stmt->rowset) rs_mark_row(stmt);
    const DescHandle *ard = stmt->ard;
    const DescHandle *ird = stmt->ird;
    if (!ard || ard->count < 0 || !ard->records || !ird->records) return 0;
    bool info = false;
    for (int i = 0; i <= ard->count && i <= ird->count; ++i) {
        const DescRecord &a = ard->records[i];
        const DescRecord &d = ird->records[i];
        if (!a.data_ptr && !a.indicator_ptr && !a.octet_length_ptr) continue;
        if (i > 0 && !d.needed) continue;
        const BoundElement e = rs_bound_element(stmt, a, d);
        SQLRETURN rc = extract_data(stmt, i, a.concise_type, a.datetime_interval_code, e.data, e.length, e.indicator,
                                    e.octet_length, 1);
        if (rc == SQL_NO_DATA) continue;
        if (rc == SQL_SUCCESS_WITH_INFO)
            info = true;
        else if (rc != SQL_SUCCESS)
            return rc;
    }
    return info ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
