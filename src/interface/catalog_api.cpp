// The exported catalog functions and their wide forms: each gathers its
// names (lengths widened) and options into one argument record and runs
// the shared worker inside the statement frame. The wide forms narrow each
// name first; SQLGetTypeInfoW is SQLGetTypeInfo.
#include "interface/catalog_calls_internal.h"
#include "interface/frame.h"
#include "interface/wide.h"

namespace {

CatalogName name(SQLCHAR *text, SQLSMALLINT length) { return {reinterpret_cast<const char *>(text), length}; }
CatalogName name(NarrowArg &n) { return {n.c_str(), static_cast<int32_t>(n.length_s())}; }

template <typename... N> CatalogArgs names(N... n) {
    CatalogArgs args{};
    int i = 0;
    ((args.names[i++] = n), ...);
    return args;
}

SQLRETURN call(SQLHSTMT h, int api, CallArgs trace, CatalogArgs args) {
    return statement_call(h, api, trace, [&](StmtHandle &s) { return run_catalog_call(s, api, args); });
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLTables(SQLHSTMT h, SQLCHAR *cat, SQLSMALLINT cl, SQLCHAR *sch, SQLSMALLINT sl, SQLCHAR *tab,
                            SQLSMALLINT tl, SQLCHAR *types, SQLSMALLINT yl) {
    return call(h, SQL_API_SQLTABLES, trace_args(h, cat, cl, sch, sl, tab, tl, types, yl),
                names(name(cat, cl), name(sch, sl), name(tab, tl), name(types, yl)));
}

SQLRETURN SQL_API SQLTablesW(SQLHSTMT h, SQLWCHAR *cat, SQLSMALLINT cl, SQLWCHAR *sch, SQLSMALLINT sl, SQLWCHAR *tab,
                             SQLSMALLINT tl, SQLWCHAR *types, SQLSMALLINT yl) {
    NarrowArg c(cat, cl), s(sch, sl), t(tab, tl), y(types, yl);
    return call(
        h, SQL_API_SQLTABLES,
        trace_args(h, c.get(), c.length_s(), s.get(), s.length_s(), t.get(), t.length_s(), y.get(), y.length_s()),
        names(name(c), name(s), name(t), name(y)));
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT h, SQLCHAR *cat, SQLSMALLINT cl, SQLCHAR *sch, SQLSMALLINT sl, SQLCHAR *tab,
                             SQLSMALLINT tl, SQLCHAR *col, SQLSMALLINT ol) {
    return call(h, SQL_API_SQLCOLUMNS, trace_args(h, cat, cl, sch, sl, tab, tl, col, ol),
                names(name(cat, cl), name(sch, sl), name(tab, tl), name(col, ol)));
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT h, SQLWCHAR *cat, SQLSMALLINT cl, SQLWCHAR *sch, SQLSMALLINT sl, SQLWCHAR *tab,
                              SQLSMALLINT tl, SQLWCHAR *col, SQLSMALLINT ol) {
    NarrowArg c(cat, cl), s(sch, sl), t(tab, tl), o(col, ol);
    return call(
        h, SQL_API_SQLCOLUMNS,
        trace_args(h, c.get(), c.length_s(), s.get(), s.length_s(), t.get(), t.length_s(), o.get(), o.length_s()),
        names(name(c), name(s), name(t), name(o)));
}

SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT h, SQLCHAR *cat, SQLSMALLINT cl, SQLCHAR *sch, SQLSMALLINT sl,
                                      SQLCHAR *tab, SQLSMALLINT tl, SQLCHAR *col, SQLSMALLINT ol) {
    return call(h, SQL_API_SQLCOLUMNPRIVILEGES, trace_args(h, cat, cl, sch, sl, tab, tl, col, ol),
                names(name(cat, cl), name(sch, sl), name(tab, tl), name(col, ol)));
}

SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT h, SQLWCHAR *cat, SQLSMALLINT cl, SQLWCHAR *sch, SQLSMALLINT sl,
                                       SQLWCHAR *tab, SQLSMALLINT tl, SQLWCHAR *col, SQLSMALLINT ol) {
    NarrowArg c(cat, cl), s(sch, sl), t(tab, tl), o(col, ol);
    return call(
        h, SQL_API_SQLCOLUMNPRIVILEGES,
        trace_args(h, c.get(), c.length_s(), s.get(), s.length_s(), t.get(), t.length_s(), o.get(), o.length_s()),
        names(name(c), name(s), name(t), name(o)));
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT h, SQLCHAR *cat, SQLSMALLINT cl, SQLCHAR *sch, SQLSMALLINT sl,
                                      SQLCHAR *proc, SQLSMALLINT pl, SQLCHAR *col, SQLSMALLINT ol) {
    return call(h, SQL_API_SQLPROCEDURECOLUMNS, trace_args(h),
                names(name(cat, cl), name(sch, sl), name(proc, pl), name(col, ol)));
}

SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT h, SQLWCHAR *cat, SQLSMALLINT cl, SQLWCHAR *sch, SQLSMALLINT sl,
                                       SQLWCHAR *proc, SQLSMALLINT pl, SQLWCHAR *col, SQLSMALLINT ol) {
    NarrowArg c(cat, cl), s(sch, sl), p(proc, pl), o(col, ol);
    return call(h, SQL_API_SQLPROCEDURECOLUMNS, trace_args(h), names(name(c), name(s), name(p), name(o)));
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT h, SQLCHAR *cat, SQLSMALLINT cl, SQLCHAR *sch, SQLSMALLINT sl, SQLCHAR *tab,
                                 SQLSMALLINT tl) {
    return call(h, SQL_API_SQLPRIMARYKEYS, trace_args(h), names(name(cat, cl), name(sch, sl), name(tab, tl)));
}

SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT h, SQLWCHAR *cat, SQLSMALLINT cl, SQLWCHAR *sch, SQLSMALLINT sl,
                                  SQLWCHAR *tab, SQLSMALLINT tl) {
    NarrowArg c(cat, cl), s(sch, sl), t(tab, tl);
    return call(h, SQL_API_SQLPRIMARYKEYS, trace_args(h), names(name(c), name(s), name(t)));
}

SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT h, SQLCHAR *cat, SQLSMALLINT cl, SQLCHAR *sch, SQLSMALLINT sl,
                                     SQLCHAR *tab, SQLSMALLINT tl) {
    return call(h, SQL_API_SQLTABLEPRIVILEGES, trace_args(h), names(name(cat, cl), name(sch, sl), name(tab, tl)));
}

SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT h, SQLWCHAR *cat, SQLSMALLINT cl, SQLWCHAR *sch, SQLSMALLINT sl,
                                      SQLWCHAR *tab, SQLSMALLINT tl) {
    NarrowArg c(cat, cl), s(sch, sl), t(tab, tl);
    return call(h, SQL_API_SQLTABLEPRIVILEGES, trace_args(h), names(name(c), name(s), name(t)));
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT h, SQLCHAR *cat, SQLSMALLINT cl, SQLCHAR *sch, SQLSMALLINT sl, SQLCHAR *proc,
                                SQLSMALLINT pl) {
    return call(h, SQL_API_SQLPROCEDURES, trace_args(h), names(name(cat, cl), name(sch, sl), name(proc, pl)));
}

SQLRETURN SQL_API SQLProceduresW(SQLHSTMT h, SQLWCHAR *cat, SQLSMALLINT cl, SQLWCHAR *sch, SQLSMALLINT sl,
                                 SQLWCHAR *proc, SQLSMALLINT pl) {
    NarrowArg c(cat, cl), s(sch, sl), p(proc, pl);
    return call(h, SQL_API_SQLPROCEDURES, trace_args(h), names(name(c), name(s), name(p)));
}

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT h, SQLCHAR *pc, SQLSMALLINT pcl, SQLCHAR *ps, SQLSMALLINT psl, SQLCHAR *pt,
                                 SQLSMALLINT ptl, SQLCHAR *fc, SQLSMALLINT fcl, SQLCHAR *fs, SQLSMALLINT fsl,
                                 SQLCHAR *ft, SQLSMALLINT ftl) {
    return call(h, SQL_API_SQLFOREIGNKEYS, trace_args(h),
                names(name(pc, pcl), name(ps, psl), name(pt, ptl), name(fc, fcl), name(fs, fsl), name(ft, ftl)));
}

SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT h, SQLWCHAR *pc, SQLSMALLINT pcl, SQLWCHAR *ps, SQLSMALLINT psl,
                                  SQLWCHAR *pt, SQLSMALLINT ptl, SQLWCHAR *fc, SQLSMALLINT fcl, SQLWCHAR *fs,
                                  SQLSMALLINT fsl, SQLWCHAR *ft, SQLSMALLINT ftl) {
    NarrowArg a(pc, pcl), b(ps, psl), c(pt, ptl), d(fc, fcl), e(fs, fsl), f(ft, ftl);
    return call(h, SQL_API_SQLFOREIGNKEYS, trace_args(h), names(name(a), name(b), name(c), name(d), name(e), name(f)));
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT h, SQLCHAR *cat, SQLSMALLINT cl, SQLCHAR *sch, SQLSMALLINT sl, SQLCHAR *tab,
                                SQLSMALLINT tl, SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
    CatalogArgs args = names(name(cat, cl), name(sch, sl), name(tab, tl));
    args.options[0] = unique;
    args.options[1] = accuracy;
    return call(h, SQL_API_SQLSTATISTICS, trace_args(h), args);
}

SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT h, SQLWCHAR *cat, SQLSMALLINT cl, SQLWCHAR *sch, SQLSMALLINT sl,
                                 SQLWCHAR *tab, SQLSMALLINT tl, SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
    NarrowArg c(cat, cl), s(sch, sl), t(tab, tl);
    CatalogArgs args = names(name(c), name(s), name(t));
    args.options[0] = unique;
    args.options[1] = accuracy;
    return call(h, SQL_API_SQLSTATISTICS, trace_args(h), args);
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT h, SQLUSMALLINT identifier, SQLCHAR *cat, SQLSMALLINT cl, SQLCHAR *sch,
                                    SQLSMALLINT sl, SQLCHAR *tab, SQLSMALLINT tl, SQLUSMALLINT scope,
                                    SQLUSMALLINT nullable) {
    CatalogArgs args = names(name(cat, cl), name(sch, sl), name(tab, tl));
    args.options[0] = identifier;
    args.options[1] = scope;
    args.options[2] = nullable;
    return call(h, SQL_API_SQLSPECIALCOLUMNS, trace_args(h), args);
}

SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT h, SQLUSMALLINT identifier, SQLWCHAR *cat, SQLSMALLINT cl, SQLWCHAR *sch,
                                     SQLSMALLINT sl, SQLWCHAR *tab, SQLSMALLINT tl, SQLUSMALLINT scope,
                                     SQLUSMALLINT nullable) {
    NarrowArg c(cat, cl), s(sch, sl), t(tab, tl);
    CatalogArgs args = names(name(c), name(s), name(t));
    args.options[0] = identifier;
    args.options[1] = scope;
    args.options[2] = nullable;
    return call(h, SQL_API_SQLSPECIALCOLUMNS, trace_args(h), args);
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT h, SQLSMALLINT type) {
    CatalogArgs args{};
    args.options[0] = type;
    return call(h, SQL_API_SQLGETTYPEINFO, trace_args(h, type), args);
}

SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT h, SQLSMALLINT type) { return SQLGetTypeInfo(h, type); }

} // extern "C"
