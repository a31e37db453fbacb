// The scalar-function tables: name lookups in either table, the names and
// rows answered for shared ids, and the argument ranges the parser checks.
#include <gtest/gtest.h>

#include <cstring>

#include "dataio/function_table.h"

namespace {

// `table` picks which of two name tables is searched. The same name can have an id in both, as
// SUBSTRING does with 60 and -4, and -99 means that the chosen table lacks it.
struct NameCase {
    const char *name;
    int32_t table;
    int32_t id;
};

// The whole name has to match: LOG10 is found, while LOG1 and LOG100, one character shorter and
// longer, are not.
TEST(FunctionTable, NamesAreFoundInAnyCaseInTheChosenTable) {
    const NameCase cases[] = {
        {"mid", 0, 60},
        {"SubStr", 0, 60},
        {"substring", 0, 60},
        {"SUBSTRING", 1, -4},
        {"trim", 1, -99},
        {"TRIM", 0, -99},
        {"abs", 0, 0},
        {"year", 0, 68},
        {"YEAR", 1, -99},
        {"char_length", 0, 9},
        {"CHARACTER_LENGTH", 1, -1},
        {"weekday", 0, 20},
        {"CONVERT", 0, 11},
        {"FOO", 0, -99},
        {"", 0, -99},
        {"LOG1", 0, -99},
        {"LOG100", 0, -99},
        {"LOG10", 0, 35},
        {"A", 0, -99},
        {"ZZZ", 0, -99},
        {"ABSX", 0, -99},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(sql92_get_function_id(c.name, c.table), c.id) << c.name << " in table " << c.table;
}

struct IdCase {
    int32_t id;
    const char *name; // null: no row
};

// Several names may share one id, and going back from the id gives a single name: 60 answers "MID"
// although SUBSTR and SUBSTRING lead to it too.
TEST(FunctionTable, SharedIdsAnswerTheirFirstRow) {
    const IdCase cases[] = {
        {9, "CHARACTER_LENGTH"},
        {14, "CURDATE"},
        {15, "CURRENT_TIME"},
        {20, "DAYOFWEEK"},
        {30, "LCASE"},
        {32, "LEN"},
        {60, "MID"},
        {65, "UCASE"},
        {-1, "CHARACTER_LENGTH"},
        {-4, "SUBSTRING"},
        {-8, "UPPER"},
        {-5, nullptr},
        {78, nullptr},
        {-99, nullptr},
    };
    for (const IdCase &c : cases) {
        const char *name = sql92_get_function_name(c.id);
        const FunctionRow *row = sql92_get_function_info(c.id);
        // An id without a row must give null from both lookups. The comparisons further down would
        // read through those nulls, so the case ends here.
        if (!c.name) {
            EXPECT_EQ(name, nullptr) << c.id;
            EXPECT_EQ(row, nullptr) << c.id;
            continue;
        }
        ASSERT_NE(name, nullptr) << c.id;
        EXPECT_STREQ(name, c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->id, c.id);
        EXPECT_STREQ(row->name, c.name);
    }
}

struct RangeCase {
    int32_t id;
    int32_t minimum, maximum;
};

TEST(FunctionTable, ArgumentRangesCountTheMandatoryMasks) {
    const RangeCase cases[] = {
        {33, 2, 3}, // LOCATE: the start is optional
        {60, 2, 3}, // MID's row decides for SUBSTR and SUBSTRING too
        {15, 0, 1}, // CURRENT_TIME's row decides for CURTIME
        {16, 0, 1}, {48, 0, 1}, {41, 0, 0}, {43, 0, 0}, {66, 0, 0}, {29, 4, 4}, {31, 2, 2}, {11, 2, 2}, {62, 3, 3},
    };
    for (const RangeCase &c : cases) {
        // Starts from -1, which no case expects, so an output the call leaves unset shows up.
        int32_t lo = -1, hi = -1;
        EXPECT_EQ(sql92_get_function_arg_range(c.id, &lo, &hi), 0) << c.id;
        EXPECT_EQ(lo, c.minimum) << c.id;
        EXPECT_EQ(hi, c.maximum) << c.id;
    }
    int32_t lo = -1, hi = -1;
    // The id has a row for name lookups but no argument range. The call fails and still sets both
    // outputs to 0.
    EXPECT_EQ(sql92_get_function_arg_range(-4, &lo, &hi), -1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
}

// Ids 0 to 77 must all have a row. Within a row the masks up to `max_args` are nonzero and the
// rest zero, so the count and the masks cannot drift apart when a row is edited.
TEST(FunctionTable, MasksBeyondTheMaximumAreEmpty) {
    for (int32_t id = 0; id <= 77; ++id) {
        const FunctionRow *row = sql92_get_function_info(id);
        ASSERT_NE(row, nullptr) << id;
        for (int i = row->max_args; i < FUNCTION_MAX_ARGUMENT_MASKS; ++i)
            EXPECT_EQ(row->arg_masks[i], 0u) << row->name << " mask " << i;
        for (int i = 0; i < row->max_args; ++i) EXPECT_NE(row->arg_masks[i], 0u) << row->name << " mask " << i;
    }
}

} // namespace
