// Parameter values before execution: the bound buffers of one parameter set
// converted into the IPD's values, and the data-at-execution steps (which
// parameter still needs data, which one SQLPutData feeds, each piece; the
// end of a wide piece that is no whole character yet waits for the next).
// Every parameter set reads its own data, indicator and length words: the
// step is the row size of a row-wise binding, else the element size of the
// C type (SQL_C_DEFAULT resolved from the SQL type) and sizeof(SQLLEN).
#include <cstring>
#include <string>
#include <vector>

#include "dataio/param_values.h"
#include "execute/exec.h"
#include "execute/post_internal.h"
#include "parser/parser.h"
#include "qvsf/checks.h"
#include "qvsf/handles.h"
#include "support/default_c_type.h"
#include "support/dm.h"
#include "support/long_buffer.h"
#include "support/utf16.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

int marker_count(const StmtHandle *stmt) { return stmt->parse ? stmt->parse->marker_count : 0; }

SQLRETURN not_bound(StmtHandle *stmt) { return post_condition_on(stmt, Condition::general, "Parameter not bound"); }

bool has_record(const DescHandle *desc, int k) { return desc && desc->records && desc->count >= k; }

bool bound(const DescRecord &apd) { return apd.data_ptr || apd.indicator_ptr; }

// The addresses of one parameter set's buffers (each null when its pointer is).
struct SetBuffers {
    SQLPOINTER data;
    SQLLEN *indicator;
    SQLLEN *octet_length;
};

char *displaced(void *base, SQLLEN by) { return base ? static_cast<char *>(base) + by : nullptr; }

SetBuffers set_buffers(const DescHandle *apd, const DescRecord &a, const DescRecord &ipd, SQLULEN set) {
    const SQLLEN offset = apd->bind_offset_ptr ? *apd->bind_offset_ptr : 0;
    int c_type = a.concise_type;
    if (c_type == SQL_C_DEFAULT) c_type = default_c_type(ipd.concise_type);
    const SQLLEN n = static_cast<SQLLEN>(set);
    const SQLLEN data_step =
        apd->bind_type > 0 ? apd->bind_type : static_cast<SQLLEN>(get_buffer_length(a.octet_length, c_type));
    const SQLLEN word_step = apd->bind_type > 0 ? apd->bind_type : static_cast<SQLLEN>(sizeof(SQLLEN));
    SetBuffers b;
    b.data = displaced(a.data_ptr, n * data_step + offset);
    b.indicator = reinterpret_cast<SQLLEN *>(displaced(a.indicator_ptr, n * word_step + offset));
    b.octet_length = reinterpret_cast<SQLLEN *>(displaced(a.octet_length_ptr, n * word_step + offset));
    return b;
}

bool set_asks_data(const DescHandle *apd, const DescRecord &a, const DescRecord &ipd, SQLULEN set) {
    SetBuffers b = set_buffers(apd, a, ipd, set);
    return b.indicator && asks_data_at_exec(read_length_word(b.indicator));
}

void rewind_long(Value *v) {
    if (v && v != PARAM_FIRST_PIECE && v->long_buffer) rewind_long_buffer(v->long_buffer);
}

void drop_value(DescHandle *ipd, DescRecord &r) {
    if (r.value && r.value != PARAM_FIRST_PIECE) release_value(ipd->record_pool, r.value);
    r.value = nullptr;
}

// Wide text for a character or binary parameter, whose pieces an
// application may cut at any byte (pyodbc cuts every 255).
bool wide_text_in_pieces(const DescRecord &apd, const DescRecord &ipd) {
    int c_type = apd.concise_type;
    if (c_type == SQL_C_DEFAULT) c_type = default_c_type(ipd.concise_type);
    return c_type == SQL_C_WCHAR && param_takes_pieces(ipd.concise_type);
}

bool high_surrogate(SQLWCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The whole UTF-16 units of the bytes held from the last piece followed by
// this piece (`length` bytes or SQL_NTS), into `units`; what ends inside a
// unit or after a high surrogate is held again for the next piece. A zero
// unit inside the count is part of the text (which then is refused).
void join_wide_piece(StmtHandle *stmt, const void *data, SQLLEN length, std::vector<SQLWCHAR> *units) {
    const size_t given = length == SQL_NTS ? qv_wcslen(static_cast<const SQLWCHAR *>(data)) * sizeof(SQLWCHAR)
                                           : static_cast<size_t>(length);
    std::string bytes(reinterpret_cast<const char *>(stmt->put_data_held),
                      static_cast<size_t>(stmt->put_data_held_length));
    bytes.append(static_cast<const char *>(data), given);
    units->resize(bytes.size() / sizeof(SQLWCHAR));
    if (!units->empty()) std::memcpy(units->data(), bytes.data(), units->size() * sizeof(SQLWCHAR));
    size_t whole = units->size();
    if (whole > 0 && high_surrogate((*units)[whole - 1])) --whole;
    const size_t kept = whole * sizeof(SQLWCHAR);
    units->resize(whole);
    const size_t held = bytes.size() - kept;
    QVSF_ASSERT(held <= sizeof stmt->put_data_held);
    std::memcpy(stmt->put_data_held, bytes.data() + kept, held);
    stmt->put_data_held_length = static_cast<int32_t>(held);
}

// One more piece (`length` bytes, SQL_NTS or SQL_NULL_DATA) of the
// parameter whose APD record is `a` and IPD record `p`, after the value
// `previous` of the earlier ones. 0, or -1 after a posting: the earlier
// pieces are gone with the failed one and the parameter needs data again.
int add_piece(StmtHandle *stmt, const DescRecord &a, DescRecord &p, SQLPOINTER data, SQLLEN length, Value *previous) {
    SQLLEN piece_length = length, indicator = length;
    Value *v = extract_value_from_param(stmt, data, &piece_length, a.concise_type, a.datetime_interval_code, &indicator,
                                        p.concise_type, p.datetime_interval_code, p.octet_length,
                                        stmt->ipd->record_pool, previous, p.precision, p.scale);
    if (!v) {
        p.value = nullptr;
        if (stmt->diag->return_code != SQL_ERROR) not_bound(stmt);
        return SQL_ERROR;
    }
    p.value = v;
    return 0;
}

// Asks the processor for the next set's words and the start of its data
// while this set is sent on: a row-wise array whose rows are large (an
// application sizes each row from a long parameter's described length)
// puts every set's buffers on pages of their own, and reading them cold
// costs more than the conversion.
void prefetch_set(const StmtHandle *stmt, SQLULEN set) {
    const DescHandle *apd = stmt->apd, *ipd = stmt->ipd;
    if (!apd || set >= apd->array_size) return;
    for (int k = 1; k <= marker_count(stmt) && has_record(apd, k) && has_record(ipd, k); ++k) {
        const SetBuffers b = set_buffers(apd, apd->records[k], ipd->records[k], set);
        if (b.indicator) __builtin_prefetch(b.indicator);
        if (b.octet_length && b.octet_length != b.indicator) __builtin_prefetch(b.octet_length);
        if (b.data) __builtin_prefetch(b.data);
    }
}

} // namespace

SQLRETURN copy_apd_to_ipd(StmtHandle *stmt) {
    DescHandle *apd = stmt->apd, *ipd = stmt->ipd;
    const SQLULEN set = static_cast<SQLULEN>(stmt->param_set);
    for (int k = 1; k <= marker_count(stmt); ++k) {
        if (!has_record(apd, k) || !has_record(ipd, k)) return not_bound(stmt);
        DescRecord &a = apd->records[k];
        DescRecord &p = ipd->records[k];
        if (!bound(a)) return not_bound(stmt);
        rewind_long(p.value);
        SetBuffers b = set_buffers(apd, a, p, set);
        const bool at_exec = b.indicator && asks_data_at_exec(read_length_word(b.indicator));
        if (at_exec && p.value && p.value != PARAM_FIRST_PIECE) {
            // The value SQLPutData built stays.
        } else {
            drop_value(ipd, p);
            SQLLEN null_data = SQL_NULL_DATA;
            // A data-at-execution parameter that was announced but sent no
            // piece runs as NULL; the marker itself is never a value.
            SQLLEN *indicator = at_exec ? &null_data : b.indicator;
            SQLLEN *octet_length = at_exec ? &null_data : b.octet_length;
            Value *v =
                extract_value_from_param(stmt, at_exec ? nullptr : b.data, octet_length, a.concise_type,
                                         a.datetime_interval_code, indicator, p.concise_type, p.datetime_interval_code,
                                         p.octet_length, ipd->record_pool, nullptr, p.precision, p.scale);
            if (!v) {
                if (stmt->diag->return_code != SQL_ERROR) not_bound(stmt);
                return SQL_ERROR;
            }
            p.value = v;
            rewind_long(v);
        }
        p.data_ptr = a.data_ptr;
        p.indicator_ptr = a.indicator_ptr;
    }
    prefetch_set(stmt, set + 1);
    return SQL_SUCCESS;
}

SQLRETURN check_for_data_at_exec(StmtHandle *stmt, DescRecord **apd_record) {
    *apd_record = nullptr;
    DescHandle *apd = stmt->apd, *ipd = stmt->ipd;
    const SQLULEN sets = apd && apd->array_size > 1 ? apd->array_size : 1;
    for (int k = 1; k <= marker_count(stmt); ++k) {
        if (!has_record(apd, k) || !has_record(ipd, k)) return not_bound(stmt);
        DescRecord &a = apd->records[k];
        if (!bound(a)) return not_bound(stmt);
        const DescRecord &p = ipd->records[k];
        for (SQLULEN set = 0; set < sets; ++set) {
            if (!set_asks_data(apd, a, p, set)) continue;
            // Pieces sent for one set cannot serve several.
            if (sets > 1) return post_condition_on(stmt, Condition::not_implemented);
            if (!p.value && !*apd_record) *apd_record = &a;
        }
    }
    return SQL_SUCCESS;
}

SQLRETURN generate_target_value(StmtHandle *stmt, SQLPOINTER token) {
    DescHandle *apd = stmt->apd, *ipd = stmt->ipd;
    for (int k = 1;; ++k) {
        if (!has_record(ipd, k)) return post_condition_on(stmt, Condition::unmatched_parameter);
        if (!has_record(apd, k) || !bound(apd->records[k])) return not_bound(stmt);
        DescRecord &a = apd->records[k];
        DescRecord &p = ipd->records[k];
        if (a.data_ptr == token && !p.value && set_asks_data(apd, a, p, 0)) {
            p.value = PARAM_FIRST_PIECE;
            stmt->need_data_param = k;
            return SQL_SUCCESS;
        }
    }
}

SQLRETURN put_data(StmtHandle *stmt, SQLPOINTER data, SQLLEN length) {
    const int k = stmt->need_data_param;
    DescHandle *apd = stmt->apd, *ipd = stmt->ipd;
    if (k < 1 || !has_record(apd, k) || !has_record(ipd, k))
        return post_condition_on(stmt, Condition::unmatched_parameter);
    const DescRecord &a = apd->records[k];
    DescRecord &p = ipd->records[k];
    Value *previous = p.value ? p.value : PARAM_FIRST_PIECE;
    if (previous == PARAM_FIRST_PIECE) stmt->put_data_held_length = 0;
    std::vector<SQLWCHAR> joined;
    SQLWCHAR no_units = 0;
    if (data && (length >= 0 || length == SQL_NTS) && wide_text_in_pieces(a, p)) {
        join_wide_piece(stmt, data, length, &joined);
        length = static_cast<SQLLEN>(joined.size() * sizeof(SQLWCHAR));
        data = joined.empty() ? &no_units : joined.data();
    }
    return add_piece(stmt, a, p, data, length, previous);
}

SQLRETURN finish_put_data(StmtHandle *stmt) {
    const int32_t held = stmt->put_data_held_length;
    stmt->put_data_held_length = 0;
    const int k = stmt->need_data_param;
    DescHandle *apd = stmt->apd, *ipd = stmt->ipd;
    if (k < 1 || !has_record(apd, k) || !has_record(ipd, k)) return SQL_SUCCESS;
    DescRecord &p = ipd->records[k];
    if (!p.value || p.value == PARAM_FIRST_PIECE) return SQL_SUCCESS;
    // An odd byte is half a unit: no character the text could hold.
    if (held % 2) {
        drop_value(ipd, p);
        return post_condition_on(stmt, Condition::invalid_character);
    }
    // A high surrogate whose pair never came stands alone, as it would in
    // one buffer, and is refused there.
    if (held > 0) {
        SQLWCHAR unit;
        std::memcpy(&unit, stmt->put_data_held, sizeof unit);
        if (add_piece(stmt, apd->records[k], p, &unit, sizeof unit, p.value) != 0) return SQL_ERROR;
    }
    // The text is whole now: only text the service can hold goes on.
    if (!param_text_is_sendable(p.value)) {
        drop_value(ipd, p);
        return post_condition_on(stmt, Condition::invalid_character);
    }
    return SQL_SUCCESS;
}
