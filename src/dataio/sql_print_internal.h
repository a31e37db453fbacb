// The SQL printer's leaf texts: names, literal values and data types, each
// written so that the scanner and grammar read back exactly the node they
// came from. Internal to src/dataio; sql_print.cpp walks the tree.
#pragma once
#include <string>

#include "qvsf/nodes.h"

// Appends the name as the scanner reads it back: bare when it is an
// upper-case word that is not a keyword, in brackets when plain otherwise,
// in double quotes (inner ones doubled) when delimited. False when no form
// gives the name back (a control character, a bracket it cannot hold).
bool append_name(std::string &out, const Name *name);
// The same for a name written from two parts joined by "$" (a column's link
// and catalog), quoted as the second part is.
bool append_joined_name(std::string &out, const char *first, const Name *second);
// Appends a literal value; false for a value the dialect cannot write (a
// text holding a NUL, a NaN or infinite double, an unknown kind). Other
// control characters are written as they are: a string literal keeps them.
bool append_value(std::string &out, const Value *value);
// Appends a data type; a code outside the types of the grammar adds nothing.
void append_data_type(std::string &out, const DataType *type);
// " ( p" then ", s ) " with a non-zero scale, else " ) ".
void append_precision_scale(std::string &out, const PrecisionScale *node);
// An interval qualifier or one of its fields.
void append_interval_field(std::string &out, const IntervalField *field);
void append_interval_qualifier(std::string &out, const IntervalQualifier *qualifier);
