#!/usr/bin/env python3
"""Checks the module order of src/ and the include loops between its components.

Every module may include only itself and the modules listed before it in OLVEX_MODULES
(src/CMakeLists.txt); `main` stands after them all; a library under libs/ is a module of its own
in that list. A component is a header and its source (same path, one without the
extension); two components that include each other, directly or through others, form a loop.
The loops that stand today are listed in scripts/layer-loops.txt, one per line, their components
sorted and joined by " <-> ", and so are the upward includes still to be moved ("upward: <file>
-> <include>"); anything not listed there fails the check, and a listed entry that has gone is
reported so that the list shrinks with it.

Inside a folder named in scripts/folder-order.txt the includes run one way too: a file in one of
its subfolders may include the folder's files only from its own subfolder and the subfolders
listed before it ("." for the files at the folder's root, which stand where the list puts them).
Includes from outside the folder are not its concern. What still runs against the order stands in
scripts/layer-loops.txt as "inward: <file> -> <include>".

It also refuses `co_await spawn_blocking([`: g++ 12 destroys a lambda made inside an expression
that holds a co_await twice (see runtime/blocking_pool.hpp); the lambda is named first.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
src = root / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
TWICE_DESTROYED = re.compile(r"co_await\s+(?:[\w:]+::)?spawn_blocking\s*\(\s*\[")


def declared_order():
    text = (src / "CMakeLists.txt").read_text()
    match = re.search(r"set\(OLVEX_MODULES\s+([^)]*)\)", text)
    if not match:
        sys.exit("check_layers: no OLVEX_MODULES list in src/CMakeLists.txt")
    modules = match.group(1).split()
    return {name: rank for rank, name in enumerate(modules + ["main"])}


def sources():
    for path in sorted(src.rglob("*")):
        if path.suffix in (".cpp", ".hpp") and path.is_file():
            yield path


def module_of(include):
    return include.split("/", 1)[0]


def folder_orders():
    """Each ordered folder with the rank of each of its subfolders ("." for its root)."""
    orders = {}
    order_file = root / "scripts" / "folder-order.txt"
    if not order_file.exists():
        return orders
    for line in order_file.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        folder, _, names = line.partition(":")
        orders[folder.strip().rstrip("/")] = {name: rank for rank, name in enumerate(names.split())}
    return orders


def subfolder_in(folder, path):
    """The subfolder of `folder` that `path` (relative to src/) lies in, "." for its root, or None
    when the path lies outside the folder."""
    prefix = folder + "/"
    if not path.startswith(prefix):
        return None
    rest = path[len(prefix):]
    return rest.split("/", 1)[0] if "/" in rest else "."


def main():
    rank = declared_order()
    orders = folder_orders()
    failures = []
    upward = []
    unplaced = set()
    graph = {}
    for path in sources():
        relative = path.relative_to(src)
        own = relative.parts[0]
        text = path.read_text(errors="replace")
        for line_no, line in enumerate(text.splitlines(), 1):
            if TWICE_DESTROYED.search(line) and not line.lstrip().startswith("//"):
                failures.append(f"{relative}:{line_no}: a lambda made inside `co_await spawn_blocking(...)`;"
                                " name it first (runtime/blocking_pool.hpp)")
        component = str(relative.with_suffix(""))
        targets = graph.setdefault(component, set())
        for include in INCLUDE.findall(text):
            target = module_of(include)
            if target not in rank:
                continue
            if rank[target] > rank[own]:
                upward.append((f"upward: {relative} -> {include}",
                               f"{relative}: includes {include}, of module {target}, which stands after {own}"))
            for folder, places in orders.items():
                here = subfolder_in(folder, str(relative))
                there = subfolder_in(folder, include)
                if here is None or there is None or here == there:
                    continue
                for name in (here, there):
                    if name not in places:
                        unplaced.add(f"{folder}/{name}")
                if here in places and there in places and places[there] > places[here]:
                    upward.append((f"inward: {relative} -> {include}",
                                   f"{relative}: includes {include}, of {folder}/{there}, which stands after {here}"))
            if (src / include).is_file():
                other = str(pathlib.PurePath(include).with_suffix(""))
                if other != component:
                    targets.add(other)

    failures.extend(f"{name}: not in the order of scripts/folder-order.txt" for name in sorted(unplaced))
    allowed = set()
    allow_file = root / "scripts" / "layer-loops.txt"
    if allow_file.exists():
        for line in allow_file.read_text().splitlines():
            line = line.strip()
            if line and not line.startswith("#"):
                allowed.add(line)
    found = set()
    for key, message in upward:
        found.add(key)
        if key not in allowed:
            failures.append(message)
    for loop in strongly_connected(graph):
        if len(loop) > 1:
            found.add(" <-> ".join(sorted(loop)))
    for loop in sorted(found - allowed):
        if not loop.startswith(("upward: ", "inward: ")):
            failures.append(f"include loop between components: {loop}")
    for loop in sorted(allowed - found):
        print(f"check_layers: '{loop}' is gone; remove it from scripts/layer-loops.txt")

    if failures:
        print("\n".join(failures), file=sys.stderr)
        sys.exit(1)


def strongly_connected(graph):
    """Tarjan's algorithm, iterative, so deep include chains do not hit the recursion limit."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    counter = 0
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                yield members


if __name__ == "__main__":
    main()
