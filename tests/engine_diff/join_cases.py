"""The differential cases of joined FROM entries: INNER, LEFT, RIGHT and FULL
joins with ON, USING and NATURAL, {oj ...}, nested joins and joins inside a
comma list, over rows with NULL and duplicate keys and rows unmatched on
both sides (emp.dept holds NULL, -1 and 6, dept.id 1 twice and 8 alone,
proj.emp_id past every emp). SQLite reads "a, b JOIN c" as "(a, b) JOIN c",
so its text puts the joined entry in parentheses."""

EMPTY_DEPT = "(SELECT id, title FROM dept WHERE id > 100) x"
EMPTY_EMP = "(SELECT id, dept FROM emp WHERE id > 1000) x"

JOINS = [
    # The four kinds on one key.
    ("join_inner", "SELECT e.id, d.title FROM emp e INNER JOIN dept d ON e.dept = d.id"),
    ("join_plain", "SELECT e.id, d.title FROM emp e JOIN dept d ON d.id = e.dept"),
    ("join_left", "SELECT e.id, e.dept, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id"),
    ("join_left_outer", "SELECT e.id, d.title FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.id"),
    ("join_right", "SELECT e.id, d.id, d.title FROM emp e RIGHT JOIN dept d ON e.dept = d.id"),
    ("join_full", "SELECT e.id, d.id, d.title FROM emp e FULL JOIN dept d ON e.dept = d.id"),
    ("join_full_outer", "SELECT d.id, p.pid FROM dept d FULL OUTER JOIN proj p ON p.hours = d.id"),
    ("join_select_star", "SELECT * FROM dept d LEFT JOIN proj p ON p.hours = d.id"),
    # More than one comparison, on either side; an ON that compares with NULL.
    ("join_on_inner_side_literal",
     "SELECT e.id, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id AND d.region = 'North'"),
    ("join_on_driving_side_test",
     "SELECT e.id, p.pid FROM emp e RIGHT JOIN proj p ON p.emp_id = e.id AND e.bonus > 0"),
    ("join_on_range", "SELECT e.id, p.pid FROM emp e INNER JOIN proj p ON p.emp_id = e.id AND p.hours < e.a + 10"),
    ("join_on_null", "SELECT e.id, d.title FROM emp e LEFT JOIN dept d ON d.id = CAST(NULL AS INTEGER)"),
    ("join_full_on_null", "SELECT e.id, d.id FROM emp e FULL JOIN dept d ON e.dept = CAST(NULL AS INTEGER)"),
    ("join_on_nullable_columns", "SELECT a.id, b.id FROM emp a JOIN emp b ON a.a = b.b WHERE a.id < 30"),
    ("join_on_or", "SELECT e.id, d.id FROM emp e LEFT JOIN dept d ON d.id = e.dept OR d.id = e.a"),
    ("join_on_or_and",
     "SELECT e.id, d.id FROM emp e RIGHT JOIN dept d ON (d.id = e.dept OR d.id = e.a) AND e.id < 50"),
    ("join_on_like_or_null",
     "SELECT e.id, p.pid FROM emp e LEFT JOIN proj p ON p.emp_id = e.id AND (p.tag LIKE 'a%' OR p.hours IS NULL)"),
    ("join_on_text", "SELECT e.id, p.pid FROM emp e LEFT JOIN proj p ON p.tag = e.code"),
    # USING, NATURAL and the escape.
    ("join_using", "SELECT e.id, e.name, d.title FROM emp e JOIN dept d USING (id)"),
    ("join_using_left", "SELECT e.id, d.title FROM emp e LEFT JOIN dept d USING (id)"),
    ("join_using_full", "SELECT e.name, d.title FROM emp e FULL JOIN dept d USING (id)"),
    ("join_using_select_star", "SELECT * FROM emp e JOIN dept d USING (id)",
     "SELECT e.*, d.* FROM emp e JOIN dept d USING (id)"),
    ("join_natural", "SELECT e.id, e.name, d.title FROM emp e NATURAL JOIN dept d"),
    ("join_natural_left", "SELECT * FROM dept d NATURAL LEFT JOIN emp e WHERE e.bonus IS NULL OR d.id < 3"),
    ("join_natural_right", "SELECT e.id, e.name, d.id, d.title FROM emp e NATURAL RIGHT JOIN dept d"),
    ("join_natural_full", "SELECT e.id, e.name, d.id, d.title FROM dept d NATURAL FULL JOIN emp e WHERE e.id < 20 OR e.id IS NULL"),
    ("join_oj", "SELECT e.id, d.title FROM {oj emp e LEFT OUTER JOIN dept d ON e.dept = d.id}",
     "SELECT e.id, d.title FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.id"),
    ("join_oj_nested",
     "SELECT e.id, d.title, p.pid FROM {oj emp e LEFT OUTER JOIN dept d ON e.dept = d.id "
     "LEFT OUTER JOIN proj p ON p.emp_id = e.id}",
     "SELECT e.id, d.title, p.pid FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.id "
     "LEFT OUTER JOIN proj p ON p.emp_id = e.id"),
    # Nested joins of three and four tables.
    ("join_left_chain",
     "SELECT e.id, d.title, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.emp_id = e.id"),
    # A chain of LEFT joins whose second ON names the first's NULL side, so
    # that rows are NULL-extended at both levels: plain, with ON conditions
    # naming both sides and a literal, a WHERE on the inner sides, one
    # keeping only the NULL-extended rows, grouped, under an OR in the WHERE
    # (each plan starts the chain again), and as the RIGHT JOIN chain.
    ("join_left_chain_through_null_side",
     "SELECT e.id, d.id, d.title, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id "
     "LEFT JOIN proj p ON p.hours = d.id"),
    ("join_left_chain_on_both_sides",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id AND d.region <> 'East' "
     "LEFT JOIN proj p ON p.hours = d.id AND p.emp_id < e.id + 30"),
    ("join_left_chain_where_inner",
     "SELECT e.id, d.title, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id "
     "WHERE d.region = 'North' AND (p.tag IS NULL OR p.emp_id > e.id)"),
    ("join_left_chain_where_null_side",
     "SELECT e.id, d.id FROM emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id "
     "WHERE p.pid IS NULL"),
    ("join_left_chain_grouped",
     "SELECT d.region, COUNT(*), SUM(e.bonus), COUNT(p.pid) FROM emp e LEFT JOIN dept d ON e.dept = d.id "
     "LEFT JOIN proj p ON p.hours = d.id GROUP BY d.region"),
    ("join_left_chain_where_or",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id "
     "WHERE e.bonus = 2 OR p.tag = 'alpha'"),
    # LEFT JOINs of base tables read as tables of one nested loop, each
    # inner table NULL-extended where no row meets its ON: an ON naming only
    # the driving table, only the inner one, a non-equality, one never true;
    # WHERE tests of the NULL side (IS NULL, a comparison that drops the
    # NULL rows, IS NOT NULL) and of the driving side; three levels, a
    # self-join chain, mixed with INNER JOINs on either side, beside another
    # table of a comma list, grouped, DISTINCT, counted, inside a derived
    # table, under correlated sub-queries, and a LONG column on the driving
    # side.
    ("join_left_flat_on_driving_only",
     "SELECT e.id, d.id FROM emp e LEFT JOIN dept d ON e.bonus = 2 WHERE e.id < 40"),
    ("join_left_flat_on_inner_only",
     "SELECT e.id, d.id FROM emp e LEFT JOIN dept d ON d.region = 'North' WHERE e.id < 40"),
    ("join_left_flat_on_non_equality",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN dept d ON d.id < e.dept "
     "LEFT JOIN proj p ON p.hours > d.id AND p.emp_id = e.id"),
    ("join_left_flat_on_never_true", "SELECT e.id, d.id FROM emp e LEFT JOIN dept d ON 1 = 0"),
    ("join_left_flat_where_drops_null_rows",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id "
     "WHERE d.region <> 'East' AND p.hours > 1"),
    ("join_left_flat_where_not_null_and_driving",
     "SELECT e.id, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id WHERE d.id IS NOT NULL AND e.a < 5"),
    ("join_left_flat_where_middle_null",
     "SELECT e.id, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.emp_id = e.id "
     "WHERE d.id IS NULL"),
    ("join_left_flat_three_levels",
     "SELECT e.id, d.id, p.pid, r.s FROM emp e LEFT JOIN dept d ON e.dept = d.id "
     "LEFT JOIN proj p ON p.hours = d.id LEFT JOIN r ON r.i = p.hours - 3"),
    ("join_left_flat_self_chain",
     "SELECT x.id, y.id, z.id FROM emp x LEFT JOIN emp y ON y.id = x.a + 40 LEFT JOIN emp z ON z.id = y.b "
     "WHERE x.id < 70"),
    ("join_left_flat_after_inner",
     "SELECT e.id, d.title, p.pid FROM emp e JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id"),
    ("join_left_flat_under_inner",
     "SELECT e.id, d.id, p.pid FROM (emp e LEFT JOIN dept d ON e.dept = d.id) JOIN proj p ON p.hours = d.id"),
    ("join_left_flat_inside_inner",
     "SELECT p.pid, e.id, d.id FROM proj p JOIN (emp e LEFT JOIN dept d ON e.dept = d.id) ON p.emp_id = e.id"),
    ("join_left_flat_beside_comma_table",
     "SELECT n.k, e.id, d.id FROM n, emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id "
     "WHERE n.k = e.a OR n.k = p.pid",
     "SELECT n.k, e.id, d.id FROM n, (emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id) "
     "WHERE n.k = e.a OR n.k = p.pid"),
    ("join_left_flat_comma_table_meets_null_side",
     "SELECT r.i, e.id, d.id FROM r, emp e LEFT JOIN dept d ON e.dept = d.id WHERE r.i = d.id",
     "SELECT r.i, e.id, d.id FROM r, (emp e LEFT JOIN dept d ON e.dept = d.id) WHERE r.i = d.id"),
    ("join_left_flat_grouped_distinct",
     "SELECT d.region, COUNT(*), COUNT(d.id), COUNT(DISTINCT p.tag), MIN(p.pid) FROM emp e "
     "LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id GROUP BY d.region"),
    ("join_left_flat_distinct", "SELECT DISTINCT d.title, p.tag FROM emp e LEFT JOIN dept d ON e.dept = d.id "
                                "LEFT JOIN proj p ON p.emp_id = e.id"),
    ("join_left_flat_in_derived",
     "SELECT x.id, x.title FROM (SELECT e.id, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id "
     "WHERE e.id < 90) x WHERE x.title IS NULL OR x.id < 20"),
    ("join_left_flat_correlated",
     "SELECT d.id, (SELECT COUNT(p.pid) FROM emp e LEFT JOIN proj p ON p.emp_id = e.id WHERE e.dept = d.id) "
     "FROM dept d"),
    ("join_left_flat_correlated_exists",
     "SELECT e.id FROM emp e WHERE NOT EXISTS (SELECT 1 FROM proj p LEFT JOIN dept d ON d.id = p.hours "
     "WHERE p.emp_id = e.id AND d.id IS NULL)"),
    # An IN sub-query runs first as a statement of its own, its text written
    # from its tree: the LEFT JOINs read into its FROM list are written as
    # joins again, the tables before them joined as the WHERE joins them.
    ("join_left_flat_in_sub_query",
     "SELECT e.id FROM emp e WHERE e.a IN (SELECT d.id FROM dept d LEFT JOIN proj p ON p.emp_id = d.id "
     "WHERE p.pid IS NULL)"),
    ("join_left_flat_in_sub_query_beside_comma",
     "SELECT e.id FROM emp e WHERE e.a IN (SELECT d.id FROM proj p, dept d LEFT JOIN r ON r.i = d.id "
     "WHERE p.hours = d.id AND r.s IS NULL)",
     "SELECT e.id FROM emp e WHERE e.a IN (SELECT d.id FROM proj p, (dept d LEFT JOIN r ON r.i = d.id) "
     "WHERE p.hours = d.id AND r.s IS NULL)"),
    ("join_left_flat_in_sub_query_over_inner",
     "SELECT e.id FROM emp e WHERE e.a IN (SELECT d.id FROM (proj p JOIN emp x ON x.id = p.emp_id) "
     "LEFT JOIN dept d ON d.id = x.a + p.hours LEFT JOIN r ON r.i = d.id WHERE r.s IS NULL)"),
    ("join_left_flat_validated_again",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id "
     "WHERE e.a IN (SELECT k FROM n) OR p.tag IN (SELECT s FROM r)"),
    # Longer than the order search weighs whole: each inner table still
    # nested inside its driving side, as a chain and as a star beside a
    # comma table.
    ("join_left_flat_ten_chain",
     "SELECT a.k, b.k, c.k, d.k, f.k, g.k, h.k, i.k, j.k, m.s FROM n a LEFT JOIN n b ON b.k = a.k + 1 "
     "LEFT JOIN n c ON c.k = b.k + 1 LEFT JOIN n d ON d.k = c.k + 1 LEFT JOIN n f ON f.k = d.k + 1 "
     "LEFT JOIN n g ON g.k = f.k + 1 LEFT JOIN n h ON h.k = g.k + 1 LEFT JOIN n i ON i.k = h.k + 1 "
     "LEFT JOIN n j ON j.k = i.k + 1 LEFT JOIN n m ON m.k = a.k AND m.s < j.s"),
    ("join_left_flat_ten_star",
     "SELECT a.k, b.s, c.s, d.s, f.s, g.s, h.s, i.s, j.s, e.id FROM n a LEFT JOIN n b ON b.k = a.k "
     "LEFT JOIN n c ON c.k = a.k + 1 LEFT JOIN n d ON d.k = a.k + 2 LEFT JOIN n f ON f.k = a.k "
     "LEFT JOIN n g ON g.k = a.k + 1 LEFT JOIN n h ON h.k = a.k + 2 LEFT JOIN n i ON i.k = a.k "
     "LEFT JOIN n j ON j.k = a.k + 1, emp e WHERE e.id = a.k",
     "SELECT a.k, b.s, c.s, d.s, f.s, g.s, h.s, i.s, j.s, e.id FROM (n a LEFT JOIN n b ON b.k = a.k "
     "LEFT JOIN n c ON c.k = a.k + 1 LEFT JOIN n d ON d.k = a.k + 2 LEFT JOIN n f ON f.k = a.k "
     "LEFT JOIN n g ON g.k = a.k + 1 LEFT JOIN n h ON h.k = a.k + 2 LEFT JOIN n i ON i.k = a.k "
     "LEFT JOIN n j ON j.k = a.k + 1), emp e WHERE e.id = a.k"),
    ("join_left_flat_long_driving", "SELECT x.id, x.body, d.title FROM note x LEFT JOIN dept d ON d.id = x.grp"),
    ("join_right_chain_through_null_side",
     "SELECT p.pid, d.id, e.id FROM proj p RIGHT JOIN dept d ON p.hours = d.id RIGHT JOIN emp e ON e.dept = d.id"),
    ("join_inner_chain_on_middle",
     "SELECT p.pid, d.title FROM emp e JOIN dept d ON e.dept = d.id JOIN proj p ON p.pid = d.id"),
    # Joins of inner joins read as their tables: nested on either side, and
    # kept as a join where a name read unqualified is a column of both sides
    # of one of its joins (the left one is read; SQLite's text qualifies it).
    ("join_inner_chain_four",
     "SELECT title, pid, s FROM emp e JOIN dept d ON e.dept = d.id JOIN proj p ON p.emp_id = e.id "
     "JOIN r ON r.i = d.id"),
    ("join_inner_nested_right",
     "SELECT e.id, d.title, p.pid FROM emp e JOIN (dept d JOIN proj p ON p.hours = d.id) ON e.dept = d.id"),
    ("join_inner_chain_name_of_both_sides",
     "SELECT id, title, pid FROM proj p JOIN emp e ON p.emp_id = e.id JOIN dept d ON e.dept = d.id",
     "SELECT e.id, title, pid FROM proj p JOIN emp e ON p.emp_id = e.id JOIN dept d ON e.dept = d.id"),
    ("join_nested_right_operand",
     "SELECT e.id, d.title, p.pid FROM emp e LEFT JOIN (dept d JOIN proj p ON p.hours = d.id) ON e.dept = d.id"),
    # An outer join whose inner side holds an inner join, in every form its
    # inner side is restricted by the driving row (ON naming the inner join's
    # first table is the case above): ON naming its second table, both with
    # a range and a literal, an OR it cannot take; as RIGHT, over a derived
    # table of a join, a self-join, LEFT over (LEFT over INNER), and FULL.
    # Unmatched rows on both sides give NULL-extended rows.
    ("join_left_over_inner_second",
     "SELECT e.id, d.title, p.pid FROM emp e LEFT JOIN (dept d INNER JOIN proj p ON p.hours = d.id) "
     "ON p.emp_id = e.id"),
    ("join_left_over_inner_range_literal",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN (dept d INNER JOIN proj p ON p.hours = d.id) "
     "ON p.emp_id < e.id + 20 AND e.a >= d.id AND d.region = 'North' AND p.tag <> 'gamma'"),
    ("join_left_over_inner_or",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN (dept d INNER JOIN proj p ON p.hours = d.id) "
     "ON d.id = e.dept OR p.emp_id = e.id"),
    ("join_left_over_inner_where_unmatched",
     "SELECT e.id FROM emp e LEFT JOIN (dept d INNER JOIN proj p ON p.hours = d.id) ON d.id = e.dept "
     "WHERE p.pid IS NULL AND e.id < 120"),
    ("join_right_over_inner",
     "SELECT e.id, d.id, p.pid FROM (dept d INNER JOIN proj p ON p.hours = d.id) RIGHT JOIN emp e ON d.id = e.dept"),
    ("join_left_over_derived_join",
     "SELECT e.id, x.title, x.pid FROM emp e LEFT JOIN "
     "(SELECT d.id AS k, d.title, p.pid FROM dept d, proj p WHERE p.hours = d.id) x ON x.k = e.dept"),
    ("join_left_over_derived_join_expression",
     "SELECT e.id, x.k, x.pid FROM emp e LEFT JOIN "
     "(SELECT d.id + 1 AS k, p.pid FROM dept d, proj p WHERE p.hours = d.id) x ON x.k = e.dept AND x.pid > e.a"),
    ("join_left_over_derived_join_grouped",
     "SELECT e.id, x.k, x.n FROM emp e LEFT JOIN "
     "(SELECT d.id AS k, COUNT(*) AS n FROM dept d, proj p WHERE p.hours = d.id GROUP BY d.id) x "
     "ON x.k = e.dept AND x.n > 1"),
    ("join_left_over_derived_join_distinct",
     "SELECT e.id, x.k, x.tag FROM emp e LEFT JOIN "
     "(SELECT DISTINCT d.id AS k, p.tag FROM dept d, proj p WHERE p.hours = d.id) x ON x.k = e.dept"),
    ("join_left_over_self_join",
     "SELECT e.id, m.id, b.id FROM emp e LEFT JOIN (emp m INNER JOIN emp b ON b.id = m.a + 40) ON m.id = e.bonus "
     "WHERE e.id < 90"),
    ("join_left_over_left_over_inner",
     "SELECT e.id, d.id, p.pid, r.s FROM emp e LEFT JOIN "
     "(dept d LEFT JOIN (proj p INNER JOIN r ON r.i = p.hours) ON p.hours = d.id) ON d.id = e.dept"),
    # Either side of an inner join over a left join: the ON naming the inner
    # join's right table restricts it (the inner join then drives from that
    # table, its own ON finding the left join's rows); naming the left join's
    # NULL side it cannot. Also as RIGHT, with a literal and a range beside
    # the equality, keeping only the unmatched rows, and with an inner ON
    # that cannot find the left join's rows (an expression of them).
    ("join_left_over_inner_of_left",
     "SELECT e.id, d.id, p.pid, r.i FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id) ON r.i = e.dept"),
    ("join_right_over_inner_of_left",
     "SELECT e.id, d.id, p.pid, r.s FROM ((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON d.id = r.i) "
     "RIGHT JOIN emp e ON e.dept = r.i"),
    ("join_left_over_inner_of_left_more_terms",
     "SELECT e.id, d.title, p.tag, r.d FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id AND r.d < 3) "
     "ON r.i = e.dept AND d.region = 'North' AND p.emp_id < e.id + 100"),
    ("join_left_over_inner_of_left_unmatched",
     "SELECT e.id, e.dept FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id) ON r.i = e.dept WHERE r.i IS NULL"),
    ("join_left_over_inner_of_left_expression",
     "SELECT e.id, d.id, p.pid, r.i FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id - 1) ON r.i = e.dept"),
    ("join_left_over_inner_of_left_null_side",
     "SELECT e.id, d.id, p.pid, r.i FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id) ON p.emp_id = e.id"),
    # An inner side the ON cannot restrict (its inner join found by an
    # expression, or its inner join's right side a join of its own) runs
    # once and each driving row finds its stored rows by the ON's equality:
    # duplicate keys (dept 1 twice, r.i repeated), NULL keys on both sides,
    # NULL-extended rows, a term beside the equality, a RIGHT form, no
    # equality at all, and one inside a sub-query reading its outer row.
    ("join_left_over_inner_of_left_times",
     "SELECT e.id, d.id, p.pid, r.i FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id * 2) ON r.i = e.dept"),
    ("join_left_over_inner_of_two_lefts",
     "SELECT e.id, d.id, p.pid, r.i, n.s FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN (r LEFT JOIN n ON n.k = r.i) ON r.i = d.id) "
     "ON r.i = e.dept"),
    ("join_left_over_inner_of_two_lefts_more_terms",
     "SELECT e.id, d.id, p.pid, r.d, n.k FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN (r LEFT JOIN n ON n.k = r.i) ON r.i = d.id) "
     "ON n.k = e.dept AND p.emp_id < e.id + 60"),
    ("join_right_over_inner_of_two_lefts",
     "SELECT e.id, d.id, r.s, n.s FROM ((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN "
     "(r LEFT JOIN n ON n.k = r.i) ON r.i = d.id) RIGHT JOIN emp e ON e.dept = d.id + 0"),
    ("join_left_over_inner_of_left_times_grouped",
     "SELECT e.dept, COUNT(*), COUNT(p.pid), MAX(r.s) FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id * 2) ON r.i = e.dept GROUP BY e.dept"),
    ("join_left_over_inner_over_inner_of_left",
     "SELECT e.id, f.id, d.id, p.pid, r.i FROM emp e LEFT JOIN (dept f INNER JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id * 2) ON r.i = f.id * 2) "
     "ON f.id = e.dept"),
    # Texts and LONG values read through the levels of such joins, a row
    # NULL-extended after matched ones at each level.
    ("join_left_over_inner_of_left_texts",
     "SELECT e.id, e.name, d.title, p.tag, r.s FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id * 2) ON r.i = e.dept"),
    ("join_left_over_inner_long",
     "SELECT e.id, n.body, p.tag FROM emp e LEFT JOIN (proj p INNER JOIN note n ON n.id = p.hours) "
     "ON p.emp_id = e.id"),
    ("join_left_long_driving", "SELECT n.id, n.body, p.tag FROM note n LEFT JOIN proj p ON p.hours = n.id"),
    ("join_left_over_inner_long_driving",
     "SELECT n.id, n.body, p.pid, d.title FROM note n LEFT JOIN "
     "(proj p INNER JOIN dept d ON d.id = p.emp_id - p.emp_id / 4 * 4) ON p.hours = n.id"),
    ("join_comma_long_outer_matched_twice", "SELECT d.id, n.id, n.body FROM dept d, note n WHERE n.grp = d.id"),
    # An inner join found only by a LONG equality with the outer row: stored
    # once, its rows placed by their contents (twins but for case or their
    # last character, empty texts, NULLs), and read back with their LONG
    # values; a full join's unmatched rows keep theirs.
    ("join_left_over_inner_long_key",
     "SELECT a.id, b.id, c.id, c.body FROM note a LEFT JOIN (note b INNER JOIN note c ON c.body = b.body "
     "AND c.grp = b.grp) ON b.body = a.body"),
    ("join_right_over_inner_long_key",
     "SELECT a.id, b.id, c.grp FROM (note b INNER JOIN note c ON c.id = b.id + 1) RIGHT JOIN note a "
     "ON b.body = a.body AND c.grp <> a.grp"),
    ("join_left_over_inner_long_key_text_probe",
     "SELECT d.id, b.id, c.body FROM dept d LEFT JOIN (note b INNER JOIN note c ON c.grp = b.grp) "
     "ON b.body = d.title"),
    ("join_full_long_inner", "SELECT e.id, n.id, n.body FROM emp e FULL JOIN note n ON n.grp = e.dept - 3"),
    ("join_left_over_inner_of_left_no_equality",
     "SELECT e.id, d.id, r.i FROM emp e LEFT JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id * 2) ON r.i < e.dept - 3"),
    # An inner side whose restricted table finds the others only through an
    # expression of theirs: it runs once, its rows found by the ON, and the
    # inner table of a LEFT JOIN read into its list takes no driving value.
    ("join_left_over_inner_found_by_expression",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN (dept d INNER JOIN proj p ON p.hours = d.id * 2) "
     "ON p.hours = e.dept"),
    ("join_left_over_filter_found_by_expression",
     "SELECT e.id, x.did, x.pid FROM emp e LEFT JOIN (SELECT d.id AS did, p.pid AS pid, p.hours AS hours "
     "FROM dept d, proj p WHERE p.hours = d.id + 1) x ON x.hours = e.dept AND x.did < e.id"),
    ("join_left_over_left_on_its_null_side",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN (dept d LEFT JOIN proj p ON p.hours = d.id) "
     "ON p.emp_id = e.id AND d.id < 7"),
    ("join_right_over_left_inner_found_by_expression",
     "SELECT e.id, d.id, r.i FROM ((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN r ON r.i = d.id * 2) "
     "RIGHT JOIN emp e ON r.i = e.dept"),
    ("join_inner_over_inner_of_two_lefts",
     "SELECT e.id, d.id, n.s FROM emp e INNER JOIN "
     "((dept d LEFT JOIN proj p ON p.hours = d.id) INNER JOIN (r LEFT JOIN n ON n.k = r.i) ON r.i = d.id) "
     "ON r.i + 0 = e.dept WHERE e.id < 80"),
    ("join_left_over_inner_in_correlated",
     "SELECT e.id, (SELECT COUNT(*) FROM dept d LEFT JOIN "
     "(SELECT p.hours FROM proj p WHERE p.emp_id = e.id) x ON x.hours = d.id) FROM emp e"),
    ("join_full_over_inner",
     "SELECT e.id, d.id, p.pid FROM emp e FULL JOIN (dept d INNER JOIN proj p ON p.hours = d.id) ON d.id = e.dept"),
    # A full join finds the stored rows of its inner side by an equality of
    # its ON: of expressions, of an INTEGER with a DOUBLE (equal at six
    # decimals) and of texts (case counts), beside a term it leaves to the
    # ON; with no such equality (both sides on one side of =) every stored
    # row is read; restarted for every driving row of a join around it.
    ("join_full_on_expressions",
     "SELECT e.id, p.pid FROM emp e FULL JOIN proj p ON p.hours - 1 = e.dept + e.bonus - 1 AND p.pid > e.a"),
    ("join_full_on_integer_double", "SELECT e.id, r.d, r.s FROM emp e FULL JOIN r ON r.d = e.a WHERE e.id < 40 OR e.id IS NULL"),
    ("join_full_on_text", "SELECT e.id, e.code, p.pid, p.tag FROM emp e FULL JOIN proj p ON p.tag = e.code"),
    ("join_full_on_no_equality", "SELECT d.id, p.pid FROM dept d FULL JOIN proj p ON p.hours + d.id = 12"),
    ("join_full_restarted",
     "SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN (dept d FULL JOIN proj p ON p.hours = d.id) ON d.id = e.dept "
     "WHERE e.id < 60"),
    ("join_full_chain",
     "SELECT e.id, d.id, p.pid FROM emp e FULL JOIN dept d ON e.dept = d.id FULL JOIN proj p ON p.emp_id = e.id"),
    ("join_four_tables",
     "SELECT e.id, d.title, p.pid, r.s FROM emp e JOIN dept d ON e.dept = d.id JOIN proj p ON p.emp_id = e.id "
     "RIGHT JOIN r ON r.i = d.id"),
    ("join_right_of_left",
     "SELECT d.id, e.id, p.pid FROM dept d RIGHT JOIN (emp e LEFT JOIN proj p ON p.emp_id = e.id) ON d.id = e.dept"),
    # An outer join over a comma join one of whose entries is a joined one:
    # the ON naming the comma join's table or the joined entry's columns
    # (its driving side, its NULL side), the entry a RIGHT JOIN; and a comma
    # join whose joined entry the WHERE meets by a column, a literal or an
    # OR of both.
    ("join_left_over_comma_with_entry",
     "SELECT e.id, x.title, x.pid FROM emp e LEFT JOIN (SELECT d.id AS k, d.title, p.pid FROM dept d, "
     "(proj p LEFT JOIN r ON r.i = p.hours) WHERE p.hours = d.id) x ON x.k = e.dept"),
    ("join_left_over_comma_entry_column",
     "SELECT e.id, x.title, x.s FROM emp e LEFT JOIN (SELECT p.emp_id AS who, d.title, r.s FROM dept d, "
     "(proj p LEFT JOIN r ON r.i = p.hours) WHERE p.hours = d.id) x ON x.who = e.id"),
    ("join_left_over_comma_entry_null_side",
     "SELECT e.id, x.k, x.ri FROM emp e LEFT JOIN (SELECT d.id AS k, r.i AS ri FROM dept d, "
     "(proj p LEFT JOIN r ON r.i = p.emp_id - 100) WHERE p.hours = d.id) x ON x.ri = e.a AND x.k = e.dept"),
    ("join_left_over_comma_right_entry",
     "SELECT e.id, x.pid, x.s FROM emp e LEFT JOIN (SELECT p.pid, p.emp_id, r.s FROM dept d, "
     "(r RIGHT JOIN proj p ON r.i = p.hours) WHERE p.hours = d.id) x ON x.emp_id = e.id"),
    ("join_comma_entry_met_by_literal_or_column",
     "SELECT n.k, p.pid, r.s FROM n, (proj p LEFT JOIN r ON r.i = p.emp_id - 100) WHERE p.hours = n.k OR p.hours = 5"),
    # Joined entries inside a comma list, outside and inside the other entry.
    ("join_comma_full_inner",
     "SELECT r.i, d.id, p.pid FROM r, dept d FULL JOIN proj p ON p.hours = d.id WHERE r.i = 1",
     "SELECT r.i, d.id, p.pid FROM r, (dept d FULL JOIN proj p ON p.hours = d.id) WHERE r.i = 1"),
    ("join_comma_full_every_row",
     "SELECT r.i, d.id, p.pid FROM r, dept d FULL JOIN proj p ON p.hours = d.id",
     "SELECT r.i, d.id, p.pid FROM r, (dept d FULL JOIN proj p ON p.hours = d.id)"),
    ("join_comma_left_outer_entry",
     "SELECT e.id, d.title FROM dept d, emp e LEFT JOIN proj p ON p.emp_id = e.id WHERE e.dept = d.id AND p.pid IS NULL",
     "SELECT e.id, d.title FROM dept d, (emp e LEFT JOIN proj p ON p.emp_id = e.id) "
     "WHERE e.dept = d.id AND p.pid IS NULL"),
    ("join_comma_first",
     "SELECT e.id, d.title, p.hours FROM emp e LEFT JOIN proj p ON p.emp_id = e.id, dept d WHERE e.dept = d.id"),
    ("join_two_joined_entries",
     "SELECT e.id, p.pid, d.id, r.i FROM emp e JOIN proj p ON p.emp_id = e.id, dept d LEFT JOIN r ON r.i = d.id "
     "WHERE e.dept = d.id",
     "SELECT e.id, p.pid, d.id, r.i FROM (emp e JOIN proj p ON p.emp_id = e.id), (dept d LEFT JOIN r ON r.i = d.id) "
     "WHERE e.dept = d.id"),
    # WHERE on the preserved side, on the NULL side, and an OR over the join.
    ("join_where_preserved", "SELECT e.id, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id WHERE e.bonus = 2"),
    ("join_where_preserved_ranges",
     "SELECT e.id, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id WHERE e.id < 40 AND 2 <= e.a AND e.code <> 'X1'"),
    ("join_where_right_preserved",
     "SELECT e.id, p.pid FROM emp e RIGHT JOIN proj p ON p.emp_id = e.id WHERE p.hours > 5 AND e.id < 100"),
    ("join_where_unmatched", "SELECT e.id FROM emp e LEFT JOIN dept d ON e.dept = d.id WHERE d.id IS NULL"),
    ("join_where_or",
     "SELECT e.id, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.id WHERE e.bonus = 2 OR d.region = 'North'"),
    ("join_where_or_of_and",
     "SELECT e.id, p.pid FROM emp e FULL JOIN proj p ON p.emp_id = e.id "
     "WHERE (e.dept = 1 AND p.hours > 5) OR (e.id IS NULL AND p.tag = 'alpha')"),
    # A derived table as the driving side keeps its own WHERE and select
    # list; the WHERE on it is only checked.
    ("join_derived_driving_where",
     "SELECT x.dept, d.title FROM (SELECT dept FROM emp WHERE bonus = 2) x JOIN dept d ON d.id = x.dept WHERE x.dept > 0"),
    ("join_right_derived_driving_where",
     "SELECT x.dept, d.title FROM dept d RIGHT JOIN (SELECT dept, id FROM emp WHERE bonus = 2) x ON d.id = x.dept "
     "WHERE x.id < 100 AND x.dept > 0"),
    ("join_nested_derived_driving_where",
     "SELECT x.dept, d.title, p.pid FROM (SELECT dept, id FROM emp WHERE bonus = 2) x JOIN dept d ON d.id = x.dept "
     "LEFT JOIN proj p ON p.emp_id = x.id WHERE x.dept > 0"),
    # A derived table as the inner side is known by its correlation name
    # and its items' aliases; the ON condition reaches its WHERE only
    # through plain columns, never past its TOP, grouping or expressions.
    ("join_derived_inner_aliases",
     "SELECT d.title, x.who FROM dept d JOIN (SELECT dept AS k, name AS who FROM emp) x ON x.k = d.id"),
    ("join_derived_inner_unqualified",
     "SELECT d.title, who FROM dept d LEFT JOIN (SELECT dept AS k, name AS who FROM emp) x ON k = d.id"),
    ("join_derived_inner_expression",
     "SELECT d.id, x.k FROM dept d LEFT JOIN (SELECT dept + 1 AS k FROM emp) x ON x.k = d.id"),
    ("join_derived_inner_grouped",
     "SELECT d.id, x.n FROM dept d LEFT JOIN (SELECT dept AS k, COUNT(*) AS n FROM emp GROUP BY dept) x "
     "ON x.k = d.id AND x.n > 1"),
    ("join_where_in", "SELECT e.id, d.title FROM emp e JOIN dept d ON e.dept = d.id WHERE e.dept IN (1, 3)"),
    # Empty sources on either side.
    ("join_left_empty_inner", "SELECT e.id, x.title FROM emp e LEFT JOIN %s ON e.dept = x.id" % EMPTY_DEPT),
    ("join_full_empty_inner", "SELECT e.id, x.title FROM emp e FULL JOIN %s ON e.dept = x.id" % EMPTY_DEPT),
    ("join_full_empty_driving", "SELECT x.id, d.title FROM %s FULL JOIN dept d ON x.dept = d.id" % EMPTY_EMP),
    ("join_left_empty_driving", "SELECT x.id, d.title FROM %s LEFT JOIN dept d ON x.dept = d.id" % EMPTY_EMP),
    ("join_right_empty_driving", "SELECT e.id, x.id FROM emp e RIGHT JOIN %s ON e.dept = x.id" % EMPTY_DEPT),
    ("join_inner_empty", "SELECT e.id FROM emp e JOIN %s ON e.dept = x.id" % EMPTY_DEPT),
    # Set functions and sub-queries over joined rows.
    ("join_count_full", "SELECT COUNT(*), COUNT(e.id), COUNT(p.pid) FROM emp e FULL JOIN proj p ON p.emp_id = e.id"),
    ("join_sum_left", "SELECT SUM(p.hours), MAX(d.title) FROM emp e LEFT JOIN dept d ON e.dept = d.id "
                      "LEFT JOIN proj p ON p.emp_id = e.id"),
    ("join_exists_over_join",
     "SELECT d.id FROM dept d WHERE EXISTS (SELECT 1 FROM emp e JOIN proj p ON p.emp_id = e.id WHERE e.dept = d.id)"),
    ("join_grouped", "SELECT d.title, COUNT(*), SUM(e.bonus) FROM emp e LEFT JOIN dept d ON e.dept = d.id GROUP BY d.title"),
    ("join_grouped_having", "SELECT d.id, COUNT(p.pid) FROM dept d LEFT JOIN proj p ON p.hours = d.id "
                            "GROUP BY d.id HAVING COUNT(p.pid) > 0"),
    ("join_distinct", "SELECT DISTINCT d.region FROM emp e JOIN dept d ON e.dept = d.id"),
    ("join_union", "SELECT e.id FROM emp e JOIN dept d ON e.dept = d.id "
                   "UNION SELECT p.pid FROM proj p LEFT JOIN emp e ON p.emp_id = e.id"),
    ("join_in_sub_query", "SELECT e.id FROM emp e WHERE e.dept IN (SELECT d.id FROM dept d JOIN proj p ON p.hours = d.id)"),
    ("join_derived_sources",
     "SELECT x.id, y.pid FROM (SELECT id, dept FROM emp WHERE bonus > 0) x "
     "LEFT JOIN (SELECT pid, emp_id FROM proj WHERE hours > 3) y ON y.emp_id = x.id"),
    # Joins by a range with no equality: the inner side's rows found by
    # their order on the range's column, over NULL and duplicate keys (and
    # keys of one value in many rows), integer, DOUBLE and text keys, with
    # BETWEEN, bounds by expressions and bounds that cross (no row).
    ("range_left_over_left",
     "SELECT e.id, p.pid, d.title FROM emp e LEFT JOIN (proj p LEFT JOIN dept d ON d.id = p.hours) "
     "ON p.emp_id < e.id AND p.emp_id > e.id - 4"),
    ("range_left_between",
     "SELECT e.id, p.pid FROM emp e LEFT JOIN (proj p LEFT JOIN dept d ON d.id = p.hours) "
     "ON p.hours BETWEEN e.a AND e.b"),
    ("range_left_one_bound",
     "SELECT e.id, p.pid, d.id FROM emp e LEFT JOIN (proj p INNER JOIN dept d ON d.id = p.hours) "
     "ON p.emp_id >= e.id + 150"),
    ("range_right",
     "SELECT e.id, p.pid FROM (proj p LEFT JOIN dept d ON d.id = p.hours) RIGHT JOIN emp e "
     "ON p.hours <= e.bonus AND p.hours > -e.a",
     "SELECT e.id, p.pid FROM emp e LEFT JOIN (proj p LEFT JOIN dept d ON d.id = p.hours) "
     "ON p.hours <= e.bonus AND p.hours > -e.a"),
    ("range_inner",
     "SELECT e.id, p.pid, d.title FROM emp e INNER JOIN (proj p INNER JOIN dept d ON d.id = p.hours) "
     "ON p.emp_id >= e.id AND p.emp_id <= e.id + 2"),
    ("range_full",
     "SELECT e.id, p.pid FROM emp e FULL JOIN (proj p LEFT JOIN dept d ON d.id = p.hours) "
     "ON p.hours > e.a AND p.hours < e.a + 2"),
    ("range_double_keys",
     "SELECT x.i, x.d, y.i, y.d FROM r x LEFT JOIN (r y LEFT JOIN n z ON z.k = y.i) "
     "ON y.d < x.d + 1 AND y.d >= x.d"),
    ("range_double_against_integers",
     "SELECT x.i, y.i, y.d FROM r x LEFT JOIN (r y LEFT JOIN n z ON z.k = y.i) ON y.d > x.i AND y.d <= x.i + 1.5"),
    ("range_text_keys",
     "SELECT e.id, p.pid FROM emp e LEFT JOIN (proj p LEFT JOIN dept d ON d.id = p.hours) "
     "ON p.tag > e.code AND p.tag <= e.name"),
    ("range_beside_equality",
     "SELECT e.id, p.pid FROM emp e LEFT JOIN (proj p LEFT JOIN dept d ON d.id = p.hours) "
     "ON p.emp_id = e.id + 1 AND p.hours > e.a"),
    ("range_base_table",
     "SELECT e.id, p.pid FROM emp e LEFT JOIN proj p ON p.hours < e.a + 3 AND p.hours >= e.b"),
    ("range_correlated_exists",
     "SELECT e.id FROM emp e WHERE EXISTS (SELECT 1 FROM proj p LEFT JOIN dept d ON d.id = p.hours "
     "WHERE p.emp_id BETWEEN e.id - 2 AND e.id)"),
    ("range_correlated_count",
     "SELECT e.id, (SELECT COUNT(*) FROM proj p WHERE p.hours < e.a AND p.hours > e.b - 10) FROM emp e"),
    ("range_correlated_in",
     "SELECT e.id FROM emp e WHERE e.dept IN (SELECT d.id FROM proj p INNER JOIN dept d ON d.id = p.hours "
     "WHERE p.emp_id > e.id AND p.emp_id < e.id + 20)"),
]
