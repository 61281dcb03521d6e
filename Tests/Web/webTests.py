#!/usr/bin/env python3
"""The web site (./run.sh web) in headless Chromium, served on 127.0.0.1 only, driven in real
time over the DevTools protocol.

    Tests/Web/webTests.py SITE_DIR NATIVE_BUILD_DIR [unittest options]

NATIVE_BUILD_DIR holds the Linux build (meadow, meadow-capture-diff, Data.rar): the page's
frames are held against its gles2 captures. Prints the site's sizes, the time from
navigation to "ready to start" and how close the frames are."""
import base64
import gzip
import os
import shutil
import subprocess
import tempfile
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Chromium  # noqa: E402
from marionette import Firefox  # noqa: E402

SITE = None
NATIVE = None
BUDGET_BYTES = 1_500_000  # gzip-compressed, everything the page downloads
SERVE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools", "Web", "serve.py")


class Server:
    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, SERVE, SITE, "0"], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("serving "):
            raise RuntimeError("serve.py did not start: " + line)
        self.url = line.split()[1]
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


def downloaded_files():
    """What the page fetches: everything in the site but the licence texts."""
    return sorted(name for name in os.listdir(SITE) if not name.endswith(".txt"))


class SiteSize(unittest.TestCase):
    def test_everything_the_page_downloads_fits_the_budget(self):
        total = 0
        for name in downloaded_files():
            with open(os.path.join(SITE, name), "rb") as file:
                raw = file.read()
            packed = len(gzip.compress(raw, 9))
            total += packed
            print(f"  {name}: {len(raw):,} B, {packed:,} B gzip", file=sys.stderr)
        print(f"  all: {total:,} B gzip (budget {BUDGET_BYTES:,})", file=sys.stderr)
        self.assertLessEqual(total, BUDGET_BYTES)


class InChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server().__enter__()
        cls.browser = Chromium(["--autoplay-policy=no-user-gesture-required"]).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)

    def status(self, page):
        return page.evaluate("Object.assign(meadowStatus(), {now: performance.now() / 1000})")

    def test_music_plays_at_real_time_pace_and_the_show_follows_it(self):
        page = self.browser.open_page(self.server.url + "?autostart")
        page.wait_for("window.meadowStatus && meadowStatus().audioSeconds > 0.5", timeout=60)
        first = self.status(page)
        time.sleep(8)
        last = self.status(page)
        pace = (last["audioSeconds"] - first["audioSeconds"]) / (last["now"] - first["now"])
        print(f"  music pace {pace:.4f} over {last['now'] - first['now']:.1f} s", file=sys.stderr)
        self.assertGreater(pace, 0.99)
        self.assertLess(pace, 1.01)
        # The show's clock is the music played (read a moment apart, so a block's worth).
        self.assertAlmostEqual(last["showTime"], last["audioSeconds"], delta=0.1)
        self.assertGreater(last["frames"], first["frames"])
        self.assertEqual(page.errors(), [])

    def test_starts_on_a_click_and_escape_returns_to_the_start_screen(self):
        page = self.browser.open_page(self.server.url)
        page.wait_for("document.getElementById('start').classList.contains('ready')", timeout=60)
        ready_ms = page.evaluate("performance.getEntriesByName('meadow-ready')[0].startTime")
        print(f"  ready to start {ready_ms:.0f} ms after navigation", file=sys.stderr)
        time.sleep(0.5)
        self.assertEqual(page.evaluate("meadowStatus().frames"), 0, "the show waits for the viewer")

        page.click(400, 300)
        page.wait_for("meadowStatus().frames > 10")
        self.assertTrue(page.evaluate("document.getElementById('start').classList.contains('hidden')"))
        page.press_key("Escape", "Escape", 27)
        page.wait_for("!document.getElementById('start').classList.contains('hidden')")
        frames = page.evaluate("meadowStatus().frames")
        time.sleep(0.3)
        self.assertEqual(page.evaluate("meadowStatus().frames"), frames, "the show has stopped")

        page.press_key("a", "KeyA", 65)  # any key starts it again, from the beginning
        page.wait_for("document.getElementById('start').classList.contains('hidden') && "
                      "meadowStatus().frames > 0", timeout=10)
        self.assertEqual(page.errors(), [])


class FramesAgainstTheNativeRenderer(unittest.TestCase):
    """The page's frames at a few seconds against the Linux build's gles2 renderer drawing
    the same frames (fixed steps from 0). SwiftShader and Mesa's llvmpipe round colours and
    cover edge pixels a little differently: the limits allow that and no more."""
    FPS = 10
    SECONDS = (8, 30, 52)  # rain, fire, smoke

    def hold_frame(self, browser, server, second, folder):
        page = browser.open_page(f"{server.url}?at={second}&fps={self.FPS}")
        deadline = time.monotonic() + 120
        while not any(text == "meadow: frame ready" for _, text in page.console):
            self.assertLess(time.monotonic(), deadline, f"no frame at {second} s")
            time.sleep(0.1)
        shot = page.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(os.path.join(folder, f"frame_{second * self.FPS:05d}.png"), "wb") as file:
            file.write(base64.b64decode(shot))
        self.assertEqual(page.errors(), [])

    def test_frames_match_the_native_gles2_capture(self):
        with tempfile.TemporaryDirectory(prefix="meadow-frames-") as work:
            native, web = os.path.join(work, "native"), os.path.join(work, "web")
            os.mkdir(web)
            stride = (self.SECONDS[1] - self.SECONDS[0]) * self.FPS
            capture = subprocess.run(
                ["./meadow", "--capture", native, "--fps", str(self.FPS), "--from", str(self.SECONDS[0]),
                 "--to", str(self.SECONDS[-1]), "--every", str(stride), "--renderer", "gles2"],
                cwd=NATIVE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                env=dict(os.environ, SDL_VIDEODRIVER="offscreen"))
            if capture.returncode != 0 and "gles2" in capture.stderr:
                self.skipTest("the native build has no gles2 renderer: " + capture.stderr.strip())
            self.assertEqual(capture.returncode, 0, capture.stderr)
            with Server() as server:
                for second in self.SECONDS:
                    # A browser of its own for each frame: a tab behind another is not drawn.
                    with Chromium() as browser:
                        self.hold_frame(browser, server, second, web)
            diff = subprocess.run([os.path.join(NATIVE, "meadow-capture-diff"), "--frames-only", "--tolerance", "16",
                                   "--max-fraction", "0.005", native, web], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            print("  " + diff.stdout.strip().replace("\n", "\n  "), file=sys.stderr)
            self.assertEqual(diff.returncode, 0, diff.stdout)


@unittest.skipUnless(shutil.which("firefox-esr"), "firefox-esr is not installed")
class InFirefox(unittest.TestCase):
    def test_the_show_starts_and_its_clock_runs(self):
        with Server() as server, Firefox() as browser:
            browser.navigate(server.url + "?autostart")
            # Without a sound device the show waits a moment for the music, then runs on the wall clock.
            browser.wait_for("window.meadowStatus && meadowStatus().showTime > 0", timeout=60)
            first = browser.script("return meadowStatus()")
            time.sleep(3)
            last = browser.script("return meadowStatus()")
            print(f"  Firefox: {last['frames'] - first['frames']} frames in 3 s, music played "
                  f"{last['audioSeconds']:.2f} s", file=sys.stderr)
            self.assertGreater(last["frames"], first["frames"])
            self.assertGreater(last["showTime"], first["showTime"] + 2)


if __name__ == "__main__":
    if len(sys.argv) < 3 or not os.path.isdir(sys.argv[1]) or not os.path.isdir(sys.argv[2]):
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    NATIVE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
