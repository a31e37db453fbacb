// The EngineCallbacks table every connection carries. Slots whose engine
// parts are not built yet hold entries that refuse: with a statement at
// hand they post HYC00 "Optional feature not implemented" and fail, so no
// caller ever believes a statement ran.
#include "dataio/delivery.h"
#include "evaluate/evaluate.h"
#include "evaluate/like.h"
#include "execute/descriptors.h"
#include "execute/exec.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "support/long_buffer.h"
#include "interface/catalog_calls_internal.h"
#include "interface/frame.h"
#include "interface/handle_life.h"
#include "interface/info_calls_internal.h"
#include "parser/parser.h"
#include "parser/validator.h"

namespace {

// One pointer for the whole process, not one per connection. Null means no front is installed.
ValidationFront validation_front = nullptr;

// The pointer is read once into a local, so the value tested is the value called. The front is
// handed sql92_validate and so can run it itself. Whatever comes back goes to the caller
// unchanged, and install_text drops the parse on any result but StepResult::done.
StepResult validate_statement(StmtHandle *stmt) {
    if (ValidationFront front = validation_front) return front(stmt, sql92_validate);
    return sql92_validate(stmt);
}

} // namespace

// Takes effect on connections whose tables are already filled, because their slot holds
// validate_statement, which looks at the pointer on every call. Passing nullptr brings back plain
// validation.
void set_validation_front(ValidationFront front) { validation_front = front; }

// Sets only the slots named below; any other slot keeps what the caller had in it.
void fill_engine_callbacks(EngineCallbacks &c) {
    c.create_pd = create_pd;
    c.setup_descriptor_defaults = setup_descriptor_defaults;
    c.LocalSQLAllocDesc = LocalSQLAllocDesc;
    c.init_stmt = init_stmt;
    c.load_first_exec = load_first_exec;
    // Takes the wrapper rather than the validator of the same name. Storing sql92_validate here
    // would make install_text bypass an installed front.
    c.sql92_validate = validate_statement;
    c.sql92_free_handle = sql92_free_handle;
    c.sql92_geterror = sql92_geterror;
    c.sql92_parse = sql92_parse;
    c.sql92_alloc_handle = sql92_alloc_handle;
    c.term_stmt = term_stmt;
    c.LocalFreeDesc = LocalFreeDesc;
    c.release_pd = release_pd;
    c.release_exec = release_exec;
    c.fetch_positioned = fetch_positioned;
    c.extract_data = extract_data;
    // Runs on the calling thread or, for an asynchronous statement, on a worker through
    // run_on_worker. Both hold the connection's engine lock during the call.
    c.initialise_exec = initialise_exec;
    c.check_like = check_like;
    c.compile_like = compile_like;
    c.check_expression = check_expression;
    c.cb_eval_expression = cb_eval_expression;
    c.eval_cast = eval_cast;
    c._callback_table_setup = _callback_table_setup;
    c._callback_cpriv_setup = _callback_cpriv_setup;
    c._callback_columns_setup = _callback_columns_setup;
    c._callback_indexes_setup = _callback_indexes_setup;
    c._callback_tpriv_setup = _callback_tpriv_setup;
    c._callback_views_setup = _callback_views_setup;
    c._callback_get_info = _SQLGetInfo;
    c.refresh_correlated_querie = refresh_correlated_querie;
    c.__extract_deferred = __extract_deferred;
    c.extract_from_long_buffer = extract_from_long_buffer;
    c.rewind_long_buffer = rewind_long_buffer;
    c.validate_query_spec = validate_query_spec;
    c.extract_type_from_node = extract_type_from_node;
    c.RSRowCount = RSRowCount;
    c.create_internal_statement = create_internal_statement;
    c.release_internal_statement = release_internal_statement;
}
