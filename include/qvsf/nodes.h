// Every node the SQL front end and the executor share: the parse nodes the
// grammar builds (types 100-169), the validated statement and execution
// records the validator and executor make (types 400-434), the node-type
// table and the shared operator, join, set-function and ordering codes.
// Parser, validator, printer, evaluator, rewrites and executor include it.
#pragma once
#include <cstdint>

#include "qvsf/checks.h"
#include "qvsf/dal_records.h"
#include "qvsf/type_info.h"
#include "qvsf/value_record.h"

struct MemHandle;
struct List;
struct ListNode;
struct TableInfo;
struct ColumnInfo;
struct Restriction;
struct TypeInfo;
struct DalIterator;
struct StmtHandle;
struct SortHandle;
struct DmRecord;
struct Tree;
struct FunctionRow;
struct ParseHandle;
struct TableStats;
struct TableRefInfo;
struct ExecPlan; // one OR branch of a query (src/execute/exec_plan.h)

// ---------------------------------------------------------------------------
// Node types. Every node begins with one of these as a 32-bit field. Parse
// node types 131, 149 and 166 and validated types 417, 420-423, 426-428 and 432
// are never made.
enum NodeType : int32_t {
    NODE_ALTER_TABLE_ADD = 100,
    NODE_ALTER_TABLE_DROP = 101,
    NODE_CREATE_INDEX = 102,
    NODE_CREATE_TABLE = 103,
    NODE_CREATE_VIEW = 104,
    NODE_DELETE_POS = 105,
    NODE_DELETE_SEARCHED = 106,
    NODE_DROP_INDEX = 107,
    NODE_DROP_TABLE = 108,
    NODE_DROP_VIEW = 109,
    NODE_GRANT = 110,
    NODE_INSERT = 111,
    NODE_REVOKE = 112,
    NODE_SELECT_STATEMENT = 113,
    NODE_SELECT_FOR_UPDATE_STATEMENT = 114,
    NODE_SELECT_PROLOG = 115,
    NODE_UPDATE_POSITIONED = 116,
    NODE_UPDATE_SEARCHED = 117,
    NODE_PROCEDURE = 118,
    NODE_TABLE_NAME = 119,
    NODE_COLUMN_DEFINITIONS = 120,
    NODE_NAME = 121,
    NODE_QUERY_SPEC = 122,
    NODE_QUERY_EX = 123,
    NODE_INSERT_SOURCE = 124,
    NODE_TABLE_REFERENCE = 125,
    NODE_SET_COLUMN_IDENTIFIER = 126,
    NODE_INDEX_COLUMN_DEF = 127,
    NODE_COLUMN_ELEMENT = 128,
    NODE_PRIVILEGE = 129,
    NODE_SELECT_SUBLIST = 130,
    NODE_COLUMN_NAME = 132,
    NODE_SORT_SPEC = 133,
    NODE_DATA_TYPE = 134,
    NODE_COLUMN_CONSTRAINT = 135,
    NODE_TABLE_CONSTRAINT = 136,
    NODE_COLUMN_SPEC = 137,
    NODE_QUALIFIED_JOIN = 138,
    NODE_PRECISION_SCALE = 139,
    NODE_INTERVAL_QUALIFIER = 140,
    NODE_INTERVAL_FIELD = 141,
    NODE_CAST_EXPRESSION = 142,
    NODE_SCALAR_FUNCTION = 143,
    NODE_SET_FUNCTION = 144,
    NODE_TRIM_EXPRESSION = 145,
    NODE_EXISTS_PREDICATE = 146,
    NODE_LIKE_PREDICATE = 147,
    NODE_NULL_PREDICATE = 148,
    NODE_IN_PREDICATE = 150,
    NODE_QUANTIFIED_PREDICATE = 151,
    NODE_EXPRESSION = 152,
    NODE_PARSE_LIST = 153,
    NODE_VALUE = 154, // a Value (qvsf/value_record.h)
    NODE_PARAMETER = 155,
    NODE_INTERVAL_VALUE = 156,
    NODE_CASE_EXPRESSION = 157,
    NODE_NULL_IF_EXPRESSION = 158,
    NODE_COALESCE_EXPRESSION = 159,
    NODE_WHEN_CLAUSE = 160,
    NODE_COMMIT = 161,
    NODE_ROLLBACK = 162,
    NODE_DEFINITION_ARG = 163,
    NODE_CREATE_USER = 164,
    NODE_DROP_USER = 165,
    NODE_JOIN_TYPE = 167,
    NODE_JOIN_SPEC = 168,
    NODE_FROM_CLAUSE = 169,

    NODE_ENV_HANDLE = 200,
    NODE_CONN_HANDLE = 201,
    NODE_STMT_HANDLE = 202,
    NODE_DESC_HANDLE = 203,

    NODE_QUERY_INFO = 400,
    NODE_TABLE_REF_INFO = 401,
    NODE_SELECT_ITEM_INFO = 402,
    NODE_STATEMENT_LIST = 403,
    NODE_CATALOG_EXEC = 404,
    NODE_EXECLET = 405,
    NODE_AGGREGATE_STATE = 406,
    NODE_CREATE_TABLE_INFO = 407,
    NODE_COLUMN_DEF_INFO = 408,
    NODE_DROP_TABLE_INFO = 409,
    NODE_DROP_INDEX_INFO = 410,
    NODE_CREATE_INDEX_INFO = 411,
    NODE_INDEX_COLUMN_INFO = 412,
    NODE_INSERT_INFO = 413,
    NODE_INSERT_VALUE = 414,
    NODE_DELETE_INFO = 415,
    NODE_UPDATE_INFO = 416,
    NODE_POS_UPDATE_INFO = 418,
    NODE_JOIN_STATE = 419,
    NODE_ALTER_DROP_INFO = 424,
    NODE_ALTER_ADD_INFO = 425,
    NODE_OUTER_REF = 429,
    NODE_COMMIT_INFO = 430,
    NODE_ROLLBACK_INFO = 431,
    NODE_CREATE_USER_INFO = 433,
    NODE_DROP_USER_INFO = 434,
};

// The node-type table: the name of every type that is ever made, for
// diagnostics, dumps and sanity checks.
struct NodeTypeRow {
    int32_t type;
    const char *name;
};

inline constexpr NodeTypeRow node_type_table[] = {
    {NODE_ALTER_TABLE_ADD, "alter_table_add"},
    {NODE_ALTER_TABLE_DROP, "alter_table_drop"},
    {NODE_CREATE_INDEX, "create_index"},
    {NODE_CREATE_TABLE, "create_table"},
    {NODE_CREATE_VIEW, "create_view"},
    {NODE_DELETE_POS, "delete_pos"},
    {NODE_DELETE_SEARCHED, "delete_searched"},
    {NODE_DROP_INDEX, "drop_index"},
    {NODE_DROP_TABLE, "drop_table"},
    {NODE_DROP_VIEW, "drop_view"},
    {NODE_GRANT, "grant"},
    {NODE_INSERT, "insert"},
    {NODE_REVOKE, "revoke"},
    {NODE_SELECT_STATEMENT, "select_statement"},
    {NODE_SELECT_FOR_UPDATE_STATEMENT, "select_for_update_statement"},
    {NODE_SELECT_PROLOG, "select_prolog"},
    {NODE_UPDATE_POSITIONED, "update_positioned"},
    {NODE_UPDATE_SEARCHED, "update_searched"},
    {NODE_PROCEDURE, "procedure"},
    {NODE_TABLE_NAME, "table_name"},
    {NODE_COLUMN_DEFINITIONS, "column_definitions"},
    {NODE_NAME, "name"},
    {NODE_QUERY_SPEC, "query_spec"},
    {NODE_QUERY_EX, "query_ex"},
    {NODE_INSERT_SOURCE, "insert_source"},
    {NODE_TABLE_REFERENCE, "table_reference"},
    {NODE_SET_COLUMN_IDENTIFIER, "set_column_identifier"},
    {NODE_INDEX_COLUMN_DEF, "index_column_def"},
    {NODE_COLUMN_ELEMENT, "column_element"},
    {NODE_PRIVILEGE, "privilege"},
    {NODE_SELECT_SUBLIST, "select_sublist"},
    {NODE_COLUMN_NAME, "column_name"},
    {NODE_SORT_SPEC, "sort_spec"},
    {NODE_DATA_TYPE, "data_type"},
    {NODE_COLUMN_CONSTRAINT, "column_constraint"},
    {NODE_TABLE_CONSTRAINT, "table_constraint"},
    {NODE_COLUMN_SPEC, "column_spec"},
    {NODE_QUALIFIED_JOIN, "qualified_join"},
    {NODE_PRECISION_SCALE, "precision_scale"},
    {NODE_INTERVAL_QUALIFIER, "interval_qualifier"},
    {NODE_INTERVAL_FIELD, "interval_field"},
    {NODE_CAST_EXPRESSION, "cast_expression"},
    {NODE_SCALAR_FUNCTION, "scalar_function"},
    {NODE_SET_FUNCTION, "set_function"},
    {NODE_TRIM_EXPRESSION, "trim_expression"},
    {NODE_EXISTS_PREDICATE, "exists_predicate"},
    {NODE_LIKE_PREDICATE, "like_predicate"},
    {NODE_NULL_PREDICATE, "null_predicate"},
    {NODE_IN_PREDICATE, "in_predicate"},
    {NODE_QUANTIFIED_PREDICATE, "quantified_predicate"},
    {NODE_EXPRESSION, "expression"},
    {NODE_PARSE_LIST, "parse_list"},
    {NODE_VALUE, "value"},
    {NODE_PARAMETER, "parameter"},
    {NODE_INTERVAL_VALUE, "interval_value"},
    {NODE_CASE_EXPRESSION, "case_expression"},
    {NODE_NULL_IF_EXPRESSION, "null_if_expression"},
    {NODE_COALESCE_EXPRESSION, "coalesce_expression"},
    {NODE_WHEN_CLAUSE, "when_clause"},
    {NODE_COMMIT, "commit"},
    {NODE_ROLLBACK, "rollback"},
    {NODE_DEFINITION_ARG, "definition_arg"},
    {NODE_CREATE_USER, "create_user"},
    {NODE_DROP_USER, "drop_user"},
    {NODE_JOIN_TYPE, "join_type"},
    {NODE_JOIN_SPEC, "join_spec"},
    {NODE_FROM_CLAUSE, "from_clause"},
    {NODE_ENV_HANDLE, "EnvHandle"},
    {NODE_CONN_HANDLE, "ConnHandle"},
    {NODE_STMT_HANDLE, "StmtHandle"},
    {NODE_DESC_HANDLE, "DescHandle"},
    {NODE_QUERY_INFO, "QueryInfo"},
    {NODE_TABLE_REF_INFO, "TableRefInfo"},
    {NODE_SELECT_ITEM_INFO, "SelectItemInfo"},
    {NODE_STATEMENT_LIST, "StatementList"},
    {NODE_CATALOG_EXEC, "CatalogExec"},
    {NODE_EXECLET, "Execlet"},
    {NODE_AGGREGATE_STATE, "AggregateState"},
    {NODE_CREATE_TABLE_INFO, "CreateTableInfo"},
    {NODE_COLUMN_DEF_INFO, "ColumnDefInfo"},
    {NODE_DROP_TABLE_INFO, "DropTableInfo"},
    {NODE_DROP_INDEX_INFO, "DropIndexInfo"},
    {NODE_CREATE_INDEX_INFO, "CreateIndexInfo"},
    {NODE_INDEX_COLUMN_INFO, "IndexColumnInfo"},
    {NODE_INSERT_INFO, "InsertInfo"},
    {NODE_INSERT_VALUE, "InsertValue"},
    {NODE_DELETE_INFO, "DeleteInfo"},
    {NODE_UPDATE_INFO, "UpdateInfo"},
    {NODE_POS_UPDATE_INFO, "PosUpdateInfo"},
    {NODE_JOIN_STATE, "JoinState"},
    {NODE_ALTER_DROP_INFO, "AlterDropInfo"},
    {NODE_ALTER_ADD_INFO, "AlterAddInfo"},
    {NODE_OUTER_REF, "OuterRef"},
    {NODE_COMMIT_INFO, "CommitInfo"},
    {NODE_ROLLBACK_INFO, "RollbackInfo"},
    {NODE_CREATE_USER_INFO, "CreateUserInfo"},
    {NODE_DROP_USER_INFO, "DropUserInfo"},
};

// Name of a node type, or null for a type that is never made.
constexpr const char *node_type_name(int32_t type) {
    for (const NodeTypeRow &row : node_type_table)
        if (row.type == type) return row.name;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Shared codes.

// Operators of expression nodes (kind EXPR_OPERATOR); codes above 6 are
// comparisons. Restriction operators add 13-16.
enum OperatorCode : int32_t {
    OP_PLUS = 1,
    OP_MINUS = 2,
    OP_CONCAT = 3, // "||" or "&"
    OP_TIMES = 4,
    OP_DIVIDE = 5,
    OP_NEGATE = 6, // unary minus: left operand null
    OP_LT = 7,
    OP_GT = 8,
    OP_GE = 9,
    OP_LE = 10,
    OP_EQ = 11,
    OP_NE = 12,
    OP_RANGE = 13, // optimiser only
    OP_LIKE = 14,  // restriction operators
    OP_IS_NULL = 15,
    OP_IN_LIST = 16,
    OP_SCALAR = 17, // a sub-query standing for its one value: left null, right the sub-query
};

constexpr bool is_comparison(int32_t op) { return op >= OP_LT && op <= OP_NE; }

// Kinds of an expression node (NODE_EXPRESSION). NOT is evaluated but never
// built by the parser, which pushes negation into the operands.
enum ExpressionKind : int32_t {
    EXPR_NOT = 1,
    EXPR_AND = 2,
    EXPR_OR = 3,
    EXPR_OPERATOR = 4,
};

enum JoinSide : int32_t { JOIN_LEFT = 4, JOIN_RIGHT = 6, JOIN_FULL = 8 };
enum JoinKind : int32_t { JOIN_INNER = 2, JOIN_OUTER = 3 };

enum SetFunctionKind : int32_t {
    SETF_COUNT = 1,
    SETF_MAX = 2,
    SETF_MIN = 3,
    SETF_SUM = 4,
    SETF_AVG = 5,
    SETF_COUNT_STAR = 6,
    SETF_FIRST = 7,
    SETF_LAST = 8,
};

enum Quantifier : int32_t { QUANT_ALL = 1, QUANT_ANY = 2, QUANT_SOME = 3 };

enum Ordering : int32_t { ORDER_ASC = 1, ORDER_DESC = 2 };

// select_prolog.quantifier
enum SetQuantifier : int32_t { QUANTIFIER_NONE = 0, QUANTIFIER_ALL = 1, QUANTIFIER_DISTINCT = 2 };

// Drop behaviour of ALTER ... DROP, DROP TABLE, DROP VIEW and REVOKE.
enum DropBehaviour : int32_t { BEHAVIOUR_NONE = 0, BEHAVIOUR_CASCADE = 1, BEHAVIOUR_RESTRICT = 2 };

enum PrivilegeKind : int32_t {
    PRIV_DELETE = 1,
    PRIV_INSERT = 2,
    PRIV_SELECT = 3,
    PRIV_UPDATE = 4,
    PRIV_REFERENCES = 5,
};

// column_constraint.kind (4 is not used by column constraints).
enum ColumnConstraintKind : int32_t {
    CC_UNIQUE = 1,
    CC_PRIMARY_KEY = 2,
    CC_CHECK = 3,
    CC_NOT_NULL = 5,
    CC_REFERENCES = 6,
    CC_DEFAULT = 7,
    CC_AUTO_INCREMENT = 8,
    CC_NULL = 9,
    CC_AS = 10,
};

// table_constraint.kind
enum TableConstraintKind : int32_t {
    TC_UNIQUE = 1,
    TC_PRIMARY_KEY = 2,
    TC_CHECK = 3,
    TC_FOREIGN_KEY = 4,
};

// table_constraint.delete_action
enum DeleteAction : int32_t {
    DELETE_NO_ACTION = 0,
    DELETE_CASCADE = 1,
    DELETE_SET_NULL = 2,
    DELETE_SET_DEFAULT = 3,
};

// column_spec.value: a VALUES item written as NULL or DEFAULT.
enum ColumnSpecValue : int32_t { COLUMN_SPEC_NULL = 1, COLUMN_SPEC_DEFAULT = 2 };

// trim_expression.spec
enum TrimSpec : int32_t { TRIM_NONE = 0, TRIM_LEADING = 1, TRIM_TRAILING = 2, TRIM_BOTH = 3 };

// interval_field.field; 6 is SECOND as an end field, 7 SECOND alone.
enum IntervalFieldCode : int32_t {
    IFIELD_YEAR = 1,
    IFIELD_MONTH = 2,
    IFIELD_DAY = 3,
    IFIELD_HOUR = 4,
    IFIELD_MINUTE = 5,
    IFIELD_SECOND = 6,
    IFIELD_SECOND_ONLY = 7,
};

// ---------------------------------------------------------------------------
// Parse nodes. Made zero-filled by newNode in the parse's arena and never
// freed one by one. Every int and flag is 32-bit; absent parts are null.
// "Expression" fields point at any value node: an expression, a column name,
// a value, a parameter, a CAST, a scalar or set function, a TRIM, a CASE,
// NULLIF or COALESCE, or a query_spec standing as a sub-query operand.

struct ParseNode {
    int32_t node_type;
};

// The tag of any node; 0 for none.
inline int32_t node_type_of(const void *node) { return node ? *static_cast<const int32_t *>(node) : 0; }

// Every node struct names its type in node_tag. A node is read as its struct
// only through node_cast, which checks the tag (in checked builds) so that a
// wrong node is caught where it is cast, not calls later. A null node casts
// to null.
template <typename T> inline T *node_cast(void *node) {
    QVSF_ASSERT(!node || *static_cast<const int32_t *>(node) == T::node_tag);
    return static_cast<T *>(node);
}
template <typename T> inline const T *node_cast(const void *node) {
    QVSF_ASSERT(!node || *static_cast<const int32_t *>(node) == T::node_tag);
    return static_cast<const T *>(node);
}
// Whether `node` (not null) is of T's type.
template <typename T> inline bool node_is(const void *node) {
    return *static_cast<const int32_t *>(node) == T::node_tag;
}
// `node` as T when it is one, else null (null for null).
template <typename T> inline T *node_as(void *node) {
    return node && node_is<T>(node) ? static_cast<T *>(node) : nullptr;
}

struct ParseList;
struct Name;
struct TableName;
struct QueryEx;
struct QuerySpec;
struct SelectProlog;
struct InsertSource;
struct TableReference;
struct QualifiedJoin;
struct DataType;
struct PrecisionScale;
struct IntervalField;
struct Parameter;
struct ColumnDefinitions;
struct TableConstraint;

// Validated records referenced from parse nodes.
struct QueryInfo;
struct SelectItemInfo;
struct AggregateState;
struct DistinctValues;
struct JoinState;

// A list of nodes in text order.
struct ParseList {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_PARSE_LIST;
    List *items;
};

// One name. quoted is 1 for a name written between double quotes
// (plain and bracketed names give 0).
struct Name {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_NAME;
    char *text;
    int32_t quoted;
};

// link.catalog.schema.table, each part a name or null (table is set).
struct TableName {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_TABLE_NAME;
    Name *link;
    Name *schema;
    Name *catalog;
    Name *table;
};

// Statement nodes ------------------------------------------------------------

// elements is a list of one column_element (ADD element) or a list of
// column_definitions (ADD ( ... )).
struct AlterTableAdd {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_ALTER_TABLE_ADD;
    TableName *table;
    ParseList *elements;
};

struct AlterTableDrop {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_ALTER_TABLE_DROP;
    TableName *table;
    Name *column;
    int32_t behaviour; // DropBehaviour
};

// The index name is parsed as a table name.
struct CreateIndex {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CREATE_INDEX;
    int32_t unique;
    TableName *index;
    TableName *table;
    ParseList *columns; // of IndexColumnDef
    int32_t key_number; // n of ON KEY ( n ), 0 when absent
};

struct CreateTable {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CREATE_TABLE;
    TableName *table;
    ParseList *elements; // of ColumnElement
    Name *as_name;       // the AS form
    Name *on_name;       // the ON form with a name
    Value *on_text;      // the ON form with a character literal
};

struct CreateView {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CREATE_VIEW;
    TableName *view;
    ParseList *columns; // of Name, or null
    QueryEx *query;
    int32_t check_option;
};

struct DeletePos {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DELETE_POS;
    TableName *table;
    Name *cursor;
};

struct DeleteSearched {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DELETE_SEARCHED;
    TableName *table;
    ParseNode *where;
};

struct DropIndex {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DROP_INDEX;
    TableName *index;
    TableName *table;
};

struct DropTable {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DROP_TABLE;
    TableName *table;
    int32_t behaviour;
};

struct DropView {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DROP_VIEW;
    TableName *view;
    int32_t behaviour;
};

// privileges null for ALL [PRIVILEGES], grantees null for PUBLIC.
struct Grant {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_GRANT;
    ParseList *privileges; // of Privilege
    TableName *table;
    ParseList *grantees; // of Name
    int32_t grant_option;
};

struct Insert {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_INSERT;
    TableName *table;
    InsertSource *source;
};

// Note the field order differs from Grant.
struct Revoke {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_REVOKE;
    TableName *table;
    ParseList *grantees;
    int32_t behaviour;
    ParseList *privileges;
};

struct SelectStatement {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_SELECT_STATEMENT;
    QueryEx *query;
    ParseList *order_by; // of SortSpec, or null
};

// columns null when FOR UPDATE names none.
struct SelectForUpdateStatement {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_SELECT_FOR_UPDATE_STATEMENT;
    SelectProlog *prolog;
    ParseList *columns; // of ColumnName
};

// select_list null for "*".
struct SelectProlog {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_SELECT_PROLOG;
    int32_t quantifier;     // SetQuantifier
    int32_t top;            // n of TOP n, 0 when absent
    ParseList *select_list; // of SelectSublist
    ParseList *from;        // of TableReference, null without FROM
    ParseNode *where;
    int32_t join_source; // made by the validator to run one side of a joined entry
};

struct UpdatePositioned {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_UPDATE_POSITIONED;
    TableName *table;
    ParseList *set; // of SetColumnIdentifier
    Name *cursor;
};

struct UpdateSearched {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_UPDATE_SEARCHED;
    TableName *table;
    ParseList *set;
    ParseNode *where;
};

// An item of arguments is null for an omitted argument.
struct Procedure {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_PROCEDURE;
    TableName *procedure;
    ParseList *arguments;
    int32_t plain_call; // 1 for {call}, 0 for {?=call}
    Parameter *return_marker;
};

struct Commit {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_COMMIT;
};

struct Rollback {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_ROLLBACK;
};

struct CreateUser {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CREATE_USER;
    Name *user;
    Name *authorization;
    Name *in_name;
};

struct DropUser {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DROP_USER;
    Name *user;
    Name *in_name;
};

// Query structure ----------------------------------------------------------------

// query_info is set when this query is validated as a sub-query
// or join source.
struct QuerySpec {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_QUERY_SPEC;
    SelectProlog *prolog;
    ParseList *group_by; // of expressions
    ParseNode *having;
    QueryInfo *query_info;
};

// A single query has only spec set; a UNION has left, right
// and union_all. parenthesised marks a query expression written in
// parentheses, which groups its UNIONs apart from the left-to-right reading.
struct QueryEx {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_QUERY_EX;
    QueryEx *left;
    QueryEx *right;
    int32_t union_all;
    QuerySpec *spec;
    int32_t parenthesised;
};

// values holds expressions and ColumnSpec nodes.
struct InsertSource {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_INSERT_SOURCE;
    int32_t default_values;
    ParseList *columns; // of Name
    QuerySpec *query;
    ParseList *values;
};

// One FROM entry: a table, a joined table or a sub-query.
struct TableReference {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_TABLE_REFERENCE;
    TableName *table;
    Name *correlation;
    QualifiedJoin *joined;
    QuerySpec *query;
    // A base table that was the inner side of a LEFT JOIN read in a comma
    // list: the join's ON, and how many FROM items just before it its
    // driving side is. Each combination of those items' rows gets this
    // table's rows meeting the ON, or one row of NULLs.
    ParseNode *outer_on;
    int32_t outer_driving;
};

struct SetColumnIdentifier {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_SET_COLUMN_IDENTIFIER;
    Name *column;
    int32_t set_null;
    int32_t set_default;
    ParseNode *value;
    QuerySpec *query; // col = ( sub-query )
};

// For t.* expression and alias are null and all_of_table names t.
struct SelectSublist {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_SELECT_SUBLIST;
    ParseNode *expression;
    Name *alias;
    TableName *all_of_table;
};

// A column reference; column null for the form t.*. The fields after
// the name parts are filled by validation, the optimiser and the evaluator.
struct ColumnName {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_COLUMN_NAME;
    Name *link;
    Name *schema;
    Name *catalog;
    Name *table;
    Name *column;
    // validation
    ColumnInfo *column_info;     // the base-table column designated
    SelectItemInfo *select_item; // the select item it stands for
    QueryInfo *query;            // owning query of what was matched (null: this query)
    int32_t outer_column;        // outer reference to a base-table column
    int32_t column_index;
    int32_t table_index;  // FROM position; -1 alias, -6 derived item, -2/-3 join sides
    QueryInfo *join_side; // references in an ON condition only
    int32_t join_side_flag;
    int32_t null_extended; // read from an outer join's NULL-extended side: NULL where it found no row
    // optimiser and evaluator
    Value *substituted_value;     // returned instead of reading the column when set
    int32_t rewrite_mark;         // set on copies made by rewriting
    ParseNode *linked_expression; // expression the reference stands for
    int32_t row_value;            // 1: read the owning query's row values, 0: its IRD
};

struct SortSpec {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_SORT_SPEC;
    ParseNode *expression;
    int32_t word;     // left 0 by the parser; validation's
    int32_t ordering; // Ordering
};

// The JoinState is attached by validation.
struct QualifiedJoin {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_QUALIFIED_JOIN;
    TableReference *left;
    int32_t natural;
    int32_t side; // JoinSide
    int32_t kind; // JoinKind
    TableReference *right;
    ParseNode *on;
    ParseList *using_columns; // of Name (USING)
    JoinState *state;
};

// Join type, join spec and FROM clause nodes: carriers between grammar
// rules, never kept in the tree.
struct JoinTypeNode {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_JOIN_TYPE;
    int32_t side;
    int32_t kind;
};

struct JoinSpec {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_JOIN_SPEC;
    ParseNode *on;
    ParseList *using_columns;
};

struct FromClause {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_FROM_CLAUSE;
    ParseList *tables;
    ParseNode *where;
};

// DDL pieces ---------------------------------------------------------------------

struct ColumnDefinitions {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_COLUMN_DEFINITIONS;
    Name *column;
    DataType *data_type;
    ParseList *constraints; // of ColumnConstraint
};

struct IndexColumnDef {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_INDEX_COLUMN_DEF;
    Name *column;
    int32_t ordering; // 1 ascending (default), 2 descending
};

// Exactly one of the two is set.
struct ColumnElement {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_COLUMN_ELEMENT;
    ColumnDefinitions *definition;
    TableConstraint *constraint;
};

struct Privilege {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_PRIVILEGE;
    int32_t kind; // PrivilegeKind
    ParseList *columns;
};

// An ODBC SQL type with its length (or precision or interval leading
// precision).
struct DataType {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DATA_TYPE;
    int32_t sql_type;
    int32_t length;
    int32_t seconds_precision;
    int32_t is_signed;
    int32_t type_word; // always 0 from the parser
    int32_t auto_increment;
    PrecisionScale *precision_scale;
    int32_t seconds_written; // 1 when a seconds precision was written, so TO SECOND(0) keeps its 0
};

struct ColumnConstraint {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_COLUMN_CONSTRAINT;
    int32_t kind; // ColumnConstraintKind
    TableName *references_table;
    Name *references_column;
    ParseNode *check;
    ParseNode *default_value;
    Name *as_name;
    ParseList *as_arguments; // of DefinitionArg
    int32_t seed;
    int32_t increment;
    Value *as_text;
    int32_t key_number;
};

// The constraint's own name is not kept.
struct TableConstraint {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_TABLE_CONSTRAINT;
    int32_t kind; // TableConstraintKind
    ParseList *columns;
    ParseNode *check;
    TableName *references_table;
    ParseList *references_columns;
    int32_t delete_action; // DeleteAction
    int32_t key_number;
};

struct ColumnSpec {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_COLUMN_SPEC;
    int32_t value; // ColumnSpecValue
};

struct PrecisionScale {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_PRECISION_SCALE;
    int32_t precision;
    int32_t scale;
    int32_t scale_written; // 1 when the scale was written, so SECOND(3,0) keeps its 0
};

struct DefinitionArg {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DEFINITION_ARG;
    Name *name;
    ParseNode *value;
};

// Expressions and predicates -------------------------------------------------

// Either start and end, or single.
struct IntervalQualifier {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_INTERVAL_QUALIFIER;
    IntervalField *start;
    IntervalField *end;
    IntervalField *single;
};

// precision is the leading precision, or for an ending SECOND its
// fractional precision; precision_scale only for field 7.
struct IntervalField {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_INTERVAL_FIELD;
    int32_t field; // IntervalFieldCode
    int32_t precision;
    PrecisionScale *precision_scale;
};

// operand null for CAST(NULL AS t).
struct CastExpression {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CAST_EXPRESSION;
    ParseNode *operand;
    DataType *target;
};

// arguments for the ODBC and named forms, operands for the SQL-92 forms.
// result_type is chosen by validation for calls whose result type depends on
// the call (TIMESTAMPADD).
struct ScalarFunction {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_SCALAR_FUNCTION;
    int32_t function; // function id
    ParseList *arguments;
    ParseNode *operand1;
    ParseNode *operand2;
    ParseNode *operand3;
    const FunctionRow *info;
    int32_t result_type;
};

// The operand sits in distinct_column under DISTINCT, else in operand.
struct SetFunction {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_SET_FUNCTION;
    int32_t function; // SetFunctionKind
    int32_t distinct;
    ColumnName *distinct_column;
    ParseNode *operand;
    AggregateState *aggregate; // validation
    int32_t result_type;       // SQL type of the result, validation
};

struct TrimExpression {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_TRIM_EXPRESSION;
    int32_t spec; // TrimSpec
    ParseNode *trim_character;
    ParseNode *source;
};

struct ExistsPredicate {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_EXISTS_PREDICATE;
    QuerySpec *query;
    int32_t negated;
};

// compiled is the pattern evaluation compiles into the node.
struct LikePredicate {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_LIKE_PREDICATE;
    ParseNode *operand;
    int32_t negated;
    ParseNode *pattern;
    ParseNode *escape;
    Value *compiled;
};

struct NullPredicate {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_NULL_PREDICATE;
    ParseNode *operand;
    int32_t negated; // IS NOT NULL
};

// Exactly one of query and values is set. The sub-query's rows are
// cached on its Execlet (in_cache), which lives only as long as one run of
// the query; cache and cache_complete stay unused.
struct InPredicate {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_IN_PREDICATE;
    ParseNode *operand;
    int32_t negated;
    QuerySpec *query;
    Tree *cache;
    int32_t cache_complete;
    ParseList *values;
};

struct QuantifiedPredicate {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_QUANTIFIED_PREDICATE;
    ParseNode *operand;
    int32_t op;         // OperatorCode 7-12
    int32_t quantifier; // Quantifier
    int32_t negated;
    QuerySpec *query;
};

// AND, OR or an operator; left null for unary minus. left_out is the
// executor's mark, 0 when built.
struct Expression {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_EXPRESSION;
    int32_t kind; // ExpressionKind
    int32_t op;   // OperatorCode for EXPR_OPERATOR, else 0
    ParseNode *left;
    ParseNode *right;
    int32_t left_out;
};

// A parameter marker, numbered from 0 in text order. Its parameter
// descriptor record is described from type_source (the expression the type
// checks link it to) or, for a value stored into a column, target_column;
// both null when made.
struct Parameter {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_PARAMETER;
    int32_t number;
    ParseNode *type_source;
    ColumnInfo *target_column;
};

// The parts of an interval string (see MakeInterval).
struct IntervalValue {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_INTERVAL_VALUE;
    int32_t day;
    int32_t first;
    int32_t second;
    Value *seconds; // the last field as a value, may carry a fraction
    int32_t count;  // how many of first and second are used
    int32_t has_day;
    int32_t year_month;
};

// Also the result of IIF.
struct CaseExpression {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CASE_EXPRESSION;
    ParseNode *operand; // simple CASE
    ParseList *whens;   // of WhenClause
    ParseNode *otherwise;
    int32_t sql_type; // the CASE's SQL type, set by the type checks
};

struct NullIfExpression {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_NULL_IF_EXPRESSION;
    ParseNode *first;
    ParseNode *second;
};

struct CoalesceExpression {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_COALESCE_EXPRESSION;
    ParseList *arguments;
    int32_t sql_type; // the SQL type its value is delivered as, set by the type checks
};

struct WhenClause {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_WHEN_CLAUSE;
    ParseNode *when;
    ParseNode *then;
};

// ---------------------------------------------------------------------------
// Validated statement and execution records, made zero-filled in the
// statement's execution memory.

// What a fetch answers, in the numbers of SQLRETURN that the call hands on:
// a row is ready (with a warning posted), none is left, or it failed after
// a posting.
enum RowResult : int32_t {
    ROW_READY = 0,
    ROW_READY_WITH_INFO = 1,
    ROW_NONE = 100,
    ROW_FAILED = -1,
};

// A posting's answer (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_ERROR) as a
// fetch's.
inline RowResult row_answer(SQLRETURN rc) {
    return rc == SQL_SUCCESS ? ROW_READY : rc == SQL_SUCCESS_WITH_INFO ? ROW_READY_WITH_INFO : ROW_FAILED;
}

// The fetch-function contract of every execution record: (statement,
// orientation 1 next, 2 first, 3 last, 4 prior, 5 absolute, 6 relative,
// 8 bookmark; SQLLEN row offset) -> a RowResult.
using FetchFunction = RowResult (*)(StmtHandle *stmt, int32_t orientation, SQLLEN offset);

struct Execlet;
struct InExpansion;
struct InListIndex;

// One GROUP BY item of a QueryInfo.
struct GroupByEntry {
    ParseNode *expression;
    intptr_t executor_word; // the grouping set-up's
};

// One validated query spec.
struct QueryInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_QUERY_INFO;
    int32_t table_count;
    int32_t select_count;
    int32_t union_all;
    int32_t distinct;
    int32_t top;
    SelectProlog *prolog;
    TableRefInfo **tables;
    SelectItemInfo **items;
    ParseNode *having;
    QuerySpec *spec;
    SelectStatement *statement;
    int32_t for_update;
    List *select_aggregates; // of AggregateState
    List *having_aggregates; // of AggregateState
    List *having_columns;    // of ColumnName
    QueryInfo *next_member;
    QueryInfo *previous_member;
    QueryInfo *outer_query;
    List *dependents;            // of QueryInfo
    List *outer_refs;            // of OuterRef
    List *expression_subqueries; // of QueryInfo
    List *from_subqueries;       // of QueryInfo
    List *column_refs;           // of ColumnName
    List *conditions;            // executor
    int32_t group_count;
    GroupByEntry *group_by;
    Value ***row_values;     // executor: [FROM entry][column]
    Value **bookmark_values; // executor: per FROM entry
    char **rowid_buffers;    // executor: per FROM entry, 33 bytes
    List *parameters;        // of Parameter
    List *or_operands;
    SortHandle *distinct_sort; // executor
    FetchFunction fetch;       // executor
    Execlet *execlet;          // executor
    int32_t keyset;
    StmtHandle *exec_stmt; // executor
    int32_t correlated;
    List *order_by;          // of SortSpec
    List *like_parameters;   // of LikePredicate
    TableStats *table_stats; // executor: per FROM entry
    int32_t relational;      // executor
    int32_t relational_driver;
    void *relational_handle;
    MemHandle *relational_memory;
    int32_t has_join;
    ParseHandle *parse;
    int32_t or_where_sent; // executor
    // executor: the WHERE as written and the sub-queries the IN-expansion
    // of the last execution replaced; kept across its re-validation.
    InExpansion *expansion;
    // UNION members: 0 when this member's rows are appended as they are,
    // else the number of the de-duplicated group they join (every member
    // under one UNION without ALL that no other such UNION encloses).
    int32_t union_group;
};

// The QueryInfo of a join source or sub-query (null before validation).
inline QueryInfo *extract_select(const QuerySpec *spec) { return spec ? spec->query_info : nullptr; }
// One FROM entry.
struct TableRefInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_TABLE_REF_INFO;
    TableReference *reference;
    TableInfo table;
    ColumnInfo *columns;           // one per column; null for derived and joined tables
    int32_t *used;                 // one per column plus one: 1 used, 2 key column
    int32_t *updatable;            // one per column
    int32_t *key_columns;          // one per key column; -1 bookmark, -2 row identifier
    int32_t row_identifier_column; // the column a row identifier key comes in, or -1
    ParseNode *node;               // derived table's QuerySpec or joined table's QualifiedJoin
    // executor
    int32_t numeric_asked;
    int32_t numeric_struct;
    int32_t restrict_asked;
    int32_t restrict_bits;
    int32_t deferred_reads;
    int32_t started;
};

// One select item after expansion.
struct SelectItemInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_SELECT_ITEM_INFO;
    SelectSublist *sublist;
    int32_t sql_type;
    TypeInfo type_info;
    int32_t typed;
    intptr_t executor_words[2];
    int32_t null_request; // the item evaluates to NULL for outer-join NULL rows
};

// The validated form of one SQL text.
struct StatementList {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_STATEMENT_LIST;
    int32_t count;
    List *statements;
    ListNode *position;  // next statement to execute
    List *transactional; // the statements that must run inside a transaction
};

// A catalog function's execution record.
struct CatalogExec {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CATALOG_EXEC;
    DalIterator *iterator;
    FetchFunction fetch;
    SortHandle *sort;
    DmRecord *sort_record; // the record a sorted row is built in: its key columns, then every column
    int32_t key_count;
    int32_t keys[8]; // the key columns (IRD records), in key order
};

// An Execlet's next row of its query: a RowResult.
using ExecletFetch = RowResult (*)(StmtHandle *stmt, Execlet *execlet);

// A query's execution unit.
struct Execlet {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_EXECLET;
    int32_t plan_count;
    int32_t current_plan;
    int32_t table_count;
    MemHandle *memory;
    ExecPlan *plans;
    ExecletFetch fetch;
    // The rows of this query as the IN predicate it serves has read them
    // (evaluator; made in `memory`, so it goes with the execution).
    Tree *in_cache;
    void *in_cache_owner;   // the IN node the cache answers for
    int32_t in_cache_state; // evaluator's bits: complete, NULL row seen, empty, key class
    // The long IN lists of literals its rows meet, each sorted once
    // (evaluator; in `memory`).
    InListIndex *in_lists;
    // grouping
    SortHandle *group_sort;
    int32_t group_field_count; // fields of a grouping row; 0 without grouping
    ColumnName **group_refs;
    int32_t *group_types;
    int32_t ref_count;
    int32_t used_count;
    struct GroupingState *grouping; // the grouping and DISTINCT fetches' own state
    // row production
    int32_t no_from_done; // a query without FROM has produced its one row
    Value ***row_values;  // the query's row values made in `memory`, whose long buffers it closes
};

// The accumulator of one set function.
struct AggregateState {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_AGGREGATE_STATE;
    int32_t length;
    SetFunction *set_function;
    DistinctValues *distinct_values; // with DISTINCT: the values seen in the group
    Value *accumulator;
    int32_t seen;
};

// DDL records ----------------------------------------------------------------------

// One column definition.
struct ColumnDefInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_COLUMN_DEF_INFO;
    char *name;
    int32_t sql_type;
    int32_t length;
    int32_t seconds_precision;
    int32_t precision;
    int32_t scale;
    int32_t type_word;
    ParseNode *default_value;
    int32_t not_null;
    TableInfo ref_table;
    ColumnInfo *ref_columns;
    int32_t ref_column_index;
    int32_t has_reference;
    int32_t seed;
    int32_t increment;
    char *as_text;
    int32_t key_number;
};

struct CreateTableInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CREATE_TABLE_INFO;
    TableInfo table;
    List *column_defs; // of ColumnDefInfo
    List *constraints; // of TableConstraint records (UNIQUE, CHECK)
    List *primary_key; // of ColumnDefInfo
    char *on_text;
    int32_t key_number;
};

struct DropTableInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DROP_TABLE_INFO;
    TableInfo table;
    int32_t behaviour;
};

struct DropIndexInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DROP_INDEX_INFO;
    TableInfo index;
    TableInfo table;
};

struct CreateIndexInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CREATE_INDEX_INFO;
    TableInfo table;
    TableInfo index;
    ColumnInfo *columns;
    List *index_columns; // of IndexColumnInfo
    int32_t unique;
    int32_t key_number;
};

struct IndexColumnInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_INDEX_COLUMN_INFO;
    ColumnInfo *column;
    int32_t ordering;
};

struct AlterDropInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_ALTER_DROP_INFO;
    TableInfo table;
    ColumnInfo *columns;
    char *column_name;
    int32_t column_number; // position in columns plus 1
    int32_t behaviour;
};

struct AlterAddInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_ALTER_ADD_INFO;
    TableInfo table;
    ColumnInfo *columns;
    List *column_defs;
    List *constraints;
    List *primary_key;
};

// DML records ------------------------------------------------------------------------

struct InsertInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_INSERT_INFO;
    TableInfo table;
    ColumnInfo *columns;
    List *values;     // of InsertValue
    List *parameters; // of Parameter
    QueryInfo *query;
    StmtHandle *query_stmt;
    int32_t pass_through;
};

// value null with is_default 0 means NULL.
struct InsertValue {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_INSERT_VALUE;
    ParseNode *value;
    int32_t is_default;
    ColumnInfo *column;
    int32_t column_index;
    QueryInfo *sub_query;
    StmtHandle *sub_query_stmt;
};

struct DeleteInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DELETE_INFO;
    TableInfo table;
    QueryInfo *keyset_query;
    StmtHandle *keyset_stmt;
    List *parameters;
    int32_t pass_through;
};

struct UpdateInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_UPDATE_INFO;
    TableInfo table;
    ColumnInfo *columns;
    QueryInfo *keyset_query;
    List *values; // of InsertValue
    List *parameters;
    StmtHandle *keyset_stmt;
    int32_t pass_through;
};

// Holds the cursor's name, not the cursor's statement, which may be freed or prepared
// again before this one runs; each InsertValue's column is a copy.
struct PosUpdateInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_POS_UPDATE_INFO;
    const char *cursor_name;
    TableName *table;
    int32_t table_index; // the FROM entry of the cursor's query at validation
    List *values;
    List *parameters;
};

// Joins and outer references -------------------------------------------------

// One validated qualified join.
struct JoinState {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_JOIN_STATE;
    QuerySpec *left;
    QuerySpec *right;
    // A side read as its base table alone, when the entry holding the join
    // is read by its tables (and neither side has a query of its own).
    TableRefInfo *table[2];
    int32_t kind;
    int32_t side;
    ParseNode *condition;
    int32_t merged_count;
    int32_t *merged;
    // The kept source (the driving one) reads values of a join enclosing
    // this one: its rows hold only for the driving row they were read for.
    int32_t kept_reads_outside;
    // executor
    int32_t inner_row;
    int32_t full_phase;
    Tree *matched;
    int32_t executor_words[4];
    // The whole condition is an AND term of the inner source's WHERE, which
    // that source checks whole on every row: each row it gives meets it.
    int32_t condition_in_inner;
};

// The source that drives a join's rows (the left one of a LEFT or inner
// join, the right one of a RIGHT join), and the one read for each of them;
// of a FULL join the left drives.
inline QuerySpec *driving_side(const JoinState *js) { return js->side == JOIN_RIGHT ? js->right : js->left; }
inline QuerySpec *inner_side(const JoinState *js) { return js->side == JOIN_RIGHT ? js->left : js->right; }
// Their queries.
inline QueryInfo *driving_query(const JoinState *js) { return extract_select(driving_side(js)); }
inline QueryInfo *inner_query(const JoinState *js) { return extract_select(inner_side(js)); }

// One outer reference of a correlated query.
struct OuterRef {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_OUTER_REF;
    ColumnName *column;
    Value *last_value;
};

// Transaction and user records -----------------------------------------------

struct CommitInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_COMMIT_INFO;
};

struct RollbackInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_ROLLBACK_INFO;
};

struct CreateUserInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_CREATE_USER_INFO;
    char *user;
    char *authorization;
    char *link;
};

struct DropUserInfo {
    int32_t node_type;
    static constexpr int32_t node_tag = NODE_DROP_USER_INFO;
    char *user;
    char *link;
};
