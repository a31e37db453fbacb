// The literal grammar and the four text readers built on it. The first byte
// picks the reader (and an interval's kind); the rest is the text. An
// interval read answers success only with a value of the kind asked for,
// and a date, time or timestamp read only with fields in range.
#include <string>

#include "dataio/literal_parse.h"
#include "fuzz_input.h"
#include "qvsf/handles.h"
#include "qvsf/value_record.h"
#include "support/calendar.h"
#include "support/diag.h"
#include "support/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input input(data, size);
    uint8_t choice = input.byte();
    std::string text = input.rest();
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    StmtHandle stmt{};
    stmt.node_type = NODE_STMT;
    stmt.memory = memory;
    stmt.diag = CreateErrorHeader(memory, nullptr);
    switch (choice % 5) {
    case 0: {
        DATE_STRUCT d{};
        if (parse_date_value(&stmt, text.c_str(), &d) == 0) FUZZ_CHECK(valid_date(d.year, d.month, d.day), text);
        break;
    }
    case 1: {
        TIME_STRUCT t{};
        if (parse_time_value(&stmt, text.c_str(), &t) == 0)
            FUZZ_CHECK(t.hour <= 24 && t.minute <= 59 && t.second <= 62, text);
        break;
    }
    case 2: {
        TIMESTAMP_STRUCT ts{};
        if (parse_timestamp_value(&stmt, text.c_str(), &ts) == 0)
            FUZZ_CHECK(valid_date(ts.year, ts.month, ts.day) && ts.hour <= 24, text);
        break;
    }
    case 3: {
        int code = 1 + (choice / 5) % 13;
        Value out{};
        out.memory = memory;
        if (parse_interval_value(&stmt, text.c_str(), &out, code) == 0)
            FUZZ_CHECK(out.type == interval_value_type(code) &&
                           static_cast<int>(out.data.interval.interval_type) == code,
                       text);
        break;
    }
    default: {
        // The grammar itself, with each result kind.
        static constexpr int kinds[] = {DATAIO_DATE, DATAIO_TIME, DATAIO_TIMESTAMP, DATAIO_INTERVAL};
        DataioHandle *handle = dataio_alloc_handle(memory);
        if (handle) {
            Value value{};
            value.memory = memory;
            TIMESTAMP_STRUCT ts{};
            int kind = kinds[(choice / 5) % 4];
            dataio_parse(handle, text.c_str(), kind == DATAIO_INTERVAL ? static_cast<void *>(&value) : &ts, kind);
            dataio_free_handle(handle);
        }
        break;
    }
    }
    FreeErrorHeader(stmt.diag);
    qv_mem_release_handle(memory);
    return 0;
}
