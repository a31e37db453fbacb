// Descriptor calls through the driver's exports: field widths as the
// application sees them (targets pre-filled with a sentinel so a write of
// the wrong width shows), the wide type mapping, COUNT, refusals, unbinding
// on a field change, and the record calls. Result descriptors are filled
// here directly, as preparing a statement would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/driver_loader.h"
#include "qvsf/handles.h"

namespace {

// Exercises the descriptor exports on the descriptors that belong to one statement, and compares
// what the calls report with what the driver's own records hold. Application descriptors are
// filled through SQLBindCol or the set calls; the result descriptor is filled by describe_column,
// which also puts the statement into a prepared state. Tests then read through the API, look
// straight into StmtHandle, or do both, since a call may succeed and yet change nothing. Refusals
// are checked by the SQLSTATE left on the descriptor handle itself.
constexpr unsigned char kSentinel = 0xA5;

StmtHandle *stmt_of(SQLHSTMT h) { return static_cast<StmtHandle *>(h); }

// Member order matters as the handles and function pointers are initialised from driver, which
// therefore has to be declared before them.
class Descriptors : public ::testing::Test {
protected:
    DriverLibrary driver;
    DriverHandles h{driver};
    decltype(&SQLGetDescField) get_field = driver.fn<decltype(&SQLGetDescField)>("SQLGetDescField");
    decltype(&SQLSetDescField) set_field = driver.fn<decltype(&SQLSetDescField)>("SQLSetDescField");
    decltype(&SQLGetDescRec) get_rec = driver.fn<decltype(&SQLGetDescRec)>("SQLGetDescRec");
    decltype(&SQLSetDescRec) set_rec = driver.fn<decltype(&SQLSetDescRec)>("SQLSetDescRec");
    decltype(&SQLBindCol) bind_col = driver.fn<decltype(&SQLBindCol)>("SQLBindCol");

    // These accessors read the handle from the statement at each call, so a test needn't keep
    // descriptor handles of its own.
    SQLHDESC ard() { return stmt_of(h.stmt)->ard; }
    SQLHDESC ird() { return stmt_of(h.stmt)->ird; }
    SQLHDESC ipd() { return stmt_of(h.stmt)->ipd; }
    std::string state(SQLHDESC d) { return driver.sqlstate(SQL_HANDLE_DESC, d); }

    // A prepared query whose result column `n` is a VARCHAR(20) named "NAME",
    // as the executor leaves the IRD.
    DescRecord &describe_column(int n, SQLSMALLINT type, SQLLEN octets) {
        StmtHandle *s = stmt_of(h.stmt);
        // Field reads on the IRD are refused while the statement is merely allocated, so it has to
        // look prepared, with a result, before the tests read from it.
        s->state = STMT_PREPARED_RESULT;
        s->prepared = 1;
        s->result_sets = 1;
        // Makes record n and sets its type and octet length. The fields assigned directly
        // afterwards have no parameter in SQLSetDescRec. The record's index equals the column
        // number, so column 1 is records[1].
        EXPECT_EQ(SQL_SUCCESS,
                  set_rec(ird(), static_cast<SQLSMALLINT>(n), type, 0, octets, 0, 0, nullptr, nullptr, nullptr));
        DescRecord &r = s->ird->records[n];
        r.display_size = octets;
        r.length = static_cast<SQLULEN>(octets);
        r.nullable = SQL_NULLABLE;
        r.label = "NAME";
        r.name = "NAME";
        s->ird->populated = 1;
        return r;
    }
};

TEST_F(Descriptors, FieldsAreWrittenAtTheirOdbcWidth) {
    DescRecord &r = describe_column(1, SQL_VARCHAR, 20);
    // Values unlike the defaults and unlike each other, so that reading the wrong field shows up
    // as a wrong number.
    r.precision = 7;
    r.datetime_interval_precision = 3;
    // Expected values for a VARCHAR of 20 octets: the concise type reads as wide and the octet
    // length doubles to 40, while TYPE stays narrow and LENGTH and DISPLAY_SIZE stay at 20. Header
    // fields such as COUNT are asked for with record number 1 as well, and the number must not
    // matter to them.
    struct Case {
        SQLSMALLINT field;
        SQLLEN value;
        SQLINTEGER width;
    } cases[] = {
        {SQL_DESC_CONCISE_TYPE, SQL_WVARCHAR, sizeof(SQLSMALLINT)},
        {SQL_DESC_TYPE, SQL_VARCHAR, sizeof(SQLSMALLINT)},
        {SQL_DESC_OCTET_LENGTH, 40, sizeof(SQLLEN)},
        {SQL_DESC_LENGTH, 20, sizeof(SQLULEN)},
        {SQL_DESC_DISPLAY_SIZE, 20, sizeof(SQLLEN)},
        {SQL_DESC_PRECISION, 7, sizeof(SQLSMALLINT)},
        {SQL_DESC_NULLABLE, SQL_NULLABLE, sizeof(SQLSMALLINT)},
        {SQL_DESC_DATETIME_INTERVAL_PRECISION, 3, sizeof(SQLINTEGER)},
        {SQL_DESC_ARRAY_SIZE, 1, sizeof(SQLULEN)},
        {SQL_DESC_COUNT, 1, sizeof(SQLSMALLINT)},
        {SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_AUTO, sizeof(SQLSMALLINT)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // Larger than the widest field, so the byte just after any field is still inside the
        // buffer and can be checked.
        unsigned char buffer[16];
        std::memset(buffer, kSentinel, sizeof buffer);
        SQLINTEGER length = -99;
        ASSERT_EQ(SQL_SUCCESS, get_field(ird(), 1, c.field, buffer, sizeof buffer, &length));
        EXPECT_EQ(c.width, length);
        SQLLEN got = 0;
        // Decodes by the expected width. memcpy avoids reading a byte buffer through a wider type,
        // and the assignment to got extends the sign.
        if (c.width == 2) {
            SQLSMALLINT v;
            std::memcpy(&v, buffer, 2);
            got = v;
        } else if (c.width == 4) {
            SQLINTEGER v;
            std::memcpy(&v, buffer, 4);
            got = v;
        } else {
            std::memcpy(&got, buffer, sizeof got);
        }
        EXPECT_EQ(c.value, got);
        // For a two-byte field this looks at buffer[2]: a driver that wrote four or eight bytes
        // would have overwritten the sentinel there.
        EXPECT_EQ(kSentinel, buffer[c.width]) << "written past the field's width";
    }
}

TEST_F(Descriptors, CharacterTypesReadWide) {
    // Pairs what is stored with what is reported. VARCHAR and CHAR double their octets, 20 to 40
    // and 5 to 10, whereas LONGVARCHAR changes its type but keeps 1000. INTEGER passes through
    // untouched.
    struct Case {
        SQLSMALLINT type;
        SQLLEN octets;
        SQLSMALLINT reported;
        SQLLEN reported_octets;
    } cases[] = {
        {SQL_VARCHAR, 20, SQL_WVARCHAR, 40},
        {SQL_CHAR, 5, SQL_WCHAR, 10},
        {SQL_LONGVARCHAR, 1000, SQL_WLONGVARCHAR, 1000},
        {SQL_INTEGER, 4, SQL_INTEGER, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Describes column 1 anew on each pass, overwriting the type and lengths of the previous
        // case.
        describe_column(1, c.type, c.octets);
        SQLSMALLINT type = 0;
        // A fixed-width field needs neither a buffer length nor a length pointer, so zero and null
        // are accepted here.
        ASSERT_EQ(SQL_SUCCESS, get_field(ird(), 1, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr));
        EXPECT_EQ(c.reported, type);
        SQLLEN octets = 0;
        ASSERT_EQ(SQL_SUCCESS, get_field(ird(), 1, SQL_DESC_OCTET_LENGTH, &octets, 0, nullptr));
        EXPECT_EQ(c.reported_octets, octets);
        SQLCHAR name[16];
        SQLSMALLINT name_length = 0, rec_type = 0, subtype = -1, precision, scale, nullable;
        SQLLEN rec_octets = -1;
        // The record call must apply the same mapping as the single-field calls above, or the two
        // ways of asking would disagree about one column.
        ASSERT_EQ(SQL_SUCCESS, get_rec(ird(), 1, name, sizeof name, &name_length, &rec_type, &subtype, &rec_octets,
                                       &precision, &scale, &nullable));
        EXPECT_EQ(c.reported, rec_type);
        EXPECT_EQ(c.reported_octets, rec_octets);
        EXPECT_STREQ("NAME", reinterpret_cast<char *>(name));
        EXPECT_EQ(4, name_length);
        // The stored record keeps the narrow type.
        EXPECT_EQ(c.type, stmt_of(h.stmt)->ird->records[1].concise_type);
    }
}

// SQL_C_CHAR has the same value as SQL_CHAR, so a wide mapping applied here by mistake would
// report SQL_WCHAR and 16 octets for an 8-byte buffer. The mapping must stay confined to result
// descriptors.
TEST_F(Descriptors, ApplicationDescriptorsReadBackTheCTypesBound) {
    char buffer[8];
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, nullptr));
    SQLSMALLINT type = 0;
    SQLLEN octets = 0;
    ASSERT_EQ(SQL_SUCCESS, get_field(ard(), 1, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, get_field(ard(), 1, SQL_DESC_OCTET_LENGTH, &octets, 0, nullptr));
    EXPECT_EQ(SQL_C_CHAR, type);
    EXPECT_EQ(static_cast<SQLLEN>(sizeof buffer), octets);
    // Cleared so that the record call has to write both values itself and can't pass on what the
    // field calls left behind.
    type = 0;
    octets = 0;
    ASSERT_EQ(SQL_SUCCESS, get_rec(ard(), 1, nullptr, 0, nullptr, &type, nullptr, &octets, nullptr, nullptr, nullptr));
    EXPECT_EQ(SQL_C_CHAR, type);
    EXPECT_EQ(static_cast<SQLLEN>(sizeof buffer), octets);
}

TEST_F(Descriptors, CountIsNeverNegative) {
    // Starts negative, so a count that was never written, or a raw -1 for an empty descriptor,
    // would fail the check for 0.
    SQLSMALLINT count = -5;
    ASSERT_EQ(SQL_SUCCESS, get_field(ard(), 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(0, count);
    SQLINTEGER target = 0;
    SQLLEN indicator = 0;
    // COUNT is the highest record in use, not the number of bindings: binding column 3 alone gives
    // 3.
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 3, SQL_C_LONG, &target, 0, &indicator));
    ASSERT_EQ(SQL_SUCCESS, get_field(ard(), 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(3, count);
    // A null target unbinds the column. With nothing bound below it, the count falls from 3
    // straight to 0, not to 2.
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 3, SQL_C_LONG, nullptr, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, get_field(ard(), 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(0, count);
}

TEST_F(Descriptors, RefusalsAndTheirDiagnostics) {
    StmtHandle *s = stmt_of(h.stmt);
    SQLSMALLINT v = 0;
    // A prepared statement without a result: its IRD was never filled.
    s->state = STMT_PREPARED_NO_RESULT;
    s->prepared = 1;
    EXPECT_EQ(SQL_ERROR, get_field(ird(), 0, SQL_DESC_TYPE, &v, 0, nullptr));
    EXPECT_EQ("HY007", state(ird()));
    // The statement's state guards its IRD.
    s->state = STMT_ALLOCATED;
    // The same request on the same unfilled IRD gives a different SQLSTATE for each statement
    // state, so the state is looked at before the record.
    EXPECT_EQ(SQL_ERROR, get_field(ird(), 1, SQL_DESC_TYPE, &v, 0, nullptr));
    EXPECT_EQ("HY010", state(ird()));
    s->state = STMT_EXECUTED_NO_RESULT;
    EXPECT_EQ(SQL_ERROR, get_field(ird(), 1, SQL_DESC_TYPE, &v, 0, nullptr));
    EXPECT_EQ("24000", state(ird()));
    s->state = STMT_ALLOCATED;
    EXPECT_EQ(SQL_ERROR, get_field(ard(), -1, SQL_DESC_TYPE, &v, 0, nullptr));
    EXPECT_EQ("07009", state(ard()));
    // A record past the count is the end of the data, not an error, whereas the negative number
    // above is an error.
    EXPECT_EQ(SQL_NO_DATA, get_field(ard(), 4, SQL_DESC_TYPE, &v, 0, nullptr));
    // Record 1 doesn't exist either, yet the answer is HY091 and not SQL_NO_DATA: the field
    // identifier is judged before the record number.
    EXPECT_EQ(SQL_ERROR, get_field(ard(), 1, 30, &v, 0, nullptr));
    EXPECT_EQ("HY091", state(ard()));
    char text[8];
    // A negative buffer length is refused for a character field.
    EXPECT_EQ(SQL_ERROR, get_field(ard(), 0, SQL_DESC_NAME, text, -1, nullptr));
    EXPECT_EQ("HY090", state(ard()));
}

TEST_F(Descriptors, ReadOnlyFieldsAreRefusedAndChangeNothing) {
    SQLINTEGER target = 0;
    // Binds record 1 while the loop writes to record 2. If a refused call had created the record
    // first, the count would read 2 at the end.
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 1, SQL_C_LONG, &target, 0, nullptr));
    const SQLSMALLINT read_only[] = {SQL_DESC_DISPLAY_SIZE,
                                     SQL_DESC_UNSIGNED,
                                     SQL_DESC_NAME,
                                     SQL_DESC_NULLABLE,
                                     SQL_DESC_ALLOC_TYPE,
                                     SQL_DESC_TYPE_NAME,
                                     SQL_DESC_LABEL,
                                     SQL_DESC_AUTO_UNIQUE_VALUE,
                                     30,
                                     35};
    for (SQLSMALLINT field : read_only) {
        SCOPED_TRACE(field);
        // Integer values travel in the pointer argument itself, so the 1 is cast and not passed by
        // address.
        EXPECT_EQ(SQL_ERROR, set_field(ard(), 2, field, reinterpret_cast<SQLPOINTER>(1), 0));
        EXPECT_EQ("HY091", state(ard()));
    }
    // No record was made and the binding stayed.
    EXPECT_EQ(1, stmt_of(h.stmt)->ard->count);
    EXPECT_EQ(&target, stmt_of(h.stmt)->ard->records[1].data_ptr);
}

TEST_F(Descriptors, ChangingAFieldUnbindsTheRecordUnlessItIsAPointer) {
    struct Case {
        SQLSMALLINT field;
        SQLPOINTER value;
        bool keeps_binding;
    };
    // Only its address is used, as a pointer value to store.
    SQLLEN indicator;
    const Case cases[] = {
        {SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(5), false},
        {SQL_DESC_OCTET_LENGTH, reinterpret_cast<SQLPOINTER>(64), false},
        {SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SHORT), false},
        {SQL_DESC_INDICATOR_PTR, &indicator, true},
        {SQL_DESC_OCTET_LENGTH_PTR, &indicator, true},
        {SQL_DESC_UNNAMED, reinterpret_cast<SQLPOINTER>(SQL_UNNAMED), true},
        {SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        SQLINTEGER target = 0;
        // Binds again on every pass because the case before may have cleared the data pointer.
        ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 1, SQL_C_LONG, &target, sizeof target, nullptr));
        ASSERT_EQ(SQL_SUCCESS, set_field(ard(), 1, c.field, c.value, 0));
        const DescRecord &r = stmt_of(h.stmt)->ard->records[1];
        // Changing a field that describes the data makes the bound buffer doubtful, so data_ptr
        // must drop to null. Pointer fields, UNNAMED and the header's ARRAY_SIZE leave it alone.
        EXPECT_EQ(c.keeps_binding ? static_cast<void *>(&target) : nullptr, r.data_ptr);
        // Unbinding must not discard the value that caused it.
        if (c.field == SQL_DESC_PRECISION) {
            EXPECT_EQ(5, r.precision);
        }
    }
    // ARRAY_SIZE was set with record number 1 but belongs to the header, so the value is found on
    // the descriptor and not in the record.
    EXPECT_EQ(4u, stmt_of(h.stmt)->ard->array_size);
}

TEST_F(Descriptors, ResultDescriptorsTakeOnlyPointersAndParameterTypes) {
    // The reference is kept across the calls below, so each check sees the live record.
    DescRecord &r = describe_column(1, SQL_INTEGER, 4);
    char buffer[4];
    // Writes to descriptive fields of the IRD report success and are dropped. A caller gets no
    // error, so the unchanged record is the only evidence.
    ASSERT_EQ(SQL_SUCCESS, set_field(ird(), 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CHAR), 0));
    EXPECT_EQ(SQL_INTEGER, r.concise_type);
    ASSERT_EQ(SQL_SUCCESS, set_field(ird(), 1, SQL_DESC_LENGTH, reinterpret_cast<SQLPOINTER>(99), 0));
    EXPECT_EQ(4u, r.length);
    // The data pointer, in contrast, is stored.
    ASSERT_EQ(SQL_SUCCESS, set_field(ird(), 1, SQL_DESC_DATA_PTR, buffer, 0));
    EXPECT_EQ(buffer, r.data_ptr);
    // COUNT of a result descriptor stays as the statement made it.
    ASSERT_EQ(SQL_SUCCESS, set_field(ird(), 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(5), 0));
    EXPECT_EQ(1, stmt_of(h.stmt)->ird->count);
}

TEST_F(Descriptors, CountChangesGrowAndShrinkApplicationDescriptors) {
    SQLINTEGER a = 1, b = 2;
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 1, SQL_C_LONG, &a, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 2, SQL_C_LONG, &b, 0, nullptr));
    // Lowering the count from 2 to 1 unbinds record 2. The check after it still reads records[2],
    // so the entry must stay addressable after the shrink.
    ASSERT_EQ(SQL_SUCCESS, set_field(ard(), 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(1), 0));
    EXPECT_EQ(1, stmt_of(h.stmt)->ard->count);
    EXPECT_EQ(nullptr, stmt_of(h.stmt)->ard->records[2].data_ptr);
    // A count raised by hand stands as given, although nothing is bound in records 2 to 4.
    ASSERT_EQ(SQL_SUCCESS, set_field(ard(), 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(4), 0));
    EXPECT_EQ(4, stmt_of(h.stmt)->ard->count);
    EXPECT_EQ(SQL_ERROR, set_field(ard(), 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(-1), 0));
    EXPECT_EQ("07009", state(ard()));
    // Lowering the count of an implementation descriptor has no effect.
    ASSERT_EQ(SQL_SUCCESS, set_field(ipd(), 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(3), 0));
    ASSERT_EQ(SQL_SUCCESS, set_field(ipd(), 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(1), 0));
    EXPECT_EQ(3, stmt_of(h.stmt)->ipd->count);
}

TEST_F(Descriptors, SetDescRecWritesTheWholeRecord) {
    char data[32];
    SQLLEN length = 0, indicator = 0;
    // The arguments after the type are subtype 0, octet length 16, precision 3 and scale 2,
    // followed by the three pointers, all different so that swapped fields would show.
    ASSERT_EQ(SQL_SUCCESS, set_rec(ard(), 2, SQL_TYPE_TIMESTAMP, 0, 16, 3, 2, data, &length, &indicator));
    const DescRecord &r = stmt_of(h.stmt)->ard->records[2];
    EXPECT_EQ(SQL_TYPE_TIMESTAMP, r.concise_type);
    // The concise timestamp type is split: TYPE becomes the general SQL_DATETIME. The subcode
    // would normally be SQL_CODE_TIMESTAMP, but it isn't derived when the caller passes its own.
    EXPECT_EQ(SQL_DATETIME, r.type);
    EXPECT_EQ(0, r.datetime_interval_code); // the subtype given wins
    EXPECT_EQ(16, r.octet_length);
    EXPECT_EQ(3, r.precision);
    EXPECT_EQ(2, r.scale);
    EXPECT_EQ(data, r.data_ptr);
    EXPECT_EQ(&length, r.octet_length_ptr);
    EXPECT_EQ(&indicator, r.indicator_ptr);
    // Writing record 2 of an empty descriptor raises the count to 2, even though record 1 was
    // never set.
    EXPECT_EQ(2, stmt_of(h.stmt)->ard->count);
}

TEST_F(Descriptors, CopyDescIsRefusedOnBothHandles) {
    auto copy = driver.fn<decltype(&SQLCopyDesc)>("SQLCopyDesc");
    // Both arguments are valid descriptors, and the refusal is posted on the source as well as the
    // target, so an application finds it whichever handle it asks.
    EXPECT_EQ(SQL_ERROR, copy(ard(), ipd()));
    EXPECT_EQ("HY000", state(ard()));
    EXPECT_EQ("HY000", state(ipd()));
    // A statement handle isn't accepted as a descriptor: the kind of handle is checked, not just
    // that the pointer is set.
    EXPECT_EQ(SQL_INVALID_HANDLE, copy(ard(), h.stmt));
}

TEST_F(Descriptors, WideFormsCountTheirUnits) {
    describe_column(1, SQL_VARCHAR, 20);
    auto get_field_w = driver.fn<decltype(&SQLGetDescFieldW)>("SQLGetDescFieldW");
    auto get_rec_w = driver.fn<decltype(&SQLGetDescRecW)>("SQLGetDescRecW");
    SQLWCHAR name[8];
    SQLINTEGER bytes = 0;
    // The wide field call measures in bytes both ways, so it is given sizeof name, and "NAME"
    // comes back as 4 x 2 = 8.
    ASSERT_EQ(SQL_SUCCESS, get_field_w(ird(), 1, SQL_DESC_NAME, name, sizeof name, &bytes));
    EXPECT_EQ(8, bytes); // four characters, in bytes
    EXPECT_EQ('N', name[0]);
    EXPECT_EQ(0, name[4]);
    SQLSMALLINT chars = 0, type = 0;
    SQLWCHAR small[3];
    // The wide record call measures in characters instead: three units hold "NA" and a terminator.
    // The cut affects only the name, and the type is still filled in.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              get_rec_w(ird(), 1, small, 3, &chars, &type, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(4, chars); // the whole name, in characters
    EXPECT_EQ(0, small[2]);
    EXPECT_EQ(SQL_WVARCHAR, type);
    EXPECT_EQ("01004", state(ird()));
}

} // namespace
