// The DriverServices function as a driver calls it: posting, memory, the
// connection's user and password, long values, the evaluator's condition
// check and LIKE compile, and unknown operations.
#include "dal_fixture.h"

#include <string>

#include "dal/dal_internal.h"
#include "qvsf/value_record.h"
#include "support/conditions.h"
#include "support/long_buffer.h"

namespace {

TEST_F(DalFixture, PostingLandsOnTheGivenHandleAsTheDriverWroteIt) {
    DsPostError post{&stmt, "Tarnwick Skyfold Driver", 7, "HY000", "fails to query <a:b>"};
    helper_function(DS_POST_ERROR, &post);
    const DiagRecord *r = GetDiagRecord(stmt.diag, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->class_origin, "Tarnwick Skyfold Driver");
    EXPECT_EQ(r->native_error, 7);
    EXPECT_EQ(diag(stmt.diag), "HY000 fails to query <a:b>");
}

// A row of the conditions table as a driver posts it: the row's state, text
// and return code, with the driver's class origin and native error where it
// gives them (the row's origin where it does not); a number past the table
// posts nothing.
TEST_F(DalFixture, AConditionPostsItsRowWithTheDriversOriginAndNativeError) {
    struct Case {
        Condition condition;
        const char *detail;
        const char *origin;
        int32_t native;
        std::string posted;
        const char *posted_origin;
        SQLRETURN code;
    } cases[] = {
        {Condition::memory, nullptr, "Tarnwick Skyfold Driver", 0, "HY001 Memory allocation error",
         "Tarnwick Skyfold Driver", SQL_ERROR},
        {Condition::general_text, "Unexpected type in getdata", "Tarnwick Skyfold Driver", 99,
         "HY000 Unexpected type in getdata", "Tarnwick Skyfold Driver", SQL_ERROR},
        {Condition::general, "read only (50% done)", nullptr, 0, "HY000 General error: read only (50% done)",
         "ISO 9075", SQL_ERROR},
        {Condition::truncated, nullptr, "Test Driver", 0, "01004 String data, right truncated", "Test Driver",
         SQL_SUCCESS_WITH_INFO},
        {Condition::count_, "never", "Test Driver", 0, "", nullptr, SQL_SUCCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.posted);
        SetupErrorHeader(stmt.diag, 0);
        DsPostCondition post{&stmt, c.condition, c.detail, c.origin, c.native};
        helper_function(DS_POST_CONDITION, &post);
        EXPECT_EQ(diag(stmt.diag), c.posted);
        EXPECT_EQ(stmt.diag->return_code, c.code);
        const DiagRecord *r = GetDiagRecord(stmt.diag, 1);
        if (c.posted_origin == nullptr) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->class_origin, c.posted_origin);
        EXPECT_EQ(r->native_error, c.native);
    }
}

TEST_F(DalFixture, MemoryComesFromTheGivenHandleAndANegativeSizeGetsNone) {
    DsAllocate alloc{conn.memory, 64, nullptr};
    helper_function(DS_ALLOCATE, &alloc);
    EXPECT_NE(alloc.block, nullptr);
    DsAllocate refused{conn.memory, -1, reinterpret_cast<void *>(1)};
    helper_function(DS_ALLOCATE, &refused);
    EXPECT_EQ(refused.block, nullptr);
}

struct CredentialCase {
    std::string keys;
    std::string uid, pwd;
};

class Credentials : public DalFixture, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(Credentials, AreReadFromTheConnectionStringAndCutToFit) {
    keys(GetParam().keys.c_str());
    DsUserPassword r{};
    r.connection = &conn;
    helper_function(DS_USER_PASSWORD, &r);
    EXPECT_EQ(r.uid, GetParam().uid);
    EXPECT_EQ(r.pwd, GetParam().pwd);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Credentials,
    ::testing::Values(CredentialCase{"", "", ""}, CredentialCase{"uid=ann;pwd=secret;", "ann", "secret"},
                      CredentialCase{"UID=u;", "u", ""},
                      CredentialCase{"PWD=" + std::string(300, 'x') + ";", "", std::string(127, 'x')}),
    CaseName());

TEST_F(DalFixture, LongValueLengthPiecesAndRewind) {
    LongBuffer *buffer = allocate_long_buffer(conn.memory, 0, 0, nullptr, -1);
    ASSERT_EQ(append_to_long_buffer(buffer, "abcdef", 6), 0);
    buffer->complete = 1;
    Value value{};
    value.type = VT_LONG_VARCHAR;
    value.long_buffer = buffer;

    DsLongLength length{&value, 0};
    helper_function(DS_LONG_LENGTH, &length);
    EXPECT_EQ(length.length, 6);

    char piece[5];
    DsLongRead read{&value, piece, sizeof piece, 0, LongReadResult::failed};
    helper_function(DS_LONG_READ, &read);
    EXPECT_EQ(read.result, LongReadResult::more_remains);
    EXPECT_EQ(std::string(piece), "abcd");
    EXPECT_EQ(read.delivered, 4);
    helper_function(DS_LONG_READ, &read);
    EXPECT_EQ(read.result, LongReadResult::rest_delivered);
    EXPECT_EQ(std::string(piece), "ef");
    EXPECT_EQ(read.delivered, 2);

    DsLongRewind rewind{&value};
    helper_function(DS_LONG_REWIND, &rewind);
    helper_function(DS_LONG_READ, &read);
    EXPECT_EQ(std::string(piece), "abcd");
    release_long_buffer(buffer);
}

TEST_F(DalFixture, AReadOfAValueWithoutALongBufferDeliversNothing) {
    Value value{};
    char piece[8] = "keep";
    DsLongRead read{&value, piece, sizeof piece, 42, LongReadResult::rest_delivered};
    helper_function(DS_LONG_READ, &read);
    EXPECT_EQ(read.delivered, 0);
    EXPECT_EQ(read.result, LongReadResult::failed);
}

// The condition check and the LIKE compile hand a driver what the
// connection's evaluator answered, the truth through the driver's own
// pointer; before any connection installed an evaluator they fail.
TEST_F(DalFixture, ConditionAndLikeOperationsHandOnTheEvaluatorsAnswers) {
    const auto saved_check = static_check_expression;
    const auto saved_like = static_compile_like;
    static_check_expression = [](bool *holds, ParseNode *, MemHandle *, StmtHandle *) {
        *holds = true;
        return StepResult::done;
    };
    static_compile_like = [](ParseNode *, MemHandle *, EvalContext *) { return StepResult::failed; };
    bool holds = false;
    DsCheckCondition check{&holds, StepResult::failed, nullptr, conn.memory};
    helper_function(DS_CHECK_CONDITION, &check);
    EXPECT_EQ(check.result, StepResult::done);
    EXPECT_TRUE(holds);
    DsCompileLike like{nullptr, conn.memory, StepResult::done};
    helper_function(DS_COMPILE_LIKE, &like);
    EXPECT_EQ(like.result, StepResult::failed);

    static_check_expression = nullptr;
    static_compile_like = nullptr;
    holds = false;
    helper_function(DS_CHECK_CONDITION, &check);
    EXPECT_EQ(check.result, StepResult::failed);
    EXPECT_FALSE(holds);
    like.result = StepResult::done;
    helper_function(DS_COMPILE_LIKE, &like);
    EXPECT_EQ(like.result, StepResult::failed);
    static_check_expression = saved_check;
    static_compile_like = saved_like;
}

TEST_F(DalFixture, TypeRecordsAreTheBuiltInOnes) {
    TypeInfo type{};
    DsTypeInfo known{&type, 12, -1};
    helper_function(DS_TYPE_INFO, &known);
    EXPECT_EQ(known.result, 0);
    EXPECT_EQ(type.concise_type, 12);
    DsTypeInfo unknown{&type, 12345, 0};
    helper_function(DS_TYPE_INFO, &unknown);
    EXPECT_NE(unknown.result, 0);
}

TEST_F(DalFixture, MetadataIdIsTheStatementsAttribute) {
    stmt.metadata_id = 1;
    DsMetadataId r{&stmt, 0};
    helper_function(DS_METADATA_ID, &r);
    EXPECT_EQ(r.metadata_id, 1);
}

// Rows are read to be changed under a concurrency that allows changes.
TEST_F(DalFixture, RowsForChangeFollowTheStatementsConcurrency) {
    for (SQLULEN concurrency : {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES}) {
        stmt.concurrency = concurrency;
        DsRowsForChange r{&stmt, -1};
        helper_function(DS_ROWS_FOR_CHANGE, &r);
        EXPECT_EQ(r.for_change, concurrency == SQL_CONCUR_READ_ONLY ? 0 : 1) << concurrency;
    }
    DsRowsForChange none{nullptr, -1};
    helper_function(DS_ROWS_FOR_CHANGE, &none);
    EXPECT_EQ(none.for_change, 0);
}

TEST_F(DalFixture, AnUnknownOperationTouchesNothing) {
    DsMetadataId r{&stmt, 5};
    helper_function(0, &r);
    helper_function(99, &r);
    EXPECT_EQ(r.metadata_id, 5);
}

} // namespace
