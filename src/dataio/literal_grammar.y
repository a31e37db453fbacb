/* The literal grammar: ODBC escape forms of date, time, timestamp and
   interval literals. A pure (reentrant) parser with its own symbol prefix;
   everything it makes lives in the parse handle's own memory. Driven by
   dataio_parse (literal_parse.cpp). */
%code requires {
#include "dataio/literal_grammar_internal.h"
}

%code {
#include <cstring>
#include "dataio/literals.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/memory.h"
#include "support/value_ops.h"

int dataiolex(DATAIOSTYPE *value, yyscan_t scanner);

namespace {

template <class T>
T *make_node(DataioHandle *h, int32_t type) {
    return static_cast<T *>(newNode(sizeof(T), type, h->own));
}

Value *make_datetime(DataioHandle *h, int32_t type, int64_t length) {
    Value *v = static_cast<Value *>(newNode(sizeof(Value), VALUE_NODE_TYPE, h->own));
    if (v) {
        v->type = type;
        v->length = length;
        v->total_length = length;
        v->memory = h->own;
    }
    return v;
}

// Fraction digits as nanoseconds: exactly nine places, leading zeros kept,
// digits past the ninth dropped.
uint32_t fraction_nanos(const char *digits) {
    uint32_t nanos = 0;
    int places = 0;
    for (const char *p = digits; *p && places < 9; ++p, ++places) nanos = nanos * 10 + static_cast<uint32_t>(*p - '0');
    for (; places < 9; ++places) nanos *= 10;
    return nanos;
}

IntervalField *make_field(DataioHandle *h, int32_t field, int32_t precision) {
    IntervalField *f = make_node<IntervalField>(h, NODE_INTERVAL_FIELD);
    if (f) {
        f->field = field;
        f->precision = precision;
    }
    return f;
}

// A seconds value that was written as a plain integer (INTEGER, or a NUMERIC
// of scale 0 for more than six digits); false for the pointed forms.
bool plain_integer(const Value *v, int32_t *out) {
    if (v->type == VT_INTEGER) {
        *out = v->data.integer;
        return true;
    }
    if (v->type != VT_NUMERIC || v->scale != 0) return false;
    int64_t n = 0;
    if (get_exact_bigint_from_value(v, &n) != 0 || n > INT32_MAX) {
        *out = -1; // refused by MakeInterval
        return true;
    }
    *out = static_cast<int32_t>(n);
    return true;
}

bool fits_date(int32_t y, int32_t m, int32_t d) { return y <= 32767 && m <= 65535 && d <= 65535; }

} // namespace

#define NEED(p) do { if (!(p)) { handle->no_memory = 1; YYABORT; } } while (0)
}

%define api.pure full
%define api.prefix {dataio}
%define api.token.prefix {LT_}
%lex-param {yyscan_t scanner}
%parse-param {yyscan_t scanner} {DataioHandle *handle}

%token <token> INTEGER WORD
%token DATE_OPEN TIME_OPEN TIMESTAMP_OPEN INTERVAL_OPEN
%token BLANK SPACE_KW TO YEAR MONTH DAY HOUR MINUTE SECOND
%token BAD_NUMBER

%type <value> date_text time_text timestamp_text seconds
%type <integer> fraction field opt_precision start_code end_code
%type <sign> sign
%type <node> interval_text qualifier start_field end_field single_field

%%

literal
    : DATE_OPEN date_text '}'            { handle->result = $2; }
    | TIME_OPEN time_text '}'            { handle->result = $2; }
    | TIMESTAMP_OPEN timestamp_text '}'  { handle->result = $2; }
    | INTERVAL_OPEN sign '\'' interval_text '\'' qualifier '}' {
          const char *refusal = "Invalid INTERVAL literal";
          Value *v = MakeInterval($2, static_cast<IntervalValue *>($4),
                                  static_cast<IntervalQualifier *>($6), handle->own, &refusal);
          if (!v) {
              handle->refused = 1;
              dataioerror(scanner, handle, refusal);
              YYABORT;
          }
          handle->result = v;
      }
    ;

date_text
    : '\'' INTEGER separator INTEGER separator INTEGER '\'' {
          if (!fits_date($2.number, $4.number, $6.number)) YYERROR;
          $$ = make_datetime(handle, VT_DATE, VALUE_DATE_LENGTH);
          NEED($$);
          $$->data.date = DATE_STRUCT{static_cast<SQLSMALLINT>($2.number), static_cast<SQLUSMALLINT>($4.number),
                                      static_cast<SQLUSMALLINT>($6.number)};
      }
    ;

time_text
    : '\'' INTEGER ':' INTEGER ':' INTEGER '\'' {
          if (!fits_date(0, $2.number, $4.number) || $6.number > 65535) YYERROR;
          $$ = make_datetime(handle, VT_TIME, VALUE_TIME_LENGTH);
          NEED($$);
          $$->data.time = TIME_STRUCT{static_cast<SQLUSMALLINT>($2.number), static_cast<SQLUSMALLINT>($4.number),
                                      static_cast<SQLUSMALLINT>($6.number)};
      }
    ;

timestamp_text
    : '\'' INTEGER separator INTEGER separator INTEGER BLANK INTEGER ':' INTEGER ':' INTEGER fraction '\'' {
          if (!fits_date($2.number, $4.number, $6.number) || !fits_date(0, $8.number, $10.number) ||
              $12.number > 65535)
              YYERROR;
          $$ = make_datetime(handle, VT_TIMESTAMP, VALUE_TIMESTAMP_LENGTH);
          NEED($$);
          $$->data.timestamp = TIMESTAMP_STRUCT{
              static_cast<SQLSMALLINT>($2.number),  static_cast<SQLUSMALLINT>($4.number),
              static_cast<SQLUSMALLINT>($6.number), static_cast<SQLUSMALLINT>($8.number),
              static_cast<SQLUSMALLINT>($10.number), static_cast<SQLUSMALLINT>($12.number),
              static_cast<SQLUINTEGER>($13)};
      }
    ;

separator : '-' | '/' ;

fraction
    : %empty              { $$ = 0; }
    | '.' INTEGER         { $$ = static_cast<int32_t>(fraction_nanos($2.text)); }
    ;

sign
    : %empty  { $$ = ' '; }
    | '+'     { $$ = '+'; }
    | '-'     { $$ = '-'; }
    ;

space : BLANK | SPACE_KW ;

field : INTEGER { $$ = $1.number; } ;

/* A plain integer in first or second place is an integer field; seconds
   written with a point, and seconds standing third, are a value. */
seconds
    : INTEGER             { $$ = MakeInteger($1.text, handle->own); NEED($$); }
    | INTEGER '.'         { $$ = MakeNumeric($1.text, "0", handle->own); if (!$$) YYERROR; }
    | '.' INTEGER         { $$ = MakeNumeric("0", $2.text, handle->own); if (!$$) YYERROR; }
    | INTEGER '.' INTEGER { $$ = MakeNumeric($1.text, $3.text, handle->own); if (!$$) YYERROR; }
    ;

interval_text
    : seconds {
          IntervalValue *p = make_node<IntervalValue>(handle, NODE_INTERVAL_VALUE);
          NEED(p);
          if (plain_integer($1, &p->first)) p->count = 1;
          else p->seconds = $1;
          $$ = p;
      }
    | field ':' seconds {
          IntervalValue *p = make_node<IntervalValue>(handle, NODE_INTERVAL_VALUE);
          NEED(p);
          p->first = $1;
          if (plain_integer($3, &p->second)) p->count = 2;
          else { p->seconds = $3; p->count = 1; }
          $$ = p;
      }
    | field ':' field ':' seconds {
          IntervalValue *p = make_node<IntervalValue>(handle, NODE_INTERVAL_VALUE);
          NEED(p);
          p->first = $1; p->second = $3; p->count = 2; p->seconds = $5;
          $$ = p;
      }
    | field space field {
          IntervalValue *p = make_node<IntervalValue>(handle, NODE_INTERVAL_VALUE);
          NEED(p);
          p->day = $1; p->first = $3; p->count = 1; p->has_day = 1;
          $$ = p;
      }
    | field space field ':' field {
          IntervalValue *p = make_node<IntervalValue>(handle, NODE_INTERVAL_VALUE);
          NEED(p);
          p->day = $1; p->first = $3; p->second = $5; p->count = 2; p->has_day = 1;
          $$ = p;
      }
    | field space field ':' field ':' seconds {
          IntervalValue *p = make_node<IntervalValue>(handle, NODE_INTERVAL_VALUE);
          NEED(p);
          p->day = $1; p->first = $3; p->second = $5; p->count = 2; p->has_day = 1; p->seconds = $7;
          $$ = p;
      }
    | field '-' field {
          IntervalValue *p = make_node<IntervalValue>(handle, NODE_INTERVAL_VALUE);
          NEED(p);
          p->first = $1; p->second = $3; p->count = 2; p->year_month = 1;
          $$ = p;
      }
    ;

opt_precision
    : %empty              { $$ = -1; }
    | '(' INTEGER ')'     { $$ = $2.number; }
    ;

start_code
    : YEAR { $$ = IFIELD_YEAR; } | MONTH { $$ = IFIELD_MONTH; } | DAY { $$ = IFIELD_DAY; }
    | HOUR { $$ = IFIELD_HOUR; } | MINUTE { $$ = IFIELD_MINUTE; }
    ;

end_code
    : YEAR { $$ = IFIELD_YEAR; } | MONTH { $$ = IFIELD_MONTH; } | DAY { $$ = IFIELD_DAY; }
    | HOUR { $$ = IFIELD_HOUR; } | MINUTE { $$ = IFIELD_MINUTE; }
    ;

start_field
    : start_code opt_precision { $$ = make_field(handle, $1, $2); NEED($$); }
    ;

end_field
    : end_code                 { $$ = make_field(handle, $1, 0); NEED($$); }
    | SECOND opt_precision     { $$ = make_field(handle, IFIELD_SECOND, $2); NEED($$); }
    ;

single_field
    : start_field              { $$ = $1; }
    | SECOND                   { $$ = make_field(handle, IFIELD_SECOND_ONLY, 0); NEED($$); }
    | SECOND '(' INTEGER ')' {
          IntervalField *f = make_field(handle, IFIELD_SECOND_ONLY, 0);
          PrecisionScale *ps = make_node<PrecisionScale>(handle, NODE_PRECISION_SCALE);
          NEED(f && ps);
          ps->precision = $3.number;
          f->precision_scale = ps;
          $$ = f;
      }
    | SECOND '(' INTEGER ',' INTEGER ')' {
          IntervalField *f = make_field(handle, IFIELD_SECOND_ONLY, 0);
          PrecisionScale *ps = make_node<PrecisionScale>(handle, NODE_PRECISION_SCALE);
          NEED(f && ps);
          ps->precision = $3.number;
          ps->scale = $5.number;
          ps->scale_written = 1;
          f->precision_scale = ps;
          $$ = f;
      }
    ;

qualifier
    : start_field TO end_field {
          IntervalQualifier *q = make_node<IntervalQualifier>(handle, NODE_INTERVAL_QUALIFIER);
          NEED(q);
          q->start = static_cast<IntervalField *>($1);
          q->end = static_cast<IntervalField *>($3);
          $$ = q;
      }
    | single_field {
          IntervalQualifier *q = make_node<IntervalQualifier>(handle, NODE_INTERVAL_QUALIFIER);
          NEED(q);
          q->single = static_cast<IntervalField *>($1);
          $$ = q;
      }
    ;

%%
