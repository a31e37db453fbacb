// The records of a change statement waiting to go to the driver together:
// INSERT's rows, a searched UPDATE's or DELETE's records by key, held with
// copies of their values until they are sent as one batch of up to
// CHANGE_BATCH_SIZE records, and what the driver answered for each. A long
// value written is held by its contents, since the buffer it came in is
// the parameter's or the source row's and is filled again for the next
// one: in memory within the work memory, in a working file past it.
// Internal to src/execute/.
#pragma once
#include <sql.h>

#include <cstdint>
#include <vector>

#include "qvsf/dal_records.h"
#include "qvsf/driver.h"

struct StmtHandle;
struct MemHandle;

// The most records one change call carries.
constexpr int32_t CHANGE_BATCH_SIZE = 200;

// A record's answer after a send: the driver's outcome, the rows it
// changed, and the diagnostic records posted for it (from `first_posted`,
// the count of the statement's records before them, `posted` of them).
struct ChangeOutcome {
    int64_t tag; // the caller's name for the record: its parameter set or row
    DalCode outcome;
    int32_t rows;
    SQLINTEGER first_posted;
    int32_t posted;
};

class ChangeBatch {
public:
    ChangeBatch(StmtHandle *stmt, int32_t kind);
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch &) = delete;
    ChangeBatch &operator=(const ChangeBatch &) = delete;

    // Holds one record of `table` (every record of a batch is of one
    // table), its keys and values copied with their values; false after
    // posting when memory ran out or a long value could not be read.
    bool add(TableInfo *table, int64_t tag, int32_t key_count, const Restriction *keys, int32_t value_count,
             const Restriction *values);
    // Whether the held records are to go before another joins them: the
    // batch is full.
    bool ready() const { return int32_t(records_.size()) >= CHANGE_BATCH_SIZE; }
    bool empty() const { return records_.empty(); }
    // Sends the held records and answers each in `out`, in order; records
    // the driver did not send stay held (sent again by the next send when
    // the caller goes on), every other one is let go. With `more`, more
    // records are to follow, and the driver may hold back those of a call
    // it has not filled. The driver's answer of the whole batch:
    // DAL_OUTCOME_UNKNOWN when a reply was lost, DAL_NOT_SENT when a cancel
    // or the time-out stopped it before anything went (posted).
    DalCode send(std::vector<ChangeOutcome> *out, bool more = false);

private:
    struct Held {
        int64_t tag;
        std::vector<Restriction> keys, values;
        int64_t bytes = 0; // of its long values held in memory
    };
    void release(Held &h);
    bool written(const Restriction &r, bool value) const;
    Value *copy_of(const Restriction &r, bool value, Held &h);
    Value *hold_long(const Value *v, Held &h);

    StmtHandle *stmt_;
    int32_t kind_;
    TableInfo *table_ = nullptr;
    MemHandle *memory_ = nullptr;
    std::vector<Held> records_;
    int64_t held_bytes_ = 0; // of the long values held in memory
    int64_t budget_ = 0;     // the work memory they may take
};

// The records of one execution of a change statement outside a parameter
// array's sets (INSERT ... SELECT, a searched UPDATE or DELETE), sent in
// batches as they fill and at the end, counted as they are answered. A
// batch with a refused record ends the statement with what stays changed;
// one whose reply was lost ends it with those records' outcome unknown, and
// the rows not yet sent are not done; a cancel or the time-out ends it
// before the next batch, saying what stays changed.
class RowBatches {
public:
    // `total`: the rows the statement's source holds.
    RowBatches(StmtHandle *stmt, int32_t kind, int64_t total)
        : stmt_(stmt), batch_(stmt, kind), kind_(kind), total_(total) {}
    // Holds the record of source row `row` (from 1), sending the batch when
    // it is ready: SQL_SUCCESS to go on, SQL_ERROR after posting.
    SQLRETURN add(TableInfo *table, int64_t row, int32_t key_count, const Restriction *keys, int32_t value_count,
                  const Restriction *values);
    // Sends what is held: SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (a record
    // answered with information), or SQL_ERROR after posting.
    SQLRETURN finish();
    // The rows changed so far.
    int64_t changed() const { return changed_; }

private:
    SQLRETURN send(bool more);
    SQLRETURN send_held(bool more);

    StmtHandle *stmt_;
    ChangeBatch batch_;
    int32_t kind_;
    int64_t total_;
    int64_t changed_ = 0;
    bool info_ = false;
    bool ended_ = false; // a refusal, a lost reply or a stop was posted: nothing more goes
};
