// What a group reads back after grouping, at engine level over the
// validation tables: the columns the select list, HAVING and ORDER BY name,
// never those only WHERE or a join condition reads, and every used column
// once a sub-query could read the row through an outer reference.
#include <string>

#include "execute/grouping.h"
#include "parser/select_fixture.h"

namespace {

class GroupReadsFixture : public SelectFixture {
protected:
    // "T:A,C U:" per FROM entry with columns, or "every".
    std::string reads(const std::string &sql) {
        if (validate(sql) != 0) return "invalid: " + error();
        QueryInfo *q = statement();
        if (!q) return "no statement";
        const GroupReads r = group_reads(q);
        if (r.every) return "every";
        return used_columns(q, [&r](int t, int c) { return r.reads(t, c); });
    }
};

struct ReadsCase {
    const char *sql;
    const char *reads;
};

const ReadsCase reads_cases[] = {
    {"SELECT a, COUNT(*) FROM T WHERE b = 1 GROUP BY a", "T:A"},
    {"SELECT COUNT(*) FROM T WHERE b = 1 AND c > 2 GROUP BY a", "T:"},
    {"SELECT a, SUM(c) FROM T WHERE b > 1 GROUP BY a HAVING MAX(id) > 2", "T:ID,A,C"},
    {"SELECT a, COUNT(DISTINCT c) FROM T GROUP BY a ORDER BY a", "T:A,C"},
    {"SELECT T.a, MIN(U.d) FROM T, U WHERE T.b = U.k GROUP BY T.a", "T:A U:D"},
    {"SELECT a, CASE WHEN MAX(b) > 1 THEN 'x' ELSE 'y' END FROM T WHERE c = 0 GROUP BY a", "T:A,B"},
    {"SELECT a, (SELECT COUNT(*) FROM U WHERE U.a = T.a) FROM T WHERE b = 1 GROUP BY a", "every"},
    {"SELECT a FROM T WHERE b = 1 GROUP BY a HAVING EXISTS (SELECT 1 FROM U WHERE U.a = T.a)", "every"},
    {"SELECT a FROM T GROUP BY a HAVING a IN (SELECT d FROM U)", "every"},
};

} // namespace

TEST_F(GroupReadsFixture, OnlyWhatTheGroupsReadIsCarried) {
    for (const ReadsCase &c : reads_cases) EXPECT_EQ(reads(c.sql), c.reads) << c.sql;
}
