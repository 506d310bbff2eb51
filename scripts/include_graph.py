#!/usr/bin/env python3
"""Prints the include graph of src/ by folder and checks it.

Each folder may include only folders below it in this order (a folder never
named here, such as a second host adapter, sits on top with plugin):

    text <- host <- log <- settings <- {commands, schedule, http, picture, forward} <- ui <- plugin

Within the middle row, forward may include picture and schedule, and picture
may include http. Exits 1, naming the offending includes, on any other edge or
on a cycle.  Usage: scripts/include_graph.py [src-dir]
"""
import pathlib
import re
import sys

LEVELS = {"text": 0, "host": 1, "log": 2, "settings": 3, "commands": 4, "schedule": 4, "http": 4,
          "picture": 4, "forward": 4, "ui": 5, "plugin": 6}
SIDEWAYS = {("forward", "picture"), ("forward", "schedule"), ("picture", "http")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)


def folder_edges(src):
    edges = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == src:
            continue
        here = path.relative_to(src).parts[0]
        for there in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if there != here and (src / there).is_dir():
                edges.setdefault((here, there), []).append(str(path.relative_to(src)))
    return edges


def allowed(here, there):
    top = max(LEVELS.values())
    if there not in LEVELS:
        return False  # nothing in the core may reach into an adapter of its own
    return LEVELS.get(here, top) > LEVELS[there] or (here, there) in SIDEWAYS


def find_cycle(edges):
    graph = {}
    for here, there in edges:
        graph.setdefault(here, set()).add(there)
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return trail + [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [node])
                if found:
                    return found
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    edges = folder_edges(src)
    bad = False
    for (here, there), files in sorted(edges.items()):
        ok = allowed(here, there)
        print(f"{here:9} -> {there:9} {'' if ok else 'NOT ALLOWED: ' + ', '.join(files)}")
        bad = bad or not ok
    cycle = find_cycle(edges)
    if cycle:
        print("cycle: " + " -> ".join(cycle))
        bad = True
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
