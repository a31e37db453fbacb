// Record arrays of descriptors (see descriptors.h). The array and the
// records' values live in the descriptor's record pool, a child of its own
// memory handle; failures post HY001 on the statement of an implicit
// descriptor, else on the descriptor.
#include <climits>
#include <cstring>

#include "execute/descriptors.h"
#include "qvsf/handles.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

int fail_memory(DescHandle *desc) {
    desc->count = 0;
    desc->records = nullptr;
    if (desc->record_pool) qv_mem_release_handle(desc->record_pool);
    desc->record_pool = nullptr;
    // The call that grew the descriptor reports it: a statement call for
    // a statement's own descriptor, a descriptor call for one the
    // application allocated.
    DiagHeader *diag = desc->implicit && desc->stmt ? desc->stmt->diag : desc->diag;
    if (!diag && desc->dbc) diag = desc->dbc->diag;
    return post_condition(diag, Condition::memory);
}

bool is_application_kind(const DescHandle *desc) { return desc->kind == DESC_ARD || desc->kind == DESC_APD; }

} // namespace

extern "C" {

StepResult create_pd(DescHandle *desc) {
    if (!desc) return StepResult::failed;
    if (desc->record_pool) qv_mem_release_handle(desc->record_pool);
    desc->record_pool = qv_mem_alloc_handle(desc->memory);
    desc->count = 0;
    desc->records = nullptr;
    if (!desc->record_pool) {
        fail_memory(desc);
        return StepResult::failed;
    }
    return StepResult::done;
}

int free_pd(DescHandle *desc) {
    if (!desc || !desc->records || desc->count <= 0) return 0;
    // Releasing a value also gives back the long buffer it owns (and its
    // working file), which releasing the pool alone would not close.
    for (int i = 0; i <= desc->count; ++i) {
        DescRecord &r = desc->records[i];
        if (r.held && r.held != r.value) release_value(desc->record_pool, r.held);
        if (!r.borrowed) release_value(desc->record_pool, r.value);
        r.value = r.held = nullptr;
        r.borrowed = 0;
    }
    return 0;
}

StepResult release_pd(DescHandle *desc) {
    if (!desc) return StepResult::done;
    free_pd(desc);
    if (desc->record_pool) qv_mem_release_handle(desc->record_pool);
    desc->record_pool = nullptr;
    desc->records = nullptr;
    desc->count = 0;
    return StepResult::done;
}

int expand_desc(DescHandle *desc, int number, int bookmark) {
    if (!desc) return -1;
    int target = number + (bookmark ? 1 : 0);
    if (target < 0) target = 0;
    if (target > SHRT_MAX) return fail_memory(desc);
    if (desc->records && desc->count >= target) return 0;
    if (!desc->record_pool) {
        desc->record_pool = qv_mem_alloc_handle(desc->memory);
        if (!desc->record_pool) return fail_memory(desc);
    }
    size_t n = static_cast<size_t>(target) + 1;
    auto *records = static_cast<DescRecord *>(qv_mem_calloc(desc->record_pool, n * sizeof(DescRecord)));
    if (!records) return fail_memory(desc);
    if (desc->records && desc->count >= 0) {
        memcpy(records, desc->records, (static_cast<size_t>(desc->count) + 1) * sizeof(DescRecord));
        qv_mem_free(desc->record_pool, desc->records);
    }
    desc->records = records;
    desc->count = static_cast<SQLSMALLINT>(target);
    return 0;
}

int contract_desc(DescHandle *desc, int number, int bookmark) {
    if (!desc || !is_application_kind(desc)) return 0;
    int target = number + (bookmark ? 1 : 0);
    if (target < 0) target = 0;
    if (desc->records && target < desc->count)
        memset(desc->records + target + 1, 0, static_cast<size_t>(desc->count - target) * sizeof(DescRecord));
    if (target < desc->count) desc->count = static_cast<SQLSMALLINT>(target);
    return 0;
}

void trim_desc(DescHandle *desc) {
    if (!desc || !desc->records) return;
    while (desc->count > 0) {
        const DescRecord &r = desc->records[desc->count];
        if (r.data_ptr || r.indicator_ptr || r.octet_length_ptr) break;
        --desc->count;
    }
}

int create_bookmark_field(DescHandle *desc) {
    if (!desc) return -1;
    if (desc->records) return 0;
    desc->count = -1;
    return expand_desc(desc, 0, 0);
}
}
