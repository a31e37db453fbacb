// Routing of definitions, privileges and users: which link receives a
// CREATE/DROP TABLE, CREATE/DROP INDEX, ALTER TABLE, GRANT, REVOKE, CREATE
// USER or DROP USER, and the refusals of the layer itself when none can.
// Called by the executor, which opens one DalIterator per statement.
#include <strings.h>

#include "dal/dal.h"
#include "dal/dal_internal.h"
#include "support/conditions.h"

namespace {

DalCode refuse(DalIterator *it, const char *text) {
    post_condition_on(it->statement, Condition::not_supported_text, text, {.origin = kDalOrigin});
    return DAL_ERROR;
}

// The link a name selects: the first non-null link, in index order, whose
// name equals it without regard to case; -1 when none does.
int32_t link_named(const DalIterator *it, const char *name) {
    for (int32_t i = 0; i < it->link_count; i++) {
        const DriverLink *link = dal_link_at(it, i);
        if (link != nullptr && strcasecmp(link->link_name, name) == 0) return i;
    }
    return -1;
}

// The link of named DDL: the one the name selects, else (empty name) the
// default link while the connection has no more links than its own three.
// -1 after the refusal is posted.
int32_t choose_ddl_link(DalIterator *it, const char *name) {
    if (name != nullptr && name[0] != '\0') {
        const int32_t index = link_named(it, name);
        if (index < 0) refuse(it, "Unable to match LINK specification");
        return index;
    }
    if (it->link_count > DAL_LINK_COUNT) {
        refuse(it, "DDL operations not permitted with more than one active DAL without LINK specification");
        return -1;
    }
    return DAL_DEFAULT_LINK;
}

// Named DDL: the link the TableInfo's link name chooses.
template <class Slot, class... Args>
DalCode call_named(DalIterator *it, TableInfo *table, Slot DriverLink::*slot, Args... args) {
    const int32_t index = choose_ddl_link(it, table->link_name);
    return index < 0 ? DAL_ERROR : dal_call_link(it, index, slot, table, args...);
}

// The user operations: a link chosen by the argument (null: the default
// link; an empty name matches a link whose name is empty), refused before
// opening when the link lacks the optional slot.
template <class Slot, class... Args>
DalCode call_user(DalIterator *it, const char *link_name, Slot DriverLink::*slot, const char *missing, Args... args) {
    int32_t index = DAL_DEFAULT_LINK;
    if (link_name != nullptr) {
        index = link_named(it, link_name);
        if (index < 0) return refuse(it, "Unable to match LINK specification");
    } else if (it->link_count > DAL_LINK_COUNT) {
        return refuse(it, "DDL operations not permitted with more than one active DAL without LINK specification");
    }
    DriverLink *link = dal_link_at(it, index);
    if (link == nullptr || link->*slot == nullptr) return refuse(it, missing);
    return dal_call_link(it, index, slot, args...);
}

} // namespace

DalCode DALCreateTable(DalIterator *it, TableInfo *table, int32_t column_count, ColumnDescription *columns,
                       int32_t key_count, ColumnDescription *keys, int32_t constraint_count,
                       ConstraintRecord *constraints) {
    return call_named(it, table, &DriverLink::CreateTable, column_count, static_cast<void *>(columns), key_count,
                      static_cast<void *>(keys), constraint_count, static_cast<void *>(constraints));
}

DalCode DALDropTable(DalIterator *it, TableInfo *table) { return call_named(it, table, &DriverLink::DropTable); }

DalCode DALCreateIndex(DalIterator *it, TableInfo *table, TableInfo *index, int32_t non_unique, int32_t key_count,
                       KeyColumn *keys) {
    return call_named(it, table, &DriverLink::CreateIndex, static_cast<void *>(index), non_unique, key_count, keys);
}

DalCode DALDropIndex(DalIterator *it, TableInfo *table, TableInfo *index) {
    return call_named(it, table, &DriverLink::DropIndex, static_cast<void *>(index));
}

DalCode DALAddColumn(DalIterator *it, TableInfo *table, int32_t count, ColumnDescription *columns) {
    return dal_call_link(it, table->driver_index, &DriverLink::AddColumn, table, count, static_cast<void *>(columns));
}

DalCode DALDropColumn(DalIterator *it, TableInfo *table, const char *column, int32_t column_number) {
    return dal_call_link(it, table->driver_index, &DriverLink::DropColumn, table, column, column_number);
}

DalCode DALAddConstraint(DalIterator *it, TableInfo *table, int32_t count, void *records, int32_t what,
                         int32_t reserved) {
    if (it->link_count > DAL_LINK_COUNT)
        return refuse(it, "DDL operations not permitted with more than one active DAL");
    if (dal_link_at(it, DAL_DEFAULT_LINK) == nullptr) return refuse(it, "DDL operation not supported");
    if (dal_open_links(it, DAL_DEFAULT_LINK) != DAL_SUCCESS) return DAL_ERROR;
    DriverLink *link = dal_link_at(it, DAL_DEFAULT_LINK);
    if (link->AddConstraint == nullptr) return refuse(it, "DDL operation not supported");
    return link->AddConstraint(it->driver_iterators[DAL_DEFAULT_LINK], table, count, records, what, reserved);
}

// The two messages name the Salesforce driver's operations whichever link
// was chosen.
DalCode DALCreateUser(DalIterator *it, const char *user, const char *authorization, const char *link) {
    return call_user(it, link, &DriverLink::CreateUser, "ZRVCreateUser not supported in ZRV Driver", user,
                     authorization);
}

DalCode DALDropUser(DalIterator *it, const char *user, const char *link) {
    return call_user(it, link, &DriverLink::DropUser, "ZRVDropUser not supported in ZRV Driver", user);
}
