// The cut mark of a stored row (cut_marks.h): added as a field of the row,
// given back to the statement's count when the row is handed out; which
// columns and tables can cut a value.
#include "execute/cut_marks.h"

#include "evaluate/evaluate.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/conditions.h"
#include "support/dm.h"
#include "support/dm_record.h"

int32_t add_cut_mark(StmtHandle *stmt, DmRecord *row, int64_t cuts) {
    Value mark{};
    mark.type = VT_INTEGER;
    mark.data.integer = read_cuts(stmt) != cuts ? 1 : 0;
    return dm_record_add(row, &mark) == 0 ? 0 : post_condition_on(stmt, Condition::memory);
}

void give_back_cut(StmtHandle *stmt, const unsigned char *field) {
    if (!field) return;
    Value mark{};
    dm_view(field, &mark);
    if (mark.type == VT_INTEGER && mark.data.integer != 0) tell_read_cut(stmt);
}

bool table_can_cut(const TableRefInfo *table, Value *const *values) {
    const TableReference *r = table->reference;
    if (!table->columns || !values || (r && (r->joined || r->query))) return true;
    for (int32_t c = 0; c < table->table.column_count; ++c)
        if (values[c] && table->columns[c].used && column_can_be_cut(table->columns[c], values[c]->type)) return true;
    return false;
}
