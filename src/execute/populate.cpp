// Descriptors from results: the IRD of a validated SELECT (one record per
// select item, named by its alias, its base column or the derived item it
// reads) and the IPD of a statement's parameter markers (typed by the
// column they supply or the expression beside them). Both copy a TypeInfo
// into the record's type fields the same way.
#include <cstring>

#include "dataio/param_values.h"
#include "execute/exec.h"
#include "execute/descriptors.h"
#include "execute/post_internal.h"
#include "parser/expression_names.h"
#include "parser/parser.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "qvsf/validate_context.h"
#include "support/value_ops.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

// A text into a record's field: cut at the field's 63 characters, the rest
// of the field zeroed.
void copy_text(char (&to)[64], const char *from) {
    const size_t n = strnlen(from, sizeof to - 1);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, sizeof to - n);
}

void copy_type(DescRecord &r, const TypeInfo &t, bool result) {
    r.concise_type = static_cast<SQLSMALLINT>(t.concise_type);
    r.datetime_interval_code = static_cast<SQLSMALLINT>(t.sub_code);
    r.datetime_interval_precision = t.leading_precision;
    r.display_size = t.display_size;
    r.fixed_prec_scale = static_cast<SQLSMALLINT>(t.fixed_prec_scale);
    copy_text(r.literal_prefix, t.literal_prefix);
    copy_text(r.local_type_name, t.local_type_name);
    copy_text(r.type_name, t.type_name);
    r.nullable = static_cast<SQLSMALLINT>(t.nullable);
    r.num_prec_radix = t.radix;
    r.octet_length = t.octet_length;
    r.length = static_cast<SQLULEN>(t.octet_length < 0 ? 0 : t.octet_length);
    r.precision = static_cast<SQLSMALLINT>(t.precision);
    r.scale = static_cast<SQLSMALLINT>(t.scale);
    r.auto_unique_value = t.auto_unique;
    r.type = t.verbose_type;
    r.searchable = static_cast<SQLSMALLINT>(t.searchable);
    r.case_sensitive = t.case_sensitive;
    r.is_unsigned = static_cast<SQLSMALLINT>(t.is_unsigned);
    r.updatable = static_cast<SQLSMALLINT>(result ? t.updatable : 0);
}

void fill_bookmark(DescRecord &r) {
    r = DescRecord{};
    r.concise_type = SQL_BINARY;
    r.type = -18;
    r.display_size = 11;
    r.length = 4;
    r.octet_length = 4;
    r.precision = 4;
    r.num_prec_radix = 10;
    r.nullable = SQL_NO_NULLS;
    copy_text(r.local_type_name, "BOOKMARK");
    copy_text(r.type_name, "SQL_BOOKMARK");
    r.unnamed = SQL_UNNAMED;
    r.needed = 1;
}

const char *name_text(const Name *name) { return name ? name->text : nullptr; }

// The select item a reference resolved into a derived table or join source
// stands for, or null for a reference to a base column of this query.
// The short kind of each LONG type. A marker typed by the LONG column or
// expression beside it is compared or matched with it, never stored into
// it: its value is held whole in memory, as a literal's is, so it is
// described and read as the short kind (the column's lengths kept), which
// meets a LONG value as a literal of its kind does.
struct ShortKind {
    int32_t long_type, short_type;
};
constexpr ShortKind short_kinds[] = {
    {SQL_LONGVARCHAR, SQL_VARCHAR}, {SQL_WLONGVARCHAR, SQL_WVARCHAR}, {SQL_LONGVARBINARY, SQL_VARBINARY}};

void compared_as_short_kind(TypeInfo &type) {
    for (const ShortKind &k : short_kinds) {
        if (type.concise_type != k.long_type) continue;
        TypeInfo short_type{};
        if (get_extended_type_info(&short_type, k.short_type) != 0) return;
        type.concise_type = type.verbose_type = k.short_type;
        std::memcpy(type.type_name, short_type.type_name, sizeof type.type_name);
        return;
    }
}

// The length of its own that a long type says its values hold (a
// Salesforce field's), or 0 when it has none but a long value's: a
// parameter bound to it is described with that length, which an
// application can allocate a buffer of.
int32_t own_length(const TypeInfo &t) {
    return is_long_type(t.concise_type) && t.max_column_size > 0 && t.max_column_size < t.display_size
               ? t.max_column_size
               : 0;
}

SelectItemInfo *derived_item(const ColumnName *c) {
    if (c->select_item) return c->select_item;
    if (!c->query || c->column_index < 0 || c->column_index >= c->query->select_count) return nullptr;
    return c->query->items ? c->query->items[c->column_index] : nullptr;
}

// Whether a reference into a derived table or a join source stands, through
// the sources' own items, for a base column nothing in the statement uses
// (a source read as SELECT * lists every column): the column is not read,
// so the result column is never computed.
bool unused_through_sources(const ColumnName *c) {
    const QueryInfo *owner = nullptr;
    for (int steps = 0; c && steps < 4096; ++steps) {
        if (c->query && !c->select_item && !c->linked_expression && !c->column_info) {
            owner = c->query;
            if (c->column_index < 0 || c->column_index >= owner->select_count || !owner->items) return false;
            const SelectSublist *s = owner->items[c->column_index]->sublist;
            c = s ? node_as<ColumnName>(s->expression) : nullptr;
            continue;
        }
        if (!owner || c->query || c->select_item || c->linked_expression || c->outer_column || !c->column_info)
            return false;
        if (c->column_info->used) return false;
        const TableRefInfo *t =
            c->table_index >= 0 && c->table_index < owner->table_count ? owner->tables[c->table_index] : nullptr;
        return !(t && t->used && c->column_index >= 0 && c->column_index < t->table.column_count &&
                 t->used[c->column_index]);
    }
    return false;
}

// The base column a reference into a derived table or join source stands
// for through the sources' own items, or null when one of them is computed.
const ColumnInfo *source_column(const ColumnName *c) {
    for (int steps = 0; c && steps < 4096; ++steps) {
        if (c->column_info) return c->column_info;
        const SelectItemInfo *item = derived_item(c);
        const SelectSublist *s = item ? item->sublist : nullptr;
        c = s ? node_as<ColumnName>(s->expression) : nullptr;
    }
    return nullptr;
}

void name_from_column(DescRecord &r, const QueryInfo *q, ColumnName *c) {
    if (SelectItemInfo *item = derived_item(c); item && item->sublist && !c->column_info) {
        if (unused_through_sources(c)) r.needed = 0;
        // Described as its source column is: its base column's name.
        if (const ColumnInfo *info = source_column(c)) r.base_column_name = info->column;
        if (r.unnamed == SQL_UNNAMED) {
            const char *name = item->sublist->alias ? name_text(item->sublist->alias)
                                                    : get_column_name_from_expr(item->sublist->expression);
            r.label = r.name = name;
            if (name) r.unnamed = SQL_NAMED;
        }
    } else if (const ColumnInfo *info = c->column_info) {
        r.base_column_name = info->column;
        r.base_table_name = r.table_name = info->table;
        r.catalog_name = info->catalog;
        r.schema_name = info->schema;
        if (r.unnamed == SQL_UNNAMED) {
            r.name = info->column;
            r.unnamed = SQL_NAMED;
        }
        // An outer reference's place is in the query that holds its table,
        // and its value comes with the outer row: it is always needed.
        const TableRefInfo *t =
            !c->outer_column && !c->query && c->table_index >= 0 && c->table_index < q->table_count && q->tables
                ? q->tables[c->table_index]
                : nullptr;
        const bool placed = t && t->used && c->column_index >= 0 && c->column_index < t->table.column_count;
        if (placed && t->used[c->column_index] == 0 && info->used == 0) r.needed = 0;
    } else if (r.unnamed == SQL_UNNAMED) {
        r.label = r.name = name_text(c->column);
        if (r.name) r.unnamed = SQL_NAMED;
    }
    if (!r.label) r.label = r.name;
}

// A value a previous execution left in a parameter record that is built
// again goes (a stale IPD keeps its values for the execution under way).
void drop_stale_value(StmtHandle *stmt, DescRecord &r) {
    if (stmt->ipd_stale || !r.value || r.value == PARAM_FIRST_PIECE) return;
    release_value(stmt->ipd->record_pool, r.value);
    r.value = nullptr;
}

} // namespace

void release_ird(StmtHandle *stmt) {
    DescHandle *ird = stmt->ird;
    if (!ird) return;
    release_pd(ird);
    ird->count = 0;
    ird->populated = 0;
}

int populate_ird(StmtHandle *stmt, QueryInfo *q) {
    DescHandle *ird = stmt->ird;
    if (create_pd(ird) != StepResult::done) return post_condition_on(stmt, Condition::memory);
    ird->count = -1;
    if (expand_desc(ird, q->select_count, 0) != 0) {
        ird->count = 0;
        return post_condition_on(stmt, Condition::memory);
    }
    if (stmt->use_bookmarks != SQL_UB_OFF) fill_bookmark(ird->records[0]);
    for (int i = 0; i < q->select_count; ++i) {
        SelectItemInfo *item = q->items[i];
        DescRecord &r = ird->records[i + 1];
        const Name *alias = item && item->sublist ? item->sublist->alias : nullptr;
        r.label = r.name = name_text(alias);
        r.unnamed = alias ? SQL_NAMED : SQL_UNNAMED;
        if (item) copy_type(r, item->type_info, true);
        r.needed = 1;
        ParseNode *expr = item && item->sublist ? item->sublist->expression : nullptr;
        if (auto *c = node_as<ColumnName>(expr))
            name_from_column(r, q, c);
        else
            r.updatable = 0;
        if (!r.label) r.label = r.name;
    }
    ird->populated = 1;
    return 0;
}

int populate_ipd(StmtHandle *stmt, void *node) {
    DescHandle *ipd = stmt->ipd;
    if (!ipd->record_pool && create_pd(ipd) != StepResult::done) return SQL_ERROR;
    const int n = stmt->parse ? stmt->parse->marker_count : 0;
    if (stmt->enable_auto_ipd != SQL_FALSE && n > 0) {
        if (ipd->records && ipd->count >= 0 && ipd->count < n) {
            if (expand_desc(ipd, n, 0) != 0) return SQL_ERROR;
        } else if (!stmt->ipd_stale || !ipd->records) {
            // The records start afresh; the old array goes back to the pool,
            // or every prepare on the handle would keep one more.
            free_pd(ipd);
            if (ipd->records) qv_mem_free(ipd->record_pool, ipd->records);
            ipd->count = -1;
            ipd->records = nullptr;
            if (expand_desc(ipd, n, 0) != 0) return SQL_ERROR;
        }
    }
    List *params = statement_parameters(node);
    for (ListNode *c = params ? ListFirst(params) : nullptr; c; c = ListNext(c)) {
        auto *p = node_as<Parameter>(static_cast<ParseNode *>(ListData(c)));
        if (!p) continue;
        const int k = p->number + 1;
        // Without automatic population the application's own records stand.
        if (!ipd->records || k < 1 || k > ipd->count) continue;
        DescRecord &r = ipd->records[k];
        if (stmt->enable_auto_ipd == SQL_FALSE) {
            // The application describes its parameters itself: its records
            // are what the execution converts the values into.
            drop_stale_value(stmt, r);
            continue;
        }
        r.base_column_name = r.base_table_name = r.catalog_name = r.label = r.name = nullptr;
        r.unnamed = SQL_UNNAMED;
        r.parameter_type = SQL_PARAM_INPUT;
        r.needed = 1;
        // A type the application bound stands; the statement types only
        // the markers it left to us.
        TypeInfo type{};
        int32_t own = 0;
        auto *ref = node_as<ColumnName>(p->type_source);
        if (r.type_bound) {
            // keep the bound type
        } else if (p->target_column) {
            type = p->target_column->type;
            own = own_length(type);
        } else if (ref && ref->column_info && !derived_item(ref)) {
            type = ref->column_info->type;
            own = own_length(type);
            compared_as_short_kind(type);
        } else if (p->type_source) {
            ValidateContext ctx = make_validate_context(stmt);
            if (validate_recover(ctx, [&] {
                    extract_extended_type(p->type_source, &ctx, &type);
                    return 0;
                }) != 0)
                return ctx.status;
            own = own_length(type);
            compared_as_short_kind(type);
        } else if (get_extended_type_info(&type, SQL_VARCHAR) == 0) {
            // Nothing in the statement gives the marker a type (`? IS NULL`):
            // it is text, which every application can bind, of no length of
            // its own, so that a value of any length runs as it was bound.
            type.octet_length = 0;
        } else {
            continue;
        }
        if (!r.type_bound) copy_type(r, type, false);
        if (own > 0) {
            r.display_size = own;
            r.length = static_cast<SQLULEN>(own);
        }
        drop_stale_value(stmt, r);
    }
    return 0;
}
