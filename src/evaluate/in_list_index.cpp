// The index of a long IN list of literals: its items sorted by compare_values
// at the list's first evaluation in a run of the query and kept on the
// query's Execlet, so that each row's x IN (list) is a binary search instead
// of a walk of the whole list. It answers only what the walk would: for an x
// of the items' key class (where = is exactly that order), and never where
// the walk would meet an Id column's 18-character value with a 15-character
// item (the record Id rule).
#include <algorithm>

#include "evaluate/conjunction_internal.h"
#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "support/list.h"
#include "support/memory.h"

// Shorter lists are walked: a few comparisons cost less than the sort.
constexpr int32_t IN_LIST_INDEX_MIN = 16;

// A text item as compare_values orders it.
struct TextKey {
    const unsigned char *bytes;
    size_t length;
};

struct InListIndex {
    InListIndex *next;     // the Execlet's other lists
    const InPredicate *in; // the predicate and the list it was made for
    const ParseList *list;
    const Value **items; // the present items, sorted; null: the list is walked
    TextKey *texts;      // the same, when they are texts: searched without a call per item
    int32_t count;
    int32_t key_class;
    bool saw_null; // a NULL item
    bool short_id; // a text item of exactly 15 characters
};

namespace {

TextKey text_key(const Value *v) {
    return {reinterpret_cast<const unsigned char *>(v->data.text ? v->data.text : ""), value_text_length(v)};
}
bool text_before(const TextKey &a, const TextKey &b) {
    return compare_byte_strings(a.bytes, a.length, b.bytes, b.length) < 0;
}

Execlet *execlet_of(const EvalContext *ctx) {
    StmtHandle *s = ctx->stmt;
    if (!s) return nullptr;
    if (Execlet *x = s->exec_record.execlet()) return x;
    QueryInfo *q = s->exec_record.query();
    return q ? q->execlet : nullptr;
}

// Fills the index's items when every item is a literal of one key class (or
// NULL); leaves them null otherwise.
void sort_items(InListIndex *index, MemHandle *m) {
    const int32_t n = ListCount(index->list->items);
    auto *items = static_cast<const Value **>(qv_mem_alloc(m, sizeof(Value *) * size_t(n)));
    if (!items) return;
    int32_t count = 0;
    for (ListNode *c = ListFirst(index->list->items); c; c = ListNext(c)) {
        auto *node = static_cast<ParseNode *>(ListData(c));
        if (!node) {
            index->saw_null = true;
            continue;
        }
        const Value *v = node_as<Value>(node);
        if (!v || v->type > VT_INTERVAL_DS) return qv_mem_free(m, items);
        if (value_is_null(v)) {
            index->saw_null = true;
            continue;
        }
        const int32_t key_class = key_class_of(v);
        if (key_class == 0 || (count > 0 && key_class != index->key_class)) return qv_mem_free(m, items);
        index->key_class = key_class;
        index->short_id = index->short_id || short_record_id_text(v);
        items[count++] = v;
    }
    std::sort(items, items + count, [](const Value *a, const Value *b) { return compare_values(a, b) < 0; });
    if (count > 0 && items[0]->type == VT_CHAR) {
        // Every item is text (the class holds no other kind).
        index->texts = static_cast<TextKey *>(qv_mem_alloc(m, sizeof(TextKey) * size_t(count)));
        if (!index->texts) return qv_mem_free(m, items);
        for (int32_t k = 0; k < count; ++k) index->texts[k] = text_key(items[k]);
    }
    index->items = items;
    index->count = count;
}

} // namespace

const InListIndex *in_list_index(EvalContext *ctx, const InPredicate *p) {
    if (!p->values || ListCount(p->values->items) < IN_LIST_INDEX_MIN) return nullptr;
    Execlet *x = execlet_of(ctx);
    if (!x || !x->memory) return nullptr;
    for (InListIndex *i = x->in_lists; i; i = i->next)
        if (i->in == p && i->list == p->values) return i->items ? i : nullptr;
    auto *index = static_cast<InListIndex *>(qv_mem_calloc(x->memory, sizeof(InListIndex)));
    if (!index) return nullptr; // the list is walked
    index->in = p;
    index->list = p->values;
    sort_items(index, x->memory);
    index->next = x->in_lists;
    x->in_lists = index;
    return index->items ? index : nullptr;
}

bool in_list_index_truth(const InListIndex *index, const InPredicate *p, const Value *x, TruthValue *truth) {
    if (key_class_of(x) != index->key_class || (index->short_id && full_record_id_text(x))) return false;
    bool found = false;
    if (index->texts) {
        const TextKey probe = text_key(x), *end = index->texts + index->count;
        const TextKey *at = std::lower_bound(static_cast<const TextKey *>(index->texts), end, probe, text_before);
        found = at != end && !text_before(probe, *at);
    } else {
        const Value **end = index->items + index->count;
        const Value **at = std::lower_bound(index->items, end, x, [](const Value *item, const Value *probe) {
            return compare_values(item, probe) < 0;
        });
        found = at != end && compare_values(*at, x) == 0;
    }
    const TruthValue in = found ? TRUTH_TRUE : index->saw_null ? TRUTH_UNKNOWN : TRUTH_FALSE;
    *truth = p->negated ? static_cast<TruthValue>(truth_table_not[in]) : in;
    return true;
}
