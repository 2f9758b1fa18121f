#!/usr/bin/env python3
"""Fails on any #include that goes against the layers of code/ (and of the unit tests).

The layers depend one way: engine <- graphics <- d3d9 | opengl (back ends), client <- app.
Headers are included by bare name, so every header name must be unique across code/ and the
unit tests' support folders. Platform graphics headers belong to their back end alone.
Usage: layer_check.py [source root]
"""
import os
import re
import sys

# What each folder of code/ may include from (besides itself).
ALLOWED = {
    "engine": {"engine"},
    "graphics": {"engine", "graphics"},
    "d3d9": {"engine", "graphics", "d3d9"},
    "opengl": {"engine", "graphics", "opengl"},
    "client": {"engine", "graphics", "client"},
    "app": {"engine", "graphics", "client", "app"},
}

# System headers of a graphics back end: only that back end (and its tests) may include them.
PLATFORM_HEADERS = [
    (re.compile(r"^d3dx?9[a-z0-9]*\.h$", re.I), "d3d9"),
    (re.compile(r"^(gl/)?(gl|glu|glext|wglext)\.h$", re.I), "opengl"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c")


def sources(folder):
    for base, _dirs, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(base, name)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    code = os.path.join(root, "code")
    unit = os.path.join(root, "tests", "unit")
    problems = []

    # Every header's layer, by bare name. Test support headers count as the layer "tests".
    owner = {}
    places = {}
    for layer in ALLOWED:
        for path in sources(os.path.join(code, layer)):
            if path.endswith((".h", ".hpp")):
                name = os.path.basename(path)
                places.setdefault(name, []).append(os.path.relpath(path, root))
                owner[name] = layer
    for path in sources(unit):
        if path.endswith((".h", ".hpp")):
            name = os.path.basename(path)
            places.setdefault(name, []).append(os.path.relpath(path, root))
            owner.setdefault(name, "tests")
    for name, where in sorted(places.items()):
        if len(where) > 1:
            problems.append("header name %s is not unique: %s" % (name, ", ".join(where)))

    def check(path, layer, allowed):
        rel = os.path.relpath(path, root)
        with open(path, encoding="latin-1") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quoted, target = m.group(1) == '"', m.group(2).replace("\\", "/")
                for pattern, backend in PLATFORM_HEADERS:
                    if pattern.match(target) and layer != backend:
                        problems.append("%s:%d: <%s> belongs to the %s back end alone" % (rel, number, target, backend))
                if not quoted:
                    continue
                name = os.path.basename(target)
                if "/" in target:
                    resolved = os.path.normpath(os.path.join(os.path.dirname(path), target))
                    if not resolved.startswith(code + os.sep):
                        continue
                    source_layer = os.path.relpath(resolved, code).split(os.sep)[0]
                elif os.path.exists(os.path.join(os.path.dirname(path), target)):
                    continue  # beside the including file
                elif name in owner:
                    source_layer = owner[name]
                else:
                    continue  # not ours: third-party or generated
                if source_layer not in allowed:
                    problems.append(
                        "%s:%d: \"%s\" is in %s, which %s may not include" % (rel, number, target, source_layer, layer))

    for layer, allowed in ALLOWED.items():
        for path in sources(os.path.join(code, layer)):
            check(path, layer, allowed)

    # Unit tests: each folder tests one layer and may use what that layer may use, plus the shared
    # test support; a back end's support folder serves the neutral suites linked with it.
    if os.path.isdir(unit):
        for folder in sorted(os.listdir(unit)):
            base = os.path.join(unit, folder)
            if not os.path.isdir(base) or folder not in ALLOWED:
                continue
            for path in sources(base):
                check(path, folder, ALLOWED[folder] | {"tests"})
        for path in os.listdir(unit):
            if path.endswith(SOURCE_SUFFIXES):
                check(os.path.join(unit, path), "tests", {"engine", "graphics", "tests"})

    for problem in problems:
        print(problem)
    if problems:
        print("%d include(s) against the layers" % len(problems))
        return 1
    print("layers read one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
