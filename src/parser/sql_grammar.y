/* The SQL grammar: one LALR(1) grammar over the scanner's tokens whose
 * actions build the parse nodes of qvsf/nodes.h in the parse's arena.
 * Statements, queries with joins and UNION, conditions, value expressions,
 * functions, literals and data types. Run by sql92_parse (parse_handle.cpp);
 * pure, so each parse keeps its stacks and values to itself. */

%code requires {
#include "parser/parser_internal.h"
}

%code top {
#include "dataio/function_table.h"
#include "dataio/literals.h"
#include "support/list.h"
#include "support/memory.h"
}

%{
// Stacks start at 200 entries and double up to 10,000; they come from the
// parse's arena, so a parse that unwinds leaves nothing behind.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYMALLOC(size) qv_mem_alloc(ps->arena, (size))
#define YYFREE(block) qv_mem_free(ps->arena, (block))

#define N(x) reinterpret_cast<ParseNode *>(x)
// An action whose builder refused the construct ends the parse.
#define CHECK(x) do { if (!(x)) YYABORT; } while (0)
%}

%define api.pure full
%define api.prefix {sql92}
%param {ParseState *ps}
%define parse.error simple

/* Shift is the right choice at every conflict: a NATURAL join takes the
 * longest right operand (6: JOIN, INNER, LEFT, RIGHT, FULL, NATURAL), a
 * parenthesised single value before ")" is a value
 * expression (1), a literal or marker first in TRIM is the trim character
 * (2), and TO after YEAR, DAY or HOUR in an interval type starts the form
 * with the precision after the end field (3). */
%expect 12

%union {
    char *text;
    int32_t number;
    ParseNode *node;
    ParseList *list;
    Name *name;
    TableName *table;
    QualifiedParts *parts;
    QueryEx *qex;
    QuerySpec *qspec;
    SelectProlog *prolog;
    FromClause *from;
    TableReference *tref;
    QualifiedJoin *join;
    JoinTypeNode *jtype;
    JoinSpec *jspec;
    DataType *dtype;
    PrecisionScale *pscale;
    IntervalField *ifield;
    IntervalQualifier *iqual;
    IntervalValue *ival;
    SecondsPart *secs;
    ConditionChain *chain;
    SelectSublist *item;
    ColumnDefinitions *coldef;
}

%token <text> IDENT DELIM_IDENT BRACKET_IDENT QUALIFIER DELIM_QUALIFIER BRACKET_QUALIFIER
%token <text> INTNUM APPROXNUM STRING BITSTRING HEXSTRING HASH_DATE
%token CONCAT LE GE NE
%token OPEN_FN OPEN_D OPEN_T OPEN_TS OPEN_INTERVAL OPEN_ESCAPE OPEN_OJ OPEN_CALL OPEN_RETURN_CALL CLOSE_BRACE
%token IQUOTE IBLANK
/* Tokens the grammar never accepts: the scanner's nesting limit and its failures. */
%token NESTING_LIMIT SCANNER_FAILED

%token <number> K_AT_IDENTITY K_ADD K_ALL K_ALTER K_AND K_ANY K_AS K_ASC K_AUTHORIZATION K_AUTO_INCREMENT
%token <number> K_AUTOINCREMENT K_AUTONUMBER K_AVG K_BETWEEN K_BIGINT K_BINARY K_BIT K_BIT_LENGTH K_BOTH K_BY
%token <number> K_BYTE K_CASCADE K_CASE K_CAST K_CHAR K_CHAR_LENGTH K_CHARACTER K_CHARACTER_LENGTH K_CHECK
%token <number> K_COALESCE K_COLUMN K_COMMIT K_CONSTRAINT K_COUNT K_COUNTER K_CREATE K_CURRENT K_CURRENT_DATE
%token <number> K_CURRENT_TIME K_CURRENT_TIMESTAMP K_CURRENT_USER K_DATE K_DATETIME K_DAY K_DEC K_DECIMAL
%token <number> K_DEFAULT K_DELETE K_DESC K_DISTINCT K_DOUBLE K_DROP K_ELSE K_END K_ESCAPE K_EXISTS K_FALSE
%token <number> K_FIRST K_FLOAT K_FOR K_FOREIGN K_FROM K_FULL K_GRANT K_GROUP K_HAVING K_HOUR K_IDENTITY K_IIF
%token <number> K_IMAGE K_IN K_INDEX K_INNER K_INSERT K_INTEGER K_INTERVAL K_INTO K_IS K_JOIN K_KEY K_LAST
%token <number> K_LEADING K_LEFT K_LIKE K_LONG K_LONGBLOB K_LONGCHAR K_LOWER K_MAX K_MEDIUMBLOB K_MEMO
%token <number> K_MIDDLEINT K_MIN K_MINUTE K_MONTH K_NATURAL K_NO K_NOT K_NULL K_NULLIF K_NUMERIC
%token <number> K_OCTET_LENGTH K_OF K_ON K_OPTION K_OR K_ORDER K_OUTER K_OVERLAPS K_POSITION K_PRECISION
%token <number> K_PRIMARY K_PRIVILEGES K_PUBLIC K_REAL K_REFERENCES K_RESTRICT K_REVOKE K_RIGHT K_ROLLBACK
%token <number> K_SECOND K_SELECT K_SET K_SIGNED K_SMALLINT K_SOME K_SUBSTRING K_SUM K_TABLE K_TEXT K_THEN
%token <number> K_TIME K_TIMESTAMP K_TINYBLOB K_TINYINT K_TO K_TOP K_TRAILING K_TRIM K_TRUE K_UNION K_UNIQUE
%token <number> K_UNSIGNED K_UPDATE K_UPPER K_USER K_USING K_VALUE K_VALUES K_VARBINARY K_VARCHAR K_VARYING
%token <number> K_VIEW K_WHEN K_WHERE K_WITH K_WORK K_YEAR K_YES

%type <list> statement_list
%type <node> statement
%type <node> alter_table_statement create_index_statement create_table_statement create_view_statement
%type <node> create_user_statement drop_user_statement positioned_delete_statement searched_delete_statement
%type <node> drop_index_statement drop_table_statement drop_view_statement grant_statement insert_statement
%type <node> revoke_statement select_statement select_for_update_statement positioned_update_statement
%type <node> searched_update_statement call_statement commit_statement rollback_statement

%type <qex> query_expression query_term
%type <qspec> query_spec subquery
%type <prolog> select_prolog
%type <number> set_quantifier top_option union_all_option ordering_option
%type <list> select_list select_sublist_list for_update_column_option column_reference_list
%type <item> select_sublist
%type <number> wildcard_on
%type <name> correlation_option correlation_name
%type <from> from_where_option
%type <list> table_reference_list
%type <tref> table_reference table_primary
%type <join> joined_table_reference joined_table
%type <jtype> join_type
%type <jspec> join_spec
%type <node> where_option having_option
%type <list> group_by_option order_by_option sort_spec_list
%type <node> sort_spec

%type <name> identifier qualifier name_or_star column_identifier user_name user_in_option cursor_name
%type <parts> qualified_name
%type <table> table_name
%type <node> column_reference
%type <list> column_name_list

%type <list> table_element_list column_definition_list column_constraint_option column_constraint_list
%type <list> index_column_list as_mapping_list privileges privilege_list column_list_option grantees grantee_list
%type <node> table_element table_constraint column_constraint as_mapping_item index_column privilege
%type <coldef> column_definition
%type <number> drop_behaviour unique_option check_option grant_option referential_action_option
%type <number> auto_increment_keyword
%type <node> insert_source set_clause
%type <list> set_clause_list call_argument_option call_argument_list
%type <node> call_argument

%type <node> search_condition where_condition boolean_factor boolean_primary predicate
%type <chain> or_chain and_chain
%type <node> not_predicate null_predicate comparison_predicate exists_predicate overlaps_predicate
%type <node> quantified_comparison_predicate like_pattern escape_option escape_character
%type <number> not_option comparison_operator quantifier
%type <list> row_value_constructor insert_value_list value_expression_list
%type <node> insert_value
%type <node> value_expression term factor value_primary dynamic_parameter
%type <node> cast_spec case_expression case_abbreviation case_spec else_clause
%type <list> when_clause_list
%type <node> when_clause function_call
%type <number> set_function_quantifier trim_spec
%type <list> function_arguments argument_list extract_arguments position_arguments
%type <node> datetime_field trim_operands trim_character

%type <node> literal signed_literal default_value character_string_literal bit_string_literal
%type <node> boolean_literal hex_string_literal datetime_literal date_literal time_literal timestamp_literal
%type <node> numeric_literal exact_numeric_literal approximate_numeric_literal general_value interval_literal
%type <number> unsigned_integer length precision scale length_option float_precision_option
%type <number> leading_precision_option seconds_precision_option char_length_option signedness_option
%type <number> sign_option interval_field_value
%type <secs> seconds_value
%type <ival> interval_string
%type <iqual> interval_qualifier
%type <ifield> start_field end_field single_field
%type <pscale> precision_scale_option
%type <dtype> data_type character_type exact_numeric_type approximate_numeric_type bit_type binary_type
%type <dtype> datetime_type interval_type

%start sql_text

%%

/* ---- Statements ---------------------------------------------------------- */

sql_text
    : statement_list                    { ps->handle->root = $1; }
    ;

statement_list
    : statement                         { $$ = nodeList(ps, $1, nullptr); }
    | statement_list ';' statement      { $$ = nodeList(ps, $3, $1); }
    ;

statement
    : alter_table_statement | create_index_statement | create_table_statement | create_view_statement
    | create_user_statement | drop_user_statement | positioned_delete_statement | searched_delete_statement
    | drop_index_statement | drop_table_statement | drop_view_statement | grant_statement | insert_statement
    | revoke_statement | select_statement | select_for_update_statement | positioned_update_statement
    | searched_update_statement | call_statement | commit_statement | rollback_statement
    ;

/* Data definition. */

alter_table_statement
    : K_ALTER K_TABLE table_name add_column_keyword table_element
        {
            AlterTableAdd *n = make_node<AlterTableAdd>(ps, NODE_ALTER_TABLE_ADD);
            n->table = $3;
            n->elements = nodeList(ps, $5, nullptr);
            $$ = N(n);
        }
    | K_ALTER K_TABLE table_name add_column_keyword '(' column_definition_list ')'
        {
            AlterTableAdd *n = make_node<AlterTableAdd>(ps, NODE_ALTER_TABLE_ADD);
            n->table = $3;
            n->elements = $6;
            $$ = N(n);
        }
    | K_ALTER K_TABLE table_name drop_column_keyword column_identifier drop_behaviour
        {
            AlterTableDrop *n = make_node<AlterTableDrop>(ps, NODE_ALTER_TABLE_DROP);
            n->table = $3;
            n->column = $5;
            n->behaviour = $6;
            $$ = N(n);
        }
    ;

add_column_keyword : K_ADD | K_ADD K_COLUMN ;
drop_column_keyword : K_DROP | K_DROP K_COLUMN ;

drop_behaviour
    : %empty        { $$ = BEHAVIOUR_NONE; }
    | K_CASCADE     { $$ = BEHAVIOUR_CASCADE; }
    | K_RESTRICT    { $$ = BEHAVIOUR_RESTRICT; }
    ;

create_index_statement
    : K_CREATE unique_option K_INDEX table_name K_ON table_name '(' index_column_list ')'
        {
            CreateIndex *n = make_node<CreateIndex>(ps, NODE_CREATE_INDEX);
            n->unique = $2;
            n->index = $4;
            n->table = $6;
            n->columns = $8;
            $$ = N(n);
        }
    | K_CREATE unique_option K_INDEX table_name K_ON table_name '(' index_column_list ')'
      K_ON K_KEY '(' unsigned_integer ')'
        {
            CreateIndex *n = make_node<CreateIndex>(ps, NODE_CREATE_INDEX);
            n->unique = $2;
            n->index = $4;
            n->table = $6;
            n->columns = $8;
            n->key_number = $13;
            $$ = N(n);
        }
    ;

unique_option
    : %empty        { $$ = 0; }
    | K_UNIQUE      { $$ = 1; }
    ;

index_column_list
    : index_column                          { $$ = nodeList(ps, $1, nullptr); }
    | index_column_list ',' index_column    { $$ = nodeList(ps, $3, $1); }
    ;

index_column
    : column_identifier ordering_option
        {
            IndexColumnDef *n = make_node<IndexColumnDef>(ps, NODE_INDEX_COLUMN_DEF);
            n->column = $1;
            n->ordering = $2;
            $$ = N(n);
        }
    ;

create_table_statement
    : K_CREATE K_TABLE table_name '(' table_element_list ')'
        {
            CreateTable *n = make_node<CreateTable>(ps, NODE_CREATE_TABLE);
            n->table = $3;
            n->elements = $5;
            $$ = N(n);
        }
    | K_CREATE K_TABLE table_name K_ON identifier '(' table_element_list ')'
        {
            CreateTable *n = make_node<CreateTable>(ps, NODE_CREATE_TABLE);
            n->table = $3;
            n->elements = $7;
            n->on_name = $5;
            $$ = N(n);
        }
    | K_CREATE K_TABLE table_name K_ON character_string_literal '(' table_element_list ')'
        {
            CreateTable *n = make_node<CreateTable>(ps, NODE_CREATE_TABLE);
            n->table = $3;
            n->elements = $7;
            n->on_text = reinterpret_cast<Value *>($5);
            $$ = N(n);
        }
    | K_CREATE K_TABLE table_name K_AS identifier '(' table_element_list ')'
        {
            CreateTable *n = make_node<CreateTable>(ps, NODE_CREATE_TABLE);
            n->table = $3;
            n->elements = $7;
            n->as_name = $5;
            $$ = N(n);
        }
    ;

table_element_list
    : table_element                         { $$ = nodeList(ps, $1, nullptr); }
    | table_element_list ',' table_element  { $$ = nodeList(ps, $3, $1); }
    ;

table_element
    : column_definition
        {
            ColumnElement *n = make_node<ColumnElement>(ps, NODE_COLUMN_ELEMENT);
            n->definition = $1;
            $$ = N(n);
        }
    | table_constraint
        {
            ColumnElement *n = make_node<ColumnElement>(ps, NODE_COLUMN_ELEMENT);
            n->constraint = reinterpret_cast<TableConstraint *>($1);
            $$ = N(n);
        }
    ;

column_definition_list
    : column_definition                             { $$ = nodeList(ps, $1, nullptr); }
    | column_definition_list ',' column_definition  { $$ = nodeList(ps, $3, $1); }
    ;

column_definition
    : column_identifier datatype_on data_type datatype_off column_constraint_option
        {
            $$ = make_node<ColumnDefinitions>(ps, NODE_COLUMN_DEFINITIONS);
            $$->column = $1;
            $$->data_type = $3;
            $$->constraints = $5;
        }
    ;

/* Reduced without a look-ahead token, so the flag holds for the type's first word. */
datatype_on : %empty { sql92_indatatype(ps, 1); } ;
datatype_off : %empty { sql92_indatatype(ps, 0); } ;

column_constraint_option
    : %empty                    { $$ = nullptr; }
    | column_constraint_list
    ;

column_constraint_list
    : column_constraint                         { $$ = nodeList(ps, $1, nullptr); }
    | column_constraint_list column_constraint  { $$ = nodeList(ps, $2, $1); }
    ;

column_constraint
    : K_CHECK '(' search_condition ')'
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_CHECK;
            n->check = $3;
            $$ = N(n);
        }
    | auto_increment_keyword
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_AUTO_INCREMENT;
            n->increment = 1;
            $$ = N(n);
        }
    | auto_increment_keyword '(' unsigned_integer ')'
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_AUTO_INCREMENT;
            n->seed = $3;
            n->increment = 1;
            $$ = N(n);
        }
    | auto_increment_keyword '(' unsigned_integer ',' unsigned_integer ')'
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_AUTO_INCREMENT;
            n->seed = $3;
            n->increment = $5;
            $$ = N(n);
        }
    | K_NOT K_NULL
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_NOT_NULL;
            $$ = N(n);
        }
    | K_NULL
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_NULL;
            $$ = N(n);
        }
    | K_PRIMARY K_KEY
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_PRIMARY_KEY;
            $$ = N(n);
        }
    | K_PRIMARY K_KEY K_ON K_KEY '(' unsigned_integer ')'
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_PRIMARY_KEY;
            n->key_number = $6;
            $$ = N(n);
        }
    | K_REFERENCES table_name
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_REFERENCES;
            n->references_table = $2;
            $$ = N(n);
        }
    | K_REFERENCES table_name '(' column_identifier ')'
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_REFERENCES;
            n->references_table = $2;
            n->references_column = $4;
            $$ = N(n);
        }
    | K_UNIQUE
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_UNIQUE;
            $$ = N(n);
        }
    | K_DEFAULT default_value
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_DEFAULT;
            n->default_value = $2;
            $$ = N(n);
        }
    | K_AS identifier '(' as_mapping_list ')'
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_AS;
            n->as_name = $2;
            n->as_arguments = $4;
            $$ = N(n);
        }
    | K_AS identifier
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_AS;
            n->as_name = $2;
            $$ = N(n);
        }
    | K_AS character_string_literal
        {
            ColumnConstraint *n = make_node<ColumnConstraint>(ps, NODE_COLUMN_CONSTRAINT);
            n->kind = CC_AS;
            n->as_text = reinterpret_cast<Value *>($2);
            $$ = N(n);
        }
    ;

auto_increment_keyword : K_AUTO_INCREMENT | K_AUTONUMBER | K_IDENTITY ;

as_mapping_list
    : as_mapping_item                       { $$ = nodeList(ps, $1, nullptr); }
    | as_mapping_list ',' as_mapping_item   { $$ = nodeList(ps, $3, $1); }
    ;

as_mapping_item
    : identifier '=' value_expression
        {
            DefinitionArg *n = make_node<DefinitionArg>(ps, NODE_DEFINITION_ARG);
            n->name = $1;
            n->value = $3;
            $$ = N(n);
        }
    | value_expression
        {
            DefinitionArg *n = make_node<DefinitionArg>(ps, NODE_DEFINITION_ARG);
            n->value = $1;
            $$ = N(n);
        }
    ;

table_constraint
    : constraint_name_option K_UNIQUE '(' column_name_list ')'
        {
            TableConstraint *n = make_node<TableConstraint>(ps, NODE_TABLE_CONSTRAINT);
            n->kind = TC_UNIQUE;
            n->columns = $4;
            $$ = N(n);
        }
    | constraint_name_option K_PRIMARY K_KEY '(' column_name_list ')'
        {
            TableConstraint *n = make_node<TableConstraint>(ps, NODE_TABLE_CONSTRAINT);
            n->kind = TC_PRIMARY_KEY;
            n->columns = $5;
            $$ = N(n);
        }
    | constraint_name_option K_PRIMARY K_KEY '(' column_name_list ')' K_ON K_KEY '(' unsigned_integer ')'
        {
            TableConstraint *n = make_node<TableConstraint>(ps, NODE_TABLE_CONSTRAINT);
            n->kind = TC_PRIMARY_KEY;
            n->columns = $5;
            n->key_number = $10;
            $$ = N(n);
        }
    | constraint_name_option K_CHECK '(' search_condition ')'
        {
            TableConstraint *n = make_node<TableConstraint>(ps, NODE_TABLE_CONSTRAINT);
            n->kind = TC_CHECK;
            n->check = $4;
            $$ = N(n);
        }
    | constraint_name_option K_FOREIGN K_KEY '(' column_name_list ')' K_REFERENCES table_name
      '(' column_name_list ')' referential_action_option
        {
            TableConstraint *n = make_node<TableConstraint>(ps, NODE_TABLE_CONSTRAINT);
            n->kind = TC_FOREIGN_KEY;
            n->columns = $5;
            n->references_table = $8;
            n->references_columns = $10;
            n->delete_action = $12;
            $$ = N(n);
        }
    | constraint_name_option K_FOREIGN K_KEY '(' column_name_list ')' K_REFERENCES table_name
      referential_action_option
        {
            TableConstraint *n = make_node<TableConstraint>(ps, NODE_TABLE_CONSTRAINT);
            n->kind = TC_FOREIGN_KEY;
            n->columns = $5;
            n->references_table = $8;
            n->delete_action = $9;
            $$ = N(n);
        }
    ;

constraint_name_option : %empty | K_CONSTRAINT identifier ;

referential_action_option
    : %empty                                { $$ = DELETE_NO_ACTION; }
    | K_ON K_DELETE K_NO identifier         { $$ = DELETE_NO_ACTION; }
    | K_ON K_DELETE K_CASCADE               { $$ = DELETE_CASCADE; }
    | K_ON K_DELETE K_SET K_NULL            { $$ = DELETE_SET_NULL; }
    | K_ON K_DELETE K_SET K_DEFAULT         { $$ = DELETE_SET_DEFAULT; }
    ;

create_view_statement
    : K_CREATE K_VIEW table_name K_AS query_expression check_option
        {
            CreateView *n = make_node<CreateView>(ps, NODE_CREATE_VIEW);
            n->view = $3;
            n->query = $5;
            n->check_option = $6;
            $$ = N(n);
        }
    | K_CREATE K_VIEW table_name '(' column_name_list ')' K_AS query_expression check_option
        {
            CreateView *n = make_node<CreateView>(ps, NODE_CREATE_VIEW);
            n->view = $3;
            n->columns = $5;
            n->query = $8;
            n->check_option = $9;
            $$ = N(n);
        }
    ;

check_option
    : %empty                        { $$ = 0; }
    | K_WITH K_CHECK K_OPTION       { $$ = 1; }
    ;

drop_index_statement
    : K_DROP K_INDEX table_name K_ON table_name
        {
            DropIndex *n = make_node<DropIndex>(ps, NODE_DROP_INDEX);
            n->index = $3;
            n->table = $5;
            $$ = N(n);
        }
    ;

drop_table_statement
    : K_DROP K_TABLE table_name drop_behaviour
        {
            DropTable *n = make_node<DropTable>(ps, NODE_DROP_TABLE);
            n->table = $3;
            n->behaviour = $4;
            $$ = N(n);
        }
    ;

drop_view_statement
    : K_DROP K_VIEW table_name drop_behaviour
        {
            DropView *n = make_node<DropView>(ps, NODE_DROP_VIEW);
            n->view = $3;
            n->behaviour = $4;
            $$ = N(n);
        }
    ;

create_user_statement
    : K_CREATE K_USER user_name user_in_option
        {
            CreateUser *n = make_node<CreateUser>(ps, NODE_CREATE_USER);
            n->user = $3;
            n->in_name = $4;
            $$ = N(n);
        }
    | K_CREATE K_USER user_name K_AUTHORIZATION user_name user_in_option
        {
            CreateUser *n = make_node<CreateUser>(ps, NODE_CREATE_USER);
            n->user = $3;
            n->authorization = $5;
            n->in_name = $6;
            $$ = N(n);
        }
    ;

drop_user_statement
    : K_DROP K_USER user_name user_in_option
        {
            DropUser *n = make_node<DropUser>(ps, NODE_DROP_USER);
            n->user = $3;
            n->in_name = $4;
            $$ = N(n);
        }
    ;

user_in_option
    : %empty                { $$ = nullptr; }
    | K_IN user_name        { $$ = $2; }
    ;

user_name : identifier ;

/* Privileges. */

grant_statement
    : K_GRANT privileges K_ON table_keyword_option table_name K_TO grantees grant_option
        {
            Grant *n = make_node<Grant>(ps, NODE_GRANT);
            n->privileges = $2;
            n->table = $5;
            n->grantees = $7;
            n->grant_option = $8;
            $$ = N(n);
        }
    ;

revoke_statement
    : K_REVOKE privileges K_ON table_keyword_option table_name K_FROM grantees drop_behaviour
        {
            Revoke *n = make_node<Revoke>(ps, NODE_REVOKE);
            n->table = $5;
            n->grantees = $7;
            n->behaviour = $8;
            n->privileges = $2;
            $$ = N(n);
        }
    ;

privileges
    : K_ALL                 { $$ = nullptr; }
    | K_ALL K_PRIVILEGES    { $$ = nullptr; }
    | privilege_list
    ;

privilege_list
    : privilege                     { $$ = nodeList(ps, $1, nullptr); }
    | privilege_list ',' privilege  { $$ = nodeList(ps, $3, $1); }
    ;

privilege
    : K_DELETE
        {
            Privilege *n = make_node<Privilege>(ps, NODE_PRIVILEGE);
            n->kind = PRIV_DELETE;
            $$ = N(n);
        }
    | K_INSERT
        {
            Privilege *n = make_node<Privilege>(ps, NODE_PRIVILEGE);
            n->kind = PRIV_INSERT;
            $$ = N(n);
        }
    | K_SELECT
        {
            Privilege *n = make_node<Privilege>(ps, NODE_PRIVILEGE);
            n->kind = PRIV_SELECT;
            $$ = N(n);
        }
    | K_UPDATE column_list_option
        {
            Privilege *n = make_node<Privilege>(ps, NODE_PRIVILEGE);
            n->kind = PRIV_UPDATE;
            n->columns = $2;
            $$ = N(n);
        }
    | K_REFERENCES column_list_option
        {
            Privilege *n = make_node<Privilege>(ps, NODE_PRIVILEGE);
            n->kind = PRIV_REFERENCES;
            n->columns = $2;
            $$ = N(n);
        }
    ;

column_list_option
    : %empty                        { $$ = nullptr; }
    | '(' column_name_list ')'      { $$ = $2; }
    ;

table_keyword_option : %empty | K_TABLE ;

grantees
    : K_PUBLIC              { $$ = nullptr; }
    | grantee_list
    ;

grantee_list
    : user_name                     { $$ = nodeList(ps, $1, nullptr); }
    | grantee_list ',' user_name    { $$ = nodeList(ps, $3, $1); }
    ;

grant_option
    : %empty                        { $$ = 0; }
    | K_WITH K_GRANT K_OPTION       { $$ = 1; }
    ;

/* Data manipulation. */

insert_statement
    : K_INSERT K_INTO table_name insert_source
        {
            Insert *n = make_node<Insert>(ps, NODE_INSERT);
            n->table = $3;
            n->source = reinterpret_cast<InsertSource *>($4);
            $$ = N(n);
        }
    ;

insert_source
    : K_DEFAULT K_VALUES
        {
            InsertSource *n = make_node<InsertSource>(ps, NODE_INSERT_SOURCE);
            n->default_values = 1;
            $$ = N(n);
        }
    | column_list_option query_spec
        {
            InsertSource *n = make_node<InsertSource>(ps, NODE_INSERT_SOURCE);
            n->columns = $1;
            n->query = $2;
            $$ = N(n);
        }
    | column_list_option K_VALUES row_value_constructor
        {
            InsertSource *n = make_node<InsertSource>(ps, NODE_INSERT_SOURCE);
            n->columns = $1;
            n->values = $3;
            $$ = N(n);
        }
    ;

searched_delete_statement
    : K_DELETE K_FROM table_name where_option
        {
            DeleteSearched *n = make_node<DeleteSearched>(ps, NODE_DELETE_SEARCHED);
            n->table = $3;
            n->where = $4;
            $$ = N(n);
        }
    ;

positioned_delete_statement
    : K_DELETE K_FROM table_name K_WHERE K_CURRENT K_OF cursor_name
        {
            DeletePos *n = make_node<DeletePos>(ps, NODE_DELETE_POS);
            n->table = $3;
            n->cursor = $7;
            $$ = N(n);
        }
    ;

searched_update_statement
    : K_UPDATE table_name K_SET set_clause_list where_option
        {
            UpdateSearched *n = make_node<UpdateSearched>(ps, NODE_UPDATE_SEARCHED);
            n->table = $2;
            n->set = $4;
            n->where = $5;
            $$ = N(n);
        }
    ;

positioned_update_statement
    : K_UPDATE table_name K_SET set_clause_list K_WHERE K_CURRENT K_OF cursor_name
        {
            UpdatePositioned *n = make_node<UpdatePositioned>(ps, NODE_UPDATE_POSITIONED);
            n->table = $2;
            n->set = $4;
            n->cursor = $8;
            $$ = N(n);
        }
    ;

cursor_name : identifier ;

set_clause_list
    : set_clause                        { $$ = nodeList(ps, $1, nullptr); }
    | set_clause_list ',' set_clause    { $$ = nodeList(ps, $3, $1); }
    ;

set_clause
    : column_identifier '=' '(' subquery ')'
        {
            SetColumnIdentifier *n = make_node<SetColumnIdentifier>(ps, NODE_SET_COLUMN_IDENTIFIER);
            n->column = $1;
            n->query = $4;
            $$ = N(n);
        }
    | column_identifier '=' value_expression
        {
            SetColumnIdentifier *n = make_node<SetColumnIdentifier>(ps, NODE_SET_COLUMN_IDENTIFIER);
            n->column = $1;
            n->value = $3;
            $$ = N(n);
        }
    | column_identifier '=' K_NULL
        {
            SetColumnIdentifier *n = make_node<SetColumnIdentifier>(ps, NODE_SET_COLUMN_IDENTIFIER);
            n->column = $1;
            n->set_null = 1;
            $$ = N(n);
        }
    | column_identifier '=' K_DEFAULT K_VALUE
        {
            SetColumnIdentifier *n = make_node<SetColumnIdentifier>(ps, NODE_SET_COLUMN_IDENTIFIER);
            n->column = $1;
            n->set_default = 1;
            $$ = N(n);
        }
    ;

/* Procedure calls and transactions. Every word names the procedure. */

call_statement
    : OPEN_CALL function_name_on table_name function_name_off call_argument_option CLOSE_BRACE
        {
            Procedure *n = make_node<Procedure>(ps, NODE_PROCEDURE);
            n->procedure = $3;
            n->arguments = $5;
            n->plain_call = 1;
            $$ = N(n);
        }
    | OPEN_RETURN_CALL return_marker function_name_on table_name function_name_off call_argument_option
      CLOSE_BRACE
        {
            Procedure *n = make_node<Procedure>(ps, NODE_PROCEDURE);
            n->procedure = $4;
            n->arguments = $6;
            n->plain_call = 0;
            n->return_marker = MakeDynamic(ps->handle->return_marker, ps->arena);
            CHECK(n->return_marker);
            $$ = N(n);
        }
    ;

/* The "?" of {?=call} comes first in the text, so it takes the first number. */
return_marker : %empty { ps->handle->return_marker = ps->handle->marker_count++; } ;

function_name_on : %empty { sql92_infunction(ps, 1); } ;
function_name_off : %empty { sql92_infunction(ps, 0); } ;

call_argument_option
    : %empty                        { $$ = nullptr; }
    | '(' call_argument_list ')'    { $$ = $2; }
    ;

call_argument_list
    : call_argument                         { $$ = nodeList(ps, $1, nullptr); }
    | call_argument_list ',' call_argument  { $$ = nodeList(ps, $3, $1); }
    ;

call_argument
    : %empty                { $$ = nullptr; }
    | value_expression
    ;

commit_statement
    : K_COMMIT              { $$ = N(make_node<Commit>(ps, NODE_COMMIT)); }
    | K_COMMIT K_WORK       { $$ = N(make_node<Commit>(ps, NODE_COMMIT)); }
    ;

rollback_statement
    : K_ROLLBACK            { $$ = N(make_node<Rollback>(ps, NODE_ROLLBACK)); }
    | K_ROLLBACK K_WORK     { $$ = N(make_node<Rollback>(ps, NODE_ROLLBACK)); }
    ;

/* ---- Queries ------------------------------------------------------------- */

select_statement
    : query_expression order_by_option
        {
            SelectStatement *n = make_node<SelectStatement>(ps, NODE_SELECT_STATEMENT);
            n->query = $1;
            n->order_by = $2;
            $$ = N(n);
        }
    ;

select_for_update_statement
    : select_prolog K_FOR K_UPDATE
        {
            SelectForUpdateStatement *n = make_node<SelectForUpdateStatement>(ps, NODE_SELECT_FOR_UPDATE_STATEMENT);
            n->prolog = $1;
            $$ = N(n);
        }
    | select_prolog K_FOR K_UPDATE K_OF for_update_column_option
        {
            SelectForUpdateStatement *n = make_node<SelectForUpdateStatement>(ps, NODE_SELECT_FOR_UPDATE_STATEMENT);
            n->prolog = $1;
            n->columns = $5;
            $$ = N(n);
        }
    ;

for_update_column_option
    : %empty                    { $$ = nullptr; }
    | column_reference_list
    ;

column_reference_list
    : column_reference                              { $$ = nodeList(ps, $1, nullptr); }
    | column_reference_list ',' column_reference    { $$ = nodeList(ps, $3, $1); }
    ;

/* UNION reads left to right; a query expression in parentheses is one
   term, marked so that its grouping is kept. */
query_expression
    : query_term
    | query_expression K_UNION union_all_option query_term
        {
            $$ = make_node<QueryEx>(ps, NODE_QUERY_EX);
            $$->left = $1;
            $$->right = $4;
            $$->union_all = $3;
        }
    ;

query_term
    : '(' query_expression ')'      { $$ = $2; $$->parenthesised = 1; }
    | query_spec
        {
            $$ = make_node<QueryEx>(ps, NODE_QUERY_EX);
            $$->spec = $1;
        }
    ;

union_all_option
    : %empty        { $$ = 0; }
    | K_ALL         { $$ = 1; }
    ;

subquery : query_spec ;

query_spec
    : select_prolog group_by_option having_option
        {
            $$ = make_node<QuerySpec>(ps, NODE_QUERY_SPEC);
            $$->prolog = $1;
            $$->group_by = $2;
            $$->having = $3;
        }
    ;

select_prolog
    : K_SELECT set_quantifier top_option select_list from_where_option
        {
            $$ = make_node<SelectProlog>(ps, NODE_SELECT_PROLOG);
            $$->quantifier = $2;
            $$->top = $3;
            $$->select_list = $4;
            if ($5) {
                $$->from = $5->tables;
                $$->where = $5->where;
            }
        }
    ;

set_quantifier
    : %empty        { $$ = QUANTIFIER_NONE; }
    | K_ALL         { $$ = QUANTIFIER_ALL; }
    | K_DISTINCT    { $$ = QUANTIFIER_DISTINCT; }
    ;

top_option
    : %empty                    { $$ = 0; }
    | K_TOP unsigned_integer    { $$ = $2; }
    ;

select_list
    : '*'                       { $$ = nullptr; }
    | select_sublist_list
    ;

select_sublist_list
    : select_sublist                            { $$ = nodeList(ps, $1, nullptr); }
    | select_sublist_list ',' select_sublist    { $$ = nodeList(ps, $3, $1); }
    ;

/* t.* is allowed while one item is read; an item inside a sub-query of the
 * item puts the outer item's permission back when it ends. */
select_sublist
    : wildcard_on value_expression correlation_option
        {
            ps->allow_wildcard = $1;
            $$ = make_select_item(ps, $2, $3);
        }
    | wildcard_on '(' subquery ')' correlation_option
        {
            ps->allow_wildcard = $1;
            $$ = make_select_item(ps, MakeExpr(ps, EXPR_OPERATOR, OP_SCALAR, nullptr, N($3)), $5);
        }
    ;

wildcard_on : %empty { $$ = ps->allow_wildcard; ps->allow_wildcard = 1; } ;

correlation_option
    : %empty                    { $$ = nullptr; }
    | K_AS correlation_name     { $$ = $2; }
    | correlation_name
    ;

correlation_name : identifier ;

from_where_option
    : %empty                    { $$ = nullptr; }
    | K_FROM table_reference_list where_option
        {
            $$ = make_node<FromClause>(ps, NODE_FROM_CLAUSE);
            $$->tables = $2;
            $$->where = $3;
        }
    ;

table_reference_list
    : table_reference                           { $$ = nodeList(ps, $1, nullptr); }
    | table_reference_list ',' table_reference  { $$ = nodeList(ps, $3, $1); }
    ;

table_reference
    : table_primary
    | joined_table_reference
        {
            $$ = make_node<TableReference>(ps, NODE_TABLE_REFERENCE);
            $$->joined = $1;
        }
    ;

table_primary
    : table_name correlation_option
        {
            $$ = make_node<TableReference>(ps, NODE_TABLE_REFERENCE);
            $$->table = $1;
            $$->correlation = $2;
        }
    | '(' subquery ')' correlation_option
        {
            $$ = make_node<TableReference>(ps, NODE_TABLE_REFERENCE);
            $$->correlation = $4;
            $$->query = $2;
        }
    ;

joined_table_reference
    : joined_table
    | '(' joined_table_reference ')'    { $$ = $2; }
    ;

joined_table
    : table_reference K_NATURAL join_type table_reference
        {
            $$ = make_node<QualifiedJoin>(ps, NODE_QUALIFIED_JOIN);
            $$->left = $1;
            $$->natural = 1;
            $$->side = $3->side;
            $$->kind = $3->kind;
            $$->right = $4;
        }
    | table_reference join_type table_reference join_spec
        {
            $$ = make_node<QualifiedJoin>(ps, NODE_QUALIFIED_JOIN);
            $$->left = $1;
            $$->side = $2->side;
            $$->kind = $2->kind;
            $$->right = $3;
            $$->on = $4->on;
            $$->using_columns = $4->using_columns;
        }
    | OPEN_OJ joined_table CLOSE_BRACE  { $$ = $2; }
    ;

join_type
    : K_JOIN                    { $$ = make_node<JoinTypeNode>(ps, NODE_JOIN_TYPE); $$->side = JOIN_LEFT; $$->kind = JOIN_INNER; }
    | K_INNER K_JOIN            { $$ = make_node<JoinTypeNode>(ps, NODE_JOIN_TYPE); $$->side = JOIN_LEFT; $$->kind = JOIN_INNER; }
    | K_LEFT K_OUTER K_JOIN     { $$ = make_node<JoinTypeNode>(ps, NODE_JOIN_TYPE); $$->side = JOIN_LEFT; $$->kind = JOIN_OUTER; }
    | K_LEFT K_JOIN             { $$ = make_node<JoinTypeNode>(ps, NODE_JOIN_TYPE); $$->side = JOIN_LEFT; $$->kind = JOIN_OUTER; }
    | K_RIGHT K_OUTER K_JOIN    { $$ = make_node<JoinTypeNode>(ps, NODE_JOIN_TYPE); $$->side = JOIN_RIGHT; $$->kind = JOIN_OUTER; }
    | K_RIGHT K_JOIN            { $$ = make_node<JoinTypeNode>(ps, NODE_JOIN_TYPE); $$->side = JOIN_RIGHT; $$->kind = JOIN_OUTER; }
    | K_FULL K_OUTER K_JOIN     { $$ = make_node<JoinTypeNode>(ps, NODE_JOIN_TYPE); $$->side = JOIN_FULL; $$->kind = JOIN_OUTER; }
    | K_FULL K_JOIN             { $$ = make_node<JoinTypeNode>(ps, NODE_JOIN_TYPE); $$->side = JOIN_FULL; $$->kind = JOIN_OUTER; }
    ;

join_spec
    : K_ON search_condition
        {
            $$ = make_node<JoinSpec>(ps, NODE_JOIN_SPEC);
            $$->on = $2;
        }
    | K_USING '(' column_name_list ')'
        {
            $$ = make_node<JoinSpec>(ps, NODE_JOIN_SPEC);
            $$->using_columns = $3;
        }
    ;

where_option
    : %empty                    { $$ = nullptr; }
    | K_WHERE where_condition   { $$ = $2; }
    ;

group_by_option
    : %empty                                { $$ = nullptr; }
    | K_GROUP K_BY value_expression_list    { $$ = $3; }
    ;

having_option
    : %empty                        { $$ = nullptr; }
    | K_HAVING search_condition     { $$ = $2; }
    ;

order_by_option
    : %empty                                { $$ = nullptr; }
    | K_ORDER K_BY sort_spec_list  { $$ = $3; }
    ;

sort_spec_list
    : sort_spec                                { $$ = nodeList(ps, $1, nullptr); }
    | sort_spec_list ',' sort_spec    { $$ = nodeList(ps, $3, $1); }
    ;

sort_spec
    : value_expression ordering_option
        {
            SortSpec *n = make_node<SortSpec>(ps, NODE_SORT_SPEC);
            n->expression = $1;
            n->ordering = $2;
            $$ = N(n);
        }
    ;

ordering_option
    : %empty        { $$ = ORDER_ASC; }
    | K_ASC         { $$ = ORDER_ASC; }
    | K_DESC        { $$ = ORDER_DESC; }
    ;

/* ---- Names --------------------------------------------------------------- */

identifier
    : IDENT             { $$ = make_name(ps, $1, 0); }
    | DELIM_IDENT       { $$ = make_name(ps, $1, 1); }
    | BRACKET_IDENT     { $$ = make_name(ps, $1, 0); }
    ;

qualifier
    : QUALIFIER             { $$ = make_qualifier_name(ps, $1); }
    | DELIM_QUALIFIER       { $$ = make_name(ps, $1, 1); }
    | BRACKET_QUALIFIER     { $$ = make_name(ps, $1, 0); }
    ;

name_or_star
    : identifier
    | '*'
        {
            if (!ps->allow_wildcard) {
                sql92_refuse(ps, "Wildcard not allowed here");
                YYABORT;
            }
            $$ = nullptr;
        }
    ;

/* Parts a.b.c.d; the scanner set in_function with the first qualifier and
 * each form clears it before the next token is read. */
qualified_name
    : identifier                                    { $$ = make_parts(ps, nullptr, nullptr, nullptr, $1); }
    | qualifier name_or_star                        { sql92_infunction(ps, 0); $$ = make_parts(ps, nullptr, nullptr, $1, $2); }
    | qualifier '.' name_or_star                    { sql92_infunction(ps, 0); $$ = make_parts(ps, nullptr, $1, nullptr, $3); }
    | qualifier qualifier name_or_star              { sql92_infunction(ps, 0); $$ = make_parts(ps, nullptr, $1, $2, $3); }
    | qualifier qualifier qualifier name_or_star    { sql92_infunction(ps, 0); $$ = make_parts(ps, $1, $2, $3, $4); }
    | qualifier '.' qualifier name_or_star          { sql92_infunction(ps, 0); $$ = make_parts(ps, $1, nullptr, $3, $4); }
    | qualifier qualifier '.' name_or_star          { sql92_infunction(ps, 0); $$ = make_parts(ps, $1, $2, nullptr, $4); }
    | qualifier '.' '.' name_or_star                { sql92_infunction(ps, 0); $$ = make_parts(ps, $1, nullptr, nullptr, $4); }
    ;

table_name
    : qualified_name
        {
            if (!$1->d) {
                sql92_refuse(ps, "Wildcard not allowed here");
                YYABORT;
            }
            $$ = make_table_name(ps, $1);
        }
    ;

column_reference
    : qualified_name    { $$ = N(make_column_reference(ps, $1)); }
    ;

column_identifier : identifier ;

column_name_list
    : column_identifier                         { $$ = nodeList(ps, $1, nullptr); }
    | column_name_list ',' column_identifier    { $$ = nodeList(ps, $3, $1); }
    ;

/* ---- Conditions ---------------------------------------------------------- */

/* OR and AND chains are read left to right and nest to the right, so a
 * chain of any length needs no deeper parser stack than one term. */
search_condition
    : or_chain      { $$ = $1->root; }
    ;

where_condition
    : or_chain      { $$ = $1->root; }
    ;

or_chain
    : and_chain                     { $$ = chain_start(ps, $1->root); }
    | or_chain K_OR and_chain       { $$ = chain_append(ps, $1, EXPR_OR, $3->root); }
    ;

and_chain
    : boolean_factor                    { $$ = chain_start(ps, $1); }
    | and_chain K_AND boolean_factor    { $$ = chain_append(ps, $1, EXPR_AND, $3); }
    ;

boolean_factor
    : boolean_primary
    | K_NOT boolean_primary     { $$ = invert_primary($2); }
    ;

boolean_primary
    : predicate
    | '(' search_condition ')'  { $$ = $2; }
    ;

predicate
    : not_predicate | null_predicate | comparison_predicate | exists_predicate | overlaps_predicate
    | quantified_comparison_predicate
    ;

not_option
    : %empty        { $$ = 0; }
    | K_NOT         { $$ = 1; }
    ;

not_predicate
    : value_expression not_option K_BETWEEN value_expression K_AND value_expression
        { $$ = make_between(ps, $1, $2, $4, $6); }
    | value_expression not_option K_IN '(' value_expression_list ')'
        {
            InPredicate *n = make_node<InPredicate>(ps, NODE_IN_PREDICATE);
            n->operand = $1;
            n->negated = $2;
            n->values = $5;
            $$ = N(n);
        }
    | value_expression not_option K_IN '(' subquery ')'
        {
            InPredicate *n = make_node<InPredicate>(ps, NODE_IN_PREDICATE);
            n->operand = $1;
            n->negated = $2;
            n->query = $5;
            $$ = N(n);
        }
    | value_expression not_option K_LIKE like_pattern escape_option
        {
            LikePredicate *n = make_node<LikePredicate>(ps, NODE_LIKE_PREDICATE);
            n->operand = $1;
            n->negated = $2;
            n->pattern = $4;
            n->escape = $5;
            $$ = N(n);
        }
    ;

null_predicate
    : value_expression K_IS not_option K_NULL
        {
            NullPredicate *n = make_node<NullPredicate>(ps, NODE_NULL_PREDICATE);
            n->operand = $1;
            n->negated = $3;
            $$ = N(n);
        }
    ;

comparison_predicate
    : value_expression comparison_operator value_expression     { $$ = MakeExpr(ps, EXPR_OPERATOR, $2, $1, $3); }
    | value_expression comparison_operator '(' subquery ')'     { $$ = MakeExpr(ps, EXPR_OPERATOR, $2, $1, N($4)); }
    ;

comparison_operator
    : '='       { $$ = OP_EQ; }
    | '<'       { $$ = OP_LT; }
    | '>'       { $$ = OP_GT; }
    | LE        { $$ = OP_LE; }
    | GE        { $$ = OP_GE; }
    | NE        { $$ = OP_NE; }
    ;

exists_predicate
    : K_EXISTS '(' subquery ')'
        {
            ExistsPredicate *n = make_node<ExistsPredicate>(ps, NODE_EXISTS_PREDICATE);
            n->query = $3;
            $$ = N(n);
        }
    ;

overlaps_predicate
    : row_value_constructor K_OVERLAPS row_value_constructor
        {
            $$ = make_overlaps(ps, $1, $3);
            CHECK($$);
        }
    ;

quantified_comparison_predicate
    : value_expression comparison_operator quantifier '(' subquery ')'
        {
            QuantifiedPredicate *n = make_node<QuantifiedPredicate>(ps, NODE_QUANTIFIED_PREDICATE);
            n->operand = $1;
            n->op = $2;
            n->quantifier = $3;
            n->query = $5;
            $$ = N(n);
        }
    ;

quantifier
    : K_ALL         { $$ = QUANT_ALL; }
    | K_ANY         { $$ = QUANT_ANY; }
    | K_SOME        { $$ = QUANT_SOME; }
    ;

like_pattern
    : character_string_literal
    | dynamic_parameter
    | K_USER        { $$ = literal_or_refuse(ps, MakeLiteral(LIT_USER, nullptr, ps->arena), "Invalid literal"); CHECK($$); }
    ;

/* The escape character follows ESCAPE, or stands alone in the ODBC escape
 * clause {escape 'c'}. */
escape_option
    : %empty                                                { $$ = nullptr; }
    | K_ESCAPE escape_character                             { $$ = $2; }
    | OPEN_ESCAPE character_string_literal CLOSE_BRACE      { $$ = $2; }
    ;

escape_character
    : character_string_literal
    | dynamic_parameter
    | K_USER        { $$ = literal_or_refuse(ps, MakeLiteral(LIT_USER, nullptr, ps->arena), "Invalid literal"); CHECK($$); }
    | OPEN_ESCAPE character_string_literal CLOSE_BRACE      { $$ = $2; }
    ;

row_value_constructor
    : '(' insert_value_list ')'     { $$ = $2; }
    ;

insert_value_list
    : insert_value                          { $$ = nodeList(ps, $1, nullptr); }
    | insert_value_list ',' insert_value    { $$ = nodeList(ps, $3, $1); }
    ;

insert_value
    : value_expression
    | K_NULL
        {
            ColumnSpec *n = make_node<ColumnSpec>(ps, NODE_COLUMN_SPEC);
            n->value = COLUMN_SPEC_NULL;
            $$ = N(n);
        }
    | K_DEFAULT
        {
            ColumnSpec *n = make_node<ColumnSpec>(ps, NODE_COLUMN_SPEC);
            n->value = COLUMN_SPEC_DEFAULT;
            $$ = N(n);
        }
    ;

/* ---- Value expressions --------------------------------------------------- */

value_expression
    : term
    | value_expression '+' term         { $$ = MakeExpr(ps, EXPR_OPERATOR, OP_PLUS, $1, $3); }
    | value_expression '-' term         { $$ = MakeExpr(ps, EXPR_OPERATOR, OP_MINUS, $1, $3); }
    | value_expression CONCAT term      { $$ = MakeExpr(ps, EXPR_OPERATOR, OP_CONCAT, $1, $3); }
    ;

term
    : factor
    | term '*' factor       { $$ = MakeExpr(ps, EXPR_OPERATOR, OP_TIMES, $1, $3); }
    | term '/' factor       { $$ = MakeExpr(ps, EXPR_OPERATOR, OP_DIVIDE, $1, $3); }
    ;

factor
    : value_primary
    | '+' value_primary     { $$ = $2; }
    | '-' value_primary     { $$ = MakeExpr(ps, EXPR_OPERATOR, OP_NEGATE, nullptr, $2); }
    ;

value_primary
    : cast_spec
    | column_reference
    | literal
    | function_call
    | case_expression
    | dynamic_parameter
    | '(' value_expression ')'      { $$ = $2; }
    ;

value_expression_list
    : value_expression                              { $$ = nodeList(ps, $1, nullptr); }
    | value_expression_list ',' value_expression    { $$ = nodeList(ps, $3, $1); }
    ;

dynamic_parameter
    : '?'       { $$ = N(make_marker(ps)); }
    ;

cast_spec
    : K_CAST '(' value_expression K_AS datatype_on data_type datatype_off ')'
        {
            CastExpression *n = make_node<CastExpression>(ps, NODE_CAST_EXPRESSION);
            n->operand = $3;
            n->target = $6;
            $$ = N(n);
        }
    | K_CAST '(' K_NULL K_AS datatype_on data_type datatype_off ')'
        {
            CastExpression *n = make_node<CastExpression>(ps, NODE_CAST_EXPRESSION);
            n->target = $6;
            $$ = N(n);
        }
    ;

case_expression : case_abbreviation | case_spec ;

case_abbreviation
    : K_NULLIF '(' value_expression ',' value_expression ')'
        {
            NullIfExpression *n = make_node<NullIfExpression>(ps, NODE_NULL_IF_EXPRESSION);
            n->first = $3;
            n->second = $5;
            $$ = N(n);
        }
    | K_COALESCE '(' value_expression_list ')'
        {
            CoalesceExpression *n = make_node<CoalesceExpression>(ps, NODE_COALESCE_EXPRESSION);
            n->arguments = $3;
            $$ = N(n);
        }
    | K_IIF '(' search_condition ',' value_expression ',' value_expression ')'
        {
            WhenClause *w = make_node<WhenClause>(ps, NODE_WHEN_CLAUSE);
            w->when = $3;
            w->then = $5;
            CaseExpression *n = make_node<CaseExpression>(ps, NODE_CASE_EXPRESSION);
            n->whens = nodeList(ps, w, nullptr);
            n->otherwise = $7;
            $$ = N(n);
        }
    | K_IIF '(' value_expression ',' value_expression ',' value_expression ')'
        {
            Value *zero = MakeInteger("0", ps->arena);
            CHECK(zero);
            WhenClause *w = make_node<WhenClause>(ps, NODE_WHEN_CLAUSE);
            w->when = MakeExpr(ps, EXPR_OPERATOR, OP_NE, $3, N(zero));
            w->then = $5;
            CaseExpression *n = make_node<CaseExpression>(ps, NODE_CASE_EXPRESSION);
            n->whens = nodeList(ps, w, nullptr);
            n->otherwise = $7;
            $$ = N(n);
        }
    ;

case_spec
    : K_CASE value_expression when_clause_list K_END
        {
            CaseExpression *n = make_node<CaseExpression>(ps, NODE_CASE_EXPRESSION);
            n->operand = $2;
            n->whens = $3;
            $$ = N(n);
        }
    | K_CASE value_expression when_clause_list else_clause K_END
        {
            CaseExpression *n = make_node<CaseExpression>(ps, NODE_CASE_EXPRESSION);
            n->operand = $2;
            n->whens = $3;
            n->otherwise = $4;
            $$ = N(n);
        }
    | K_CASE when_clause_list K_END
        {
            CaseExpression *n = make_node<CaseExpression>(ps, NODE_CASE_EXPRESSION);
            n->whens = $2;
            $$ = N(n);
        }
    | K_CASE when_clause_list else_clause K_END
        {
            CaseExpression *n = make_node<CaseExpression>(ps, NODE_CASE_EXPRESSION);
            n->whens = $2;
            n->otherwise = $3;
            $$ = N(n);
        }
    ;

when_clause_list
    : when_clause                       { $$ = nodeList(ps, $1, nullptr); }
    | when_clause_list when_clause      { $$ = nodeList(ps, $2, $1); }
    ;

when_clause
    : K_WHEN search_condition K_THEN value_expression
        {
            WhenClause *n = make_node<WhenClause>(ps, NODE_WHEN_CLAUSE);
            n->when = $2;
            n->then = $4;
            $$ = N(n);
        }
    | K_WHEN value_expression K_THEN value_expression
        {
            WhenClause *n = make_node<WhenClause>(ps, NODE_WHEN_CLAUSE);
            n->when = $2;
            n->then = $4;
            $$ = N(n);
        }
    ;

else_clause
    : K_ELSE value_expression       { $$ = $2; }
    ;

/* Functions. */

function_call
    : K_BIT_LENGTH '(' value_expression ')'         { $$ = make_sql92_function(ps, FUNCTION_ID_BIT_LENGTH, $3, nullptr, nullptr); }
    | K_CHAR_LENGTH '(' value_expression ')'        { $$ = make_sql92_function(ps, FUNCTION_ID_CHAR_LENGTH, $3, nullptr, nullptr); }
    | K_CHARACTER_LENGTH '(' value_expression ')'   { $$ = make_sql92_function(ps, FUNCTION_ID_CHAR_LENGTH, $3, nullptr, nullptr); }
    | K_OCTET_LENGTH '(' value_expression ')'       { $$ = make_sql92_function(ps, FUNCTION_ID_OCTET_LENGTH, $3, nullptr, nullptr); }
    | K_LOWER '(' value_expression ')'              { $$ = make_sql92_function(ps, FUNCTION_ID_LOWER, $3, nullptr, nullptr); }
    | K_UPPER '(' value_expression ')'              { $$ = make_sql92_function(ps, FUNCTION_ID_UPPER, $3, nullptr, nullptr); }
    | K_POSITION '(' value_expression K_IN value_expression ')'
        { $$ = make_sql92_function(ps, FUNCTION_ID_POSITION, $3, $5, nullptr); }
    | K_SUBSTRING '(' value_expression K_FROM value_expression ')'
        { $$ = make_sql92_function(ps, FUNCTION_ID_SUBSTRING, $3, $5, nullptr); }
    | K_SUBSTRING '(' value_expression K_FROM value_expression K_FOR value_expression ')'
        { $$ = make_sql92_function(ps, FUNCTION_ID_SUBSTRING, $3, $5, $7); }
    | K_TRIM '(' trim_operands ')'
        { $$ = make_sql92_function(ps, FUNCTION_ID_TRIM, $3, nullptr, nullptr); }
    | K_COUNT '(' '*' ')'
        {
            SetFunction *n = make_node<SetFunction>(ps, NODE_SET_FUNCTION);
            n->function = SETF_COUNT_STAR;
            $$ = N(n);
        }
    | K_AVG '(' set_function_quantifier value_expression ')'    { $$ = make_set_function(ps, SETF_AVG, $3, $4); CHECK($$); }
    | K_COUNT '(' set_function_quantifier value_expression ')'  { $$ = make_set_function(ps, SETF_COUNT, $3, $4); CHECK($$); }
    | K_MAX '(' set_function_quantifier value_expression ')'    { $$ = make_set_function(ps, SETF_MAX, $3, $4); CHECK($$); }
    | K_MIN '(' set_function_quantifier value_expression ')'    { $$ = make_set_function(ps, SETF_MIN, $3, $4); CHECK($$); }
    | K_SUM '(' set_function_quantifier value_expression ')'    { $$ = make_set_function(ps, SETF_SUM, $3, $4); CHECK($$); }
    | K_FIRST '(' value_expression ')'      { $$ = make_set_function(ps, SETF_FIRST, 0, $3); }
    | K_LAST '(' value_expression ')'       { $$ = make_set_function(ps, SETF_LAST, 0, $3); }
    | K_CHAR '(' function_arguments ')'     { $$ = make_named_function(ps, "CHAR", $3, true); CHECK($$); }
    | K_YEAR '(' function_arguments ')'     { $$ = make_named_function(ps, "YEAR", $3, true); CHECK($$); }
    | K_MONTH '(' function_arguments ')'    { $$ = make_named_function(ps, "MONTH", $3, true); CHECK($$); }
    | K_HOUR '(' function_arguments ')'     { $$ = make_named_function(ps, "HOUR", $3, true); CHECK($$); }
    | K_MINUTE '(' function_arguments ')'   { $$ = make_named_function(ps, "MINUTE", $3, true); CHECK($$); }
    | K_SECOND '(' function_arguments ')'   { $$ = make_named_function(ps, "SECOND", $3, true); CHECK($$); }
    | K_INSERT '(' function_arguments ')'   { $$ = make_named_function(ps, "INSERT", $3, true); CHECK($$); }
    | K_LEFT '(' function_arguments ')'     { $$ = make_named_function(ps, "LEFT", $3, true); CHECK($$); }
    | K_RIGHT '(' function_arguments ')'    { $$ = make_named_function(ps, "RIGHT", $3, true); CHECK($$); }
    | K_LEFT '$' '(' function_arguments ')'     { $$ = make_named_function(ps, "LEFT", $4, true); CHECK($$); }
    | K_RIGHT '$' '(' function_arguments ')'    { $$ = make_named_function(ps, "RIGHT", $4, true); CHECK($$); }
    | OPEN_FN function_name_on identifier function_name_off '(' function_arguments ')' CLOSE_BRACE
        { $$ = make_named_function(ps, $3->text, $6, false); CHECK($$); }
    | identifier '(' function_arguments ')'
        { $$ = make_named_function(ps, $1->text, $3, false); CHECK($$); }
    ;

set_function_quantifier
    : %empty        { $$ = 0; }
    | K_ALL         { $$ = 0; }
    | K_DISTINCT    { $$ = 1; }
    ;

function_arguments
    : %empty                { $$ = nullptr; }
    | argument_list
    | extract_arguments
    | position_arguments
    ;

argument_list
    : value_expression                      { $$ = nodeList(ps, $1, nullptr); }
    | argument_list ',' value_expression    { $$ = nodeList(ps, $3, $1); }
    ;

extract_arguments
    : value_expression K_FROM value_expression      { $$ = nodeList(ps, $3, nodeList(ps, $1, nullptr)); }
    | datetime_field K_FROM value_expression        { $$ = nodeList(ps, $3, nodeList(ps, $1, nullptr)); }
    ;

datetime_field
    : K_YEAR        { $$ = N(MakeInteger("0", ps->arena)); CHECK($$); }
    | K_MONTH       { $$ = N(MakeInteger("1", ps->arena)); CHECK($$); }
    | K_DAY         { $$ = N(MakeInteger("2", ps->arena)); CHECK($$); }
    | K_HOUR        { $$ = N(MakeInteger("3", ps->arena)); CHECK($$); }
    | K_MINUTE      { $$ = N(MakeInteger("4", ps->arena)); CHECK($$); }
    | K_SECOND      { $$ = N(MakeInteger("5", ps->arena)); CHECK($$); }
    ;

position_arguments
    : value_expression K_IN value_expression        { $$ = nodeList(ps, $3, nodeList(ps, $1, nullptr)); }
    ;

trim_operands
    : trim_spec trim_character from_option value_expression
        {
            TrimExpression *n = make_node<TrimExpression>(ps, NODE_TRIM_EXPRESSION);
            n->spec = $1;
            n->trim_character = $2;
            n->source = $4;
            $$ = N(n);
        }
    ;

trim_spec
    : %empty        { $$ = TRIM_NONE; }
    | K_LEADING     { $$ = TRIM_LEADING; }
    | K_TRAILING    { $$ = TRIM_TRAILING; }
    | K_BOTH        { $$ = TRIM_BOTH; }
    ;

trim_character
    : %empty        { $$ = nullptr; }
    | character_string_literal
    | dynamic_parameter
    ;

from_option : %empty | K_FROM ;

/* ---- Literals ------------------------------------------------------------ */

literal
    : character_string_literal | bit_string_literal | boolean_literal | hex_string_literal
    | datetime_literal | interval_literal | numeric_literal | general_value
    ;

signed_literal
    : literal
    | '+' literal       { $$ = $2; }
    | '-' literal       { $$ = MakeExpr(ps, EXPR_OPERATOR, OP_NEGATE, nullptr, $2); }
    ;

default_value
    : signed_literal
    | K_NULL            { $$ = N(MakeNull(ps->arena)); CHECK($$); }
    ;

character_string_literal
    : STRING        { $$ = literal_or_refuse(ps, MakeLiteral(LIT_STRING, $1, ps->arena), "Invalid character literal"); CHECK($$); }
    ;

bit_string_literal
    : BITSTRING     { $$ = literal_or_refuse(ps, MakeLiteral(LIT_BIT, $1, ps->arena), "Invalid BIT literal"); CHECK($$); }
    ;

hex_string_literal
    : HEXSTRING     { $$ = literal_or_refuse(ps, MakeLiteral(LIT_HEX, $1, ps->arena), "Invalid BINARY literal"); CHECK($$); }
    ;

boolean_literal
    : K_TRUE        { $$ = literal_or_refuse(ps, MakeLiteral(LIT_BOOLEAN, literal_flag(1), ps->arena), "Invalid literal"); CHECK($$); }
    | K_YES         { $$ = literal_or_refuse(ps, MakeLiteral(LIT_BOOLEAN, literal_flag(1), ps->arena), "Invalid literal"); CHECK($$); }
    | K_FALSE       { $$ = literal_or_refuse(ps, MakeLiteral(LIT_BOOLEAN, literal_flag(0), ps->arena), "Invalid literal"); CHECK($$); }
    | K_NO          { $$ = literal_or_refuse(ps, MakeLiteral(LIT_BOOLEAN, literal_flag(0), ps->arena), "Invalid literal"); CHECK($$); }
    ;

datetime_literal : date_literal | time_literal | timestamp_literal ;

date_literal
    : OPEN_D STRING CLOSE_BRACE     { $$ = make_datetime_literal(ps, LIT_DATE, $2, "Invalid DATE literal"); CHECK($$); }
    | K_DATE STRING                 { $$ = make_datetime_literal(ps, LIT_DATE, $2, "Invalid DATE literal"); CHECK($$); }
    ;

time_literal
    : OPEN_T STRING CLOSE_BRACE     { $$ = make_datetime_literal(ps, LIT_TIME, $2, "Invalid TIME literal"); CHECK($$); }
    | K_TIME STRING                 { $$ = make_datetime_literal(ps, LIT_TIME, $2, "Invalid TIME literal"); CHECK($$); }
    ;

timestamp_literal
    : OPEN_TS STRING CLOSE_BRACE    { $$ = make_datetime_literal(ps, LIT_TIMESTAMP, $2, "Invalid TIMESTAMP literal"); CHECK($$); }
    | K_TIMESTAMP STRING            { $$ = make_datetime_literal(ps, LIT_TIMESTAMP, $2, "Invalid TIMESTAMP literal"); CHECK($$); }
    | HASH_DATE                     { $$ = make_datetime_literal(ps, LIT_HASH_DATE, $1, "Invalid TIMESTAMP literal"); CHECK($$); }
    ;

numeric_literal : exact_numeric_literal | approximate_numeric_literal ;

exact_numeric_literal
    : INTNUM                { $$ = literal_or_refuse(ps, MakeInteger($1, ps->arena), "Invalid numeric literal"); CHECK($$); }
    | INTNUM '.'            { $$ = literal_or_refuse(ps, MakeNumeric($1, "0", ps->arena), "Invalid numeric literal"); CHECK($$); }
    | '.' INTNUM            { $$ = literal_or_refuse(ps, MakeNumeric("0", $2, ps->arena), "Invalid numeric literal"); CHECK($$); }
    | INTNUM '.' INTNUM     { $$ = literal_or_refuse(ps, MakeNumeric($1, $3, ps->arena), "Invalid numeric literal"); CHECK($$); }
    ;

approximate_numeric_literal
    : APPROXNUM             { $$ = literal_or_refuse(ps, MakeFloat($1, ps->arena), "Invalid numeric literal"); CHECK($$); }
    ;

general_value
    : K_CURRENT_DATE
        { $$ = literal_or_refuse(ps, MakeLiteral(LIT_CURRENT_DATE, nullptr, ps->arena), "Invalid literal"); CHECK($$); }
    | K_CURRENT K_DATE
        { $$ = literal_or_refuse(ps, MakeLiteral(LIT_CURRENT_DATE, nullptr, ps->arena), "Invalid literal"); CHECK($$); }
    | K_CURRENT_TIME float_precision_option
        { $$ = literal_or_refuse(ps, MakeLiteralWithPrec(LIT_CURRENT_TIME, nullptr, $2, ps->arena), "Invalid literal"); CHECK($$); }
    | K_CURRENT K_TIME float_precision_option
        { $$ = literal_or_refuse(ps, MakeLiteralWithPrec(LIT_CURRENT_TIME, nullptr, $3, ps->arena), "Invalid literal"); CHECK($$); }
    | K_CURRENT_TIMESTAMP float_precision_option
        { $$ = literal_or_refuse(ps, MakeLiteralWithPrec(LIT_CURRENT_TIMESTAMP, nullptr, $2, ps->arena), "Invalid literal"); CHECK($$); }
    | K_CURRENT K_TIMESTAMP float_precision_option
        { $$ = literal_or_refuse(ps, MakeLiteralWithPrec(LIT_CURRENT_TIMESTAMP, nullptr, $3, ps->arena), "Invalid literal"); CHECK($$); }
    | K_USER
        { $$ = literal_or_refuse(ps, MakeLiteral(LIT_USER, nullptr, ps->arena), "Invalid literal"); CHECK($$); }
    | K_CURRENT_USER
        { $$ = literal_or_refuse(ps, MakeLiteral(LIT_USER, nullptr, ps->arena), "Invalid literal"); CHECK($$); }
    | K_AT_IDENTITY
        { $$ = literal_or_refuse(ps, MakeLiteral(LIT_IDENTITY, nullptr, ps->arena), "Invalid literal"); CHECK($$); }
    ;

unsigned_integer
    : INTNUM        { CHECK(unsigned_integer(ps, $1, &$$)); }
    ;

length : unsigned_integer ;
precision : unsigned_integer ;
scale : unsigned_integer ;

/* Interval literals. */

/* The sign may stand before the quotes, inside them, or both (two minus
   signs make a positive interval). */
interval_literal
    : K_INTERVAL sign_option IQUOTE sign_option interval_string IQUOTE interval_qualifier
        {
            sql92_ininterval(ps, 0);
            $$ = make_interval_literal(ps, interval_sign($2, $4), $5, $7);
            CHECK($$);
        }
    | OPEN_INTERVAL sign_option IQUOTE sign_option interval_string IQUOTE interval_qualifier CLOSE_BRACE
        {
            sql92_ininterval(ps, 0);
            $$ = make_interval_literal(ps, interval_sign($2, $4), $5, $7);
            CHECK($$);
        }
    ;

sign_option
    : %empty        { $$ = ' '; }
    | '+'           { $$ = '+'; }
    | '-'           { $$ = '-'; }
    ;

interval_string
    : seconds_value
        {
            $$ = make_interval_value(ps);
            if ($1->is_integer) {
                $$->first = $1->integer;
                $$->count = 1;
            } else {
                $$->seconds = $1->value;
            }
        }
    | interval_field_value ':' seconds_value
        {
            $$ = make_interval_value(ps);
            $$->first = $1;
            if ($3->is_integer) {
                $$->second = $3->integer;
                $$->count = 2;
            } else {
                $$->seconds = $3->value;
                $$->count = 1;
            }
        }
    | interval_field_value ':' interval_field_value ':' seconds_value
        {
            $$ = make_interval_value(ps);
            $$->first = $1;
            $$->second = $3;
            $$->seconds = $5->value;
            $$->count = 2;
        }
    | interval_field_value IBLANK interval_field_value
        {
            $$ = make_interval_value(ps);
            $$->day = $1;
            $$->first = $3;
            $$->count = 1;
            $$->has_day = 1;
        }
    | interval_field_value IBLANK interval_field_value ':' interval_field_value
        {
            $$ = make_interval_value(ps);
            $$->day = $1;
            $$->first = $3;
            $$->second = $5;
            $$->count = 2;
            $$->has_day = 1;
        }
    | interval_field_value IBLANK interval_field_value ':' interval_field_value ':' seconds_value
        {
            $$ = make_interval_value(ps);
            $$->day = $1;
            $$->first = $3;
            $$->second = $5;
            $$->seconds = $7->value;
            $$->count = 2;
            $$->has_day = 1;
        }
    | interval_field_value '-' interval_field_value
        {
            $$ = make_interval_value(ps);
            $$->first = $1;
            $$->second = $3;
            $$->count = 2;
            $$->year_month = 1;
        }
    ;

interval_field_value : unsigned_integer ;

seconds_value
    : INTNUM                { $$ = make_seconds(ps, $1, nullptr); CHECK($$); }
    | INTNUM '.'            { $$ = make_seconds(ps, $1, "0"); CHECK($$); }
    | '.' INTNUM            { $$ = make_seconds(ps, "0", $2); CHECK($$); }
    | INTNUM '.' INTNUM     { $$ = make_seconds(ps, $1, $3); CHECK($$); }
    ;

interval_qualifier
    : start_field K_TO end_field
        {
            $$ = make_node<IntervalQualifier>(ps, NODE_INTERVAL_QUALIFIER);
            $$->start = $1;
            $$->end = $3;
        }
    | single_field
        {
            $$ = make_node<IntervalQualifier>(ps, NODE_INTERVAL_QUALIFIER);
            $$->single = $1;
        }
    ;

start_field
    : K_YEAR leading_precision_option       { $$ = make_interval_field(ps, IFIELD_YEAR, $2, nullptr); }
    | K_MONTH leading_precision_option      { $$ = make_interval_field(ps, IFIELD_MONTH, $2, nullptr); }
    | K_DAY leading_precision_option        { $$ = make_interval_field(ps, IFIELD_DAY, $2, nullptr); }
    | K_HOUR leading_precision_option       { $$ = make_interval_field(ps, IFIELD_HOUR, $2, nullptr); }
    | K_MINUTE leading_precision_option     { $$ = make_interval_field(ps, IFIELD_MINUTE, $2, nullptr); }
    ;

end_field
    : K_YEAR        { $$ = make_interval_field(ps, IFIELD_YEAR, 0, nullptr); }
    | K_MONTH       { $$ = make_interval_field(ps, IFIELD_MONTH, 0, nullptr); }
    | K_DAY         { $$ = make_interval_field(ps, IFIELD_DAY, 0, nullptr); }
    | K_HOUR        { $$ = make_interval_field(ps, IFIELD_HOUR, 0, nullptr); }
    | K_MINUTE      { $$ = make_interval_field(ps, IFIELD_MINUTE, 0, nullptr); }
    | K_SECOND seconds_precision_option     { $$ = make_interval_field(ps, IFIELD_SECOND, $2, nullptr); }
    ;

single_field
    : start_field
    | K_SECOND precision_scale_option       { $$ = make_interval_field(ps, IFIELD_SECOND_ONLY, 0, $2); }
    ;

/* ---- Data types ---------------------------------------------------------- */

data_type
    : character_type | exact_numeric_type | approximate_numeric_type | bit_type | binary_type
    | datetime_type | interval_type
    ;

character_type
    : K_CHAR char_length_option                     { $$ = make_data_type(ps, SQL_CHAR, $2); }
    | K_CHARACTER char_length_option                { $$ = make_data_type(ps, SQL_CHAR, $2); }
    | K_CHARACTER K_VARYING '(' length ')'          { $$ = make_data_type(ps, SQL_VARCHAR, $4); }
    | K_CHAR K_VARYING '(' length ')'               { $$ = make_data_type(ps, SQL_VARCHAR, $4); }
    | K_VARCHAR '(' length ')'                      { $$ = make_data_type(ps, SQL_VARCHAR, $3); }
    | K_LONG K_VARCHAR                              { $$ = make_data_type(ps, SQL_LONGVARCHAR, 0); }
    | K_MEMO                                        { $$ = make_data_type(ps, SQL_LONGVARCHAR, 0); }
    | K_LONGCHAR                                    { $$ = make_data_type(ps, SQL_LONGVARCHAR, 0); }
    | K_TEXT length_option
        { $$ = $2 != 0 ? make_data_type(ps, SQL_VARCHAR, $2) : make_data_type(ps, SQL_LONGVARCHAR, 0); }
    ;

exact_numeric_type
    : K_DECIMAL precision_scale_option      { $$ = make_data_type(ps, SQL_DECIMAL, 0); $$->precision_scale = $2; }
    | K_DEC precision_scale_option          { $$ = make_data_type(ps, SQL_DECIMAL, 0); $$->precision_scale = $2; }
    | K_NUMERIC precision_scale_option      { $$ = make_data_type(ps, SQL_NUMERIC, 0); $$->precision_scale = $2; }
    | K_SMALLINT signedness_option          { $$ = make_data_type(ps, SQL_SMALLINT, 0); $$->is_signed = $2; }
    | K_MIDDLEINT signedness_option         { $$ = make_data_type(ps, SQL_SMALLINT, 0); $$->is_signed = $2; }
    | K_INTEGER signedness_option           { $$ = make_data_type(ps, SQL_INTEGER, 0); $$->is_signed = $2; }
    | K_AUTOINCREMENT signedness_option
        {
            $$ = make_data_type(ps, SQL_INTEGER, 0);
            $$->is_signed = $2;
            $$->auto_increment = 1;
        }
    | K_COUNTER
        {
            $$ = make_data_type(ps, SQL_INTEGER, 0);
            $$->is_signed = 1;
            $$->auto_increment = 1;
        }
    | K_TINYINT signedness_option           { $$ = make_data_type(ps, SQL_TINYINT, 0); $$->is_signed = $2; }
    | K_BYTE signedness_option              { $$ = make_data_type(ps, SQL_TINYINT, 0); $$->is_signed = $2; }
    | K_BIGINT signedness_option            { $$ = make_data_type(ps, SQL_BIGINT, 0); $$->is_signed = $2; }
    ;

signedness_option
    : %empty        { $$ = 1; }
    | K_SIGNED      { $$ = 1; }
    | K_UNSIGNED    { $$ = 0; }
    ;

approximate_numeric_type
    : K_REAL                            { $$ = make_data_type(ps, SQL_REAL, 0); }
    | K_FLOAT float_precision_option    { $$ = make_data_type(ps, SQL_FLOAT, $2); }
    | K_DOUBLE K_PRECISION              { $$ = make_data_type(ps, SQL_DOUBLE, 0); }
    | K_DOUBLE                          { $$ = make_data_type(ps, SQL_DOUBLE, 0); }
    ;

bit_type
    : K_BIT         { $$ = make_data_type(ps, SQL_BIT, 0); }
    ;

binary_type
    : K_BINARY '(' length ')'       { $$ = make_data_type(ps, SQL_BINARY, $3); }
    | K_VARBINARY '(' length ')'    { $$ = make_data_type(ps, SQL_VARBINARY, $3); }
    | K_LONG K_VARBINARY            { $$ = make_data_type(ps, SQL_LONGVARBINARY, 0); }
    | K_TINYBLOB                    { $$ = make_data_type(ps, SQL_LONGVARBINARY, 0); }
    | K_MEDIUMBLOB                  { $$ = make_data_type(ps, SQL_LONGVARBINARY, 0); }
    | K_LONGBLOB                    { $$ = make_data_type(ps, SQL_LONGVARBINARY, 0); }
    | K_IMAGE                       { $$ = make_data_type(ps, SQL_LONGVARBINARY, 0); }
    ;

datetime_type
    : K_DATE                        { $$ = make_data_type(ps, SQL_TYPE_DATE, 0); }
    | K_TIME length_option          { $$ = make_data_type(ps, SQL_TYPE_TIME, $2); }
    | K_TIMESTAMP length_option     { $$ = make_data_type(ps, SQL_TYPE_TIMESTAMP, $2); }
    | K_DATETIME                    { $$ = make_data_type(ps, SQL_TYPE_TIMESTAMP, 0); }
    ;

/* Each interval type ends the interval context. Where TO directly follows
 * YEAR, DAY or HOUR the precision comes after the end field; DAY TO SECOND
 * and HOUR TO SECOND are also accepted without a leading precision. */
interval_type
    : K_INTERVAL K_YEAR leading_precision_option
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_YEAR, $3); }
    | K_INTERVAL K_YEAR leading_precision_option K_TO K_MONTH
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_YEAR_TO_MONTH, $3); }
    | K_INTERVAL K_YEAR K_TO K_MONTH leading_precision_option
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_YEAR_TO_MONTH, $5); }
    | K_INTERVAL K_MONTH leading_precision_option
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_MONTH, $3); }
    | K_INTERVAL K_DAY leading_precision_option
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_DAY, $3); }
    | K_INTERVAL K_DAY leading_precision_option K_TO K_HOUR
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_DAY_TO_HOUR, $3); }
    | K_INTERVAL K_DAY K_TO K_HOUR leading_precision_option
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_DAY_TO_HOUR, $5); }
    | K_INTERVAL K_DAY leading_precision_option K_TO K_MINUTE
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_DAY_TO_MINUTE, $3); }
    | K_INTERVAL K_DAY K_TO K_MINUTE leading_precision_option
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_DAY_TO_MINUTE, $5); }
    | K_INTERVAL K_DAY leading_precision_option K_TO K_SECOND seconds_precision_option
        {
            sql92_ininterval(ps, 0);
            $$ = make_data_type(ps, SQL_INTERVAL_DAY_TO_SECOND, $3);
            set_seconds_precision($$, $6);
        }
    | K_INTERVAL K_DAY K_TO K_SECOND seconds_precision_option
        {
            sql92_ininterval(ps, 0);
            $$ = make_data_type(ps, SQL_INTERVAL_DAY_TO_SECOND, 0);
            set_seconds_precision($$, $5);
        }
    | K_INTERVAL K_HOUR leading_precision_option
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_HOUR, $3); }
    | K_INTERVAL K_HOUR leading_precision_option K_TO K_MINUTE
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_HOUR_TO_MINUTE, $3); }
    | K_INTERVAL K_HOUR K_TO K_MINUTE leading_precision_option
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_HOUR_TO_MINUTE, $5); }
    | K_INTERVAL K_HOUR leading_precision_option K_TO K_SECOND seconds_precision_option
        {
            sql92_ininterval(ps, 0);
            $$ = make_data_type(ps, SQL_INTERVAL_HOUR_TO_SECOND, $3);
            set_seconds_precision($$, $6);
        }
    | K_INTERVAL K_HOUR K_TO K_SECOND seconds_precision_option
        {
            sql92_ininterval(ps, 0);
            $$ = make_data_type(ps, SQL_INTERVAL_HOUR_TO_SECOND, 0);
            set_seconds_precision($$, $5);
        }
    | K_INTERVAL K_MINUTE leading_precision_option
        { sql92_ininterval(ps, 0); $$ = make_data_type(ps, SQL_INTERVAL_MINUTE, $3); }
    | K_INTERVAL K_MINUTE leading_precision_option K_TO K_SECOND seconds_precision_option
        {
            sql92_ininterval(ps, 0);
            $$ = make_data_type(ps, SQL_INTERVAL_MINUTE_TO_SECOND, $3);
            set_seconds_precision($$, $6);
        }
    | K_INTERVAL K_SECOND precision_scale_option
        {
            sql92_ininterval(ps, 0);
            $$ = make_data_type(ps, SQL_INTERVAL_SECOND, 0);
            $$->precision_scale = $3;
        }
    ;

length_option
    : %empty            { $$ = 0; }
    | '(' length ')'    { $$ = $2; }
    ;

float_precision_option
    : %empty                { $$ = 0; }
    | '(' precision ')'     { $$ = $2; }
    ;

leading_precision_option
    : %empty                { $$ = 0; }
    | '(' precision ')'     { $$ = $2; }
    ;

seconds_precision_option
    : %empty                { $$ = -1; }
    | '(' precision ')'     { $$ = $2; }
    ;

char_length_option
    : %empty            { $$ = 1; }
    | '(' length ')'    { $$ = $2; }
    ;

precision_scale_option
    : %empty
        { $$ = nullptr; }
    | '(' precision ')'
        {
            $$ = make_node<PrecisionScale>(ps, NODE_PRECISION_SCALE);
            $$->precision = $2;
        }
    | '(' precision ',' scale ')'
        {
            $$ = make_node<PrecisionScale>(ps, NODE_PRECISION_SCALE);
            $$->precision = $2;
            $$->scale = $4;
            $$->scale_written = 1;
        }
    ;

%%
