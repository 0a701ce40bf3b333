#!/usr/bin/env python3
"""arithmetic_oracle.py - generated integer and decimal arithmetic against
exact results.

Generates expressions of + - * / and unary minus over integer and decimal
literals and CASTs to SMALLINT, INTEGER, BIGINT and DECIMAL(p,s), from a
seed; computes each one's type and value with Python's exact integers and
decimals by the engine's rules; and runs each through `zuradm sql` in a
temporary instance on two roads (a VALUES statement and the select list of
a query over a table of one row, with a WHERE that compares the expression
with itself), wanting the printed value, or SQLnnnn for the SQLCODE it must
answer.  A failing case prints its seed and statement.

The rules: a literal with a point is DECIMAL(digits written, fraction
digits), an integer literal INTEGER within 32 bits, else BIGINT; SMALLINT
and INTEGER with each other give INTEGER (checked at 32 bits), with BIGINT
BIGINT (64 bits); a decimal operand makes the result DECIMAL (an integer
counting as DECIMAL(5,0), (10,0), (19,0)): + and - of scale max(s1, s2)
and precision max(p1 - s1, p2 - s2) + scale + 1, * of precision p1 + p2
and scale s1 + s2, / of precision 31 and scale 31 - p1 + s1 - s2;
precisions and scales at most 31; a quotient is cut toward zero at its
scale; a result beyond 31 digits, or beyond its integer type, is -802; a
zero divisor -801.

Usage: arithmetic_oracle.py ZURADM [--seed N] [--count N]
"""
import argparse
import decimal
import os
import random
import shutil
import subprocess
import sys
import tempfile
from decimal import Decimal

decimal.getcontext().prec = 400

INT_RANGE = {"S": (-2**15, 2**15 - 1), "I": (-2**31, 2**31 - 1), "B": (-2**63, 2**63 - 1)}
INT_PRECISION = {"S": 5, "I": 10, "B": 19}
MAX_P = 31


class Refused(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def cap(v):
    return max(0, min(MAX_P, v))


def dec_type(p, s):
    s = cap(s)
    p = max(cap(p), s, 1)
    return ("N", p, s)


def as_decimal(t):
    if t[0] in INT_PRECISION:
        return INT_PRECISION[t[0]], 0
    return t[1], t[2]


def cut(d, scale):
    return d.quantize(Decimal(1).scaleb(-scale), rounding=decimal.ROUND_DOWN)


def digits(d, scale):
    v = abs(int(d.scaleb(scale)))
    return len(str(v)) if v else 0


def check(t, v):
    """The value v of type t, or Refused(-802) beyond it."""
    if t[0] in INT_RANGE:
        lo, hi = INT_RANGE[t[0]]
        if not lo <= v <= hi:
            raise Refused(-802)
        return v
    v = cut(v, t[2])
    if digits(v, t[2]) > MAX_P:
        raise Refused(-802)
    return v


def operate(op, a, b):
    (ta, va), (tb, vb) = a, b
    if ta[0] in INT_RANGE and tb[0] in INT_RANGE:
        t = ("I",) if ta[0] in "SI" and tb[0] in "SI" else ("B",)
        if op == "/":
            if vb == 0:
                raise Refused(-801)
            q = abs(va) // abs(vb)
            v = q if (va >= 0) == (vb >= 0) else -q
        else:
            v = {"+": va + vb, "-": va - vb, "*": va * vb}[op]
        return t, check(t, v)
    p1, s1 = as_decimal(ta)
    p2, s2 = as_decimal(tb)
    x, y = Decimal(va), Decimal(vb)
    if op in "+-":
        s = max(s1, s2)
        t = dec_type(max(p1 - s1, p2 - s2) + s + 1, s)
        v = x + y if op == "+" else x - y
    elif op == "*":
        t = dec_type(p1 + p2, s1 + s2)
        v = x * y
    else:
        t = dec_type(MAX_P, MAX_P - p1 + s1 - s2)
        if y == 0:
            raise Refused(-801)
        v = x / y
    return t, check(t, v)


def negate(a):
    t, v = a
    return t, check(t, -v)


class Generator:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def literal(self):
        r = self.r
        kind = r.randrange(6)
        if kind == 0:
            text = str(r.choice([0, 1, 2, 3, 7, 10, 99, 32767, 65536, 2147483647, 3000000000,
                                 9223372036854775807]))
            v = int(text)
            t = ("I",) if v <= 2**31 - 1 else ("B",)
            return text, (t, v)
        if kind == 1:
            whole = r.choice(["0", "1", "12", "999", "", "5", "123456789"])
            frac = r.choice(["5", "01", "25", "000", "1", "75", "3333"])
            text = whole + "." + frac
            written = len(whole) + len(frac)
            return text, (dec_type(written, len(frac)), Decimal(text))
        if kind == 2:
            v = r.choice([0, 1, -1, 2, 100, -32768, 32767])
            return "CAST(%d AS SMALLINT)" % v, (("S",), v)
        if kind == 3:
            v = r.choice([0, 5, -7, 2147483647, -2147483648, 123456])
            return "CAST(%d AS INTEGER)" % v, (("I",), v)
        if kind == 4:
            v = r.choice([0, 3, -9223372036854775808, 9223372036854775807, 10**15])
            return "CAST(%d AS BIGINT)" % v, (("B",), v)
        p = r.choice([5, 9, 15, 31])
        s = r.choice([0, 1, 2, min(p, 4)])
        v = Decimal(r.choice(["1.5", "-2.25", "0", "9", "-0.5", "3.75", "12"]))
        v = cut(v, s)
        if digits(v, s) > p:
            v = Decimal(1)
        return "CAST(%s AS DECIMAL(%d,%d))" % (v, p, s), (dec_type(p, s), v)

    def expression(self, depth):
        """(text, thunk) where thunk computes (type, value) or raises."""
        r = self.r
        if depth <= 0 or r.randrange(4) == 0:
            text, tv = self.literal()
            return text, (lambda tv=tv: tv)
        if r.randrange(8) == 0:
            text, f = self.expression(depth - 1)
            return "-(" + text + ")", (lambda f=f: negate(f()))
        op = r.choice("+-*/")
        ta, fa = self.expression(depth - 1)
        tb, fb = self.expression(depth - 1)

        def thunk(fa=fa, fb=fb, op=op):
            a = fa()
            b = fb()
            return operate(op, a, b)
        return "(" + ta + " " + op + " " + tb + ")", thunk


def shown(tv):
    t, v = tv
    if t[0] in INT_RANGE:
        return str(v)
    text = format(cut(v, t[2]), "f")
    if cut(v, t[2]) == 0:
        text = text.lstrip("-")
    return text


def run(zuradm, env, script):
    r = subprocess.run([zuradm, "sql", "TGT", "-"], input=script.encode(), env=env, capture_output=True)
    out = r.stdout.decode(errors="replace").strip()
    err = r.stderr.decode(errors="replace").strip()
    if err:
        # "SQLnnnnN  text": the code.
        code = err.split()[0]
        digits_ = "".join(ch for ch in code[3:] if ch.isdigit())
        return "SQL-%d" % int(digits_) if code.startswith("SQL") and digits_ else err
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zuradm")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=150)
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="zur-arith-")
    failures = 0
    try:
        inst = os.path.join(tmp, "inst")
        env = dict(os.environ, ZUR_INSTANCE=inst)
        for cmd in (["create-instance", inst], ["create-db", "TGT"]):
            subprocess.run([args.zuradm] + cmd, env=env, check=True, capture_output=True)
        setup = run(args.zuradm, env, "CREATE TABLE Q.ONE (K INTEGER); INSERT INTO Q.ONE VALUES (1)")
        if setup:
            print("setting up: " + setup)
            return 1
        values = 0
        for n in range(args.count):
            seed = args.seed * 1000003 + n
            g = Generator(seed)
            text, thunk = g.expression(1 + n % 4)
            try:
                # A lone decimal literal too is shown as the value of its
                # type, on every road.
                want = shown(thunk())
                values += 1
            except Refused as e:
                want = "SQL%d" % e.code
            roads = [("VALUES", "VALUES " + text, want),
                     ("select list", "SELECT " + text + " FROM Q.ONE", want),
                     ("WHERE x = x", "SELECT K FROM Q.ONE WHERE " + text + " = " + text,
                      "1" if not want.startswith("SQL") else want)]
            for road, statement, expected in roads:
                got = run(args.zuradm, env, statement)
                if got != expected:
                    failures += 1
                    print("seed %d, %s: %s\n    want %s\n    got  %s" % (seed, road, statement, expected, got))
        print("%d expressions, %d values, %d failures" % (args.count, values, failures))
        if values < args.count // 3:
            print("too few expressions give values")
            failures += 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
