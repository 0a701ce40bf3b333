#!/usr/bin/env python3
"""numeric_oracle.py - the expected results of the numeric functions and
operators, computed with Python's exact integers and decimal module.

Writes a C++ include of two tables for NumericExpressionTest.cpp:
- kOracleRows: (column type, key, value literal), the rows of one table per
  type that the test creates;
- kOracleCases: (column type, key, expression over the column X, expected),
  the expected text being the result as the engine prints it, or "SQLnnnn"
  for an SQLCODE the expression must answer.

The engine's rules that the oracle follows: an integer result has the type
of its integer arguments (SMALLINT and INTEGER with each other INTEGER,
checked at 32 bits; with BIGINT BIGINT, checked at 64 bits; ABS, ROUND,
TRUNCATE and unary minus keep their argument's type); a decimal result is exact, at the
scale of its argument (FLOOR and CEIL scale 0, MOD the larger scale);
DIGITS gives the type's precision of digits; a zero divisor is -801 and an
overflow -802.

Usage: numeric_oracle.py OUTPUT
"""
import decimal
import sys
from decimal import Decimal

decimal.getcontext().prec = 200

INT_RANGE = {
    "SMALLINT": (-2**15, 2**15 - 1),
    "INTEGER": (-2**31, 2**31 - 1),
    "BIGINT": (-2**63, 2**63 - 1),
}
INT_PRECISION = {"SMALLINT": 5, "INTEGER": 10, "BIGINT": 19}


def decimal_type(t):
    """(p, s) of DECIMAL(p,s), or None."""
    if not t.startswith("DECIMAL("):
        return None
    p, s = t[len("DECIMAL("):-1].split(",")
    return int(p), int(s)


def fmt(d, scale):
    """The engine's text of an exact decimal at a scale."""
    q = d.quantize(Decimal(1).scaleb(-scale), rounding=decimal.ROUND_DOWN)
    text = format(q, "f")
    if q == 0:
        text = text.lstrip("-")
    return text


def digits_of(d, scale):
    return len(str(abs(int(d.scaleb(scale))))) if d != 0 else 0


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def int_result(v, kind):
    lo, hi = INT_RANGE[kind]
    return str(v) if lo <= v <= hi else "SQL-802"


def round_places(d, n, rounding):
    """d rounded (half away from zero) or truncated to n places (n < 0:
    left of the point)."""
    return d.quantize(Decimal(1).scaleb(-n), rounding=rounding) if n >= 0 else \
        (d.scaleb(n).quantize(Decimal(1), rounding=rounding)).scaleb(-n)


VALUES = {
    "SMALLINT": [-32768, -32767, -1, 0, 1, 7, 32766, 32767],
    "INTEGER": [-2147483648, -2147483647, -1, 0, 1, 2147483646, 2147483647],
    "BIGINT": [-9223372036854775808, -9223372036854775807, -1, 0, 1, 9223372036854775806,
               9223372036854775807],
    "DECIMAL(31,0)": ["9999999999999999999999999999999", "-9999999999999999999999999999999",
                      "12345678901234567890123", "-5", "0"],
    "DECIMAL(31,2)": ["12345678901234567890123456789.12", "-12345678901234567890123456789.99",
                      "99999999999999999999999999999.99", "7.50", "-7.50", "0.00", "-0.05", "0.55"],
    "DECIMAL(31,31)": ["0.9999999999999999999999999999999", "-0.0000000000000000000000000000001",
                       "0.5000000000000000000000000000000"],
    "DECIMAL(5,2)": ["999.99", "-999.99", "9.00", "-0.50", "2.45", "0.00"],
}

# The second operand of MOD and of the operators.
INT_OPERANDS = ["-1", "0", "1", "2", "7", "-3"]


def integer_cases(t, v):
    lo, hi = INT_RANGE[t]
    out = [("ABS(X)", int_result(abs(v), t)),
           ("SIGN(X)", str((v > 0) - (v < 0))),
           ("FLOOR(X)", str(v)), ("CEIL(X)", str(v)), ("CEILING(X)", str(v)),
           ("ROUND(X, 0)", str(v)), ("TRUNCATE(X, 2)", str(v)),
           ("DIGITS(X)", str(abs(v)).zfill(INT_PRECISION[t])),
           ("-X", int_result(-v, t))]
    for n in (-1, -2):
        out.append(("ROUND(X, %d)" % n, int_result(int(round_places(Decimal(v), n, decimal.ROUND_HALF_UP)), t)))
        out.append(("TRUNCATE(X, %d)" % n, int_result(int(round_places(Decimal(v), n, decimal.ROUND_DOWN)), t)))
    kind = "BIGINT" if t == "BIGINT" else "INTEGER"
    for y in INT_OPERANDS:
        b = int(y)
        for form in ("MOD(X, %s)", "X / %s"):
            expr = form % y
            if b == 0:
                out.append((expr, "SQL-801"))
            elif form.startswith("MOD"):
                out.append((expr, str(v - b * trunc_div(v, b))))
            else:
                out.append((expr, int_result(trunc_div(v, b), kind)))
        out.append(("X * %s" % y, int_result(v * b, kind)))
        out.append(("X + %s" % y, int_result(v + b, kind)))
        out.append(("X - %s" % y, int_result(v - b, kind)))
    # The other bound of the type as the second operand.
    for b in (lo, hi):
        out.append(("MOD(X, %d)" % b, str(v - b * trunc_div(v, b))))
    return out


def decimal_cases(t, text):
    p, s = decimal_type(t)
    d = Decimal(text)

    def dec(x, scale):
        return fmt(x, scale) if digits_of(x, scale) <= 31 else "SQL-802"

    out = [("ABS(X)", dec(abs(d), s)),
           ("SIGN(X)", dec(Decimal((d > 0) - (d < 0)), s)),
           ("FLOOR(X)", dec(d.to_integral_value(rounding=decimal.ROUND_FLOOR), 0)),
           ("CEIL(X)", dec(d.to_integral_value(rounding=decimal.ROUND_CEILING), 0)),
           ("-X", dec(-d, s))]
    for n in (-2, 0, 1, s + 1):
        out.append(("ROUND(X, %d)" % n, dec(round_places(d, n, decimal.ROUND_HALF_UP), s)))
        out.append(("TRUNCATE(X, %d)" % n, dec(round_places(d, n, decimal.ROUND_DOWN), s)))
    digits = str(abs(int(d.scaleb(s).to_integral_value(rounding=decimal.ROUND_DOWN)))).zfill(p)
    out.append(("DIGITS(X)", digits))
    for y in ("10", "-3", "2.5", "0.07", "0", "0.00"):
        b = Decimal(y)
        scale = max(s, -b.as_tuple().exponent)
        expr = "MOD(X, %s)" % y
        if b == 0:
            out.append((expr, "SQL-801"))
        else:
            out.append((expr, dec(d - b * (d / b).to_integral_value(rounding=decimal.ROUND_DOWN), scale)))
    return out


def main():
    rows, cases = [], []
    for t, values in VALUES.items():
        for k, v in enumerate(values, start=1):
            literal = str(v)
            rows.append((t, k, literal))
            generated = integer_cases(t, v) if t in INT_RANGE else decimal_cases(t, literal)
            for expr, want in generated:
                cases.append((t, k, expr, want))
    with open(sys.argv[1], "w") as f:
        f.write("// Generated by numeric_oracle.py: the exact results of numeric expressions.\n")
        f.write("const OracleRow kOracleRows[] = {\n")
        for t, k, literal in rows:
            f.write('    {"%s", %d, "%s"},\n' % (t, k, literal))
        f.write("};\n")
        f.write("const OracleCase kOracleCases[] = {\n")
        for t, k, expr, want in cases:
            f.write('    {"%s", %d, "%s", "%s"},\n' % (t, k, expr, want))
        f.write("};\n")


if __name__ == "__main__":
    main()
