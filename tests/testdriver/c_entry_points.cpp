// The test driver's state for tests in other languages (Python through
// ctypes, in the process whose driver manager loaded libqvsf_test.so):
// tables loaded from text in one call, indexes, capability answers, the
// loose mode, and the call record by operation.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/number_text.h"
#include "testdriver/test_driver.h"

namespace {

struct TypeName {
    const char *name;
    int32_t sql_type;
    int32_t size; // when the text gives none
};

constexpr TypeName type_names[] = {
    {"INTEGER", 4, 10}, {"SMALLINT", 5, 5},   {"TINYINT", -6, 3},     {"BIGINT", -5, 19}, {"BIT", -7, 1},
    {"DOUBLE", 8, 15},  {"FLOAT", 6, 15},     {"REAL", 7, 7},         {"NUMERIC", 2, 0},  {"DECIMAL", 3, 0},
    {"CHAR", 1, 1},     {"VARCHAR", 12, 255}, {"LONGVARCHAR", -1, 0}, {"BINARY", -2, 1},  {"VARBINARY", -3, 255},
    {"DATE", 91, 10},   {"TIME", 92, 8},      {"TIMESTAMP", 93, 19},
};

std::string trim(const std::string &text) {
    size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    return a == std::string::npos ? "" : text.substr(a, b - a + 1);
}

// "name TYPE[(n[,s])] [KEY]" -> a column (and whether it is a key column).
bool read_column(const std::string &spec, testdrv::Column &column, bool &key) {
    std::istringstream in(spec);
    std::string name, type, extra;
    in >> name >> type;
    key = (in >> extra) && strcasecmp(extra.c_str(), "KEY") == 0;
    if (name.empty() || type.empty()) return false;
    size_t open = type.find('(');
    std::string base = type.substr(0, open);
    for (const TypeName &t : type_names) {
        if (strcasecmp(t.name, base.c_str()) != 0) continue;
        column = testdrv::Column{name, t.sql_type, t.size};
        if (open != std::string::npos) {
            int first = static_cast<int>(leading_integer(type.c_str() + open + 1));
            size_t comma = type.find(',', open);
            int second = comma != std::string::npos ? static_cast<int>(leading_integer(type.c_str() + comma + 1)) : 0;
            if (t.sql_type == 2 || t.sql_type == 3) {
                column.precision = first;
                column.scale = second;
            } else {
                column.size = first;
            }
        }
        return true;
    }
    return false;
}

} // namespace

// Adds (or replaces) table `table`: columns "a INTEGER KEY, b VARCHAR(20),
// n NUMERIC(10,2), ...", rows one a line, fields split by tabs, \N for NULL.
// Answers the number of rows, -1 for a column it cannot read, -2 for a row
// with another number of fields.
extern "C" int qvsf_test_driver_load(const char *table, const char *columns, const char *rows) {
    testdrv::Table t;
    t.name = table;
    // Columns are split at the commas outside a type's parentheses.
    std::string spec;
    int depth = 0;
    for (const char *c = columns;; ++c) {
        if (*c == '\0' || (*c == ',' && depth == 0)) {
            testdrv::Column column;
            bool key = false;
            if (!read_column(trim(spec), column, key)) return -1;
            if (key) t.key.push_back(column.name);
            t.columns.push_back(column);
            spec.clear();
            if (*c == '\0') break;
            continue;
        }
        depth += *c == '(' ? 1 : *c == ')' ? -1 : 0;
        spec += *c;
    }
    const char *p = rows;
    while (*p != '\0') {
        const char *end = p;
        while (*end != '\0' && *end != '\n') ++end;
        std::vector<testdrv::Cell> row;
        for (const char *field = p;;) {
            const char *stop = field;
            while (stop < end && *stop != '\t') ++stop;
            std::string text(field, stop);
            row.push_back(text == "\\N" ? testdrv::Cell::Null() : testdrv::Cell(std::move(text)));
            if (stop >= end) break;
            field = stop + 1;
        }
        if (row.size() != t.columns.size()) return -2;
        t.rows.push_back(std::move(row));
        p = *end == '\n' ? end + 1 : end;
    }
    testdrv::Driver &d = testdrv::state();
    if (testdrv::Table *old = d.find(table))
        *old = std::move(t);
    else
        d.add_table(std::move(t));
    return static_cast<int>(d.find(table)->rows.size());
}

// An index on `columns` (comma-separated, key order) of a loaded table;
// 0, or -1 when there is no such table.
extern "C" int qvsf_test_driver_index(const char *table, const char *name, int unique, const char *columns) {
    testdrv::Table *t = testdrv::state().find(table);
    if (t == nullptr) return -1;
    testdrv::Index index{name, unique != 0, {}};
    std::stringstream list(columns);
    for (std::string column; std::getline(list, column, ',');) index.columns.push_back(trim(column));
    t->indexes.push_back(index);
    return 0;
}

extern "C" void qvsf_test_driver_reset(void) { testdrv::state().reset(); }
extern "C" void qvsf_test_driver_set_info(int code, int value) {
    testdrv::state().info[static_cast<DalInfoCode>(code)] = value;
}
extern "C" void qvsf_test_driver_set_loose(int on) { testdrv::state().loose = on != 0; }
extern "C" void qvsf_test_driver_set_reorder(int on) { testdrv::state().reorder = on != 0; }
extern "C" void qvsf_test_driver_clear_calls(void) { testdrv::state().calls.clear(); }
// Quiet: no call is recorded, Fetch only counted (for timings over many rows).
extern "C" void qvsf_test_driver_set_quiet(int on) { testdrv::state().quiet = on != 0; }
extern "C" int64_t qvsf_test_driver_fetches(void) { return testdrv::state().fetches; }

// The details of every call of operation `op` so far, one a line.
extern "C" const char *qvsf_test_driver_calls(const char *op) {
    static std::string text;
    text.clear();
    for (const testdrv::Call &c : testdrv::state().calls_of(op)) text += c.detail + "\n";
    return text.c_str();
}
