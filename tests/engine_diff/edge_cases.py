"""The differential cases at the engine's edges: LIKE over text outside the
Basic Multilingual Plane (emp.name holds such names), date literals at the
calendar's edges, interval literals signed inside or before their quotes,
and the changes (UPDATE and DELETE, sub-queries as SET values, correlated
with the changed row or not, and in the WHERE over the changed table
itself) compared record by record. The texts
the engine refuses where SQLite answers are in REFUSED."""

# A name with one character outside the Basic Multilingual Plane between x
# and y, and such a character alone (rows.NAMES holds them).
EMOJI = "\U0001F600"

E = "SELECT id, name FROM emp WHERE "

EDGES = [
    # _ is one character, whatever its UTF-8 or UTF-16 length.
    ("like_one_character_astral", E + "name LIKE 'x_y'"),
    ("like_two_characters_astral", E + "name LIKE 'x__y'"),
    ("like_only_one_character", E + "name LIKE '_'"),
    ("like_astral_literal", E + "name LIKE '%" + EMOJI + "%'"),
    ("like_astral_then_one", E + "name LIKE '" + EMOJI + "_' OR name LIKE '_" + EMOJI + "'"),
    ("like_astral_text_functions",
     "SELECT id, CHAR_LENGTH(name), SUBSTRING(name FROM 2 FOR 1) FROM emp WHERE name LIKE 'x%y'",
     "SELECT id, length(name), substr(name, 2, 1) FROM emp WHERE name LIKE 'x%y'"),
    # Date literals on the calendar's edges are dates.
    ("date_literal_leap_day", E + "hired >= {d '2016-02-29'} AND hired < DATE '2017-02-28'",
     E + "hired >= '2016-02-29' AND hired < '2017-02-28'"),
    ("date_literal_month_ends", E + "hired IN ({d '2019-01-31'}, {d '2019-04-30'}, {d '2020-02-29'}, {d '2019-12-31'})",
     E + "hired IN ('2019-01-31', '2019-04-30', '2020-02-29', '2019-12-31')"),
    # An interval's sign inside its quotes is the same as before them (a
    # date plus an interval is a date here; SQLite's is date()).
    ("interval_sign_inside_day", "SELECT id, hired + INTERVAL '-3' DAY, hired + INTERVAL -'3' DAY FROM emp",
     "SELECT id, date(hired, '-3 days'), date(hired, '-3 days') FROM emp"),
    ("interval_sign_inside_year_month",
     "SELECT id, hired + INTERVAL '-1-2' YEAR TO MONTH, hired + INTERVAL -'1-2' YEAR TO MONTH, "
     "hired + INTERVAL -'-1-2' YEAR TO MONTH FROM emp WHERE {fn DAYOFMONTH(hired)} <= 28",
     "SELECT id, date(hired, '-14 months'), date(hired, '-14 months'), date(hired, '+14 months') FROM emp "
     "WHERE CAST(strftime('%d', hired) AS INTEGER) <= 28"),
]

# The changes: (name, our text, SQLite's text or None, the table then
# compared whole). Each runs over freshly loaded rows; its row count and the
# table's rows after it must agree.
CHANGES = [
    # A sub-query is a SET value; its set function is its own.
    ("update_set_sub_query_other_table", "UPDATE emp SET bonus = (SELECT SUM(hours) FROM proj) WHERE dept = 2",
     None, "emp"),
    ("update_set_sub_query_max", "UPDATE emp SET salary = (SELECT MAX(salary) FROM emp WHERE dept = 1) "
     "WHERE dept IN (1, 3)", None, "emp"),
    # Over the changed table itself: every row is given what the sub-query
    # says of the table before the first change.
    ("update_set_sub_query_same_table_sum", "UPDATE emp SET bonus = (SELECT SUM(bonus) FROM emp) WHERE dept = 4",
     None, "emp"),
    ("update_set_sub_query_same_table_count",
     "UPDATE emp SET a = (SELECT COUNT(*) FROM emp WHERE a > 2) WHERE a <= 2", None, "emp"),
    ("update_set_sub_query_no_row", "UPDATE emp SET code = (SELECT tag FROM proj WHERE hours > 1000) WHERE dept = 5",
     None, "emp"),
    # A SET sub-query correlated with the row being changed runs for each
    # row with that row's values.
    ("update_set_correlated_other_table",
     "UPDATE emp SET bonus = (SELECT SUM(p.hours) FROM proj p WHERE p.emp_id = emp.id)", None, "emp"),
    ("update_set_correlated_two_columns",
     "UPDATE emp SET code = (SELECT d.region FROM dept d WHERE d.id = emp.dept AND d.id <> 1), "
     "b = (SELECT COUNT(*) FROM proj p WHERE p.emp_id = emp.id AND p.hours > emp.a) WHERE id > 40", None, "emp"),
    # The row's values reach a sub-query nested in the SET sub-query too.
    ("update_set_correlated_nested",
     "UPDATE emp SET a = (SELECT COUNT(*) FROM proj p WHERE p.emp_id IN "
     "(SELECT e.id FROM emp e WHERE e.dept = emp.dept)) WHERE id <= 80", None, "emp"),
    # Over the changed table itself each row's sub-query reads the table
    # before the first change (SQLite's would read the rows changed before
    # it, so its text computes the sums first).
    ("update_set_correlated_same_table",
     "UPDATE emp SET bonus = (SELECT SUM(e.bonus) FROM emp e WHERE e.dept = emp.dept) WHERE dept IS NOT NULL",
     "UPDATE emp SET bonus = s.total FROM (SELECT dept, SUM(bonus) AS total FROM emp WHERE dept IS NOT NULL "
     "GROUP BY dept) AS s WHERE s.dept = emp.dept", "emp"),
    # The WHERE's sub-query reads the table before the first change too.
    ("update_where_sub_query_same_table",
     "UPDATE emp SET salary = salary * 2 WHERE salary < (SELECT AVG(salary) FROM emp)", None, "emp"),
    ("delete_where_sub_query_same_table", "DELETE FROM emp WHERE bonus > (SELECT AVG(bonus) FROM emp)", None, "emp"),
    ("delete_where_in_same_table",
     "DELETE FROM emp WHERE dept IN (SELECT dept FROM emp WHERE bonus = 250)", None, "emp"),
    # LIKE's _ in the WHERE of a change takes a character outside the BMP.
    ("update_where_like_astral", "UPDATE emp SET code = 'L' WHERE name LIKE 'x_y'", None, "emp"),
    ("delete_where_like_astral", "DELETE FROM emp WHERE name LIKE '_'", None, "emp"),
]

# Texts the engine refuses, with what its error says: an impossible date,
# time or timestamp literal (SQLite keeps them as text), and a scalar
# sub-query of more than one row (SQLite takes its first).
REFUSED = [
    ("SELECT id FROM emp WHERE hired > {d '2019-02-29'}", "22007"),
    ("SELECT id FROM emp WHERE hired = DATE '2019-13-01'", "22007"),
    ("SELECT {ts '2020-04-31 00:00:00'}", "22007"),
    ("SELECT {ts '2020-01-01 24:00:00'}", "22007"),
    ("SELECT {t '12:60:00'}", "22007"),
    ("SELECT TIME '12:00:62'", "22007"),
    ("UPDATE emp SET hired = {d '2019-00-10'} WHERE id = 1", "22007"),
    ("SELECT id, (SELECT pid FROM proj) FROM emp", "Sub query has more than one row"),
    ("SELECT e.id, (SELECT p.pid FROM proj p WHERE p.emp_id = e.id OR p.emp_id > 0) FROM emp e",
     "Sub query has more than one row"),
    ("SELECT id FROM emp WHERE id = (SELECT pid FROM proj)", "Sub query has more than one row"),
]
