#!/usr/bin/env python3
"""Fails when a module includes a header of a module above it, or links to one.

Each module may include itself and the modules listed for it, bottom up:
ndk, engine, foundation, toolkit and the audio engine, the profile store, framework, net, platform, the
game, app. A few start-up seams are allowed by file (ALLOWED); every other edge is an error.

    tools/check_layers.py                 check the tree
    tools/check_layers.py --graph         print the module graph as found
    tools/check_layers.py --links FILE    also check the build's module links: lines "module: used ..."
    tools/check_layers.py --root DIR      check another tree
"""
import argparse
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

BELOW = {
    "ndk": [],
    "engine": ["ndk"],
    "foundation": ["engine", "ndk"],
    "schemas": [],
    "toolkit": ["foundation", "engine", "ndk", "schemas"],
    "QfAudioEngine": ["foundation", "engine", "ndk"],
    # The statement type of the SQLCipher databases (framework/db/): the profile store and the package
    # catalogue both stand on it.
    "db": [],
    # The profile store is the framework's, but the server client keeps its credentials and copies in it:
    # it is a layer of its own, below the server client and the rest of the framework.
    "profile": ["db", "foundation", "engine", "ndk"],
    "framework": ["profile", "db", "toolkit", "QfAudioEngine", "foundation", "engine", "ndk", "schemas"],
    "net": ["profile", "db", "foundation", "engine", "ndk"],
    "platform": ["net", "framework", "profile", "db", "toolkit", "QfAudioEngine", "foundation", "engine",
                 "ndk", "schemas"],
    # The game downloads through the transport itself (friends' and banners' pictures).
    "game": ["platform", "net", "framework", "profile", "toolkit", "QfAudioEngine", "foundation", "engine", "ndk",
             "schemas"],
    "app": ["game", "platform", "net", "framework", "profile", "db", "toolkit", "QfAudioEngine", "foundation",
            "engine", "ndk", "schemas"],
}

# Layers that are a part of a folder rather than a folder: path pattern -> layer.
PARTS = [(re.compile(r"^framework/QfProfile[^/]*$"), "profile"), (re.compile(r"^framework/db/"), "db")]

# Start-up needs a few upward edges: the library's own glue wires the server client, the network time and
# the content packages into the seams below, the application reads the server's configuration, and the
# framework shows the platform's alert dialog.
ALLOWED = {
    ("framework/AppStartupGlue.cpp", "net/"),
    ("framework/GameApplication.cpp", "net/QfAppConfigManager.h"),
    ("framework/RootScene.cpp", "platform/QfAlertDialog.h"),
    ("framework/OpenAlertDialogs.cpp", "platform/QfAlertDialog.h"),
}

# Blanks only before the directive: \s would run over the line ends before it, and the line reported
# would be the first blank one.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".c", ".inl")


def module_of(path):
    for pattern, layer in PARTS:
        if pattern.match(path):
            return layer
    first = path.split("/", 1)[0]
    return first if first in BELOW else None


def allowed(src, target):
    mod = module_of(src)
    tmod = module_of(target)
    if tmod is None or tmod == mod or tmod in BELOW[mod]:
        return True
    return any(src == s and target.startswith(t) for s, t in ALLOWED)


def check_includes(root, edges):
    errors = []
    for top in sorted({m.split("/", 1)[0] for m in BELOW}):
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                full = os.path.join(dirpath, name)
                src = os.path.relpath(full, root).replace(os.sep, "/")
                mod = module_of(src)
                with open(full, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    tmod = module_of(target)
                    if tmod is None:
                        continue
                    if tmod != mod:
                        edges[(mod, tmod)] = edges.get((mod, tmod), 0) + 1
                    if not allowed(src, target):
                        line = text.count("\n", 0, m.start()) + 1
                        errors.append(f"{src}:{line}: {mod} may not include {target}")
    return errors


def check_links(path):
    """The build's module links, one module a line: "layer: used-layer ..."."""
    errors = []
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        return [f"{path}: cannot read the module links ({e.strerror})"]
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        mod, sep, uses = line.partition(":")
        mod = mod.strip()
        if not sep or mod not in BELOW:
            errors.append(f"{path}:{number}: not a known module: {line!r}")
            continue
        for used in uses.split():
            if used != mod and used not in BELOW[mod]:
                errors.append(f"{path}:{number}: the build links {mod} to {used}, which is not below it")
    return errors


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that the modules use only the layers below them.")
    parser.add_argument("--graph", action="store_true", help="print the module graph as found")
    parser.add_argument("--links", metavar="FILE", help="the build's module links to check as well")
    parser.add_argument("--root", default=ROOT, help="the tree to check (default: this one)")
    args = parser.parse_args(argv)

    edges = {}
    errors = check_includes(args.root, edges)
    if args.links:
        errors += check_links(args.links)
    if args.graph:
        for (a, b), n in sorted(edges.items()):
            print(f"{a} -> {b} ({n})")
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"{len(errors)} edge(s) cross the layers upward", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
