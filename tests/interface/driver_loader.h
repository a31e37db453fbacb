// Test fixture: loads the built driver (QVSF_LIBRARY_PATH) with dlopen and
// resolves its exported ODBC functions by name, exactly as a driver manager
// does, so tests call the library through its real exports. Shared by the
// tests of every subsystem that goes through the ODBC interface.
//
//   DriverLibrary driver;                       // dlopen, RTLD_LOCAL
//   auto alloc = driver.fn<decltype(&SQLAllocHandle)>("SQLAllocHandle");
//   DriverHandles h(driver);                    // environment (ODBC 3), connection, statement
//
// Optional: DriverLibrary(path) loads another library (e.g. libodbc.so) with
// the same interface.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

class DriverLibrary {
public:
    explicit DriverLibrary(const char *path = QVSF_LIBRARY_PATH) {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) error_ = dlerror();
    }
    ~DriverLibrary() {
        if (handle_) dlclose(handle_);
    }
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string &error() const { return error_; }
    // The exported symbol, or null when the library does not export it.
    void *symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
    // The exported function; fails the test when it is missing.
    template <typename Fn> Fn fn(const char *name) const {
        void *p = symbol(name);
        EXPECT_NE(p, nullptr) << "not exported: " << name;
        return reinterpret_cast<Fn>(p);
    }

    // The functions every test needs.
    SQLRETURN alloc(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *out) const {
        return fn<decltype(&SQLAllocHandle)>("SQLAllocHandle")(type, input, out);
    }
    SQLRETURN free(SQLSMALLINT type, SQLHANDLE handle) const {
        return fn<decltype(&SQLFreeHandle)>("SQLFreeHandle")(type, handle);
    }
    // The first diagnostic record's SQLSTATE ("" when there is none).
    std::string sqlstate(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record = 1) const {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR message[512];
        SQLSMALLINT length = 0;
        SQLRETURN rc = fn<decltype(&SQLGetDiagRec)>("SQLGetDiagRec")(type, handle, record, state, &native, message,
                                                                     sizeof message, &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return "";
        return reinterpret_cast<char *>(state);
    }
    // The number of posted records.
    SQLINTEGER diag_count(SQLSMALLINT type, SQLHANDLE handle) const {
        SQLINTEGER count = -1;
        fn<decltype(&SQLGetDiagField)>("SQLGetDiagField")(type, handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
        return count;
    }

private:
    void *handle_ = nullptr;
    std::string error_;
};

// An environment (with its ODBC version set to 3 when possible), a
// connection and a statement, freed in reverse order.
class DriverHandles {
public:
    explicit DriverHandles(const DriverLibrary &driver, bool with_statement = true) : driver_(driver) {
        EXPECT_EQ(driver.alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        if (auto set = reinterpret_cast<decltype(&SQLSetEnvAttr)>(driver.symbol("SQLSetEnvAttr")))
            set(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        else if (env)
            // Before the attribute calls exist, the environment's version word
            // is set as the attribute call would set it.
            set_version_directly();
        EXPECT_EQ(driver.alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        if (with_statement) {
            EXPECT_EQ(driver.alloc(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        }
    }
    ~DriverHandles() {
        if (stmt) driver_.free(SQL_HANDLE_STMT, stmt);
        if (dbc) driver_.free(SQL_HANDLE_DBC, dbc);
        if (env) driver_.free(SQL_HANDLE_ENV, env);
    }
    DriverHandles(const DriverHandles &) = delete;
    DriverHandles &operator=(const DriverHandles &) = delete;

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

private:
    void set_version_directly();
    const DriverLibrary &driver_;
};

#include "qvsf/handles.h"

inline void DriverHandles::set_version_directly() { static_cast<EnvHandle *>(env)->odbc_version = SQL_OV_ODBC3; }
