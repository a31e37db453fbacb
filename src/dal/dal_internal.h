// Internals shared by the data access layer's files: the link functions of
// the three drivers, the connection-string builder of the Salesforce link,
// the process-wide engine callbacks of the driver services, the column
// values the VIEWS and INFO_SCHEMA drivers answer, and the layer's posting
// helpers. Nothing outside src/dal/ includes this.
#pragma once
#include <cstdint>

#include "dal/dal.h"
#include "qvsf/handles.h"

// Link functions: a new DriverLink with its slots filled (optional slots
// empty), or null when memory is exhausted; unlink frees the record.
DriverLink *link_views();
DriverLink *link_info_schema();
DriverLink *link_driver();
void unlink_views(DriverLink *link);
void unlink_info_schema(DriverLink *link);
void unlink_driver(DriverLink *link);

// Builds the default link's own connection string into `out` (initialised
// here, its pairs in `memory`) from the application's keys, and sets the
// link's pass_through_disabled and link_name from it. 0, or -1 when the
// fixed start of the string cannot be parsed or memory runs out.
int32_t build_driver_attributes(ConnHandle *connection, const AttrList *application, DriverLink *link, AttrList *out,
                                MemHandle *memory);

// The column values of the VIEWS and INFO_SCHEMA drivers' GetData: a 32-bit
// integer (4 bytes), NULL, or text cut to the buffer with its terminator
// (DAL_SUCCESS_WITH_INFO when cut; the length is always the whole text's).
DalCode put_integer(int32_t n, void *buffer, int64_t *length);
DalCode put_null(int64_t *length);
DalCode put_text(const char *text, void *buffer, int64_t buffer_length, int64_t *length);

// The connection's check, evaluate and LIKE entries, kept by DALOpen for the
// driver services (every connection writes the same functions).
extern decltype(EngineCallbacks::check_expression) static_check_expression;
extern decltype(EngineCallbacks::cb_eval_expression) static_eval_expression;
extern decltype(EngineCallbacks::compile_like) static_compile_like;

// The class origin the layer's own refusals carry.
constexpr const char *kDalOrigin = "Lanthorn";
// IM001 for an operation the link's driver does not offer.
void dal_post_unsupported(StmtHandle *statement);
// 1 when the statement's deadline has passed (the time-out is then posted).
int dal_deadline_passed(StmtHandle *statement);

// The request leaves its current row stream: DALGetData checks the link again
// until a fetch finds it ready.
inline void dal_forget_reader(DalIterator *it) {
    it->read_slot = nullptr;
    it->read_driver = nullptr;
}

// Link `index` of the request's connection, or null (no such link).
inline DriverLink *dal_link_at(const DalIterator *it, int32_t index) {
    if (it->dal->links == nullptr || index < 0 || index >= it->link_count) return nullptr;
    return it->dal->links[index];
}

// A table-bound or chosen link's operation: the opening step for link
// `index`, then its slot with the link's driver iterator and the arguments
// unchanged. A link that lacks the slot answers DAL_ERROR after the layer's
// IM001.
template <class Slot, class... Args>
DalCode dal_call_link(DalIterator *it, int32_t index, Slot DriverLink::*slot, Args... args) {
    DriverLink *link = dal_link_at(it, index);
    if (link == nullptr || link->*slot == nullptr) {
        dal_post_unsupported(it->statement);
        return DAL_ERROR;
    }
    if (dal_open_links(it, index) != DAL_SUCCESS) return DAL_ERROR;
    if (it->driver_iterators[index] == nullptr) {
        dal_post_unsupported(it->statement);
        return DAL_ERROR;
    }
    return (link->*slot)(it->driver_iterators[index], args...);
}

// The slot tables of the three drivers.
void fill_views_link(DriverLink *link);
void fill_info_schema_link(DriverLink *link);
void fill_salesforce_link(DriverLink *link);

// The catalog columns of a row read across links from a named link: its
// catalog names read "link$name", its NULL schema an empty text. False when
// the column is read unchanged; else *result holds the answer.
bool dal_catalog_get_data(DalIterator *iterator, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length,
                          int64_t *length, DalCode *result);
