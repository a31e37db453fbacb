// The catalog operations across the links: each asks every link in index
// order (VIEWS, INFO_SCHEMA, then the Salesforce driver), or only the link a
// "link$rest" catalog names, and marks on the request's iterator which links
// give rows. Rows read from a named link get "link$" before their catalog
// names. Called by the executor's catalog queries and, for table
// statistics, by the optimiser.
#include <strings.h>

#include <cstring>
#include <optional>
#include <string>

#include "dal/dal.h"
#include "dal/dal_internal.h"
#include "support/utf16.h"
#include "support/conditions.h"

namespace {

constexpr int32_t NTS = -3;
// The longest link part that can name a link (a link name holds 127).
constexpr size_t LINK_PART_LIMIT = DAL_NAME_SIZE - 1;

struct Name {
    const char *text;
    int32_t length;
};

size_t name_length(Name n) {
    if (n.text == nullptr) return 0;
    if (n.length == NTS) return std::strlen(n.text);
    return n.length > 0 ? static_cast<size_t>(n.length) : 0;
}

DriverLink *link_at(const DalIterator *it, int32_t index) {
    if (index < 0 || index >= it->link_count || it->dal->links == nullptr) return nullptr;
    return it->dal->links[index];
}

// A catalog of the form link$rest names the first link whose name is the
// link part (letter case aside): the link's index, and the rest in *rest
// (null with length 0 when empty). -1 when it names none.
int32_t routed_link(const DalIterator *it, Name catalog, Name *rest) {
    size_t length = name_length(catalog);
    if (length == 0) return -1;
    const void *dollar = std::memchr(catalog.text, '$', length);
    if (dollar == nullptr) return -1;
    size_t part = static_cast<size_t>(static_cast<const char *>(dollar) - catalog.text);
    if (part > LINK_PART_LIMIT) return -1;
    for (int32_t i = 0; i < it->link_count; i++) {
        DriverLink *link = link_at(it, i);
        if (link == nullptr || std::strlen(link->link_name) != part ||
            strncasecmp(link->link_name, catalog.text, part) != 0)
            continue;
        size_t left = length - part - 1;
        *rest = left > 0 ? Name{catalog.text + part + 1, static_cast<int32_t>(left)} : Name{nullptr, 0};
        return i;
    }
    return -1;
}

// A link's answer to one catalog call: its slot's DalCode, or none when the
// link has no slot for the operation.
using SlotAnswer = std::optional<DalCode>;

template <class Slot, class... Args> SlotAnswer ask(Slot slot, Args... args) {
    if (slot == nullptr) return std::nullopt;
    return slot(args...);
}

void mark_all(DalIterator *it, int32_t status) {
    for (int32_t i = 0; i < it->link_count; i++) it->link_status[i] = status;
}

// Rows are read from a link whose call succeeded, with or without
// information; a link without the slot, or that found nothing, gives none.
int32_t status_of(DalCode result) {
    return result == DAL_SUCCESS || result == DAL_SUCCESS_WITH_INFO ? DAL_LINK_USABLE : DAL_LINK_SKIP;
}

// One routed call: only `index` gives rows. A missing slot is an empty
// answer.
template <class Call> DalCode call_one(DalIterator *it, int32_t index, Call call) {
    mark_all(it, DAL_LINK_SKIP);
    DriverLink *link = link_at(it, index);
    SlotAnswer result = link != nullptr ? call(link, it->driver_iterators[index]) : std::nullopt;
    if (!result) return DAL_SUCCESS;
    it->link_status[index] = status_of(*result);
    return *result;
}

// Every link in index order. A link that fails fails the whole call with
// its own diagnostic: an empty listing must never stand for an error (an
// expired session would read as an empty catalog).
template <class Call> DalCode call_every(DalIterator *it, Call call) {
    DalCode answer = DAL_SUCCESS;
    for (int32_t i = 0; i < it->link_count; i++) {
        DriverLink *link = link_at(it, i);
        if (link == nullptr || it->driver_iterators[i] == nullptr) {
            it->link_status[i] = DAL_LINK_SKIP;
            continue;
        }
        SlotAnswer result = call(link, it->driver_iterators[i]);
        if (!result) {
            it->link_status[i] = DAL_LINK_SKIP;
            continue;
        }
        if (*result == DAL_ERROR) {
            mark_all(it, DAL_LINK_SKIP);
            return DAL_ERROR;
        }
        it->link_status[i] = status_of(*result);
        if (*result == DAL_SUCCESS_WITH_INFO) answer = DAL_SUCCESS_WITH_INFO;
    }
    return answer;
}

DalCode begin(DalIterator *it, int32_t kind, int32_t link) {
    dal_forget_reader(it);
    it->single = 0;
    it->current = 0;
    it->exhausted = 0;
    if (dal_open_links(it, link) != DAL_SUCCESS) return DAL_ERROR;
    it->catalog_kind = kind;
    return DAL_SUCCESS;
}

// The common shape: routed by the catalog when it names a link, else to
// every link with the catalog unchanged. `call` gets the link, its driver
// iterator and the catalog to pass.
template <class Call> DalCode route(DalIterator *it, int32_t kind, Name catalog, Call call) {
    if (begin(it, kind, -1) != DAL_SUCCESS) return DAL_ERROR;
    Name rest{nullptr, 0};
    int32_t index = routed_link(it, catalog, &rest);
    if (index >= 0) return call_one(it, index, [&](DriverLink *l, void *d) { return call(l, d, rest); });
    return call_every(it, [&](DriverLink *l, void *d) { return call(l, d, catalog); });
}

// The prefixed catalog value of a named link: "link$value" into the
// caller's buffer, cut between whole characters when it does not fit (1).
DalCode prefixed(DalIterator *it, DriverLink *link, int32_t column, int32_t c_type, char *buffer, int64_t buffer_length,
                 int64_t *length) {
    std::string value(buffer_length > 0 ? static_cast<size_t>(buffer_length) : 1, '\0');
    int64_t driver_length = 0;
    DalCode result = link->GetData(it->driver_iterators[it->current], column, c_type, value.data(),
                                   static_cast<int64_t>(value.size()), &driver_length);
    if (result == DAL_ERROR) return result;
    std::string joined = std::string(link->link_name) + "$";
    int64_t total = static_cast<int64_t>(joined.size());
    if (driver_length > 0 || driver_length == -4) {
        joined += value.c_str();
        total = driver_length > 0 ? total + driver_length : -4;
    }
    *length = total;
    if (buffer == nullptr || buffer_length <= 0) return result;
    size_t room = static_cast<size_t>(buffer_length - 1);
    size_t fit = joined.size() <= room ? joined.size() : utf8_boundary_before(joined.data(), joined.size(), room);
    std::memcpy(buffer, joined.data(), fit);
    buffer[fit] = '\0';
    bool cut = fit < joined.size() || (total > 0 && static_cast<size_t>(total) > fit);
    return cut ? DAL_SUCCESS_WITH_INFO : result;
}

bool first_column_is_catalog(int32_t kind) {
    return kind == DAL_CATALOG_TABLES || kind == DAL_CATALOG_COLUMNS || kind == DAL_CATALOG_STATISTICS ||
           kind == DAL_CATALOG_PRIMARY_KEYS || kind == DAL_CATALOG_PRIVILEGES;
}

} // namespace

bool dal_catalog_get_data(DalIterator *it, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length,
                          int64_t *length, DalCode *result) {
    DriverLink *link = link_at(it, it->current);
    void *driver = it->driver_iterators[it->current];
    bool named = link != nullptr && link->link_name[0] != '\0' && it->current >= DAL_DEFAULT_LINK;
    if (!named || it->single || link->GetData == nullptr || driver == nullptr || c_type != SQL_C_CHAR) return false;
    int32_t kind = it->catalog_kind;
    bool catalog = (first_column_is_catalog(kind) && column == 1) ||
                   (kind == DAL_CATALOG_FOREIGN_KEYS && (column == 1 || column == 5));
    if (catalog) {
        *result = prefixed(it, link, column, c_type, static_cast<char *>(buffer), buffer_length, length);
        return true;
    }
    if (first_column_is_catalog(kind) && column == 2) {
        *result = link->GetData(driver, column, c_type, buffer, buffer_length, length);
        if (*result != DAL_ERROR && *length < 0 && *length != -4) {
            // A named link's rows carry a schema the application can pass back.
            if (buffer != nullptr && buffer_length > 0) static_cast<char *>(buffer)[0] = '\0';
            *length = 0;
        }
        return true;
    }
    return false;
}

DalCode DALTables(DalIterator *it, const char *catalog, int32_t catalog_length, const char *schema,
                  int32_t schema_length, const char *table, int32_t table_length, const char *types,
                  int32_t types_length) {
    return route(it, DAL_CATALOG_TABLES, {catalog, catalog_length}, [&](DriverLink *l, void *d, Name c) {
        return ask(l->Tables, d, c.text, c.length, schema, schema_length, table, table_length, types, types_length);
    });
}

DalCode DALColumns(DalIterator *it, const char *catalog, int32_t catalog_length, const char *schema,
                   int32_t schema_length, const char *table, int32_t table_length, const char *column,
                   int32_t column_length) {
    return route(it, DAL_CATALOG_COLUMNS, {catalog, catalog_length}, [&](DriverLink *l, void *d, Name c) {
        return ask(l->Columns, d, c.text, c.length, schema, schema_length, table, table_length, column, column_length);
    });
}

DalCode DALColumnPrivileges(DalIterator *it, const char *catalog, int32_t catalog_length, const char *schema,
                            int32_t schema_length, const char *table, int32_t table_length, const char *column,
                            int32_t column_length) {
    return route(it, DAL_CATALOG_PRIVILEGES, {catalog, catalog_length}, [&](DriverLink *l, void *d, Name c) {
        return ask(l->ColumnPrivileges, d, c.text, c.length, schema, schema_length, table, table_length, column,
                   column_length);
    });
}

DalCode DALTablePrivileges(DalIterator *it, const char *catalog, int32_t catalog_length, const char *schema,
                           int32_t schema_length, const char *table, int32_t table_length) {
    return route(it, DAL_CATALOG_PRIVILEGES, {catalog, catalog_length}, [&](DriverLink *l, void *d, Name c) {
        return ask(l->TablePrivileges, d, c.text, c.length, schema, schema_length, table, table_length);
    });
}

DalCode DALPrimaryKeys(DalIterator *it, const char *catalog, int32_t catalog_length, const char *schema,
                       int32_t schema_length, const char *table, int32_t table_length) {
    return route(it, DAL_CATALOG_PRIMARY_KEYS, {catalog, catalog_length}, [&](DriverLink *l, void *d, Name c) {
        return ask(l->PrimaryKeys, d, c.text, c.length, schema, schema_length, table, table_length);
    });
}

DalCode DALSpecialColumns(DalIterator *it, int32_t identifier_type, const char *catalog, int32_t catalog_length,
                          const char *schema, int32_t schema_length, const char *table, int32_t table_length,
                          int32_t scope, int32_t nullable) {
    return route(it, DAL_CATALOG_SPECIAL_COLUMNS, {catalog, catalog_length}, [&](DriverLink *l, void *d, Name c) {
        return ask(l->SpecialColumns, d, identifier_type, c.text, c.length, schema, schema_length, table, table_length,
                   scope, nullable);
    });
}

DalCode DALStatistics(DalIterator *it, const char *catalog, int32_t catalog_length, const char *schema,
                      int32_t schema_length, const char *table, int32_t table_length, int32_t unique, int32_t accuracy,
                      int32_t link) {
    auto call = [&](DriverLink *l, void *d, Name c) {
        return ask(l->Statistics, d, c.text, c.length, schema, schema_length, table, table_length, unique, accuracy);
    };
    if (link < 0) return route(it, DAL_CATALOG_STATISTICS, {catalog, catalog_length}, call);
    // The optimiser names the table's own link and passes the catalog as
    // that link reported it: no routing, and the other links stay unopened.
    if (link_at(it, link) == nullptr) {
        dal_post_unsupported(it->statement);
        return DAL_ERROR;
    }
    if (begin(it, DAL_CATALOG_STATISTICS, link) != DAL_SUCCESS) return DAL_ERROR;
    Name unchanged{catalog, catalog_length};
    return call_one(it, link, [&](DriverLink *l, void *d) { return call(l, d, unchanged); });
}

DalCode DALForeignKeys(DalIterator *it, const char *pk_catalog, int32_t pk_catalog_length, const char *pk_schema,
                       int32_t pk_schema_length, const char *pk_table, int32_t pk_table_length, const char *fk_catalog,
                       int32_t fk_catalog_length, const char *fk_schema, int32_t fk_schema_length, const char *fk_table,
                       int32_t fk_table_length) {
    if (begin(it, DAL_CATALOG_FOREIGN_KEYS, -1) != DAL_SUCCESS) return DAL_ERROR;
    Name pk{pk_catalog, pk_catalog_length}, fk{fk_catalog, fk_catalog_length};
    Name pk_rest{nullptr, 0}, fk_rest{nullptr, 0};
    int32_t pk_link = routed_link(it, pk, &pk_rest);
    int32_t fk_link = routed_link(it, fk, &fk_rest);
    auto call = [&](DriverLink *l, void *d, Name p, Name f) {
        return ask(l->ForeignKeys, d, p.text, p.length, pk_schema, pk_schema_length, pk_table, pk_table_length, f.text,
                   f.length, fk_schema, fk_schema_length, fk_table, fk_table_length);
    };
    if (pk_link >= 0 && fk_link >= 0 && pk_link != fk_link) {
        post_condition_on(it->statement, Condition::not_supported_text,
                          "SQLForeignKeys not currently supported across LINKS", {.origin = kDalOrigin});
        return DAL_ERROR;
    }
    if (pk_link >= 0 || fk_link >= 0) {
        Name p = pk_link >= 0 ? pk_rest : pk;
        Name f = fk_link >= 0 ? fk_rest : fk;
        return call_one(it, pk_link >= 0 ? pk_link : fk_link, [&](DriverLink *l, void *d) { return call(l, d, p, f); });
    }
    return call_every(it, [&](DriverLink *l, void *d) { return call(l, d, pk, fk); });
}

DalCode DALProcedures(DalIterator *it, const char *catalog, int32_t catalog_length, const char *schema,
                      int32_t schema_length, const char *procedure, int32_t procedure_length) {
    if (begin(it, it->catalog_kind, -1) != DAL_SUCCESS) return DAL_ERROR;
    return call_every(it, [&](DriverLink *l, void *d) {
        return ask(l->Procedures, d, catalog, catalog_length, schema, schema_length, procedure, procedure_length);
    });
}

DalCode DALProcedureColumns(DalIterator *it, const char *catalog, int32_t catalog_length, const char *schema,
                            int32_t schema_length, const char *procedure, int32_t procedure_length, const char *column,
                            int32_t column_length) {
    if (begin(it, it->catalog_kind, -1) != DAL_SUCCESS) return DAL_ERROR;
    return call_every(it, [&](DriverLink *l, void *d) {
        return ask(l->ProcedureColumns, d, catalog, catalog_length, schema, schema_length, procedure, procedure_length,
                   column, column_length);
    });
}

DalCode DALGetTypeInfo(DalIterator *it, int32_t sql_type) {
    constexpr int32_t VIEWS_LINK = 0;
    dal_forget_reader(it);
    it->single = 1;
    it->current = VIEWS_LINK;
    it->exhausted = 0;
    DriverLink *link = link_at(it, VIEWS_LINK);
    if (link == nullptr || link->GetTypeInfo == nullptr) {
        dal_post_unsupported(it->statement);
        return DAL_ERROR;
    }
    if (dal_open_links(it, VIEWS_LINK) != DAL_SUCCESS || it->driver_iterators[VIEWS_LINK] == nullptr) return DAL_ERROR;
    return link->GetTypeInfo(it->driver_iterators[VIEWS_LINK], sql_type);
}
