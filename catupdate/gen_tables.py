#!/usr/bin/env python3
"""gen_tables.py - builds the catalogue updater's statement tables.

Reads the compact row lists in data/ and writes UpdTables.cpp: the
routine, module, view and dictionary-view tables of zurupdv97, each ended
by its NOMORE row.  Every statement text is made here, one form per object
kind, so that the texts stay consistent with the row lists; the row counts
are checked against what the program expects and the build fails when a
list has drifted.

Usage: gen_tables.py DATA_DIR OUTPUT.cpp
"""
import re
import sys

EXPECTED = {"routines": 419, "modules": 519, "udf_views": 74, "views": 174, "dictionary": 111}
ROUTINE_LIBRARY = "zurroutines"


def logical_lines(path):
    """Lines without comments and blank lines, continuations joined."""
    out, cur = [], ""
    for raw in open(path, encoding="ascii").read().split("\n"):
        if raw.startswith("#"):
            continue
        if raw.endswith("\\"):
            cur += raw[:-1] + " "
            continue
        cur += raw
        if cur.strip():
            out.append(cur.strip())
        cur = ""
    return out


def c_string(text):
    """text as a C string literal."""
    text = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    return '"' + text + '"'


def params(count, procedure):
    mode = "IN " if procedure else ""
    return "(" + ", ".join(f"{mode}P{i + 1} INTEGER" for i in range(count)) + ")"


def routine_body(kind, specific):
    """The clauses after the parameter list, shared by routines and members."""
    returns = " RETURNS TABLE (VALUE VARCHAR(254))" if kind == "FUNCTION" else ""
    return f"{returns} SPECIFIC {specific} LANGUAGE C EXTERNAL NAME '{ROUTINE_LIBRARY}!{specific}'"


def routines(data):
    rows, overloads = [], {}
    for line in logical_lines(f"{data}/system_routines.tbl"):
        head, names = line.split(":", 1)
        schema, kind = head.split()
        for tok in names.split():
            flag = 0 if tok.endswith("-") else 1
            tok = tok.rstrip("-")
            specific, _, routine = tok.partition("=")
            routine = routine or specific
            # Rows of one routine name get parameter lists of different
            # lengths; a repeated specific name repeats its list.
            seen = overloads.setdefault((schema, routine.upper()), [])
            if specific.upper() not in seen:
                seen.append(specific.upper())
            n = seen.index(specific.upper())
            stmt = (f"CREATE {kind} {schema}.{routine} {params(n, kind == 'PROCEDURE')}"
                    f"{routine_body(kind, specific)}")
            rows.append((flag, kind, schema, specific, stmt))
    return rows


def member_object(kind, suffix):
    """The object name of a member: an overload's _N suffix dropped."""
    if kind in ("FUNCTION", "PROCEDURE"):
        return re.sub(r"_\d+$", "", suffix)
    return suffix


def member_statement(module, kind, suffix, overload):
    verb = "ADD" if suffix.startswith("IMP_") or suffix.endswith("_INTERNAL") or suffix == "MY_SYS_INIT" else "PUBLISH"
    obj = member_object(kind, suffix)
    head = f"ALTER MODULE RURORUADM.{module} {verb} {kind} {obj}"
    if kind in ("FUNCTION", "PROCEDURE"):
        return f"{head} {params(overload, kind == 'PROCEDURE')}{routine_body(kind, module + '_' + suffix)}"
    if kind == "TYPE":
        return f"{head} AS VARCHAR(254) ARRAY[]"
    if kind == "VARIABLE":
        return f"{head} INTEGER"
    if kind == "CONDITION":
        return f"{head} FOR SQLSTATE '38Z00'"
    raise SystemExit(f"unknown member kind {kind}")


def modules(data):
    rows, module, flag, where, toggle, overloads = [], None, 1, "SCHEMA", 0, {}
    for line in logical_lines(f"{data}/system_modules.tbl"):
        if line.startswith("MODULE "):
            _, name, placement = line.split()
            flag = 0 if name.endswith("-") else 1
            schema, module = name.rstrip("-").split(".")
            where = placement.split("=")[1]
            rows.append((flag, "MODULE", schema, module, f"CREATE MODULE {schema}.{module}"))
            continue
        kind, rest = line.split(":", 1)
        if kind == "SPECIAL":
            rows.append((flag, "SPECIAL", "CALL", "SET_ROUTINE_OPTS", rest.strip()))
            continue
        for suffix in rest.split():
            # The schema column: the module's schema or the module name, or
            # for modules whose rows hold either, each in turn.
            if where == "BOTH":
                toggle ^= 1
            col = module if where == "MODULE" or (where == "BOTH" and toggle) else "RURORUADM"
            seen = overloads.setdefault((module, member_object(kind, suffix)), [])
            if suffix not in seen:
                seen.append(suffix)
            rows.append((flag, kind, col, f"{module}_{suffix}",
                         member_statement(module, kind, suffix, seen.index(suffix))))
    return rows


def empty_view(schema, name, columns):
    names = [c.split(":")[0] for c in columns]
    values = ", ".join(f"CAST(NULL AS {(c.split(':') + ['VARCHAR(128)'])[1]})" for c in columns)
    return (f"CREATE VIEW {schema}.{name} ({', '.join(names)}) AS SELECT {values} "
            f"FROM RURORU.SYSDUMMY1 WHERE 1 = 0")


def views(data, file):
    rows = []
    for line in logical_lines(f"{data}/{file}"):
        m = re.match(r"(\w+)\.(\w+)\s*(.*)$", line)
        schema, name, rest = m.groups()
        if rest.startswith("!"):
            # The verbatim form keeps its trailing blank and newlines.
            stmt = line.split("!", 1)[1][1:].replace("\\n", "\n")
        elif rest.startswith("AS "):
            stmt = f"CREATE VIEW {schema}.{name} {rest}"
        elif rest.startswith("("):
            if not rest.endswith(")"):
                raise SystemExit(f"gen_tables.py: {file}: columns of {schema}.{name} not closed")
            stmt = empty_view(schema, name, rest[1:-1].split())
        else:
            raise SystemExit(f"gen_tables.py: {file}: view {schema}.{name} has neither definition nor columns")
        rows.append((schema, name, stmt))
    return rows


def dictionary(data):
    rows = []
    for line in logical_lines(f"{data}/dictionary_views.tbl"):
        head, _, rest = line.partition(" ")
        flag = 0 if head.endswith("-") else 1
        name = head.rstrip("-")
        if rest.startswith("SYNONYM"):
            target = rest.split()[1]
            rows.append((flag, "RURORUADM", name,
                         f"CREATE PUBLIC SYNONYM {name} FOR RURORUADM.{target}", "SYNONYM"))
            continue
        definition, _, comment = rest.partition(" | ")
        if not definition:
            definition = ("(OWNER, NAME) AS SELECT CAST(NULL AS VARCHAR(128)), CAST(NULL AS VARCHAR(128)) "
                          "FROM RURORU.SYSDUMMY1 WHERE 1 = 0")
            comment = "Dictionary view " + name
        rows.append((flag, "RURORUADM", name, f"CREATE OR REPLACE VIEW RURORUADM.{name} {definition}",
                     f"COMMENT ON TABLE RURORUADM.{name} IS '{comment}'"))
    return rows


def check(label, rows):
    if len(rows) != EXPECTED[label]:
        raise SystemExit(f"gen_tables.py: {label}: {len(rows)} rows, expected {EXPECTED[label]}")


def main():
    data, output = sys.argv[1], sys.argv[2]
    r, m = routines(data), modules(data)
    u, v, d = views(data, "views_based_on_udfs.tbl"), views(data, "system_views.tbl"), dictionary(data)
    for label, rows in (("routines", r), ("modules", m), ("udf_views", u), ("views", v), ("dictionary", d)):
        check(label, rows)
    out = ["// UpdTables.cpp - generated by gen_tables.py from data/*.tbl; do not edit.",
           '#include "UpdTables.h"', ""]

    def table(ctype, name, rows, end):
        out.append(f"const {ctype} {name}[] = {{")
        for row in rows:
            out.append("    {" + ", ".join(str(x) if isinstance(x, int) else c_string(x) for x in row) + "},")
        out.append(f"    {end},")
        out.append("};")
        out.append("")

    table("SystemObjectRow", "system_routines", r, '{0, "", "NOMORE", "", ""}')
    table("sysview", "sysViewsBasedOnUdfsStmt", u, '{"NOMORE", "", ""}')
    table("SystemObjectRow", "system_modules", m, '{0, "", "NOMORE", "", ""}')
    table("sysview", "sysViewsStmt", v, '{"NOMORE", "", ""}')
    table("OraDictionaryViewRow", "oraDictionaryViews", d, '{0, "NOMORE", "", "", ""}')
    with open(output, "w", encoding="ascii") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
