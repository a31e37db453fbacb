// The statement machine's tables: which calls each of the twelve statement
// states refuses, and where each call's outcome moves the statement. Read by
// stmt_state_transition (state_machine_stmt.cpp); pure, no handle access.
#include "states/state_tables_internal.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "support/api_index.h"

namespace states {
namespace {

// Refusal cells, one character per statement state 1..12:
//   .  allowed                      S  HY010
//   C  24000                        N  07005
//   A  HY011                        R  24000 when R is not 0
//   M  24000 when R exceeds 1       P  24000 when P, else HY010
//   U  24000 unless P               Q  HY011 when P, else HY010
struct CheckRow {
    int function;
    int variant;        // see check_variant
    char cells[13];
};

constexpr int kCatalog = -100;   // stands for every catalog function
constexpr int kAnyVariant = -1;

constexpr CheckRow kChecks[] = {
    //                       states 1...5....10.
    {4,        kAnyVariant, ".......SSSSS"},   // SQLBindCol
    {1002,     kAnyVariant, ".......SSSSS"},   // SQLBindParam
    {72,       kAnyVariant, ".......SSSSS"},   // SQLBindParameter
    {6,        0,           "SN.C...SSSSS"},   // SQLColAttribute
    {6,        1,           "S..C...SSSSS"},   //   field SQL_DESC_COUNT
    {8,        kAnyVariant, "SN.C...SSSSS"},   // SQLDescribeCol
    {11,       kAnyVariant, "...RCCCCCCCC"},   // SQLExecDirect
    {12,       kAnyVariant, "S..UPPPSSSSS"},   // SQLExecute
    {13,       kAnyVariant, "SSSC..SSSSSS"},   // SQLFetch
    {1021,     kAnyVariant, "SSSC..SSSSSS"},   // SQLFetchScroll
    {16,       kAnyVariant, ".......SSSSS"},   // SQLFreeStmt
    {17,       kAnyVariant, ".......SSSSS"},   // SQLGetCursorName
    {18,       kAnyVariant, "S......SSSSS"},   // SQLNumResultCols
    {63,       kAnyVariant, "S......SSSSS"},   // SQLNumParams
    {19,       kAnyVariant, "...MCCCSSSSS"},   // SQLPrepare
    {20,       kAnyVariant, "SSS....SSSSS"},   // SQLRowCount
    {21,       kAnyVariant, "...CCCCSSSSS"},   // SQLSetCursorName
    {kCatalog, kAnyVariant, "...RCCCSSSSS"},   // catalog functions
    {43,       kAnyVariant, "SSSCC..SSSSS"},   // SQLGetData
    {48,       kAnyVariant, "SSSSSSS.S.SS"},   // SQLParamData
    {49,       kAnyVariant, "SSSSSSSS..SS"},   // SQLPutData
    {58,       kAnyVariant, "S..SSSSSSSSS"},   // SQLDescribeParam
    {59,       kAnyVariant, "SSSC.S.SSSSS"},   // SQLExtendedFetch
    {61,       kAnyVariant, ".......SSSSS"},   // SQLMoreResults
    {68,       kAnyVariant, "SSSCC..SSSSS"},   // SQLSetPos
    {1003,     kAnyVariant, "CCCC...SSSSS"},   // SQLCloseCursor
    {1006,     kAnyVariant, "..........SS"},   // SQLFreeHandle
    {1008,     0,           ".......SSSSS"},   // SQLGetDescField
    {1008,     1,           "S..C...SSSSS"},   //   on an IRD
    {1009,     0,           ".......SSSSS"},   // SQLGetDescRec
    {1009,     1,           "S..C...SSSSS"},   //   on an IRD
    {1014,     0,           ".......SSSSS"},   // SQLGetStmtAttr
    {1014,     1,           "CCCC...SSSSS"},   //   SQL_ATTR_ROW_NUMBER
    {1017,     kAnyVariant, ".......SSSSS"},   // SQLSetDescField
    {1018,     kAnyVariant, ".......SSSSS"},   // SQLSetDescRec
    {1020,     0,           ".......QQQQQ"},   // SQLSetStmtAttr
    {1020,     1,           ".SSCCCCQQQQQ"},   //   cursor attributes
};

constexpr int kCatalogFunctions[] = {40, 47, 52, 53, 54, 56, 60, 65, 66, 67, 70};
// Statement attributes that shape the cursor and so cannot change once
// the statement is prepared: cursor type, concurrency, simulate cursor,
// use bookmarks, scrollable, sensitivity.
constexpr int kCursorAttributes[] = {6, 7, 10, 12, -1, -2};

template <size_t N>
constexpr bool contains(const int (&set)[N], int value) {
    for (int v : set)
        if (v == value) return true;
    return false;
}

constexpr int table_function(int function) { return contains(kCatalogFunctions, function) ? kCatalog : function; }

// Every entry point runs the check, and many the move: each function finds
// its first row at once.
constexpr size_t kFunctionSlots = 1024;
constexpr auto kCheckIndex = make_api_index<kFunctionSlots>(
    kChecks, [](const CheckRow &r) { return r.function; }, table_function);

int check_variant(int function, int selector) {
    switch (function) {
    case 6: return selector == 1001 ? 1 : 0;
    case 1008: case 1009: return selector ? 1 : 0;
    case 1014: return selector == 14 ? 1 : 0;
    case 1020: return contains(kCursorAttributes, selector) ? 1 : 0;
    default: return 0;
    }
}

constexpr Refusal kAllowed{};
constexpr Refusal kSequence{Condition::sequence};
constexpr Refusal kCursorState{Condition::invalid_cursor_state};
constexpr Refusal kNotCursor{Condition::not_cursor_specification};
constexpr Refusal kCannotSet{Condition::cannot_set_now};

Refusal cell_refusal(char cell, const StmtFacts &f) {
    switch (cell) {
    case 'S': return kSequence;
    case 'C': return kCursorState;
    case 'N': return kNotCursor;
    case 'A': return kCannotSet;
    case 'R': return f.result_sets != 0 ? kCursorState : kAllowed;
    case 'M': return f.result_sets > 1 ? kCursorState : kAllowed;
    case 'P': return f.prepared ? kCursorState : kSequence;
    case 'U': return f.prepared ? kAllowed : kCursorState;
    case 'Q': return f.prepared ? kCannotSet : kSequence;
    default: return kAllowed;
    }
}

// Outcomes of a call as its apply phase sees them.
enum class Outcome { any, failure, success, need_data, no_data, rows };

// Conditions on the prepared flag P and the result-set count R.
enum class Cond { always, prepared, unprepared, no_results, results, prepared_no_results,
                  prepared_results };

// Where the statement goes.
enum Next : int {
    keep = 0, to1 = 1, to2, to3, to4, to5, to6, to7, to8, to9, to10, to11, to12,
    origin = 100,   // back to where the data-at-execution sequence began
    wait,           // enter the wait for data at execution
    by_r_5_4,       // 5 when R is not 0, else 4
    by_p_2_1,       // 2 with P, else 1
    by_p_3_1,       // 3 with P, else 1
};

// One move: applies in the states marked X when the outcome and the
// condition match; the first matching row wins. `prepared`: -1 keeps P.
struct MoveRow {
    int function;
    char states[13];
    Outcome outcome;
    Cond cond;
    int next;
    int prepared;
};

constexpr MoveRow kMoves[] = {
    //                        states 1...5....10.
    {5,        ".......XXX..", Outcome::any,       Cond::always,        origin,   -1},
    {5,        "..........XX", Outcome::any,       Cond::always,        to12,     -1},
    {11,       "XXX.........", Outcome::failure,   Cond::always,        to1,       0},
    {11,       "XXX.........", Outcome::need_data, Cond::always,        wait,      0},
    {11,       "XXX.........", Outcome::success,   Cond::always,        by_r_5_4,  0},
    {11,       "...X........", Outcome::failure,   Cond::no_results,    to1,       0},
    {11,       "...X........", Outcome::failure,   Cond::results,       keep,      0},
    {11,       "...X........", Outcome::need_data, Cond::always,        wait,      0},
    {11,       "...X........", Outcome::success,   Cond::always,        by_r_5_4,  0},
    {12,       ".X..........", Outcome::need_data, Cond::always,        wait,     -1},
    {12,       ".X..........", Outcome::any,       Cond::always,        by_r_5_4, -1},
    {12,       "..X.........", Outcome::need_data, Cond::always,        wait,     -1},
    {12,       "..X.........", Outcome::success,   Cond::always,        to5,      -1},
    {12,       "...X........", Outcome::failure,   Cond::always,        to2,      -1},
    {12,       "...X........", Outcome::need_data, Cond::prepared,      wait,     -1},
    {12,       "...X........", Outcome::success,   Cond::prepared_results, to5,   -1},
    {13,       "....X.......", Outcome::success,   Cond::always,        to6,      -1},
    {1021,     "....X.......", Outcome::success,   Cond::always,        to6,      -1},
    {16,       "...X........", Outcome::any,       Cond::always,        by_p_2_1, -1},
    {16,       "....XXX.....", Outcome::any,       Cond::always,        by_p_3_1, -1},
    {19,       ".XXX........", Outcome::failure,   Cond::always,        to1,      -1},
    {19,       "XXXX........", Outcome::success,   Cond::results,       to3,       1},
    {19,       "XXXX........", Outcome::success,   Cond::no_results,    to2,       1},
    {kCatalog, "XXXX........", Outcome::success,   Cond::always,        to5,       0},
    {kCatalog, ".XXX........", Outcome::failure,   Cond::always,        to1,      -1},
    {48,       ".......X....", Outcome::failure,   Cond::always,        origin,   -1},
    {48,       ".......X....", Outcome::any,       Cond::always,        to9,      -1},
    {48,       ".........X..", Outcome::failure,   Cond::always,        origin,   -1},
    {48,       ".........X..", Outcome::need_data, Cond::always,        to9,      -1},
    {48,       ".........X..", Outcome::success,   Cond::always,        by_r_5_4, -1},
    {49,       "........X...", Outcome::failure,   Cond::always,        origin,   -1},
    {49,       "........X...", Outcome::success,   Cond::always,        to10,     -1},
    {49,       ".........X..", Outcome::failure,   Cond::always,        origin,   -1},
    {59,       "....X.......", Outcome::success,   Cond::always,        to7,      -1},
    {61,       "...X........", Outcome::no_data,   Cond::always,        by_p_2_1, -1},
    {61,       "...X........", Outcome::rows,      Cond::always,        to5,      -1},
    {61,       "....XXX.....", Outcome::no_data,   Cond::always,        by_p_2_1, -1},
    {61,       "....XXX.....", Outcome::rows,      Cond::always,        to5,      -1},
    {61,       "....XXX.....", Outcome::success,   Cond::always,        to4,      -1},
    {1003,     "....XXX.....", Outcome::any,       Cond::always,        by_p_3_1, -1},
};

bool cond_holds(Cond c, const StmtFacts &f) {
    switch (c) {
    case Cond::always: return true;
    case Cond::prepared: return f.prepared != 0;
    case Cond::unprepared: return f.prepared == 0;
    case Cond::no_results: return f.result_sets == 0;
    case Cond::results: return f.result_sets != 0;
    case Cond::prepared_no_results: return f.prepared != 0 && f.result_sets == 0;
    case Cond::prepared_results: return f.prepared != 0 && f.result_sets != 0;
    }
    return false;
}

bool outcome_matches(Outcome row, Outcome actual) {
    if (row == Outcome::any) return true;
    if (row == actual) return true;
    // Rows that speak of plain success also take the finer successes of
    // calls that have none of their own.
    return false;
}

// The integers each call reports, turned into one outcome.
Outcome outcome_of(int function, int a1, int a2, int a3, int a4) {
    switch (function) {
    case 11: case 12:
        if (a2) return Outcome::need_data;
        return a1 ? Outcome::success : Outcome::failure;
    case 48:
        if (!a1) return Outcome::failure;
        return a2 ? Outcome::need_data : Outcome::success;
    case 61:
        if (a4) return a2 ? Outcome::no_data : Outcome::failure;
        if (!a1) return Outcome::failure;
        return a3 ? Outcome::rows : Outcome::success;
    case 5: case 16: case 1003:
        return Outcome::success;
    default:
        return a1 ? Outcome::success : Outcome::failure;
    }
}

int resolve_next(int next, const StmtFacts &f) {
    switch (next) {
    case origin: return stmt_origin_state(f);
    case by_r_5_4: return f.result_sets != 0 ? 5 : 4;
    case by_p_2_1: return f.prepared ? 2 : 1;
    case by_p_3_1: return f.prepared ? 3 : 1;
    default: return next;   // keep (0) or a state
    }
}

constexpr auto kMoveIndex = make_api_index<kFunctionSlots>(
    kMoves, [](const MoveRow &r) { return r.function; }, table_function);

} // namespace

bool is_catalog_function(int function) { return contains(kCatalogFunctions, function); }

int stmt_origin_state(const StmtFacts &f) {
    if (f.need_data_origin == 11) return 1;
    return f.result_sets != 0 ? 3 : 2;
}

Refusal stmt_refusal(const StmtFacts &facts, int function, int selector) {
    if (facts.state < 1 || facts.state > 12) return kAllowed;
    const int first = kCheckIndex[function];
    if (first < 0) return kAllowed;
    const int key = kChecks[first].function;
    const int variant = check_variant(function, selector);
    for (size_t i = size_t(first); i < std::size(kChecks) && kChecks[i].function == key; ++i) {
        const CheckRow &row = kChecks[i];
        if (row.variant != kAnyVariant && row.variant != variant) continue;
        return cell_refusal(row.cells[facts.state - 1], facts);
    }
    return kAllowed;
}

StmtMove stmt_move(const StmtFacts &facts, int function, int a1, int a2, int a3, int a4) {
    StmtMove move{0, -1, false};
    if (facts.state < 1 || facts.state > 12) return move;
    if (function == 16 && a1 != 0) return move;   // only closing moves the statement
    const int first = kMoveIndex[function];
    const int key = first < 0 ? 0 : kMoves[first].function;
    const Outcome outcome = outcome_of(function, a1, a2, a3, a4);
    for (size_t i = first < 0 ? std::size(kMoves) : size_t(first); i < std::size(kMoves) && kMoves[i].function == key;
         ++i) {
        const MoveRow &row = kMoves[i];
        if (row.states[facts.state - 1] != 'X') continue;
        if (!outcome_matches(row.outcome, outcome) || !cond_holds(row.cond, facts)) continue;
        if (row.next == wait) {
            move.enter_wait = true;
            move.next_state = 8;
        } else {
            move.next_state = resolve_next(row.next, facts);
        }
        move.prepared = row.prepared;
        return move;
    }
    // No move; SQLExecDirect still forgets a prepared text.
    if (function == 11) move.prepared = 0;
    return move;
}

} // namespace states
