"""The differential cases over DOUBLE values that agree to six decimals
(near.v holds runs of them around 0, 1 and 2.5): every comparison of a
DOUBLE orders as its = finds, so a value is less than another only when
it does not print alike with it with six decimals. SQLite compares
exactly; its texts compare the values rounded to six decimals, which the
values here (none near a rounding tie) order the same way. The INTEGER
columns of emp meet doubles that print as an integer as that integer."""

# v in our text, round(v, 6) in SQLite's.
R = "round(%s, 6)"
NEAR = "SELECT k, v FROM near WHERE "


def near(name, condition, columns=("v",)):
    theirs = condition
    for column in columns:
        theirs = theirs.replace("{%s}" % column, R % column)
    ours = condition
    for column in columns:
        ours = ours.replace("{%s}" % column, column)
    return (name, NEAR + ours, NEAR + theirs)


NEARS = [
    near("near_ne", "{v} <> 1.0"),
    near("near_not_eq", "NOT ({v} = 1.0)"),
    near("near_lt", "{v} < 1.0"),
    near("near_le", "{v} <= 1.0"),
    near("near_gt", "{v} > 1.0"),
    near("near_ge", "{v} >= 1.0"),
    near("near_ge_integer", "{v} >= 1"),
    near("near_lt_zero", "{v} < 0"),
    near("near_between", "{v} BETWEEN 1.0 AND 2.5"),
    near("near_not_between", "{v} NOT BETWEEN 1.0 AND 2.5"),
    near("near_not_in", "{v} NOT IN (1.0, 2.5)"),
    near("near_in_or_gt", "{v} IN (0.0, 2.5) OR {v} > 2.5"),
    ("near_not_in_sub_query", NEAR + "v NOT IN (SELECT v FROM near WHERE k IN (4, 9))",
     NEAR + R % "v" + " NOT IN (SELECT " + R % "v" + " FROM near WHERE k IN (4, 9))"),
    ("near_all_sub_query", NEAR + "v > ALL (SELECT v FROM near WHERE k = 4)",
     NEAR + R % "v" + " > (SELECT " + R % "v" + " FROM near WHERE k = 4)"),
    ("near_case", "SELECT k, CASE WHEN v < 1.0 THEN 'lt' WHEN v = 1.0 THEN 'eq' WHEN v > 1.0 THEN 'gt' END "
     "FROM near",
     "SELECT k, CASE WHEN round(v, 6) < 1.0 THEN 'lt' WHEN round(v, 6) = 1.0 THEN 'eq' "
     "WHEN round(v, 6) > 1.0 THEN 'gt' END FROM near"),
    # Joined on a range: each start's restriction on the inner table keeps
    # every row the engine keeps.
    ("near_join_lt", "SELECT a.k, b.k FROM near a, near b WHERE a.v < b.v",
     "SELECT a.k, b.k FROM near a, near b WHERE round(a.v, 6) < round(b.v, 6)"),
    ("near_join_le", "SELECT a.k, b.k FROM near a, near b WHERE a.v <= b.v",
     "SELECT a.k, b.k FROM near a, near b WHERE round(a.v, 6) <= round(b.v, 6)"),
    ("near_join_ge_ne", "SELECT a.k, b.k FROM near a JOIN near b ON b.v >= a.v AND b.v <> a.v",
     "SELECT a.k, b.k FROM near a JOIN near b ON round(b.v, 6) > round(a.v, 6)"),
    # Exactly one of <, = and > holds for every pair of present values.
    ("near_one_of_three", "SELECT a.k, b.k FROM near a, near b WHERE "
     "(CASE WHEN a.v < b.v THEN 1 ELSE 0 END) + (CASE WHEN a.v = b.v THEN 1 ELSE 0 END) + "
     "(CASE WHEN a.v > b.v THEN 1 ELSE 0 END) = 1",
     "SELECT a.k, b.k FROM near a, near b WHERE a.v IS NOT NULL AND b.v IS NOT NULL"),
    # An INTEGER column against a double that prints as an integer.
    ("near_integer_le", "SELECT id, dept FROM emp WHERE dept <= 1.9999999E0", "SELECT id, dept FROM emp WHERE dept <= 2"),
    ("near_integer_lt", "SELECT id, dept FROM emp WHERE dept < 1.9999999E0", "SELECT id, dept FROM emp WHERE dept < 2"),
    ("near_integer_ge", "SELECT id, dept FROM emp WHERE dept >= 2.0000001E0", "SELECT id, dept FROM emp WHERE dept >= 2"),
    ("near_integer_gt", "SELECT id, dept FROM emp WHERE dept > 2.0000001E0", "SELECT id, dept FROM emp WHERE dept > 2"),
    ("near_integer_ne", "SELECT id, dept FROM emp WHERE dept <> 2.0000001E0", "SELECT id, dept FROM emp WHERE dept <> 2"),
]
