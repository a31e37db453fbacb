// The SQL type that each Salesforce field type is described as. Names are
// compared exactly; any name not in the table is VARCHAR.
#include <cstring>

#include "zrv/sf_soap_internal.h"

namespace {

struct TypeRow {
    const char *name;
    int sql_type;
};

constexpr int kVarchar = 12, kTinyint = -6, kInteger = 4, kDouble = 8, kDate = 91, kTime = 92, kTimestamp = 93,
              kBinary = -2, kChar = 1, kLongVarchar = -1;

constexpr TypeRow kTypes[] = {
    {"string", kVarchar},   {"boolean", kTinyint},  {"int", kInteger},           {"double", kDouble},
    {"date", kDate},        {"time", kTime},        {"datetime", kTimestamp},    {"base64", kBinary},
    {"id", kChar},          {"reference", kChar},   {"currency", kDouble},       {"textarea", kLongVarchar},
    {"percent", kDouble},   {"phone", kVarchar},    {"url", kVarchar},           {"email", kVarchar},
    {"combobox", kVarchar}, {"picklist", kVarchar}, {"multipicklist", kVarchar}, {"anyType", kVarchar},
    {"location", kVarchar},
};

} // namespace

int sf_type(const char *name) {
    if (!name) return kVarchar;
    for (const TypeRow &row : kTypes)
        if (strcmp(row.name, name) == 0) return row.sql_type;
    return kVarchar;
}

int sf_boolean(const char *text) { return text && strcmp(text, "true") == 0 ? 1 : 0; }
