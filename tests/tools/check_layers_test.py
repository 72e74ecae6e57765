"""tools/check_layers.py on small trees of its own: what it lets through and what fails the build."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_layers.py")


def run(files, links=None):
    """Checks a tree of {path: text}; returns (exit status, stderr)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        args = [sys.executable, CHECKER, "--root", root]
        if links is not None:
            args += ["--links", os.path.join(root, "links.txt")]
            with open(args[-1], "w", encoding="utf-8") as f:
                f.write(links)
        done = subprocess.run(args, capture_output=True, text=True)
        return done.returncode, done.stderr


def include(target):
    return f'#include <string>\n\n#include "{target}"\n'


class IncludeTest(unittest.TestCase):
    # Each case: (source, included header, allowed). Downward and same-layer includes pass; upward ones
    # fail, except the start-up seams of the allowlist, which hold for their own file only.
    CASES = [
        ("framework/RootScene.cpp", "foundation/QfMap.h", True),
        ("engine/node.cpp", "ndk/asset_manager.h", True),
        ("ndk/java_vm.cpp", "engine/jni_helper.h", False),
        ("foundation/QfFileUtils.cpp", "net/PackageManager.h", False),
        ("foundation/Localization.cpp", "framework/QfProfileManager.h", False),
        ("toolkit/QfLabel.cpp", "QfAudioEngine/AudioEngine.h", False),
        ("framework/AppStartupGlue.cpp", "net/QfAPIClient.h", True),
        ("framework/RealtimeClock.cpp", "net/NetworkInterface.h", False),
        ("framework/GameApplication.cpp", "net/QfAppConfigManager.h", True),
        ("framework/GameApplication.cpp", "net/QfAPIClient.h", False),
        # The profile store is a layer below the server client; the rest of the framework is above it.
        ("net/QfAPIClient.cpp", "framework/QfProfileManager.h", True),
        ("net/QfAPIClient.cpp", "framework/RootScene.h", False),
        ("framework/QfProfileManager.cpp", "framework/RootScene.h", False),
        ("framework/QfProfileManager.cpp", "net/QfAPIClient.h", False),
        # The game stands on the framework and the transport; nothing below reaches up into it.
        ("game/core/save.cpp", "framework/GameStateManager.h", True),
        ("game/core/save.cpp", "net/QfAPIClient.h", True),
        ("net/QfAPIClient.cpp", "game/core/TbCommon.h", False),
        ("app/main.cpp", "net/QfAPIClient.h", True),
    ]

    def test_cases(self):
        for source, target, ok in self.CASES:
            with self.subTest(source=source, target=target):
                status, err = run({source: include(target)})
                if ok:
                    self.assertEqual((status, err), (0, ""))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(f"{source}:3: ", err)
                    self.assertIn(f"may not include {target}", err)

    def test_every_upward_include_is_listed(self):
        status, err = run({
            "ndk/a.cpp": include("engine/b.h") + '#include "foundation/c.h"\n',
            "engine/d.h": include("ndk/e.h"),
        })
        self.assertEqual(status, 1)
        self.assertIn("ndk/a.cpp:3: ndk may not include engine/b.h", err)
        self.assertIn("ndk/a.cpp:4: ndk may not include foundation/c.h", err)
        self.assertIn("2 edge(s) cross the layers upward", err)


class LinkTest(unittest.TestCase):
    # The build's module links, as CMake writes them: a module linked to one above it fails, whichever
    # file made the link.
    CASES = [
        ("engine: ndk\nnet: profile\nplatform: framework net\n", None),
        ("ndk: engine\n", "links ndk to engine"),
        ("net: framework\n", "links net to framework"),
        ("framework: toolkit net\n", "links framework to net"),
        ("net: game\n", "links net to game"),
        ("stray: engine\n", "not a known module"),
    ]

    def test_cases(self):
        for links, error in self.CASES:
            with self.subTest(links=links):
                status, err = run({"engine/a.h": "\n"}, links)
                if error is None:
                    self.assertEqual((status, err), (0, ""))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(error, err)

    def test_missing_links_file_fails(self):
        with tempfile.TemporaryDirectory() as root:
            done = subprocess.run([sys.executable, CHECKER, "--root", root, "--links",
                                   os.path.join(root, "none.txt")], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot read the module links", done.stderr)


if __name__ == "__main__":
    unittest.main()
