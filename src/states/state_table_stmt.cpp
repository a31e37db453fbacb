// The statement machine's tables: which calls each of the twelve statement
// states refuses, and where each call's outcome moves the statement. Read by
// stmt_state_transition (state_machine_stmt.cpp); pure, no handle access.
#include "states/state_tables_internal.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include <sqlext.h>

#include "qvsf/handles.h"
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
    int variant; // see check_variant
    char cells[13];
};

constexpr int kCatalog = -100; // stands for every catalog function
constexpr int kAnyVariant = -1;

// clang-format off
constexpr CheckRow kChecks[] = {
    //                                      states 1...5....10.
    {SQL_API_SQLBINDCOL,       kAnyVariant, ".......SSSSS"},
    {SQL_API_SQLBINDPARAM,     kAnyVariant, ".......SSSSS"},
    {SQL_API_SQLBINDPARAMETER, kAnyVariant, ".......SSSSS"},
    {SQL_API_SQLCOLATTRIBUTE,  0,           "SN.C...SSSSS"},
    {SQL_API_SQLCOLATTRIBUTE,  1,           "S..C...SSSSS"},   //   field SQL_DESC_COUNT
    {SQL_API_SQLDESCRIBECOL,   kAnyVariant, "SN.C...SSSSS"},
    {SQL_API_SQLEXECDIRECT,    kAnyVariant, "...RCCCCCCCC"},
    {SQL_API_SQLEXECUTE,       kAnyVariant, "S..UPPPSSSSS"},
    {SQL_API_SQLFETCH,         kAnyVariant, "SSSC..SSSSSS"},
    {SQL_API_SQLFETCHSCROLL,   kAnyVariant, "SSSC..SSSSSS"},
    {SQL_API_SQLFREESTMT,      kAnyVariant, ".......SSSSS"},
    {SQL_API_SQLGETCURSORNAME, kAnyVariant, ".......SSSSS"},
    {SQL_API_SQLNUMRESULTCOLS, kAnyVariant, "S......SSSSS"},
    {SQL_API_SQLNUMPARAMS,     kAnyVariant, "S......SSSSS"},
    {SQL_API_SQLPREPARE,       kAnyVariant, "...MCCCSSSSS"},
    {SQL_API_SQLROWCOUNT,      kAnyVariant, "SSS....SSSSS"},
    {SQL_API_SQLSETCURSORNAME, kAnyVariant, "...CCCCSSSSS"},
    {kCatalog,                 kAnyVariant, "...RCCCSSSSS"},   // catalog functions
    {SQL_API_SQLGETDATA,       kAnyVariant, "SSSCC..SSSSS"},
    {SQL_API_SQLPARAMDATA,     kAnyVariant, "SSSSSSS.S.SS"},
    {SQL_API_SQLPUTDATA,       kAnyVariant, "SSSSSSSS..SS"},
    {SQL_API_SQLDESCRIBEPARAM, kAnyVariant, "S..SSSSSSSSS"},
    {SQL_API_SQLEXTENDEDFETCH, kAnyVariant, "SSSC.S.SSSSS"},
    {SQL_API_SQLMORERESULTS,   kAnyVariant, ".......SSSSS"},
    {SQL_API_SQLSETPOS,        kAnyVariant, "SSSCC..SSSSS"},
    {SQL_API_SQLCLOSECURSOR,   kAnyVariant, "CCCC...SSSSS"},
    {SQL_API_SQLFREEHANDLE,    kAnyVariant, "..........SS"},
    {SQL_API_SQLGETDESCFIELD,  0,           ".......SSSSS"},
    {SQL_API_SQLGETDESCFIELD,  1,           "S..C...SSSSS"},   //   on an IRD
    {SQL_API_SQLGETDESCREC,    0,           ".......SSSSS"},
    {SQL_API_SQLGETDESCREC,    1,           "S..C...SSSSS"},   //   on an IRD
    {SQL_API_SQLGETSTMTATTR,   0,           ".......SSSSS"},
    {SQL_API_SQLGETSTMTATTR,   1,           "CCCC...SSSSS"},   //   SQL_ATTR_ROW_NUMBER
    {SQL_API_SQLSETDESCFIELD,  kAnyVariant, ".......SSSSS"},
    {SQL_API_SQLSETDESCREC,    kAnyVariant, ".......SSSSS"},
    {SQL_API_SQLSETSTMTATTR,   0,           ".......QQQQQ"},
    {SQL_API_SQLSETSTMTATTR,   1,           ".SSCCCCQQQQQ"},   //   cursor attributes
};
// clang-format on

constexpr int kCatalogFunctions[] = {
    SQL_API_SQLCOLUMNS,          SQL_API_SQLGETTYPEINFO,      SQL_API_SQLSPECIALCOLUMNS,  SQL_API_SQLSTATISTICS,
    SQL_API_SQLTABLES,           SQL_API_SQLCOLUMNPRIVILEGES, SQL_API_SQLFOREIGNKEYS,     SQL_API_SQLPRIMARYKEYS,
    SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLPROCEDURES,       SQL_API_SQLTABLEPRIVILEGES,
};
// Statement attributes that shape the cursor and so cannot change once
// the statement is prepared.
constexpr int kCursorAttributes[] = {
    SQL_ATTR_CURSOR_TYPE,   SQL_ATTR_CONCURRENCY,       SQL_ATTR_SIMULATE_CURSOR,
    SQL_ATTR_USE_BOOKMARKS, SQL_ATTR_CURSOR_SCROLLABLE, SQL_ATTR_CURSOR_SENSITIVITY,
};

template <size_t N> constexpr bool contains(const int (&set)[N], int value) {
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
    case SQL_API_SQLCOLATTRIBUTE: return selector == SQL_DESC_COUNT ? 1 : 0;
    case SQL_API_SQLGETDESCFIELD:
    case SQL_API_SQLGETDESCREC: return selector ? 1 : 0;
    case SQL_API_SQLGETSTMTATTR: return selector == SQL_ATTR_ROW_NUMBER ? 1 : 0;
    case SQL_API_SQLSETSTMTATTR: return contains(kCursorAttributes, selector) ? 1 : 0;
    default: return 0;
    }
}

constexpr Refusal kAllowed{};
constexpr Refusal kSequence{Condition::sequence};
constexpr Refusal kCursorState{Condition::invalid_cursor_state};
constexpr Refusal kNotCursor{Condition::not_a_cursor_statement};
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
enum class Cond { always, prepared, unprepared, no_results, results, prepared_no_results, prepared_results };

// Where the statement goes: toN is state N of the tables' columns.
enum Next : int {
    keep = kStateStays,
    to1 = STMT_ALLOCATED,
    to2 = STMT_PREPARED_NO_RESULT,
    to3 = STMT_PREPARED_RESULT,
    to4 = STMT_EXECUTED_NO_RESULT,
    to5 = STMT_CURSOR_OPEN,
    to6 = STMT_FETCHED,
    to7 = STMT_EXTENDED_FETCHED,
    to8 = STMT_NEED_DATA,
    to9 = STMT_NEED_DATA_PUT,
    to10 = STMT_NEED_DATA_PUT_MORE,
    to11 = STMT_ASYNC_RUNNING,
    to12 = STMT_ASYNC_CANCELLED,
    origin = 100, // back to where the data-at-execution sequence began
    wait,         // enter the wait for data at execution
    by_r_5_4,     // STMT_CURSOR_OPEN when R is not 0, else STMT_EXECUTED_NO_RESULT
    by_p_2_1,     // STMT_PREPARED_NO_RESULT with P, else STMT_ALLOCATED
    by_p_3_1,     // STMT_PREPARED_RESULT with P, else STMT_ALLOCATED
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

// clang-format off
constexpr MoveRow kMoves[] = {
    //                                 states 1...5....10.
    {SQL_API_SQLCANCEL,        ".......XXX..", Outcome::any,       Cond::always,        origin,   -1},
    {SQL_API_SQLCANCEL,        "..........XX", Outcome::any,       Cond::always,        to12,     -1},
    {SQL_API_SQLEXECDIRECT,    "XXX.........", Outcome::failure,   Cond::always,        to1,       0},
    {SQL_API_SQLEXECDIRECT,    "XXX.........", Outcome::need_data, Cond::always,        wait,      0},
    {SQL_API_SQLEXECDIRECT,    "XXX.........", Outcome::success,   Cond::always,        by_r_5_4,  0},
    {SQL_API_SQLEXECDIRECT,    "...X........", Outcome::failure,   Cond::no_results,    to1,       0},
    {SQL_API_SQLEXECDIRECT,    "...X........", Outcome::failure,   Cond::results,       keep,      0},
    {SQL_API_SQLEXECDIRECT,    "...X........", Outcome::need_data, Cond::always,        wait,      0},
    {SQL_API_SQLEXECDIRECT,    "...X........", Outcome::success,   Cond::always,        by_r_5_4,  0},
    {SQL_API_SQLEXECUTE,       ".X..........", Outcome::need_data, Cond::always,        wait,     -1},
    {SQL_API_SQLEXECUTE,       ".X..........", Outcome::any,       Cond::always,        by_r_5_4, -1},
    {SQL_API_SQLEXECUTE,       "..X.........", Outcome::need_data, Cond::always,        wait,     -1},
    {SQL_API_SQLEXECUTE,       "..X.........", Outcome::success,   Cond::always,        to5,      -1},
    {SQL_API_SQLEXECUTE,       "...X........", Outcome::failure,   Cond::always,        to2,      -1},
    {SQL_API_SQLEXECUTE,       "...X........", Outcome::need_data, Cond::prepared,      wait,     -1},
    {SQL_API_SQLEXECUTE,       "...X........", Outcome::success,   Cond::prepared_results, to5,   -1},
    {SQL_API_SQLFETCH,         "....X.......", Outcome::success,   Cond::always,        to6,      -1},
    {SQL_API_SQLFETCHSCROLL,   "....X.......", Outcome::success,   Cond::always,        to6,      -1},
    {SQL_API_SQLFREESTMT,      "...X........", Outcome::any,       Cond::always,        by_p_2_1, -1},
    {SQL_API_SQLFREESTMT,      "....XXX.....", Outcome::any,       Cond::always,        by_p_3_1, -1},
    {SQL_API_SQLPREPARE,       ".XXX........", Outcome::failure,   Cond::always,        to1,      -1},
    {SQL_API_SQLPREPARE,       "XXXX........", Outcome::success,   Cond::results,       to3,       1},
    {SQL_API_SQLPREPARE,       "XXXX........", Outcome::success,   Cond::no_results,    to2,       1},
    {kCatalog,                 "XXXX........", Outcome::success,   Cond::always,        to5,       0},
    {kCatalog,                 ".XXX........", Outcome::failure,   Cond::always,        to1,      -1},
    {SQL_API_SQLPARAMDATA,     ".......X....", Outcome::failure,   Cond::always,        origin,   -1},
    {SQL_API_SQLPARAMDATA,     ".......X....", Outcome::any,       Cond::always,        to9,      -1},
    {SQL_API_SQLPARAMDATA,     ".........X..", Outcome::failure,   Cond::always,        origin,   -1},
    {SQL_API_SQLPARAMDATA,     ".........X..", Outcome::need_data, Cond::always,        to9,      -1},
    {SQL_API_SQLPARAMDATA,     ".........X..", Outcome::success,   Cond::always,        by_r_5_4, -1},
    {SQL_API_SQLPUTDATA,       "........X...", Outcome::failure,   Cond::always,        origin,   -1},
    {SQL_API_SQLPUTDATA,       "........X...", Outcome::success,   Cond::always,        to10,     -1},
    {SQL_API_SQLPUTDATA,       ".........X..", Outcome::failure,   Cond::always,        origin,   -1},
    {SQL_API_SQLEXTENDEDFETCH, "....X.......", Outcome::success,   Cond::always,        to7,      -1},
    {SQL_API_SQLMORERESULTS,   "...X........", Outcome::no_data,   Cond::always,        by_p_2_1, -1},
    {SQL_API_SQLMORERESULTS,   "...X........", Outcome::rows,      Cond::always,        to5,      -1},
    {SQL_API_SQLMORERESULTS,   "....XXX.....", Outcome::no_data,   Cond::always,        by_p_2_1, -1},
    {SQL_API_SQLMORERESULTS,   "....XXX.....", Outcome::rows,      Cond::always,        to5,      -1},
    {SQL_API_SQLMORERESULTS,   "....XXX.....", Outcome::success,   Cond::always,        to4,      -1},
    {SQL_API_SQLCLOSECURSOR,   "....XXX.....", Outcome::any,       Cond::always,        by_p_3_1, -1},
};
// clang-format on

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
    case SQL_API_SQLEXECDIRECT:
    case SQL_API_SQLEXECUTE:
        if (a2) return Outcome::need_data;
        return a1 ? Outcome::success : Outcome::failure;
    case SQL_API_SQLPARAMDATA:
        if (!a1) return Outcome::failure;
        return a2 ? Outcome::need_data : Outcome::success;
    case SQL_API_SQLMORERESULTS:
        if (a4) return a2 ? Outcome::no_data : Outcome::failure;
        if (!a1) return Outcome::failure;
        return a3 ? Outcome::rows : Outcome::success;
    case SQL_API_SQLCANCEL:
    case SQL_API_SQLFREESTMT:
    case SQL_API_SQLCLOSECURSOR: return Outcome::success;
    default: return a1 ? Outcome::success : Outcome::failure;
    }
}

int resolve_next(int next, const StmtFacts &f) {
    switch (next) {
    case origin: return stmt_origin_state(f);
    case by_r_5_4: return f.result_sets != 0 ? STMT_CURSOR_OPEN : STMT_EXECUTED_NO_RESULT;
    case by_p_2_1: return f.prepared ? STMT_PREPARED_NO_RESULT : STMT_ALLOCATED;
    case by_p_3_1: return f.prepared ? STMT_PREPARED_RESULT : STMT_ALLOCATED;
    default: return next; // keep or a state
    }
}

constexpr auto kMoveIndex = make_api_index<kFunctionSlots>(
    kMoves, [](const MoveRow &r) { return r.function; }, table_function);

} // namespace

int stmt_origin_state(const StmtFacts &f) {
    if (f.need_data_origin == SQL_API_SQLEXECDIRECT) return STMT_ALLOCATED;
    return f.result_sets != 0 ? STMT_PREPARED_RESULT : STMT_PREPARED_NO_RESULT;
}

Refusal stmt_refusal(const StmtFacts &facts, int function, int selector) {
    if (facts.state < STMT_ALLOCATED || facts.state > STMT_ASYNC_CANCELLED) return kAllowed;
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
    StmtMove move{kStateStays, -1, false};
    if (facts.state < STMT_ALLOCATED || facts.state > STMT_ASYNC_CANCELLED) return move;
    if (function == SQL_API_SQLFREESTMT && a1 != SQL_CLOSE) return move; // only closing moves the statement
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
            move.next_state = STMT_NEED_DATA;
        } else {
            move.next_state = resolve_next(row.next, facts);
        }
        move.prepared = row.prepared;
        return move;
    }
    // No move; SQLExecDirect still forgets a prepared text.
    if (function == SQL_API_SQLEXECDIRECT) move.prepared = 0;
    return move;
}

} // namespace states
