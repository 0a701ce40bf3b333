#!/usr/bin/env python3
"""genEcfTables.py - builds the error catalogue's tables from their source lists.

The catalogue holds 1,527 error rows and 49,484 function-name slots.  None of
that is typed by hand: this program reads the compact lists under data/ and
writes, into the output folder,

  ecfCodes.h        one macro per error code that data/error_codes.txt names
                    (ECF_ACCESS_DENIED and so on), usable in C, C++ and case
                    labels;
  ecfFunctionIds.h  one macro per function identifier of the components whose
                    line in data/components.txt asks for them (system calls as
                    ECF_SYSCALL_<name>, the services as ECF_FID_<name>, the
                    cluster wrapper as ECF_FID_DEDAV_<name>);
  ecfTables.h       declarations of the tables;
  ecfTables.cpp     the tables themselves, read-only static data.

Sources (see the head of each file for its format):

  data/components.txt   products, components, slot counts, name lists;
  data/function_ids.txt the registry of fixed function identifiers;
  data/names/*.txt      function names that fill a component's free slots;
  data/error_codes.txt  row ranges and the rows given by name.

Function-name slots are filled in three passes per component:

  1. Registry: every identifier of data/function_ids.txt puts its name at its
     index.  Two identifiers for one slot, one name at two slots, a category
     that differs from the component's, or an index outside the component are
     build errors.
  2. Name list: the names of the component's list go, in order, into the free
     slots from index 1 upwards; a name already placed by the registry is
     skipped.  A line "+NAME" places NAME even when the component already
     has it: overloads of one function that the catalogue names alike.  It
     goes to the first free slot after the name's first slot, so a lookup by
     name finds the first; no constant is made for it.  A list longer than
     the free slots is a build error.
  3. Naming rule: every slot still free gets PREFIX + VERB + NOUN, where
     PREFIX is the component's prefix from components.txt and VERB and NOUN
     walk the two word lists below, VERB fastest (k-th generated name: VERBS[k
     % len(VERBS)] and NOUNS[k // len(VERBS)]); a combination already used in
     the component is skipped.  So every slot but slot 0 holds a non-empty
     name, and names are unique within a component apart from "+" lines.

Error rows without a line of their own are named by their range:
ECF_<TAG>_ERROR_<row as four decimal digits> with the description
"<subject> error <row>".

Constant names: the function name with every run of characters other than
letters, digits and '_' replaced by one '_' ("OSSHFile::open" gives
ECF_FID_OSSHFile_open).  Constants are emitted for registry names, their
aliases and list names, not for names made by the naming rule.  Two names
that give one constant are a build error.

Exit status 0 on success; on any inconsistency the program prints
"genEcfTables: <file>:<line>: <problem>" and exits with 1, so the build stops.
"""

import argparse
import os
import re
import sys

NUM_SETS = 1
SET1_NAME = "setecf"
SET1_NUM_CODES = 1526
SET1_PRODUCTS = (1, 2)          # products that own error rows of set 1
NUM_FUNCTION_CATEGORIES = 5

# Word lists of the naming rule (pass 3).  Changing them renames generated
# slots, which stored dump files print by name: append, never reorder.
VERBS = [
    "Get", "Set", "Create", "Destroy", "Open", "Close", "Read", "Write",
    "Init", "Term", "Find", "Add", "Remove", "Update", "Query", "Lock",
    "Unlock", "Alloc", "Free", "Copy", "Check", "Reset", "Start", "Stop",
    "Send", "Receive", "Dump", "Parse", "Format", "Load",
]
NOUNS = [
    "Handle", "Buffer", "Entry", "List", "Table", "Record", "Page", "Block",
    "Segment", "Context", "Session", "Request", "Reply", "Queue", "Latch",
    "Lock", "Index", "Key", "Node", "Tree", "Cursor", "Column", "Row",
    "Stream", "Message", "Option", "Config", "State", "Status", "Counter",
    "Timer", "Event", "Thread", "Process", "Agent", "Pool", "Cache", "Slot",
    "Map", "Set", "Array", "String", "Name", "Path", "File", "Directory",
    "Log", "Trace", "Dump", "Header", "Trailer", "Descriptor", "Token",
    "Section", "Plan", "Statement", "Package", "Catalog", "Object",
    "Attribute", "Value", "Type", "Size", "Limit", "Mask", "Flag", "Code",
    "Error", "Warning", "Info", "Report", "Snapshot", "Monitor", "Statistic",
    "Sample", "Interval", "Range", "Offset", "Length", "Count", "Version",
    "Level", "Mode", "Policy", "Rule", "Filter", "Hash", "Chain", "Link",
    "Parent", "Child", "Owner", "Member", "Group", "User", "Role",
    "Privilege", "Credential", "Certificate", "Channel", "Connection",
    "Socket", "Port", "Address", "Host", "Server", "Client", "Peer",
    "Partition", "Database", "Schema", "View", "Routine", "Trigger",
    "Sequence", "Constraint", "Extent", "Container", "Tablespace",
    "Checkpoint", "Savepoint", "Transaction", "Unit",
]


class GenError(Exception):
    pass


def fail(path, lineno, text):
    raise GenError("%s:%s: %s" % (os.path.basename(path), lineno, text))


def read_lines(path):
    """Yields (line number, text) for every line that is not blank or a comment."""
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            yield n, line


def parse_int(path, n, text):
    try:
        return int(text, 0)
    except ValueError:
        fail(path, n, "not a number: %r" % text)


def constant_name(prefix, name):
    return prefix + re.sub(r"[^A-Za-z0-9_]+", "_", name)


# --------------------------------------------------------------------------
# Products, components and function names
# --------------------------------------------------------------------------

class Component:
    def __init__(self, product, index, short, count, prefix, names_file,
                 macro_prefix, category, long_name):
        self.product = product
        self.index = index
        self.short = short
        self.count = count
        self.prefix = prefix
        self.names_file = names_file
        self.macro_prefix = macro_prefix
        self.category = category
        self.long_name = long_name
        self.slots = [None] * count          # function names by index
        self.constant_names = []             # (constant, index)


def read_components(path):
    products = {}       # index -> name
    totals = {}         # product -> (component slots, function slots)
    components = {}     # (product, component) -> Component
    for n, line in read_lines(path):
        if line.startswith("@product"):
            parts = line.split(None, 2)
            if len(parts) != 3:
                fail(path, n, "expected @product INDEX NAME")
            products[parse_int(path, n, parts[1])] = parts[2]
            continue
        if line.startswith("@totals"):
            parts = line.split()
            if len(parts) != 4:
                fail(path, n, "expected @totals PRODUCT COMPONENTS FUNCTIONS")
            totals[parse_int(path, n, parts[1])] = (parse_int(path, n, parts[2]),
                                                    parse_int(path, n, parts[3]))
            continue
        parts = line.split(None, 7)
        if len(parts) != 8:
            fail(path, n, "expected PRODUCT COMPONENT SHORT COUNT PREFIX NAMES MACRO LONG-NAME")
        product = parse_int(path, n, parts[0])
        index = parse_int(path, n, parts[1])
        count = parse_int(path, n, parts[3])
        if product not in products:
            fail(path, n, "component of undeclared product %d" % product)
        if (product, index) in components:
            fail(path, n, "component %d of product %d listed twice" % (index, product))
        if index < 1 or index > 255:
            fail(path, n, "component index %d outside 1..255" % index)
        if count < 0 or count > 0x10000 or count == 1:
            fail(path, n, "function count %d: must be 0 or 2..65536" % count)
        macro_prefix, category = None, None
        if parts[6] != "-":
            m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*):([0-7])", parts[6])
            if not m:
                fail(path, n, "macro field must be - or PREFIX:CATEGORY")
            macro_prefix, category = m.group(1), int(m.group(2))
        components[(product, index)] = Component(
            product, index, parts[2], count, parts[4],
            None if parts[5] == "-" else parts[5], macro_prefix, category, parts[7])

    if not products:
        fail(path, 0, "no products")
    if sorted(products) != list(range(1, len(products) + 1)):
        fail(path, 0, "products must be numbered 1..N")
    for p in products:
        indexes = sorted(i for (q, i) in components if q == p)
        if indexes != list(range(1, len(indexes) + 1)):
            fail(path, 0, "components of product %d must be numbered 1..N" % p)
        shorts = [components[(p, i)].short for i in indexes]
        dup = {s for s in shorts if shorts.count(s) > 1}
        if dup:
            fail(path, 0, "product %d: duplicate short names %s" % (p, sorted(dup)))
        if p == 1:
            bad = [s for s in shorts if not re.fullmatch(r"COMP_[A-Z0-9_]+", s)]
        elif p == 3:
            bad = [s for s in shorts if not re.fullmatch(r"[A-Z]{4,6}", s)]
        else:
            bad = []
        if bad:
            fail(path, 0, "product %d: malformed short names %s" % (p, bad))
        if p in totals:
            want_comps, want_funcs = totals[p]
            have_funcs = sum(components[(p, i)].count for i in indexes)
            if len(indexes) + 1 != want_comps or have_funcs != want_funcs:
                fail(path, 0, "product %d has %d component slots and %d function slots, "
                     "expected %d and %d" % (p, len(indexes) + 1, have_funcs,
                                             want_comps, want_funcs))
    return products, components


def place_registry(path, components):
    """Pass 1: fixed identifiers.  Returns the list of (id, name) placed."""
    placed = []
    where = {}          # (product, component, name) -> index
    aliases = []
    for n, line in read_lines(path):
        parts = line.split()
        if parts[0] == "alias":
            if len(parts) != 3:
                fail(path, n, "expected alias ID NAME")
            aliases.append((n, parse_int(path, n, parts[1]), parts[2]))
            continue
        if len(parts) != 2:
            fail(path, n, "expected ID NAME")
        fid = parse_int(path, n, parts[0])
        name = parts[1]
        product, comp = fid >> 27, (fid >> 19) & 0xFF
        category, index = (fid >> 16) & 0x7, fid & 0xFFFF
        c = components.get((product, comp))
        if c is None:
            fail(path, n, "0x%08X: no component %d in product %d" % (fid, comp, product))
        if c.category is not None and category != c.category:
            fail(path, n, "0x%08X: category %d, component %s uses %d"
                 % (fid, category, c.short, c.category))
        if index < 1 or index >= c.count:
            fail(path, n, "0x%08X: index %d outside 1..%d of %s"
                 % (fid, index, c.count - 1, c.short))
        if c.slots[index] is not None:
            fail(path, n, "0x%08X: slot already holds %r, conflicts with %r"
                 % (fid, c.slots[index], name))
        key = (product, comp, name)
        if key in where:
            fail(path, n, "%r already placed at index %d of %s" % (name, where[key], c.short))
        where[key] = index
        c.slots[index] = name
        placed.append((fid, name))
        if c.macro_prefix:
            c.constant_names.append((constant_name(c.macro_prefix, name), index))
    for n, fid, name in aliases:
        product, comp, index = fid >> 27, (fid >> 19) & 0xFF, fid & 0xFFFF
        c = components.get((product, comp))
        if c is None or index >= c.count or c.slots[index] is None:
            fail(path, n, "alias %r for 0x%08X, which the registry does not place" % (name, fid))
        if c.macro_prefix:
            c.constant_names.append((constant_name(c.macro_prefix, name), index))
    return placed


def fill_from_lists(names_dir, components):
    """Pass 2: each component's name list, in order, into the free slots."""
    for c in components.values():
        if not c.names_file:
            continue
        path = os.path.join(names_dir, c.names_file)
        first = {s: i for i, s in reversed(list(enumerate(c.slots))) if s is not None}

        def next_free(after):
            for i in range(max(after, 0) + 1, c.count):
                if c.slots[i] is None:
                    return i
            return None

        for n, line in read_lines(path):
            name = line.strip()
            again = name.startswith("+")
            if again:
                name = name[1:]
            if not name or " " in name or "\t" in name:
                fail(path, n, "a name must be non-empty and without blanks: %r" % name)
            if again and name not in first:
                fail(path, n, "+%s: no earlier slot holds this name" % name)
            if name in first and not again:
                continue        # the registry placed it, or listed twice
            # A second slot of a name must lie after its first one, so that
            # lookups by name keep finding the first.
            index = next_free(first[name] if again else 0)
            if index is None:
                fail(path, n, "no free slot left for %r in %s" % (name, c.short))
            c.slots[index] = name
            if again:
                continue        # no constant for the later slot
            first[name] = index
            if c.macro_prefix:
                c.constant_names.append((constant_name(c.macro_prefix, name), index))


def fill_by_rule(components):
    """Pass 3: the naming rule for every slot still free."""
    for c in components.values():
        used = {s for s in c.slots if s is not None}
        k = 0
        for i in range(1, c.count):
            if c.slots[i] is not None:
                continue
            while True:
                if k >= len(VERBS) * len(NOUNS):
                    raise GenError("naming rule exhausted in %s" % c.short)
                name = c.prefix + VERBS[k % len(VERBS)] + NOUNS[k // len(VERBS)]
                k += 1
                if name not in used:
                    break
            c.slots[i] = name
            used.add(name)
        if c.count:
            c.slots[0] = ""


# --------------------------------------------------------------------------
# Error codes
# --------------------------------------------------------------------------

class ErrorRow:
    def __init__(self, value, product, component, name, description, listed):
        self.value = value
        self.product = product
        self.component = component
        self.name = name
        self.description = description
        self.listed = listed        # given by name in the source list


def read_errors(path):
    ranges = []
    named = {}
    for n, line in read_lines(path):
        if line.startswith("@range"):
            parts = line.split(None, 6)
            if len(parts) != 7:
                fail(path, n, "expected @range FIRST LAST PRODUCT COMPONENT TAG SUBJECT")
            first, last = parse_int(path, n, parts[1]), parse_int(path, n, parts[2])
            ranges.append((n, first, last, parse_int(path, n, parts[3]),
                           parse_int(path, n, parts[4]), parts[5], parts[6]))
            continue
        parts = line.split(None, 4)
        if len(parts) != 5:
            fail(path, n, "expected VALUE PRODUCT COMPONENT NAME DESCRIPTION")
        value = parse_int(path, n, parts[0])
        row = value & 0x7FFFFF
        if (value >> 28) & 0x7 != 1 or value & 0x0F800000:
            fail(path, n, "0x%08X: set bits must be 1 and bits 23-27 clear" % value)
        if row < 1 or row > SET1_NUM_CODES:
            fail(path, n, "0x%08X: row outside 1..%d" % (value, SET1_NUM_CODES))
        if row in named:
            fail(path, n, "row %d given twice" % row)
        if not re.fullmatch(r"ECF_[A-Z0-9_]+", parts[3]):
            fail(path, n, "malformed name %r" % parts[3])
        named[row] = (n, value, parse_int(path, n, parts[1]),
                      parse_int(path, n, parts[2]), parts[3], parts[4])

    rows = [ErrorRow(0, 0, 0, "", "", False)]
    for row in range(1, SET1_NUM_CODES + 1):
        hits = [r for r in ranges if r[1] <= row <= r[2]]
        if len(hits) != 1:
            fail(path, 0, "row %d lies in %d ranges, must lie in one" % (row, len(hits)))
        _, _, _, product, component, tag, subject = hits[0]
        if row in named:
            n, value, p, c, name, description = named[row]
            rows.append(ErrorRow(value, p, c, name, description, True))
        else:
            rows.append(ErrorRow(0x90000000 | row, product, component,
                                 "ECF_%s_ERROR_%04d" % (tag, row),
                                 "%s error %d" % (subject, row), False))
    names = [r.name for r in rows[1:]]
    dup = {x for x in names if names.count(x) > 1}
    if dup:
        fail(path, 0, "names used twice: %s" % sorted(dup))
    bad = [r for r in rows[1:] if r.product not in SET1_PRODUCTS]
    if bad:
        fail(path, 0, "row 0x%X names product %d" % (bad[0].value, bad[0].product))
    return rows


# --------------------------------------------------------------------------
# Output
# --------------------------------------------------------------------------

def c_string(text):
    out = []
    for ch in text.encode("utf-8"):
        if ch == 0x22:
            out.append('\\"')
        elif ch == 0x5C:
            out.append("\\\\")
        elif 0x20 <= ch < 0x7F:
            out.append(chr(ch))
        else:
            out.append("\\%03o" % ch)
    return '"' + "".join(out) + '"'


TYPES = ("#ifndef ECF_TYPES_DEFINED\n#define ECF_TYPES_DEFINED\n"
         "typedef uint32_t EcfErrorCode;\ntypedef uint32_t EcfFunctionId;\n#endif\n\n")

BANNER = "/* Generated by common/ecf/src/genEcfTables.py from common/ecf/src/data; do not edit. */\n"


def write_file(path, text):
    """Writes through a temporary file, so that an interrupted run never
    leaves a half-written table behind."""
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def gen_codes_h(rows):
    out = [BANNER,
           "/* ecfCodes.h - the error codes of the catalogue, by symbolic name. */\n",
           "#ifndef ECF_CODES_H\n#define ECF_CODES_H\n\n#include <stdint.h>\n\n",
           TYPES,
           "#define ECF_OK ((EcfErrorCode)0x00000000u)\n"]
    for r in rows[1:]:
        if r.listed:
            out.append("#define %s ((EcfErrorCode)0x%08Xu)\n" % (r.name, r.value))
    out.append("\n#endif\n")
    return "".join(out)


def gen_function_ids_h(components):
    out = [BANNER,
           "/* ecfFunctionIds.h - function identifiers of the catalogue, by name. */\n",
           "#ifndef ECF_FUNCTION_IDS_H\n#define ECF_FUNCTION_IDS_H\n\n#include <stdint.h>\n\n",
           TYPES]
    seen = {}
    for key in sorted(components):
        c = components[key]
        if not c.macro_prefix:
            continue
        out.append("\n/* Product %d, component %d (%s), category %d. */\n"
                   % (c.product, c.index, c.short, c.category))
        for const, index in sorted(c.constant_names, key=lambda x: (x[1], x[0])):
            if const in seen:
                raise GenError("constant %s stands for two functions (%s)" % (const, seen[const]))
            seen[const] = c.slots[index]
            fid = (c.product << 27) | (c.index << 19) | (c.category << 16) | index
            out.append("#define %s ((EcfFunctionId)0x%08Xu) /* %s */\n"
                       % (const, fid, c.slots[index]))
    out.append("\n#endif\n")
    return "".join(out)


TABLES_H = BANNER + """/* ecfTables.h - the catalogue's static tables, read by ecf.cpp.
 *
 * Every table is indexed from 1; index 0 holds the empty text, a count of 0
 * or an empty row.  Products index the product tables, components the
 * component tables of their product, function indexes the function-name
 * arrays of their component, rows the error tables of their set. */
#ifndef ECF_TABLES_H
#define ECF_TABLES_H

#include <stdint.h>

#define ECF_NUM_PRODUCTS %(num_products)d
#define ECF_NUM_FUNCTION_CATEGORIES %(num_categories)d
#define ECF_NUM_SETS %(num_sets)d
#define ECF_SET1_NUM_CODES %(set1_codes)d

/* One row of a set's error table: owner and description. */
typedef struct EcfErrorCodeRow {
    uint32_t product;
    uint32_t component;
    const char* description;
} EcfErrorCodeRow;

/* One row of a set's name table: canonical code value and symbolic name. */
typedef struct EcfErrorCodeNameRow {
    uint32_t value;
    const char* name;
} EcfErrorCodeNameRow;

#ifdef __cplusplus
extern "C" {
#endif

/* Indexed by product (slot 0 empty or 0). */
extern const char* const ECF_PRODUCT_NAMES[ECF_NUM_PRODUCTS + 1];
extern const uint32_t ECF_NUM_COMPONENTS[ECF_NUM_PRODUCTS + 1];
extern const char* const* const ECF_COMPONENT_SHORT_NAMES[ECF_NUM_PRODUCTS + 1];
extern const char* const* const ECF_COMPONENT_NAMES[ECF_NUM_PRODUCTS + 1];
extern const uint32_t* const ECF_NUM_FUNCS[ECF_NUM_PRODUCTS + 1];
extern const char* const* const* const ECF_FUNCS[ECF_NUM_PRODUCTS + 1];

%(product_decls)s
/* Indexed by set (slot 0 empty). */
extern const char* const ECF_SET_NAMES[ECF_NUM_SETS + 1];
extern const uint32_t ECF_SET_NUM_CODES[ECF_NUM_SETS + 1];
extern const EcfErrorCodeRow* const ECF_SET_ERROR_CODES[ECF_NUM_SETS + 1];
extern const EcfErrorCodeNameRow* const ECF_SET_ERROR_CODE_NAMES[ECF_NUM_SETS + 1];
extern const char* const* const ECF_SET_PRODUCT_NAMES[ECF_NUM_SETS + 1];

extern const EcfErrorCodeRow ECF_SET1_ERROR_CODES[ECF_SET1_NUM_CODES + 1];
extern const EcfErrorCodeNameRow ECF_SET1_ERROR_CODE_NAMES[ECF_SET1_NUM_CODES + 1];
extern const char* const ECF_SET1_PRODUCT_NAMES[%(set1_products)d];

#ifdef __cplusplus
}
#endif

#endif
"""


def gen_tables(products, components, rows):
    nprod = len(products)
    decls = []
    body = [BANNER,
            "/* ecfTables.cpp - the catalogue's tables (see ecfTables.h). */\n",
            '#include "ecfTables.h"\n\n',
            "/* Function-name arrays, one per component with functions. */\n"]
    for p in range(1, nprod + 1):
        ncomp = 1 + max(i for (q, i) in components if q == p)
        for i in range(1, ncomp):
            c = components[(p, i)]
            if c.count == 0:
                continue
            body.append("static const char* const ECF_PROD%d_COMP%d_FUNC_NAMES[%d] = {\n"
                        % (p, i, c.count))
            for s in c.slots:
                body.append("    %s,\n" % c_string(s))
            body.append("};\n")
    body.append('\nextern "C" {\n\n')
    body.append("const char* const ECF_PRODUCT_NAMES[%d] = {\n    \"\",\n" % (nprod + 1))
    for p in range(1, nprod + 1):
        body.append("    %s,\n" % c_string(products[p]))
    body.append("};\n\n")
    counts = []
    for p in range(1, nprod + 1):
        ncomp = 1 + max(i for (q, i) in components if q == p)
        counts.append(ncomp)
        comps = [None] + [components[(p, i)] for i in range(1, ncomp)]
        decls.append("/* Product %d: %d component slots. */\n" % (p, ncomp))
        for what, field in (("COMPONENT_SHORT_NAMES", "short"), ("COMPONENT_NAMES", "long_name")):
            decls.append("extern const char* const ECF_PROD%d_%s[%d];\n" % (p, what, ncomp))
            body.append("const char* const ECF_PROD%d_%s[%d] = {\n    \"\",\n" % (p, what, ncomp))
            for c in comps[1:]:
                body.append("    %s,\n" % c_string(getattr(c, field)))
            body.append("};\n")
        decls.append("extern const uint32_t ECF_PROD%d_NUM_FUNCS[%d];\n" % (p, ncomp))
        body.append("const uint32_t ECF_PROD%d_NUM_FUNCS[%d] = {\n    0,\n" % (p, ncomp))
        for c in comps[1:]:
            body.append("    %d, /* %s */\n" % (c.count, c.short))
        body.append("};\n")
        decls.append("extern const char* const* const ECF_PROD%d_FUNCS[%d];\n" % (p, ncomp))
        body.append("const char* const* const ECF_PROD%d_FUNCS[%d] = {\n    nullptr,\n" % (p, ncomp))
        for c in comps[1:]:
            body.append("    %s,\n" % ("ECF_PROD%d_COMP%d_FUNC_NAMES" % (p, c.index)
                                        if c.count else "nullptr"))
        body.append("};\n\n")
    body.append("const uint32_t ECF_NUM_COMPONENTS[%d] = { 0, %s };\n"
                % (nprod + 1, ", ".join(str(n) for n in counts)))
    for what, suffix in (("const char* const* const", "COMPONENT_SHORT_NAMES"),
                         ("const char* const* const", "COMPONENT_NAMES"),
                         ("const uint32_t* const", "NUM_FUNCS"),
                         ("const char* const* const* const", "FUNCS")):
        body.append("%s ECF_%s[%d] = { nullptr, %s };\n"
                    % (what, suffix, nprod + 1,
                       ", ".join("ECF_PROD%d_%s" % (p, suffix) for p in range(1, nprod + 1))))

    body.append("\nconst EcfErrorCodeRow ECF_SET1_ERROR_CODES[%d] = {\n" % len(rows))
    for r in rows:
        body.append("    { %d, %d, %s },\n" % (r.product, r.component, c_string(r.description)))
    body.append("};\n\nconst EcfErrorCodeNameRow ECF_SET1_ERROR_CODE_NAMES[%d] = {\n" % len(rows))
    for r in rows:
        body.append("    { 0x%08Xu, %s },\n" % (r.value, c_string(r.name)))
    body.append("};\n\n")
    set_products = [""] + [products[p] for p in SET1_PRODUCTS]
    body.append("const char* const ECF_SET1_PRODUCT_NAMES[%d] = { %s };\n\n"
                % (len(set_products), ", ".join(c_string(s) for s in set_products)))
    body.append("const char* const ECF_SET_NAMES[%d] = { \"\", %s };\n"
                % (NUM_SETS + 1, c_string(SET1_NAME)))
    body.append("const uint32_t ECF_SET_NUM_CODES[%d] = { 0, %d };\n" % (NUM_SETS + 1, len(rows) - 1))
    body.append("const EcfErrorCodeRow* const ECF_SET_ERROR_CODES[%d] = { nullptr, ECF_SET1_ERROR_CODES };\n"
                % (NUM_SETS + 1))
    body.append("const EcfErrorCodeNameRow* const ECF_SET_ERROR_CODE_NAMES[%d] = "
                "{ nullptr, ECF_SET1_ERROR_CODE_NAMES };\n" % (NUM_SETS + 1))
    body.append("const char* const* const ECF_SET_PRODUCT_NAMES[%d] = { nullptr, ECF_SET1_PRODUCT_NAMES };\n"
                % (NUM_SETS + 1))
    body.append('\n}  // extern "C"\n')

    header = TABLES_H % {
        "num_products": nprod,
        "num_categories": NUM_FUNCTION_CATEGORIES,
        "num_sets": NUM_SETS,
        "set1_codes": len(rows) - 1,
        "set1_products": len(set_products),
        "product_decls": "".join(decls),
    }
    return header, "".join(body)


def check_error_owners(rows, components):
    """Every error row must name a product of the set and a component number
    that fits the table's component field; a component beyond the product's
    table is allowed (its rows have no component name)."""
    for r in rows[1:]:
        if not 1 <= r.component <= 255:
            raise GenError("row 0x%08X: component %d" % (r.value, r.component))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--data", required=True, help="folder of the source lists")
    ap.add_argument("--out", required=True, help="folder for the generated files")
    args = ap.parse_args(argv)
    try:
        products, components = read_components(os.path.join(args.data, "components.txt"))
        place_registry(os.path.join(args.data, "function_ids.txt"), components)
        fill_from_lists(os.path.join(args.data, "names"), components)
        fill_by_rule(components)
        rows = read_errors(os.path.join(args.data, "error_codes.txt"))
        check_error_owners(rows, components)
        codes_h = gen_codes_h(rows)
        ids_h = gen_function_ids_h(components)
        tables_h, tables_cpp = gen_tables(products, components, rows)
    except (GenError, OSError) as e:
        print("genEcfTables: %s" % e, file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    write_file(os.path.join(args.out, "ecfCodes.h"), codes_h)
    write_file(os.path.join(args.out, "ecfFunctionIds.h"), ids_h)
    write_file(os.path.join(args.out, "ecfTables.h"), tables_h)
    write_file(os.path.join(args.out, "ecfTables.cpp"), tables_cpp)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
