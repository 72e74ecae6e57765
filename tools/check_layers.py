#!/usr/bin/env python3
"""Fails when a module includes a header of a module above it.

Each module may include itself and the modules listed for it, bottom up:
ndk, engine, foundation, toolkit and the audio engine, framework, net, platform, the game, app.
A few start-up seams are allowed by file (ALLOWED); every other edge is an error.

    tools/check_layers.py            check the tree
    tools/check_layers.py --graph    print the module graph as found
"""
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
    "framework": ["toolkit", "QfAudioEngine", "foundation", "engine", "ndk", "schemas"],
    # The server client keeps its credentials and copies in the profile store, and nothing else of the
    # framework.
    "net": ["foundation", "engine", "ndk", "framework/QfProfile.h", "framework/QfProfileManager.h"],
    "platform": ["net", "framework", "toolkit", "QfAudioEngine", "foundation", "engine", "ndk", "schemas"],
    # The game reaches the server client and the packages through the framework only.
    "game": ["platform", "framework", "toolkit", "QfAudioEngine", "foundation", "engine", "ndk", "schemas"],
    "app": ["game", "platform", "net", "framework", "toolkit", "QfAudioEngine", "foundation", "engine", "ndk",
            "schemas"],
}

# Start-up needs a few upward edges: the library's own glue logs in, reads network time and the server's
# configuration, and the framework shows the platform's alert dialog.
ALLOWED = {
    ("framework/AppStartupGlue.cpp", "net/"),
    ("framework/GameApplication.cpp", "net/QfAppConfigManager.h"),
    ("framework/RootScene.cpp", "platform/QfAlertDialog.h"),
    ("framework/GameStateManager.cpp", "platform/QfAlertDialog.h"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".c", ".inl")


def module_of(path):
    first = path.split("/", 1)[0]
    return first if first in BELOW else None


def allowed(src, target):
    mod = module_of(src)
    tmod = module_of(target)
    if tmod is None or tmod == mod:
        return True
    for edge in BELOW[mod]:
        if target == edge or target.startswith(edge.rstrip("/") + "/") or edge == tmod:
            return True
    return any(src == s and target.startswith(t) for s, t in ALLOWED)


def main():
    graph = "--graph" in sys.argv
    errors = []
    edges = {}
    for mod in BELOW:
        top = os.path.join(ROOT, mod)
        for dirpath, _, files in os.walk(top):
            for name in files:
                if not name.endswith(SOURCES):
                    continue
                full = os.path.join(dirpath, name)
                src = os.path.relpath(full, ROOT)
                with open(full, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    tmod = module_of(target)
                    if tmod is None:
                        continue
                    if tmod != mod:
                        edges.setdefault((mod, tmod), 0)
                        edges[(mod, tmod)] += 1
                    if not allowed(src, target):
                        line = text.count("\n", 0, m.start()) + 1
                        errors.append(f"{src}:{line}: {mod} may not include {target}")
    if graph:
        for (a, b), n in sorted(edges.items()):
            print(f"{a} -> {b} ({n})")
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"{len(errors)} include(s) cross the layers upward", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
