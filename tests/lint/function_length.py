#!/usr/bin/env python3
"""Fails when a function in src/ is longer than 40 lines, from its name to its closing brace.

A definition starts at a line at the left margin that is no comment, preprocessor line,
namespace or type, and ends at the first "}" at the left margin after it.
"""
import pathlib
import re
import sys

LIMIT = 40
root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
skip = re.compile(r"^(#|//|namespace|class |struct |enum |using |template|extern|static_assert|\}|$)")
long = []
for path in sorted((root / "src").rglob("*.cpp")) + sorted((root / "src").rglob("*.h")):
    lines = path.read_text(encoding="utf-8").splitlines()
    start = None
    for number, line in enumerate(lines, 1):
        if start is None:
            if line and not line[0].isspace() and not skip.match(line) and "(" in line \
                    and not line.rstrip().endswith(";"):
                start = number
        elif line.startswith("}"):
            if line.startswith("};") and lines[start - 1].rstrip().endswith("="):
                start = None  # a table, not a function
                continue
            length = number - start + 1
            if length > LIMIT:
                long.append(f"{path.relative_to(root)}:{start}: {length} lines: "
                            f"{lines[start - 1].strip()}")
            start = None
for entry in long:
    print(entry)
sys.exit(1 if long else 0)
