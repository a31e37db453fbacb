"""The generated rows both engines read: three tables from a fixed seed,
with NULLs, duplicates, mixed case, negatives and dates, given to SQLite
as INSERTs and to the test driver as one text per table."""
import datetime
import random

# name -> (the test driver's column list, SQLite's column list)
TABLES = {
    "emp": ("id INTEGER KEY, name VARCHAR(20), dept INTEGER, salary DOUBLE, bonus INTEGER, "
            "hired DATE, code VARCHAR(10), a INTEGER, b INTEGER",
            "id INTEGER, name TEXT, dept INTEGER, salary REAL, bonus INTEGER, "
            "hired TEXT, code TEXT, a INTEGER, b INTEGER"),
    "dept": ("id INTEGER KEY, title VARCHAR(20), region VARCHAR(10)",
             "id INTEGER, title TEXT, region TEXT"),
    "proj": ("pid INTEGER, emp_id INTEGER, hours INTEGER, tag VARCHAR(10)",
             "pid INTEGER, emp_id INTEGER, hours INTEGER, tag TEXT"),
    "r": ("i INTEGER, d DOUBLE, s VARCHAR(10)", "i INTEGER, d REAL, s TEXT"),
    # DOUBLE values in runs that print alike with six decimals, and a NULL.
    "near": ("k INTEGER KEY, v DOUBLE", "k INTEGER, v REAL"),
    # A handful of rows, so that joins of many copies stay small.
    "n": ("k INTEGER, s VARCHAR(10)", "k INTEGER, s TEXT"),
    # Texts of a LONG column, some alike but for their last character.
    "note": ("id INTEGER KEY, grp INTEGER, body LONGVARCHAR", "id INTEGER, grp INTEGER, body TEXT"),
}

# Loaded only by the run whose sorts all spill: keys long enough that the
# key records of 20,000 rows pass 1 MiB many times over.
SPILL_TABLES = {
    "wide": ("id INTEGER KEY, k CHAR(100), g INTEGER, v DOUBLE", "id INTEGER, k TEXT, g INTEGER, v REAL"),
    "fat": ("id INTEGER KEY, k INTEGER, pad VARCHAR(2000)", "id INTEGER, k INTEGER, pad TEXT"),
    "longs": ("id INTEGER KEY, k LONGVARCHAR, g INTEGER", "id INTEGER, k TEXT, g INTEGER"),
}

# name -> [(index name, unique, columns)]
INDEXES = {"emp": [("emp_id", 1, "id"), ("emp_dept", 0, "dept")], "dept": [("dept_id", 1, "id")],
           "n": [("n_k", 0, "k")], "near": [("near_v", 0, "v")]}

# 0.9999999, 1.0000001 and 1.0000004 print as 1.000000 (= 1.0), 0.9999994
# and 1.0000006 do not; 2.4999996 and 2.5000001 are 2.5; -0.0000001 and
# -0.0 are the zero 0.0 is.
NEAR_VALUES = [0.5, 0.9999994, 0.9999999, 1.0, 1.0000001, 1.0000004, 1.0000006, 2.4999996, 2.5, 2.5000001, 3.0,
               -0.0000001, -0.0, 0.0, None]

NAMES = ["Ann", "ann", "ANN", "Bob", "bob", "Carla", "carl", "Dana", "Al_x", "al%y", "Zoe", "zoë", "Eve",
         "Abe", "abigail", "O'Neil", "Mac", "mack", "a*b", "a?c",
         # outside the Basic Multilingual Plane: one character, two UTF-16 units
         "x\U0001F600y", "\U0001F600", "x\U0001F600\U0001F600y", "xay", "\U00010330\U0001F600"]
CODES = ["X1", "x1", "Y-2", "", "Z", "zz", "K9", "k9"]
TAGS = ["alpha", "Beta", "gamma", "ALPHA", None]


def _maybe(rng, value, share=8):
    return None if rng.randrange(share) == 0 else value


def generate(seed=2312):
    rng = random.Random(seed)
    start = datetime.date(2015, 1, 1)
    emp = []
    for i in range(1, 161):
        emp.append((
            i,
            _maybe(rng, rng.choice(NAMES)),
            _maybe(rng, rng.randrange(-1, 7)),
            _maybe(rng, round(rng.uniform(-50, 5000), 2)),
            _maybe(rng, rng.choice([-5, 0, 0, 1, 2, 3, 100, 250]), 5),
            _maybe(rng, (start + datetime.timedelta(days=rng.randrange(0, 3650))).isoformat()),
            _maybe(rng, rng.choice(CODES)),
            _maybe(rng, rng.randrange(-3, 6)),
            _maybe(rng, rng.randrange(-3, 6)),
        ))
    dept = [(d, _maybe(rng, t), _maybe(rng, rg)) for d, t, rg in [
        (0, "Sales", "North"), (1, "sales", "south"), (2, "Research", "North"), (3, "Ops", None),
        (4, "Legal", "East"), (5, None, "east"), (8, "Empty", "West"), (1, "Duplicate", "south")]]
    proj = []
    for p in range(1, 61):
        proj.append((p, _maybe(rng, rng.randrange(1, 180)), _maybe(rng, rng.randrange(-2, 40)),
                     rng.choice(TAGS)))
    # The evaluator's condition rows: small integers, halves and short texts.
    texts = ["ab", "abc", "b", "", "AB", "xbc", "b c"]
    r = [(_maybe(rng, rng.randrange(7) - 2, 5), _maybe(rng, rng.randrange(9) * 0.5, 5),
          _maybe(rng, rng.choice(texts), 5)) for _ in range(40)]
    n = [(1, "a"), (2, "b"), (2, None), (None, "c"), (4, "d")]
    stem = "minutes of the meeting " * 15
    bodies = [stem + "b", stem + "a", stem + "B", stem, "Zebra", "apple", "", None, "\u00e9t\u00e9 " * 90,
              stem + "a", "x\U0001F600y" * 70, None, "Zebra crossing", stem + "c"]
    note = [(i, i % 3, body) for i, body in enumerate(bodies, 1)]
    near = [(k, v) for k, v in enumerate(NEAR_VALUES, 1)]
    return {"emp": emp, "dept": dept, "proj": proj, "r": r, "n": n, "note": note, "near": near}


def generate_wide(seed=2612, count=20000):
    """Long keys, about 2,000 of them, with NULLs; small groups and values."""
    rng = random.Random(seed)
    stems = ["north", "South", "east", "WEST", "centre"]
    wide = []
    for i in range(1, count + 1):
        n = rng.randrange(2000)
        key = ("%s-%04d-" % (stems[n % 5], n)) * 9
        wide.append((i, _maybe(rng, key[:90 + n % 11], 50), _maybe(rng, rng.randrange(100), 20),
                     _maybe(rng, round(rng.uniform(0, 1), 3), 10)))
    # fat: wide rows, half of them on one key, so that a join on k holds a
    # partition larger than the memory on both sides; the rest on keys of
    # their own, and a few NULLs.
    fat = []
    for i in range(1, 901):
        key = 0 if i <= 450 else (None if i % 97 == 0 else i)
        fat.append((i, key, ("%04d-" % i) * (300 + i % 100)))
    # longs: LONG VARCHAR keys of over a thousand characters, about five
    # rows to a key, case twins apart, and NULLs.
    longs = []
    for i in range(1, 3001):
        n = rng.randrange(600)
        key = (("%s-%03d-" % (stems[n % 5], n)) * 120)[:1100 + n]
        longs.append((i, _maybe(rng, key, 40), rng.randrange(50)))
    return {"wide": wide, "fat": fat, "longs": longs}


def driver_text(rows):
    """Rows as the test driver's loader reads them."""
    def field(v):
        if v is None:
            return "\\N"
        return repr(v) if isinstance(v, float) else str(v)
    return "\n".join("\t".join(field(v) for v in row) for row in rows)
