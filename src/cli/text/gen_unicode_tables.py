#!/usr/bin/env python3
"""Writes the Unicode tables of the text unit from Python's own copy of the
Unicode Character Database (module unicodedata).

The tables in the tree come from Unicode 14.0.0, the version of Debian 12's
Python 3.11; the script refuses another version unless --any-version is given,
so that a regeneration never changes them by accident.

  python3 src/cli/text/gen_unicode_tables.py [--any-version] [OUTPUT_DIR]

writes letters_lower.inc and printable.inc into OUTPUT_DIR (default: the
script's own folder).
"""

import os
import sys
import unicodedata

UNICODE_VERSION = "14.0.0"
COLUMN_LIMIT = 100
INDENT = "    "
MAX_CODE_POINT = 0x10FFFF


def category(cp):
    return unicodedata.category(chr(cp))


def ranges(predicate):
    """The code points for which predicate holds, as closed ranges."""
    out = []
    start = None
    for cp in range(MAX_CODE_POINT + 2):
        inside = cp <= MAX_CODE_POINT and predicate(cp)
        if inside and start is None:
            start = cp
        elif not inside and start is not None:
            out.append((start, cp - 1))
            start = None
    return out


def simple_lower(cp):
    """The simple lower-case mapping of UnicodeData.txt field 13. Python
    gives the full mapping; the one code point whose full mapping is longer
    than one character (U+0130) maps simply to the first of them."""
    lower = chr(cp).lower()
    return ord(lower[0]) if lower else cp


def lower_runs():
    """Runs of code points with the same mapping offset, each stepping by 1 or
    by 2 (upper and lower case alternating)."""
    mapped = [(cp, simple_lower(cp) - cp) for cp in range(MAX_CODE_POINT + 1)
              if 0xD800 > cp or cp > 0xDFFF]
    mapped = [(cp, delta) for cp, delta in mapped if delta != 0]
    runs = []
    for cp, delta in mapped:
        if runs:
            lo, hi, run_delta, stride = runs[-1]
            if run_delta == delta:
                if lo == hi and cp - hi in (1, 2):
                    runs[-1] = (lo, cp, delta, cp - hi)
                    continue
                if cp - hi == stride:
                    runs[-1] = (lo, cp, delta, stride)
                    continue
        runs.append((cp, cp, delta, 1))
    return runs


def is_letter_or_digit(cp):
    c = category(cp)
    return c[0] == "L" or c == "Nd"


def is_printable(cp):
    return category(cp)[0] in "LMNPS" or cp == 0x20


def table(kind, name, rows):
    """A constexpr array, its rows packed as many to a line as fit."""
    lines = ["constexpr {} {}[] = {{".format(kind, name)]
    line = ""
    for row in rows:
        item = "{" + ", ".join(row) + "},"
        candidate = item if not line else line + " " + item
        if line and len(INDENT + candidate) > COLUMN_LIMIT:
            lines.append(INDENT + line)
            line = item
        else:
            line = candidate
    if line:
        lines.append(INDENT + line)
    lines.append("};")
    return "\n".join(lines) + "\n"


def hexa(value):
    return "0x{:X}".format(value)


def header():
    return ("// Generated from the Unicode Character Database, version {}.\n"
            "// Do not edit by hand.\n".format(unicodedata.unidata_version))


def letters_lower():
    letters = [(hexa(lo), hexa(hi)) for lo, hi in ranges(is_letter_or_digit)]
    runs = [(hexa(lo), hexa(hi), str(delta), str(stride))
            for lo, hi, delta, stride in lower_runs()]
    return (header() + "\n"
            "// Code points of general category L* (letters) or Nd (decimal digits).\n"
            + table("CodeRange", "kLettersAndDigits", letters) + "\n"
            "// Simple lower-case mappings: every code point in [lo, hi] stepping by `stride`\n"
            "// maps to itself plus `delta`.\n"
            + table("LowerRun", "kLowerRuns", runs))


def printable():
    rows = [(hexa(lo), hexa(hi)) for lo, hi in ranges(is_printable)]
    return (header() + "\n"
            "// Printable code points: letters, marks, numbers, punctuation, symbols and U+0020.\n"
            + table("CodeRange", "kPrintable", rows))


def main(args):
    any_version = "--any-version" in args
    args = [a for a in args if a != "--any-version"]
    if unicodedata.unidata_version != UNICODE_VERSION and not any_version:
        sys.exit("gen_unicode_tables: this Python has Unicode {}, the tables are from {} "
                 "(--any-version writes them anyway)".format(unicodedata.unidata_version,
                                                             UNICODE_VERSION))
    out_dir = args[0] if args else os.path.dirname(os.path.abspath(__file__))
    for name, text in (("letters_lower.inc", letters_lower()), ("printable.inc", printable())):
        with open(os.path.join(out_dir, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
