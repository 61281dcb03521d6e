#!/usr/bin/env python3
"""The web show (./run.sh web) in Chromium and Firefox, in real time: the site served on
127.0.0.1 only, and the one-file page (meadow.html, beside the site's folder) opened from
disk.

    Tests/Web/webTests.py SITE_DIR NATIVE_BUILD_DIR [unittest options]

Chromium runs headless, driven over the DevTools protocol (devtools.py). Firefox runs on an
Xvfb display of its own (headless Firefox has no WebGL) with a PulseAudio server of its own
whose null sink takes the sound, driven over WebDriver BiDi (bidi.py). NATIVE_BUILD_DIR
holds the Linux build (meadow, meadow-capture-diff, Data.rar): the pages' frames are held
against its gles2 captures. Prints the sizes, the time to "ready to start", the music's
pace and how close the frames are."""
import atexit
import base64
import gzip
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Chromium  # noqa: E402
from bidi import Firefox  # noqa: E402

SITE = None
ONE_FILE = None
NATIVE = None
BUDGET_BYTES = 1_500_000  # gzip-compressed, everything the page downloads
SERVE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools", "Web", "serve.py")
FPS = 10  # the fixed step of the held frames and of the native capture
SEEK_FPS = 60  # the step a seek of the page lands on, as the native program's
FRAME_LIMITS = ["--tolerance", "16", "--max-fraction", "0.005"]
STATUS = "meadowStatus()"
ONE_FRAME = 1 / 60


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


def file_url(path, query=""):
    return "file://" + os.path.abspath(path) + query


_native = {}


def native_frames(fps=FPS, first=3, last=52):
    """The Linux build's gles2 capture of every second from `first` to `last` on the step
    `fps` (made once): the frames the pages hold are compared against it."""
    key = (fps, first, last)
    if key not in _native:
        folder = tempfile.mkdtemp(prefix="meadow-native-")
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        capture = subprocess.run(
            ["./meadow", "--capture", os.path.join(folder, "frames"), "--fps", str(fps), "--from", str(first),
             "--to", str(last), "--every", str(fps), "--renderer", "gles2"],
            cwd=NATIVE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, SDL_VIDEODRIVER="offscreen"))
        _native[key] = (os.path.join(folder, "frames"), None if capture.returncode == 0 else capture.stderr.strip())
    folder, error = _native[key]
    if error is not None:
        raise unittest.SkipTest("the native gles2 capture failed: " + error)
    return folder


def frame_name(second, fps=FPS):
    return f"frame_{second * fps:05d}.png"


def compare_frames(test, web_folder, native=None):
    diff = subprocess.run([os.path.join(NATIVE, "meadow-capture-diff"), "--frames-only", *FRAME_LIMITS,
                           native or native_frames(), web_folder], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    print("  " + diff.stdout.strip().replace("\n", "\n  "), file=sys.stderr)
    test.assertEqual(diff.returncode, 0, diff.stdout)


def probe_page(folder):
    """A page beside a file, asking for it as the show's page would: refused when the
    browser keeps its file-origin rules."""
    with open(os.path.join(folder, "neighbour.txt"), "w") as file:
        file.write("x")
    with open(os.path.join(folder, "probe.html"), "w") as file:
        file.write("<!doctype html><title>probe</title>")
    return file_url(os.path.join(folder, "probe.html"))


PROBE = "fetch('neighbour.txt').then(() => 'allowed', () => 'refused')"


def watch_clock(status, seconds):
    """meadowStatus() every 50 ms for `seconds`: the samples, checked never to go back."""
    samples = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        samples.append(status())
        time.sleep(0.05)
    return samples


def pace_and_lag(test, status, seconds, label):
    """The music's pace over `seconds` of meadowStatus() samples and the show's time against
    the music heard at the same frame, never going back: within a frame at nine samples in
    ten, and within two at worst (a loaded machine delays frames, and the clock smooths the
    steps of the browser's audio clock). A browser's audio that stalls on a loaded machine
    (Firefox's did for a second in six under a load of 18 on two cores) stops the music
    heard, and the clock rightly waits with it; such a span is measured again, twice at most.
    The show's time must never go back, glitch or not."""
    for attempt in range(3):
        samples = watch_clock(status, seconds)
        times = [sample["showTime"] for sample in samples]
        test.assertEqual(times, sorted(times), "the show's time went back")
        first, last = samples[0], samples[-1]
        pace = (last["audioSeconds"] - first["audioSeconds"]) / (last["frameAt"] - first["frameAt"])
        offsets = sorted(abs(sample["showTime"] - sample["audioSeconds"]) for sample in samples)
        most, worst = offsets[len(offsets) * 9 // 10], offsets[-1]
        print(f"  {label}: music pace {pace:.4f} over {last['frameAt'] - first['frameAt']:.1f} s; the show's "
              f"time off the music heard by {most * 1000:.1f} ms at nine samples in ten, {worst * 1000:.1f} ms "
              "at worst", file=sys.stderr)
        if (0.99 < pace < 1.01 and most <= ONE_FRAME and worst <= 2 * ONE_FRAME) or attempt == 2:
            break
    test.assertGreater(pace, 0.99)
    test.assertLess(pace, 1.01)
    test.assertLessEqual(most, ONE_FRAME)
    test.assertLessEqual(worst, 2 * ONE_FRAME)
    test.assertGreater(last["frames"], first["frames"])


def late_sound(test, status, label):
    """?soundDelay=3: the wall clock runs while the sound waits, then the music takes the
    clock back without the show's time going back, and the two stay together."""
    samples = [status()]
    deadline = time.monotonic() + 30
    while samples[-1]["audioSeconds"] < 6:
        test.assertLess(time.monotonic(), deadline, "the music did not start")
        time.sleep(0.05)
        samples.append(status())
    times = [sample["showTime"] for sample in samples]
    test.assertEqual(times, sorted(times), "the show's time went back when the music came")
    heard = next(sample for sample in samples if sample["audioSeconds"] > 0)
    test.assertGreater(heard["showTime"] - heard["audioSeconds"], 1, "the sound did not start late")
    pace_and_lag(test, status, 3, label)


SHOWN = "document.getElementById('controls').classList.contains('shown')"


def wait_until(test, condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        test.assertLess(time.monotonic(), deadline, what)
        time.sleep(0.05)


# The loudest sample the page's audio output gave over 0.3 s.
LOUDEST = """new Promise(done => {
  const context = Module.SDL2.audioContext;
  if (!window.meter) {
    window.meter = context.createAnalyser();
    Module.SDL2.audio.scriptProcessorNode.connect(window.meter);
  }
  const samples = new Float32Array(meter.fftSize);
  const until = performance.now() + 300;
  let loudest = 0;
  (function look() {
    meter.getFloatTimeDomainData(samples);
    for (const sample of samples) loudest = Math.max(loudest, Math.abs(sample));
    if (performance.now() < until) setTimeout(look, 20); else done(loudest);
  })();
})"""


def pause_and_skip(test, evaluate, press):
    """A show playing past 20 s: Space holds the picture, the show's time and the music
    (the device takes no more of it), a seek meanwhile draws its one frame and stays paused,
    and a second Space lets them go on from there; Right, Left and
    Home move the show's time by +5 s, -5 s and to the start, and the music heard follows
    each move. `press` takes "space", "right", "left" or "home"."""
    status = f"[{STATUS}, Module._meadowTakenSeconds()]"
    wait_until(test, lambda: evaluate(STATUS)["audioSeconds"] > 20.3, 60, "the music did not play")
    press("space")
    wait_until(test, lambda: evaluate(STATUS)["paused"], 5, "Space did not pause")
    time.sleep(0.3)  # the audio context takes a moment to stop
    held = evaluate(status)
    time.sleep(1)
    later = evaluate(status)
    for field in ("showTime", "audioSeconds", "frames"):
        test.assertEqual(later[0][field], held[0][field], f"{field} moved while paused")
    test.assertEqual(later[1], held[1], "the music moved on while paused")
    # A seek while paused draws its frame and stays paused; the music goes on from there.
    press("right")
    wait_until(test, lambda: evaluate(STATUS)["frames"] == held[0]["frames"] + 1, 5, "no frame after the seek")
    time.sleep(0.3)
    moved = evaluate(STATUS)
    test.assertTrue(moved["paused"])
    test.assertLess(abs(moved["showTime"] - held[0]["showTime"] - 5), 1 / SEEK_FPS + 1e-9)
    test.assertEqual(moved["frames"], held[0]["frames"] + 1)
    press("space")
    wait_until(test, lambda: evaluate(STATUS)["audioSeconds"] > moved["showTime"] + 0.3, 10,
               "the music did not go on")
    test.assertFalse(evaluate(STATUS)["paused"])
    for key, step in (("right", 5), ("left", -5), ("home", None)):
        before = evaluate(STATUS)["showTime"]
        press(key)
        after = evaluate(STATUS)["showTime"]
        expected = 0 if step is None else before + step
        test.assertLess(abs(after - expected), 0.5, f"{key}: {before:.2f} s to {after:.2f} s")
        wait_until(test, lambda: after <= evaluate(STATUS)["audioSeconds"] < after + 1.5, 10,
                   f"{key}: the music did not follow")


def png_pixels(png):
    """The pixels of a small 8-bit PNG (a screenshot's clip) as tuples of their channels."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data, width, channels = 8, b"", 0, 0
    while at < len(png):
        length, kind = struct.unpack("!I4s", png[at:at + 8])
        chunk = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, _, depth, colour = struct.unpack("!IIBB", chunk[:10])
            assert depth == 8
            channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
        elif kind == b"IDAT":
            data += chunk
        at += 12 + length
    raw = zlib.decompress(data)
    stride = width * channels
    previous, out = bytearray(stride), bytearray()
    for start in range(0, len(raw), stride + 1):
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                row[i] = (row[i] + nearest[2]) & 255
        out += row
        previous = row
    return [tuple(out[i:i + channels]) for i in range(0, len(out), channels)]


class SiteSize(unittest.TestCase):
    def test_everything_the_page_downloads_fits_the_budget(self):
        total = 0
        for name in sorted(name for name in os.listdir(SITE) if not name.endswith(".txt")):
            with open(os.path.join(SITE, name), "rb") as file:
                raw = file.read()
            packed = len(gzip.compress(raw, 9))
            total += packed
            print(f"  {name}: {len(raw):,} B, {packed:,} B gzip", file=sys.stderr)
        print(f"  all: {total:,} B gzip (budget {BUDGET_BYTES:,})", file=sys.stderr)
        self.assertLessEqual(total, BUDGET_BYTES)

    def test_the_one_file_page_fits_the_budget(self):
        with open(ONE_FILE, "rb") as file:
            raw = file.read()
        packed = len(gzip.compress(raw, 9))
        print(f"  meadow.html: {len(raw):,} B, {packed:,} B gzip (budget {BUDGET_BYTES:,})", file=sys.stderr)
        self.assertLessEqual(packed, BUDGET_BYTES)


class InChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server().__enter__()
        cls.browser = Chromium(["--autoplay-policy=no-user-gesture-required"]).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)

    def test_music_plays_at_real_time_pace_and_the_show_follows_it(self):
        page = self.browser.open_page(self.server.url + "?autostart")
        page.wait_for("window.meadowStatus && meadowStatus().audioSeconds > 0.5", timeout=60)
        pace_and_lag(self, lambda: page.evaluate(STATUS), 6, "Chromium")
        self.assertEqual(page.errors(), [])

    def test_a_late_sound_takes_the_clock_back_without_a_jump(self):
        page = self.browser.open_page(self.server.url + "?autostart&soundDelay=3")
        page.wait_for("window.meadowStatus && meadowStatus().showTime > 0", timeout=60)
        late_sound(self, lambda: page.evaluate(STATUS), "Chromium, sound 3 s late")
        self.assertEqual(page.errors(), [])

    def test_starts_on_a_click_and_escape_returns_to_the_start_screen(self):
        page = self.browser.open_page(self.server.url)
        page.wait_for("document.getElementById('start').classList.contains('ready')", timeout=60)
        ready_ms = page.evaluate("performance.getEntriesByName('meadow-ready')[0].startTime")
        print(f"  ready to start {ready_ms:.0f} ms after navigation", file=sys.stderr)
        time.sleep(0.5)
        self.assertEqual(page.evaluate("meadowStatus().frames"), 0, "the show waits for the viewer")

        page.click(400, 300)
        page.wait_for("meadowStatus().frames > 10 && meadowStatus().showTime > 3")
        self.assertTrue(page.evaluate("document.getElementById('start').classList.contains('hidden')"))
        page.evaluate("window.samePage = true")
        page.press_key("Escape", "Escape", 27)
        page.wait_for("!document.getElementById('start').classList.contains('hidden')")
        frames = page.evaluate("meadowStatus().frames")
        time.sleep(0.3)
        self.assertEqual(page.evaluate("meadowStatus().frames"), frames, "the show has stopped")

        # Any key starts a fresh show in the same page, from the beginning, music and all.
        page.press_key("a", "KeyA", 65)
        page.wait_for("document.getElementById('start').classList.contains('hidden') && "
                      "meadowStatus().frames > 0", timeout=10)
        self.assertTrue(page.evaluate("window.samePage"), "the page was reloaded")
        self.assertLess(page.evaluate("meadowStatus().showTime"), 2.5)
        page.wait_for("meadowStatus().audioSeconds > 0.5", timeout=10)
        self.assertEqual(page.errors(), [])

    def test_the_fullscreen_button_follows_the_state(self):
        page = self.browser.open_page(self.server.url)
        page.wait_for("document.getElementById('start').classList.contains('ready')", timeout=60)
        middle = page.evaluate("(() => { const r = document.getElementById('fullscreen').getBoundingClientRect();"
                               " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        state = "[!!document.fullscreenElement, document.getElementById('fullscreen').title]"
        for expected in ([True, "leave fullscreen (F)"], [False, "fullscreen (F)"]):
            page.click(*middle)
            page.wait_for(f"JSON.stringify({state}) === '{json.dumps(expected, separators=(',', ':'))}'", timeout=5)
        self.assertEqual(page.evaluate("meadowStatus().frames"), 0, "the button does not start the show")
        self.assertEqual(page.errors(), [])

    def test_pause_and_seek_keys(self):
        page = self.browser.open_page(self.server.url + "?autostart&t=18")
        keys = {"space": (" ", "Space", 32), "right": ("ArrowRight", "ArrowRight", 39),
                "left": ("ArrowLeft", "ArrowLeft", 37), "home": ("Home", "Home", 36)}
        page.wait_for("window.meadowStatus && meadowStatus().audioSeconds > 18.2", timeout=60)
        # M silences the music and brings it back; the show goes on meanwhile.
        levels = []
        for _ in range(3):
            levels.append(page.evaluate(LOUDEST))
            page.press_key("m", "KeyM", 77)
            time.sleep(0.2)
        print(f"  loudest sample heard, muted in the middle: {levels}", file=sys.stderr)
        self.assertEqual(levels[1], 0)
        self.assertGreater(min(levels[0], levels[2]), 0.01)
        pause_and_skip(self, page.evaluate, lambda key: page.press_key(*keys[key]))
        self.assertEqual(page.errors(), [])

    def test_the_strip_shows_on_a_move_for_two_seconds_and_its_bar_seeks(self):
        page = self.browser.open_page(self.server.url + "?autostart")
        page.wait_for("window.meadowStatus && meadowStatus().frames > 5", timeout=60)
        self.assertFalse(page.evaluate(SHOWN))
        page.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": 400, "y": 200})
        page.wait_for(SHOWN, timeout=2)
        appeared = time.monotonic()
        page.wait_for("!" + SHOWN, timeout=5)
        shown_for = time.monotonic() - appeared
        self.assertGreater(shown_for, 1.7)
        self.assertLess(shown_for, 3)
        # Over the strip it stays.
        clock = page.evaluate("(() => { const r = document.getElementById('clock').getBoundingClientRect();"
                              " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        page.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": clock[0], "y": clock[1]})
        time.sleep(2.6)
        self.assertTrue(page.evaluate(SHOWN), "the strip went from under the pointer")
        # Its play button pauses, and Space after it is the show's key again, not the button's.
        play = page.evaluate("(() => { const r = document.getElementById('play').getBoundingClientRect();"
                             " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        page.click(*play)
        self.assertTrue(page.evaluate(STATUS)["paused"])
        page.press_key(" ", "Space", 32)
        page.wait_for("!meadowStatus().paused", timeout=2)
        time.sleep(0.2)
        self.assertFalse(page.evaluate(STATUS)["paused"])
        # A drag on the bar from a quarter to the middle shows the time under the pointer and
        # seeks once, to the middle of the show, when it lets go.
        track = page.evaluate("(() => { const r = document.getElementById('track').getBoundingClientRect();"
                              " return [r.left, r.width, r.top + r.height / 2]; })()")
        before = page.evaluate(STATUS)["showTime"]
        mouse = {"y": track[2], "button": "left", "clickCount": 1}
        page.send("Input.dispatchMouseEvent", {**mouse, "type": "mousePressed", "x": track[0] + track[1] / 4})
        page.send("Input.dispatchMouseEvent", {**mouse, "type": "mouseMoved", "x": track[0] + track[1] / 2,
                                               "buttons": 1})
        self.assertLess(page.evaluate(STATUS)["showTime"], before + 1, "the show seeked before the drag ended")
        self.assertTrue(page.evaluate("document.getElementById('clock').textContent").startswith("0:38"))
        page.send("Input.dispatchMouseEvent", {**mouse, "type": "mouseReleased", "x": track[0] + track[1] / 2})
        middle = page.evaluate("Module._meadowTimeline(0)") / 2
        self.assertLess(abs(page.evaluate(STATUS)["showTime"] - middle), 0.3)
        page.wait_for(f"meadowStatus().audioSeconds > {middle}", timeout=10)
        self.assertEqual(page.errors(), [])

    def test_loop_starts_over_at_the_end(self):
        page = self.browser.open_page(self.server.url + "?autostart&t=74&loop")
        page.wait_for("window.meadowStatus && meadowStatus().audioSeconds > 74.2", timeout=60)
        page.wait_for("meadowStatus().showTime < 2 && meadowStatus().audioSeconds > 0.2", timeout=10)
        self.assertTrue(page.evaluate("document.getElementById('start').classList.contains('hidden')"))
        self.assertEqual(page.errors(), [])

    def test_a_lost_webgl_context_says_so_and_the_show_comes_back(self):
        page = self.browser.open_page(self.server.url + "?autostart")
        page.wait_for("window.meadowStatus && meadowStatus().frames > 10", timeout=60)
        page.evaluate("window.loser = document.getElementById('canvas').getContext('webgl')"
                      ".getExtension('WEBGL_lose_context'); loser.loseContext(); true")
        page.wait_for("!document.getElementById('notice').hidden && !meadowStatus().graphics")
        frames = page.evaluate("meadowStatus().frames")
        time.sleep(0.5)
        self.assertEqual(page.evaluate("meadowStatus().frames"), frames, "nothing is drawn without a context")
        page.evaluate("loser.restoreContext(); true")
        page.wait_for("document.getElementById('notice').hidden && meadowStatus().graphics")
        page.wait_for(f"meadowStatus().frames > {frames + 10} && meadowStatus().showTime > 4", timeout=20)
        # The picture is back: the sky left of the cloud (black bands hide it before 3 s).
        shot = page.send("Page.captureScreenshot", {"format": "png", "clip": {"x": 96, "y": 296, "width": 8,
                                                                             "height": 8, "scale": 1}})
        bluest = min(pixel[2] for pixel in png_pixels(base64.b64decode(shot["data"])))
        self.assertGreater(bluest, 100, "no sky after the restore")
        self.assertEqual(page.errors(), [])


class ChromiumWithoutWebGL(unittest.TestCase):
    NO_WEBGL = ("const plain = HTMLCanvasElement.prototype.getContext;"
                "HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {"
                " return /webgl/.test(kind) ? null : plain.call(this, kind, ...rest); };")

    def test_the_start_screen_says_so_and_the_frame_hook_fails(self):
        with Server() as server, Chromium(["--autoplay-policy=no-user-gesture-required"]) as browser:
            page = browser.open_page(server.url + "?autostart", before_load=self.NO_WEBGL)
            text = page.wait_for("document.getElementById('start').classList.contains('failed') && "
                                 "document.getElementById('message').textContent", timeout=60)
            self.assertIn("WebGL", text)
            time.sleep(1)
            status = page.evaluate("meadowStatus()")
            self.assertEqual((status["frames"], status["audioSeconds"]), (0, 0), "nothing plays")
            self.assertFalse(page.evaluate("document.getElementById('start').classList.contains('hidden')"))

            page = browser.open_page(server.url + "?at=3&fps=10", before_load=self.NO_WEBGL)
            page.wait_for("document.getElementById('start').classList.contains('failed')", timeout=60)
            time.sleep(0.5)
            texts = [text for _, text in page.console]
            self.assertNotIn("meadow: frame ready", texts)
            self.assertIn("meadow: no frame: WebGL is not available", page.errors())


class ChromiumOnAPhone(unittest.TestCase):
    """A phone's viewport (390 x 844 CSS pixels at 3 device pixels each) with touch."""
    NO_FULLSCREEN = ("delete Element.prototype.requestFullscreen; delete Element.prototype.webkitRequestFullscreen;"
                     "true")

    def check(self, server, width, height):
        with Chromium(["--autoplay-policy=no-user-gesture-required"]) as browser:
            page = browser.open_page(server.url, width=width, height=height, scale=3, phone=True)
            page.wait_for("document.getElementById('start').classList.contains('ready')", timeout=60)
            box = page.evaluate("(() => { const r = document.getElementById('fullscreen').getBoundingClientRect();"
                                " return [r.left, r.top, r.width, r.height]; })()")
            self.assertGreaterEqual(min(box[2:]), 44, f"the fullscreen button is {box[2]} x {box[3]} CSS px")
            page.tap(width / 2, height / 2)
            page.wait_for("meadowStatus().frames > 10")
            self.assertTrue(page.evaluate("document.getElementById('start').classList.contains('hidden')"))
            # A tap on the picture shows the strip, whole and with fingers' targets.
            page.tap(width / 2, height / 2)
            page.wait_for(SHOWN, timeout=5)
            strip = page.evaluate("[...document.querySelectorAll('#controls, #controls > *')].map(e => {"
                                  " const r = e.getBoundingClientRect(); return [e.id, r.left, r.right, r.width,"
                                  " r.height]; })")
            for name, left, right, wide, high in strip:
                self.assertGreaterEqual(left, 0, name)
                self.assertLessEqual(right, width, name)
                if name != "clock":
                    self.assertGreaterEqual(min(wide, high), 44, f"{name} is {wide} x {high} CSS px")
            track = page.evaluate("(() => { const r = document.getElementById('track').getBoundingClientRect();"
                                  " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            page.tap(*track)
            page.wait_for("Math.abs(meadowStatus().showTime - 38) < 0.5", timeout=5)
            page.evaluate(self.NO_FULLSCREEN)
            page.tap(box[0] + box[2] / 2, box[1] + box[3] / 2)
            # Without a fullscreen call the button goes.
            page.wait_for("document.getElementById('fullscreen').hidden", timeout=5)
            self.assertEqual(page.errors(), [])

    def test_a_tap_starts_the_show_the_strip_fits_and_fullscreen_never_throws(self):
        with Server() as server:
            for width, height in ((390, 844), (844, 390)):
                with self.subTest(viewport=f"{width}x{height}"):
                    self.check(server, width, height)


class ChromiumFromDisk(unittest.TestCase):
    def test_the_one_file_page_plays_and_draws_from_disk(self):
        work = tempfile.mkdtemp(prefix="meadow-chromium-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        with Chromium(["--autoplay-policy=no-user-gesture-required"]) as browser:
            probe = browser.open_page(probe_page(work))
            probe.wait_for("document.readyState === 'complete'")
            self.assertEqual(probe.evaluate(PROBE), "refused", "file:// pages may read their neighbours here")

            page = browser.open_page(file_url(ONE_FILE, "?autostart"))
            page.wait_for("window.meadowStatus && meadowStatus().audioSeconds > 0.5", timeout=60)
            samples = watch_clock(lambda: page.evaluate(STATUS), 3)
            self.assertGreater(samples[-1]["audioSeconds"], samples[0]["audioSeconds"] + 2, "the music plays")
            self.assertGreater(samples[-1]["frames"], samples[0]["frames"])
            # The controls work from disk too.
            page.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": 400, "y": 200})
            page.wait_for(SHOWN, timeout=2)
            page.press_key(" ", "Space", 32)
            page.wait_for("meadowStatus().paused", timeout=2)
            self.assertEqual(page.errors(), [])

        web = os.path.join(work, "frames")
        os.makedirs(web)
        with Chromium() as browser:
            page = browser.open_page(file_url(ONE_FILE, f"?at=30&fps={FPS}"))
            page.wait_for("window.meadowStatus && meadowStatus().frames > 0", timeout=60)
            hold_frame(self, lambda: [text for _, text in page.console], page.errors,
                       lambda: base64.b64decode(page.send("Page.captureScreenshot", {"format": "png"})["data"]),
                       os.path.join(web, frame_name(30)))
        compare_frames(self, web)

    def test_a_cut_short_one_file_page_says_to_download_it_again(self):
        with open(ONE_FILE, "rb") as file:
            whole = file.read()
        with tempfile.TemporaryDirectory(prefix="meadow-cut-") as work, Chromium() as browser:
            cut = os.path.join(work, "meadow.html")
            with open(cut, "wb") as file:
                file.write(whole[:len(whole) * 2 // 3])
            page = browser.open_page(file_url(cut))
            text = page.wait_for("document.getElementById('start').classList.contains('failed') && "
                                 "document.getElementById('message').textContent", timeout=60)
            self.assertIn("incomplete", text)
            self.assertIn("download it again", text)

    def test_the_served_site_opened_from_disk_says_what_to_do(self):
        with Chromium() as browser:
            page = browser.open_page(file_url(os.path.join(SITE, "index.html")))
            text = page.wait_for("document.getElementById('start').classList.contains('failed') && "
                                 "document.getElementById('message').textContent", timeout=60)
            self.assertIn("meadow.html", text)


def hold_frame(test, console_texts, errors, screenshot, path):
    deadline = time.monotonic() + 120
    while "meadow: frame ready" not in console_texts():
        test.assertEqual(errors(), [])
        test.assertLess(time.monotonic(), deadline, f"no frame for {path}")
        time.sleep(0.1)
    with open(path, "wb") as file:
        file.write(screenshot())
    test.assertEqual(errors(), [])


class SeekedFrameAgainstTheNativeRenderer(unittest.TestCase):
    def test_the_frame_after_t_30_matches_the_native_frame_at_30_s(self):
        """?t=30 started and paused in the same task, so no frame of the live clock comes
        before the seek's: the held frame is the one drawn right after the seek, at exactly
        30 s on the seek's step."""
        with tempfile.TemporaryDirectory(prefix="meadow-seek-") as web, Server() as server, Chromium() as browser:
            page = browser.open_page(server.url + "?t=30")
            page.wait_for("document.getElementById('start').classList.contains('ready')", timeout=60)
            page.evaluate("document.getElementById('fullscreen').style.visibility = 'hidden';"
                          "document.getElementById('start').click(); Module._meadowPause(1); true")
            page.wait_for("meadowStatus().frames === 1 && meadowStatus().paused", timeout=10)
            time.sleep(0.3)
            with open(os.path.join(web, frame_name(30, SEEK_FPS)), "wb") as file:
                file.write(base64.b64decode(page.send("Page.captureScreenshot", {"format": "png"})["data"]))
            self.assertEqual(page.evaluate(STATUS)["showTime"], 30)
            self.assertEqual(page.errors(), [])
            compare_frames(self, web, native_frames(SEEK_FPS, 30, 30))


class FramesAgainstTheNativeRenderer(unittest.TestCase):
    """The served page's frames at a few seconds against the Linux build's gles2 renderer
    drawing the same frames (fixed steps from 0). SwiftShader and Mesa's llvmpipe round
    colours and cover edge pixels a little differently: the limits allow that and no more."""
    SECONDS = (8, 30, 52)  # rain, fire, smoke

    def test_frames_match_the_native_gles2_capture(self):
        with tempfile.TemporaryDirectory(prefix="meadow-frames-") as web:
            with Server() as server:
                for second in self.SECONDS:
                    # A browser of its own for each frame: a tab behind another is not drawn.
                    with Chromium() as browser:
                        page = browser.open_page(f"{server.url}?at={second}&fps={FPS}")
                        hold_frame(self, lambda: [text for _, text in page.console], page.errors,
                                   lambda: base64.b64decode(page.send("Page.captureScreenshot",
                                                                      {"format": "png"})["data"]),
                                   os.path.join(web, frame_name(second)))
            compare_frames(self, web)


class Desktop:
    """An Xvfb display and a PulseAudio server with a null sink, both private to the test:
    the environment a browser needs to draw with WebGL (Mesa) and to play sound."""

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="meadow-desktop-")
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        socket_path = os.path.join(self.folder, "native")
        pulse_environment = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder)
        self.pulse = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "-L", "module-null-sink sink_name=meadow",
             "-L", f"module-native-protocol-unix socket={socket_path} auth-anonymous=1"],
            env=pulse_environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not self.listening(socket_path):
            if time.monotonic() > deadline or self.pulse.poll() is not None:
                self.__exit__()
                raise RuntimeError("PulseAudio did not start")
            time.sleep(0.1)
        self.environment = {"DISPLAY": ":" + number, "PULSE_SERVER": "unix:" + socket_path}
        return self

    @staticmethod
    def listening(path):
        with socket.socket(socket.AF_UNIX) as probe:
            try:
                probe.connect(path)
                return True
            except OSError:
                return False

    def __exit__(self, *exc):
        for process in (self.pulse, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    pulse = xvfb = None


@unittest.skipUnless(shutil.which("firefox-esr") and shutil.which("Xvfb") and shutil.which("pulseaudio"),
                     "firefox-esr, Xvfb or pulseaudio is not installed")
class InFirefox(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().__enter__()
        try:
            cls.browser = Firefox(cls.desktop.environment).__enter__()
        except Exception:
            cls.desktop.__exit__(None, None, None)
            raise
        cls.browser.set_viewport(800, 600)

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.desktop.__exit__(None, None, None)

    def setUp(self):
        self.browser.console.clear()

    def status(self):
        return self.browser.evaluate(STATUS)

    def errors(self):
        """The page's errors, less the probe's refusal (which Firefox reports late)."""
        return [text for text in self.browser.errors() if "neighbour.txt" not in text]

    def hold(self, url, path):
        self.assertEqual(self.errors(), [])
        self.browser.console.clear()  # one tab for every page: the last page's lines go
        self.browser.navigate(url)
        hold_frame(self, lambda: [text for _, text in self.browser.console], self.errors,
                   self.browser.screenshot, path)

    def test_served_frames_match_the_native_gles2_capture(self):
        with tempfile.TemporaryDirectory(prefix="meadow-firefox-frames-") as web, Server() as server:
            for second in (3, 30, 50):
                self.hold(f"{server.url}?at={second}&fps={FPS}", os.path.join(web, frame_name(second)))
            compare_frames(self, web)

    def test_served_music_plays_at_real_time_pace_and_the_show_follows_it(self):
        with Server() as server:
            self.browser.navigate(server.url + "?autostart")
            self.browser.wait_for("window.meadowStatus && meadowStatus().audioSeconds > 0.5", timeout=60)
            pace_and_lag(self, self.status, 6, "Firefox")
            self.assertEqual(self.errors(), [])

    def test_pause_and_seek_keys(self):
        keys = {"space": " ", "right": "\ue014", "left": "\ue012", "home": "\ue011"}
        with Server() as server:
            self.browser.navigate(server.url + "?autostart&t=18")
            self.browser.wait_for("window.meadowStatus && meadowStatus().frames > 0", timeout=60)
            pause_and_skip(self, self.browser.evaluate, lambda key: self.browser.press_key(keys[key]))
            self.assertEqual(self.errors(), [])

    def test_a_late_sound_takes_the_clock_back_without_a_jump(self):
        with Server() as server:
            self.browser.navigate(server.url + "?autostart&soundDelay=3")
            self.browser.wait_for("window.meadowStatus && meadowStatus().showTime > 0", timeout=60)
            late_sound(self, self.status, "Firefox, sound 3 s late")
            self.assertEqual(self.errors(), [])

    def test_the_one_file_page_plays_and_draws_from_disk(self):
        with tempfile.TemporaryDirectory(prefix="meadow-firefox-disk-") as work:
            self.browser.navigate(probe_page(work))
            self.assertEqual(self.browser.evaluate(PROBE), "refused", "file:// pages may read their neighbours here")

            self.browser.navigate(file_url(ONE_FILE, "?autostart"))
            self.browser.wait_for("window.meadowStatus && meadowStatus().audioSeconds > 0.5", timeout=60)
            samples = watch_clock(self.status, 3)
            self.assertGreater(samples[-1]["audioSeconds"], samples[0]["audioSeconds"] + 2, "the music plays")
            self.assertGreater(samples[-1]["frames"], samples[0]["frames"])
            self.assertEqual(self.errors(), [])

            web = os.path.join(work, "frames")
            os.makedirs(web)
            self.hold(file_url(ONE_FILE, f"?at=30&fps={FPS}"), os.path.join(web, frame_name(30)))
            compare_frames(self, web)


if __name__ == "__main__":
    if len(sys.argv) < 3 or not os.path.isdir(sys.argv[1]) or not os.path.isdir(sys.argv[2]):
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    ONE_FILE = os.path.join(os.path.dirname(SITE), "meadow.html")
    NATIVE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
