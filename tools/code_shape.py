#!/usr/bin/env python3
"""The shape of src/: which layer includes which, and how long files and
functions are.

  tools/code_shape.py            the report: edges up the layer table, files
                                 over 400 lines, functions over 80
  tools/code_shape.py --graph    every include edge between folders, counted

Exits 1 when an include goes up the layer table or a limit is passed, so it
can stand in a check. The layer table is the one docs/architecture.md shows.
"""
import os
import re
import sys

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
FILE_LIMIT = 400
FUNCTION_LIMIT = 80

# From the bottom up: a unit may include its own layer and those below it.
LAYERS = [
    ("core", ["core"]),
    ("sources", ["sources"]),
    ("capture file, screen", ["capture", "screen"]),
    ("capture-file reader", ["capture_reader"]),
    ("views", ["views"]),
    ("metrics endpoint", ["metrics"]),
    ("run loop, replay", [".", "replay"]),
    ("report, export", ["report", "export"]),
]


def layer_of(path):
    folder = os.path.dirname(path) or "."
    top = folder.split("/")[0]
    for rank, (_, folders) in enumerate(LAYERS):
        if top in folders or folder in folders:
            return rank
    return None


def sources():
    for dirpath, _, names in os.walk(SRC):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                full = os.path.join(dirpath, name)
                yield os.path.relpath(full, SRC), full


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def strip_code(text):
    """text with comments, strings and character literals blanked (line ends kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = ")" + (m.group(1) if m else "") + '"'
            j = text.find(end, i)
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(text):
    """(name, first line, length) of every function body at namespace level."""
    code = strip_code(text)
    found = []
    depth = 0
    scopes = []          # per open brace: True when it is a namespace or extern block
    head_start = 0
    line = 1
    body = None          # (name, line, depth) of the function being read
    for i, c in enumerate(code):
        if c == "\n":
            line += 1
        elif c in ";}" and body is None and all(scopes):
            head_start = i + 1
        if c == "{":
            if body is None and all(scopes):
                head = code[head_start:i]
                is_scope = re.search(r"\b(namespace|extern\s+\"\")\b[^;]*$", head) is not None
                is_type = re.search(r"\b(struct|class|enum|union)\b[^;(]*$", head) is not None
                name = re.search(r"([~\w:]+)\s*\([^;]*$", head)
                if not is_scope and not is_type and name and "=" not in head.split("(")[0]:
                    body = (name.group(1), line, depth)
                scopes.append(is_scope)
            else:
                scopes.append(False)
            depth += 1
        elif c == "}":
            depth -= 1
            if scopes:
                scopes.pop()
            if body is not None and depth == body[2]:
                found.append((body[0], body[1], line - body[1] + 1))
                body = None
                head_start = i + 1
    return found


def main():
    graph_only = "--graph" in sys.argv
    edges = {}
    faults = []
    for rel, full in sources():
        with open(full, encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        mine = layer_of(rel)
        for no, l in enumerate(text.split("\n"), 1):
            m = INCLUDE.match(l)
            if not m:
                continue
            target = m.group(1)
            if not os.path.exists(os.path.join(SRC, target)):
                continue
            key = (os.path.dirname(rel) or ".", os.path.dirname(target) or ".")
            edges[key] = edges.get(key, 0) + 1
            theirs = layer_of(target)
            if mine is not None and theirs is not None and theirs > mine:
                faults.append(f"{rel}:{no}: includes {target}, a layer above ({LAYERS[theirs][0]})")
        lines = text.count("\n")
        if lines > FILE_LIMIT and not rel.endswith((".js", ".css")):
            faults.append(f"{rel}: {lines} lines (over {FILE_LIMIT})")
        if rel.endswith(".cpp") or rel.endswith(".h"):
            for name, first, length in functions(text):
                if length > FUNCTION_LIMIT:
                    faults.append(f"{rel}:{first}: {name} has {length} lines (over {FUNCTION_LIMIT})")
    if graph_only:
        for (a, b), n in sorted(edges.items()):
            if a != b:
                print(f"{a} -> {b}  {n}")
        return 0
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
