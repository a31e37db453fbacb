// SQLSetEnvAttr and SQLGetEnvAttr workers: the ODBC version an application
// asks for, and the few environment attributes the driver answers. Called
// by attribute_api.cpp and the ODBC 2 SQLAllocEnv.
#include "interface/attribute_calls_internal.h"
#include "interface/field_access_internal.h"
#include "support/conditions.h"

SQLRETURN _SQLSetEnvAttr(EnvHandle *env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    const SQLINTEGER v = static_cast<SQLINTEGER>(value_at_width(value, AppWidth::i32));
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        // ODBC 3.8 applications (380) get ODBC 3 behaviour: the version is
        // kept as 3 so every later test for version 3 holds for them.
        if (v == SQL_OV_ODBC2)
            env->odbc_version = 2;
        else if (v == SQL_OV_ODBC3 || v == 380)
            env->odbc_version = 3;
        else
            return post_condition(env->diag, Condition::attribute_value);
        return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH: return SQL_SUCCESS; // the driver manager pools; nothing to keep
    case SQL_ATTR_OUTPUT_NTS:
        if (v == 0) return post_condition(env->diag, Condition::not_implemented_attribute);
        return SQL_SUCCESS;
    default: return post_condition(env->diag, Condition::attribute_identifier);
    }
}

SQLRETURN _SQLGetEnvAttr(EnvHandle *env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                         SQLINTEGER *string_length) {
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        write_integer(value, AppWidth::i32, env->odbc_version, string_length);
        return SQL_SUCCESS;
    case SQL_ATTR_OUTPUT_NTS: write_integer(value, AppWidth::i32, SQL_TRUE, string_length); return SQL_SUCCESS;
    default: return post_condition(env->diag, Condition::attribute_identifier);
    }
}
