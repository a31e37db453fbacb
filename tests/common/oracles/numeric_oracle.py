#!/usr/bin/env python3
# Oracle for the NUMERIC tests: Python's decimal module. Prints
#   T text precision scale expected     (string_to_numeric; expected the
#                                        decimal text at that scale, or
#                                        OVERFLOW / BAD)
#   A a b op expected                   (numeric_operation on two NUMERIC
#                                        texts; expected text or OVERFLOW)
# Rounding is half away from zero (decimal's ROUND_HALF_UP).
import decimal
import random

from decimal import Decimal, ROUND_HALF_UP

ctx = decimal.Context(prec=200, rounding=ROUND_HALF_UP)
decimal.setcontext(ctx)
rng = random.Random(20261218)


def digits_of(d):
    t = d.as_tuple()
    return len(str(abs(int(d.scaleb(-t.exponent))))) if d != 0 else 1


def at_scale(d, scale):
    return d.quantize(Decimal(1).scaleb(-scale), rounding=ROUND_HALF_UP)


def fixed(d, scale):
    q = at_scale(d, scale)
    s = format(q, "f")
    if q == 0:
        s = s.lstrip("-")
    return s


def unscaled_digits(d, scale):
    q = at_scale(d, scale)
    n = abs(int(q.scaleb(scale)))
    return len(str(n))


def random_text():
    sign = rng.choice(["", "", "-", "+"])
    ip = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 22)))
    fp = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 22)))
    if not ip and not fp:
        ip = "0"
    return sign + ip + ("." + fp if fp or rng.random() < 0.2 else "")


for _ in range(400):
    t = random_text()
    precision = rng.choice([0, 5, 10, 18, 30, 38])
    scale = rng.randint(0, 12)
    d = Decimal(t)
    limit = precision if precision else 38
    if unscaled_digits(d, scale) > limit:
        print("T", t, precision, scale, "OVERFLOW")
    else:
        print("T", t, precision, scale, fixed(d, scale))
# Limits: 38 digits fit, 39 do not.
for t, p, s in [("9" * 38, 0, 0), ("9" * 39, 0, 0), ("0." + "9" * 38, 0, 38), ("1" + "0" * 37, 38, 0),
                ("-" + "9" * 38, 38, 0), ("9" * 37 + ".95", 38, 1), ("9" * 38 + ".5", 38, 0),
                ("0.000", 5, 2), ("-0.004", 5, 2), ("-0.005", 5, 2), ("1e3", 10, 2), ("12.5e-1", 10, 2),
                ("   42   ", 10, 0)]:
    d = Decimal(t.strip())
    limit = p if p else 38
    print("T", t.replace(" ", "_"), p, s, "OVERFLOW" if unscaled_digits(d, s) > limit else fixed(d, s))
for t in ["", "abc", "1.2.3", "--1", "1e", "."]:
    print("T", t if t else "EMPTY", 10, 2, "BAD")


def random_operand():
    ip = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 19)))
    fp = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 10)))
    return rng.choice(["", "-"]) + ip + ("." + fp if fp else "")


def exp_scale(d):
    return max(0, -d.as_tuple().exponent)


def fits(q, scale):
    return unscaled_digits(q, scale) <= 38


for _ in range(300):
    a, b = random_operand(), random_operand()
    da, db = Decimal(a), Decimal(b)
    sa, sb = exp_scale(da), exp_scale(db)
    for op in (1, 2, 4, 5):
        if op == 1:
            exact, scale = da + db, max(sa, sb)
        elif op == 2:
            exact, scale = da - db, max(sa, sb)
        elif op == 4:
            exact, scale = da * db, sa + sb
        else:
            if db == 0:
                continue
            exact, scale = da / db, max(sa, sb, 6)
        # Too many digits: the scale gives way (rounding) down to 0.
        while scale > 0 and not fits(exact, scale):
            scale -= 1
        if not fits(exact, scale):
            print("A", a, b, op, "OVERFLOW")
        else:
            print("A", a, b, op, fixed(exact, scale))
