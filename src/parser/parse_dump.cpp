// sql92_dump: a parse printed back as SQL text, for SQLNativeSql.
#include "dataio/sql_print.h"
#include "parser/parser.h"

int sql92_dump(const ParseHandle *handle, int (*collector)(const char *piece, void *state), void *state) {
    return sql92_print_parse_tree(handle ? handle->root : nullptr, collector, state);
}
