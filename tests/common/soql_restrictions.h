// Restrictions as a table scan hands them to the SOQL builder, made without
// a statement: Salesforce columns of every kind the builder tells apart, and
// an arena that keeps the values, texts and predicate nodes a restriction
// points at alive (and in place) for as long as it is used. Shared by the
// builder's unit tests, its fuzz target and the generation check against
// the emulator.
#pragma once

#include <cstdio>
#include <deque>
#include <string>

#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/numeric.h"

inline ColumnInfo soql_column(const char *name, int32_t concise, const char *local, int32_t searchable = 3) {
    ColumnInfo c{};
    snprintf(c.column, sizeof c.column, "%s", name);
    c.type.concise_type = concise;
    snprintf(c.type.local_type_name, sizeof c.type.local_type_name, "%s", local);
    c.type.searchable = searchable;
    return c;
}

namespace soql_columns {
inline const ColumnInfo text = soql_column("Name", 12, "xsd:string");
inline const ColumnInfo long_text = soql_column("Notes__c", -1, "xsd:string", 0);
inline const ColumnInfo id = soql_column("Account__c", 1, "tns:ID");
inline const ColumnInfo flag = soql_column("Checkbox__c", -6, "xsd:boolean");
inline const ColumnInfo integer = soql_column("Count__c", 4, "xsd:int");
inline const ColumnInfo dbl = soql_column("Ratio__c", 8, "xsd:double");
inline const ColumnInfo date = soql_column("Day__c", 91, "xsd:date");
inline const ColumnInfo date2 = soql_column("Day__c", 9, "xsd:date"); // the ODBC 2 code
inline const ColumnInfo stamp = soql_column("Stamp__c", 93, "xsd:dateTime");
inline const ColumnInfo time = soql_column("Clock__c", 92, "xsd:time");
inline const ColumnInfo blob = soql_column("Blob__c", -2, "xsd:base64Binary");
inline const ColumnInfo place = soql_column("Place__c", 12, "urn:location");
inline const ColumnInfo amount = soql_column("Amount__c", 2, "xsd:double");
} // namespace soql_columns

struct RestrictionArena {
    std::deque<Value> values; // a deque: what it holds stays put as it grows
    std::deque<std::string> texts;
    std::deque<LikePredicate> likes;
    std::deque<NullPredicate> nulls;
    std::deque<Restriction> restrictions;

    Value *make(int32_t type) {
        Value &v = values.emplace_back();
        v.node_type = VALUE_NODE_TYPE;
        v.type = type;
        return &v;
    }
    Value *text(std::string s) {
        texts.push_back(std::move(s));
        Value *v = make(VT_CHAR);
        v->data.text = texts.back().data();
        v->length = static_cast<int64_t>(texts.back().size());
        return v;
    }
    Value *integer(int32_t n) {
        Value *v = make(VT_INTEGER);
        v->data.integer = n;
        return v;
    }
    Value *bigint(int64_t n) {
        Value *v = make(VT_BIGINT);
        v->data.bigint = n;
        return v;
    }
    Value *dbl(double d) {
        Value *v = make(VT_DOUBLE);
        v->data.dbl = d;
        return v;
    }
    Value *date(int y, int m, int d) {
        Value *v = make(VT_DATE);
        v->data.date = {static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
        return v;
    }
    Value *stamp(int y, int mo, int d, int h, int mi, int s, SQLUINTEGER fraction) {
        Value *v = make(VT_TIMESTAMP);
        v->data.timestamp = {static_cast<SQLSMALLINT>(y),
                             static_cast<SQLUSMALLINT>(mo),
                             static_cast<SQLUSMALLINT>(d),
                             static_cast<SQLUSMALLINT>(h),
                             static_cast<SQLUSMALLINT>(mi),
                             static_cast<SQLUSMALLINT>(s),
                             fraction};
        return v;
    }
    Value *numeric(const char *digits, int precision, int scale) {
        Value *v = make(VT_NUMERIC);
        string_to_numeric(digits, &v->data.numeric, precision, scale);
        v->precision = precision;
        v->scale = scale;
        return v;
    }
    Value *null_value() {
        Value *v = make(VT_CHAR);
        v->null_flag = VALUE_IS_NULL;
        return v;
    }

    // column op value (op: the comparison codes 7-12, or 16 for IN).
    Restriction *compare(const ColumnInfo &column, int32_t op, Value *value) {
        Restriction &r = restrictions.emplace_back();
        r.column = const_cast<ColumnInfo *>(&column);
        r.op = op;
        r.value = value;
        r.value_node = value;
        return &r;
    }
    // column op column2.
    Restriction *columns(const ColumnInfo &column, int32_t op, const ColumnInfo &column2) {
        Restriction &r = restrictions.emplace_back();
        r.column = const_cast<ColumnInfo *>(&column);
        r.op = op;
        r.column2 = const_cast<ColumnInfo *>(&column2);
        return &r;
    }
    // column IS [NOT] NULL.
    Restriction *null_test(const ColumnInfo &column, bool negated) {
        NullPredicate &n = nulls.emplace_back();
        n.node_type = NODE_NULL_PREDICATE;
        n.negated = negated;
        Restriction &r = restrictions.emplace_back();
        r.column = const_cast<ColumnInfo *>(&column);
        r.op = 15;
        r.value_node = &n;
        return &r;
    }
    // column [NOT] LIKE, with the pattern compiled as the evaluator leaves
    // it in the node (null: a pattern that did not compile).
    Restriction *like(const ColumnInfo &column, bool negated, const std::string *code) {
        LikePredicate &l = likes.emplace_back();
        l.node_type = NODE_LIKE_PREDICATE;
        l.negated = negated;
        if (code) l.compiled = text(*code);
        Restriction &r = restrictions.emplace_back();
        r.column = const_cast<ColumnInfo *>(&column);
        r.op = 14;
        r.value_node = &l;
        return &r;
    }
};
