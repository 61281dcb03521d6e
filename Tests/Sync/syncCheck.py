#!/usr/bin/python3
"""How well the live show's picture follows its music, measured from outside the program.

    Tests/Sync/syncCheck.py BUILD_DIR [--subject native|wine|chromium] [--from A] [--to B]
                            [--renderer fixed|gles2] [--load] [--work DIR]
                            [--max-mean MS] [--max-spread MS] [--max-drift MS]
    Tests/Sync/syncCheck.py BUILD_DIR --unplug-at S [--subject native|wine]

On an X display and a PulseAudio server of its own (Xvfb; pulseaudio with a null sink, which
is made the default), it plays the show twice while ffmpeg records the screen (x11grab) and
the sink's monitor together into one file with the same wall clock:
  1. the reference: ffplay playing the show's own H.264/AAC video (`meadow --video`) of the span;
  2. the program, started from its folder as a user starts it: BUILD_DIR/meadow (native), the
     Windows program under Wine filling the screen (wine: --windows DIR, by default
     BUILD_DIR/../build-windows/meadow, with a Wine prefix of its own beside it), or the web page
     served from --site DIR (by default BUILD_DIR/../build-web/site) in Chromium on the same
     display, filling it (chromium: the page's renderer is gles2's, so the capture is too).
Each recorded frame (downscaled to 160 x 120 grey) is mapped to a show time by the nearest of
the deterministic capture's frames (60 fps) within a few seconds of the music's time; frames
that match several distant frames about as well (a still scene) are left out and counted.
The recorded sound is mapped to a show time by cross-correlating 0.5-s windows, every 0.5 s,
against the capture's music (exactly the show's music from 0). The offset of a frame is its
picture time minus the music's time at the moment it was grabbed (positive: the picture is
ahead of the music). Over the span [A, B] of show time it reports the mean offset, the spread
of its 2-second medians (largest minus smallest) and the drift (a least-squares line, in ms
per minute), for both runs, and the figures that count: the program's against the reference's.
The chain's own latencies (grabbing, the sound server, ffmpeg's time stamps) are in both and
cancel.

--load runs two busy loops (one per core) through both recordings. --max-* make it a check:
unless the reference itself is far off (the machine too busy to measure: then it says so and
passes), the exit status is 1 when the program's mean offset against the reference, its spread or its
drift against the reference's exceed them, or when too little of the recording could be mapped.
The last line is a table line of the run's figures.

--unplug-at S plays the last 16 s of the show and removes the sink (pactl unload-module) S
seconds after the program started, as an unplugged headset does: the check passes when the
program still ends by itself, with exit status 0, having said once that the show goes on
without sound.

Needs Xvfb, pulseaudio, pactl, ffmpeg, ffplay and python3-numpy; wine or chromium for those
subjects."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy

CAPTURE_FPS = 60
RATE = 44100
GREY_W, GREY_H = 160, 120
SCREEN_W, SCREEN_H = 800, 600
WINDOW_S = 0.5  # length and step of the sound windows
SEARCH_S = 3.0
# Beyond these the ffplay reference shows that the recording chain could not keep up.
REFERENCE_SPREAD = 100  # ms
REFERENCE_DRIFT = 600  # ms a minute  # how far from the music's time a frame's match is looked for


def log(*args):
    print("sync:", *args, file=sys.stderr, flush=True)


NICE = 0  # added to the niceness of everything that plays or records in real time


def realtime(cmd, **kw):
    """Starts CMD at the niceness of the real-time part of the check (the same for all of it, so
    the busy loops of --load compete on equal terms)."""
    def lower():
        try:
            os.nice(NICE)
        except OSError:
            pass
    return subprocess.Popen(cmd, preexec_fn=lower if NICE else None, **kw)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


class Stage:
    """Xvfb and a PulseAudio server of our own, in a scratch folder; stopped in reverse order."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.env = dict(os.environ)

    def __enter__(self):
        try:
            self._start_x()
            self._start_pulse()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _start_x(self):
        read, write = os.pipe()
        xvfb = realtime(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=[write],
                                stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "xvfb.log"), "w"))
        os.close(write)
        self.processes.append(xvfb)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start (see xvfb.log)")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display

    def _start_pulse(self):
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "run")
        os.makedirs(home, exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        socket = os.path.join(runtime, "native")
        env = dict(self.env, HOME=home, XDG_RUNTIME_DIR=runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # As root pulseaudio warns but runs when told it is not the system daemon; no D-Bus,
        # no shared memory (a scratch HOME has no session), and anonymous clients on our socket.
        pulse = realtime(
            ["pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disallow-exit",
             "--disable-shm=true", "--use-pid-file=false", "--log-target=stderr",
             # Real-time threads and a high priority, as a desktop's server gets them, so that
             # busy loops do not starve the sound itself.
             "--realtime=true", "--high-priority=true",
             "-L", f"module-null-sink sink_name=meadowsync rate={RATE} channels=2",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "pulse.log"), "w"))
        self.processes.append(pulse)
        self.env["PULSE_SERVER"] = "unix:" + socket
        for _ in range(100):
            if pulse.poll() is not None:
                raise RuntimeError("pulseaudio did not start (see pulse.log)")
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("pulseaudio does not answer (see pulse.log)")
        run(["pactl", "set-default-sink", "meadowsync"], env=self.env)

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process)


def stop(process, sig=signal.SIGTERM, wait=10):
    if process.poll() is None:
        process.send_signal(sig)
        try:
            process.wait(wait)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Load:
    """Two busy loops, one per core, while the block runs."""

    def __init__(self, on):
        self.on = on
        self.loops = []

    def __enter__(self):
        if self.on:
            self.loops = [realtime(["sh", "-c", "while :; do :; done"]) for _ in range(2)]
        return self

    def __exit__(self, *exc):
        for loop in self.loops:
            stop(loop, signal.SIGKILL)


class Subject:
    """The build that plays the show while it is recorded: how to start it, from which folder,
    with what in its environment, and what it needs running around it."""

    def __init__(self, args, build, work):
        self.kind = args.subject
        self.build = build
        self.work = work
        self.renderer = "gles2" if self.kind == "chromium" else args.renderer
        self.helpers = []
        self.env = {}
        self.folder = build
        self.startup = 0.0  # s before the show starts that the subject takes, beyond the native program's
        if self.kind == "wine":
            self.folder = os.path.abspath(args.windows or os.path.join(build, "..", "build-windows", "meadow"))
            # A prefix of the check's own beside the program, made once; no Mono or Gecko.
            self.env = {"WINEPREFIX": os.path.join(self.folder, "..", "wine-prefix-sync"), "WINEARCH": "win64",
                        "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
            self.startup = 5.0
        elif self.kind == "chromium":
            self.folder = os.path.abspath(args.site or os.path.join(build, "..", "build-web", "site"))
            self.startup = 8.0

    def __enter__(self):
        for tool in {"wine": ["wine", "wineboot", "wineserver"], "chromium": ["chromium"]}.get(self.kind, []):
            if not shutil.which(tool):
                sys.exit(f"sync: {tool} is missing")
        if self.kind == "chromium":
            serve = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools", "Web", "serve.py")
            server = subprocess.Popen([sys.executable, serve, self.folder, "0"], stdout=subprocess.PIPE, text=True)
            self.helpers.append(server)
            line = server.stdout.readline()
            if not line.startswith("serving "):
                self.__exit__()
                raise RuntimeError("serve.py did not start: " + line)
            self.url = line.split()[1]
        return self

    def prepare(self, stage):
        if self.kind == "wine":
            env = dict(stage.env, **self.env)
            run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            run(["wineserver", "-w"], env=env)

    def command(self, extra=()):
        renderer = ["--renderer", self.renderer] if self.renderer != "fixed" else []
        if self.kind == "native":
            return ["./meadow"] + renderer + list(extra)
        if self.kind == "wine":
            # Filling the 800 x 600 screen puts the picture where a window's frame would not.
            return ["wine", "meadow.exe", "-fullscreen"] + renderer + list(extra)
        profile = os.path.join(self.work, "chromium-profile")
        shutil.rmtree(profile, ignore_errors=True)
        return (["chromium", "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
                 "--kiosk", "--window-position=0,0", f"--window-size={SCREEN_W},{SCREEN_H}",
                 "--autoplay-policy=no-user-gesture-required", "--use-angle=swiftshader",
                 "--enable-unsafe-swiftshader", "--disable-background-timer-throttling",
                 "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows"]
                + (["--no-sandbox"] if os.geteuid() == 0 else []) + [self.url + "?autostart"])

    def finish(self, stage):
        if self.kind == "wine":
            subprocess.run(["wineserver", "-k"], env=dict(stage.env, **self.env), stderr=subprocess.DEVNULL)

    def __exit__(self, *exc):
        for helper in self.helpers:
            stop(helper)
            helper.stdout.close()


def record(stage, path, subject, seconds, cwd, env=None):
    """Records the screen and the sink's monitor while SUBJECT (a command) runs for SECONDS or
    until it ends; both streams keep ffmpeg's wall-clock time stamps (-copyts)."""
    ffmpeg = realtime(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-copyts",
         "-thread_queue_size", "1024", "-f", "x11grab", "-framerate", "30",
         "-video_size", f"{SCREEN_W}x{SCREEN_H}", "-i", stage.display + ".0+0,0",
         "-thread_queue_size", "1024", "-f", "pulse", "-sample_rate", str(RATE), "-channels", "2",
         "-fragment_size", "1764", "-i", "meadowsync.monitor",
         "-map", "0:v", "-vf", f"scale={GREY_W}:{GREY_H}:flags=area,format=gray",
         "-enc_time_base:v", "-1", "-fps_mode", "passthrough", "-c:v", "rawvideo",
         "-map", "1:a", "-c:a", "pcm_s16le", "-y", "-f", "nut", path],
        env=stage.env, stdin=subprocess.DEVNULL)
    time.sleep(1.5)  # both inputs running before the subject starts
    program = realtime(subject, cwd=cwd, env=dict(stage.env, SDL_AUDIODRIVER="pulseaudio", **(env or {})),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=open(path + ".log", "w"))
    try:
        program.wait(seconds)
    except subprocess.TimeoutExpired:
        pass
    stop(program)
    time.sleep(0.5)
    stop(ffmpeg, signal.SIGINT, 20)
    if ffmpeg.returncode not in (0, 255, -signal.SIGINT):
        raise RuntimeError(f"ffmpeg recording {path} ended with {ffmpeg.returncode}")


def packet_times(path, stream):
    """Each packet's time stamp (s) and size (bytes)."""
    out = run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time,size",
               "-of", "csv=p=0", path], stdout=subprocess.PIPE, text=True).stdout
    rows = [line.split(",") for line in out.split()]
    return numpy.array([float(r[0]) for r in rows]), numpy.array([int(r[1]) for r in rows])


def decode(path, args):
    # Passthrough: one output frame per recorded frame, none repeated to fill gaps.
    return run(["ffmpeg", "-v", "error", "-nostdin", "-copyts", "-i", path, "-fps_mode", "passthrough"] + args + ["-"],
               stdout=subprocess.PIPE).stdout


def grey_frames(data):
    return numpy.frombuffer(data, numpy.uint8).reshape(-1, GREY_H, GREY_W).astype(numpy.float32)


def mono(data):
    samples = numpy.frombuffer(data, numpy.int16).astype(numpy.float64)
    return samples


class Reference:
    """The capture of the span: its frames downscaled like the recording's, and its music."""

    def __init__(self, capture_dir):
        self.frames = grey_frames(decode(
            os.path.join(capture_dir, "frame_%05d.png"),
            ["-vf", f"scale={GREY_W}:{GREY_H}:flags=area,format=gray", "-f", "rawvideo"]))
        self.music = mono(decode(os.path.join(capture_dir, "music.wav"), ["-ac", "1", "-f", "s16le"]))
        self.music_cumsq = numpy.concatenate([[0.0], numpy.cumsum(self.music ** 2)])


def correlate(window, music, cumsq, start, end):
    """Best alignment of WINDOW in MUSIC[start:end + len(window)] by normalised cross-correlation:
    (sample index, score, score of the best alignment at least 2 ms away)."""
    n = len(window)
    start = max(0, start)
    end = min(len(music) - n, end)
    if end <= start:
        return None
    segment = music[start:end + n]
    size = 1 << int(numpy.ceil(numpy.log2(len(segment) + n)))
    product = numpy.fft.irfft(numpy.fft.rfft(segment, size) * numpy.conj(numpy.fft.rfft(window, size)), size)
    dots = product[:end - start + 1]
    energy = cumsq[start + n:end + n + 1] - cumsq[start:end + 1]
    scores = dots / numpy.sqrt(numpy.maximum(energy, 1e-9) * max(numpy.dot(window, window), 1e-9))
    best = int(numpy.argmax(scores))
    guard = int(0.025 * RATE)  # a played (resampled, lossy) copy's peak is some samples wide
    away = numpy.concatenate([scores[:max(0, best - guard)], scores[best + guard + 1:]])
    return start + best, float(scores[best]), float(away.max()) if len(away) else -1.0


def music_times(path, reference):
    """The show time of the music heard at each window's centre: a list of (wall time, music time)."""
    pts, size = packet_times(path, "a")
    samples = mono(decode(path, ["-map", "0:a", "-ac", "1", "-f", "s16le"]))
    # Sample n was heard at first + n * slope: a line through the packets' stamps smooths their
    # jitter; the first stamps of a stream can be far off, so the line is fitted again without
    # the stamps more than 10 ms from the first one.
    counts = numpy.concatenate([[0], numpy.cumsum(size // 4)])[:-1]
    kept = numpy.ones(len(pts), bool)
    for _ in range(3):
        slope, first = numpy.polyfit(counts[kept], pts[kept], 1)
        residual = numpy.abs(pts - (first + slope * counts))
        kept = residual < max(0.01, numpy.median(residual) * 3)
    if kept.mean() < 0.95 or abs(slope * RATE - 1) > 1e-3:
        log(f"{os.path.basename(path)}: the sound's time stamps are uneven "
            f"({(1 - kept.mean()) * 100:.0f}% off the line, rate {1 / slope:.1f} Hz)")
    n = int(WINDOW_S * RATE)
    silent = 1e4 * n  # an rms below 100 of 32768
    points, ambiguous = [], 0
    last = None  # (window start index, music index)
    for begin in range(0, len(samples) - n, n):
        window = samples[begin:begin + n]
        if numpy.dot(window, window) < silent:
            continue
        if last is None:
            found = correlate(window, reference.music, reference.music_cumsq, 0, len(reference.music))
        else:
            # The music moves on at most as far as the recording did, and stalls when it glitches.
            ahead = begin - last[0]
            found = correlate(window, reference.music, reference.music_cumsq,
                              last[1] - int(0.3 * RATE), last[1] + ahead + int(0.3 * RATE))
        if found is None:
            continue
        index, score, second = found
        if score < 0.8 or second > 0.97 * score:
            ambiguous += 1
            continue
        last = (begin, index)
        points.append((first + slope * (begin + n / 2), (index + n / 2) / RATE))
    return numpy.array(points).reshape(-1, 2), ambiguous


def picture_times(path, reference, music):
    """The show time of each recorded frame: (wall times, picture times, music times), and the
    number of frames left out as ambiguous."""
    pts, _ = packet_times(path, "v")
    frames = grey_frames(decode(path, ["-map", "0:v", "-enc_time_base", "-1", "-f", "rawvideo"]))
    if len(pts) != len(frames):
        raise RuntimeError(f"{path}: {len(frames)} frames decoded for {len(pts)} time stamps")
    walls, pictures, heard = [], [], []
    ambiguous = 0
    for wall, frame in zip(pts, frames):
        nearest = numpy.argmin(numpy.abs(music[:, 0] - wall))
        if abs(music[nearest, 0] - wall) > 1.0:
            continue  # no sound to hold it against (before the show or after it)
        at = music[nearest, 1] + (wall - music[nearest, 0])
        low = max(0, int((at - SEARCH_S) * CAPTURE_FPS))
        high = min(len(reference.frames), int((at + SEARCH_S) * CAPTURE_FPS) + 1)
        if high - low < 3:
            continue
        distance = numpy.abs(reference.frames[low:high] - frame).mean(axis=(1, 2))
        best = int(numpy.argmin(distance))
        others = numpy.concatenate([distance[:max(0, best - 2)], distance[best + 3:]])
        if distance[best] > 12 or (len(others) and others.min() < distance[best] * 1.15 + 0.3):
            ambiguous += 1
            continue
        walls.append(wall)
        pictures.append((low + best + between_frames(distance, best)) / CAPTURE_FPS)
        heard.append(at)
    return numpy.array(walls), numpy.array(pictures), numpy.array(heard), ambiguous


def between_frames(distance, best):
    """Where between the capture's frames a picture drawn for any time lies, in frames from BEST
    (-0.5 to 0.5): near its match, a frame's distance grows about evenly with the time between,
    so a V through the three distances around the best puts its tip there. Without that, the
    times would be whole capture frames (17 ms), and so would the steps of their medians."""
    if best == 0 or best + 1 >= len(distance):
        return 0.0
    before, here, after = distance[best - 1], distance[best], distance[best + 1]
    steeper = max(before, after) - here
    if steeper <= 0:
        return 0.0
    return float(numpy.clip((before - after) / (2 * steeper), -0.5, 0.5))


class Figures:
    def __init__(self, name, pictures, offsets, frames, ambiguous_frames, windows, ambiguous_windows):
        self.name = name
        self.count = len(offsets)
        self.frames = frames
        self.ambiguous_frames = ambiguous_frames
        self.windows = windows
        self.ambiguous_windows = ambiguous_windows
        self.pictures = pictures
        self.offsets = offsets
        if self.count < 10:
            self.mean = self.spread = self.drift = float("nan")
            self.medians = numpy.array([])
            return
        self.mean = float(offsets.mean())
        bins = numpy.floor(pictures / 2).astype(int)
        self.medians = numpy.array([numpy.median(offsets[bins == b]) for b in numpy.unique(bins)
                                    if (bins == b).sum() >= 5])
        self.spread = float(self.medians.max() - self.medians.min()) if len(self.medians) else float("nan")
        self.drift = float(numpy.polyfit(pictures, offsets, 1)[0] * 60)

    def line(self):
        return (f"{self.name}: mean {self.mean * 1000:+.0f} ms, spread {self.spread * 1000:.0f} ms, "
                f"drift {self.drift * 1000:+.1f} ms/min; {self.count} frames mapped of {self.frames} "
                f"({self.ambiguous_frames} ambiguous), {self.windows} sound windows "
                f"({self.ambiguous_windows} ambiguous)")


def measure(name, path, reference, span):
    music, ambiguous_windows = music_times(path, reference)
    if len(music) < 4:
        raise RuntimeError(f"{name}: the recording holds no sound that matches the music")
    walls, pictures, heard, ambiguous = picture_times(path, reference, music)
    inside = (pictures >= span[0]) & (pictures <= span[1])
    figures = Figures(name, pictures[inside], (pictures - heard)[inside], len(walls) + ambiguous, ambiguous,
                      len(music), ambiguous_windows)
    numpy.savetxt(path + ".offsets.txt", numpy.column_stack([walls, pictures, heard]), fmt="%.4f",
                  header="wall time, picture time, music time (s)")
    log(figures.line())
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="the Release build folder with meadow and Data.rar")
    parser.add_argument("--from", dest="start", type=float, default=0.0, help="span start, show seconds")
    parser.add_argument("--to", dest="end", type=float, default=20.0, help="span end, show seconds (76: all)")
    parser.add_argument("--subject", choices=["native", "wine", "chromium"], default="native",
                        help="which build plays the show")
    parser.add_argument("--windows", help="wine: the folder with meadow.exe and Data.rar")
    parser.add_argument("--site", help="chromium: the web site folder")
    parser.add_argument("--renderer", choices=["fixed", "gles2"], default="fixed")
    parser.add_argument("--unplug-at", type=float,
                        help="remove the sink S seconds after the program started, and check it ends well")
    parser.add_argument("--load", action="store_true", help="two busy loops while recording")
    parser.add_argument("--capture-build", help="the build that makes the capture (default: BUILD)")
    parser.add_argument("--work", help="keep the recordings in this folder")
    parser.add_argument("--nice", type=int, default=0,
                        help="niceness added to the players, recorder, servers and busy loops (below 0: "
                             "as root, to measure on a machine that others keep busy)")
    parser.add_argument("--analyse", action="store_true", help="only analyse the recordings kept in --work")
    parser.add_argument("--max-mean", type=float, help="ms, the program's mean against the reference's")
    parser.add_argument("--max-spread", type=float, help="ms, the program's 2-second medians")
    parser.add_argument("--max-drift", type=float, help="ms a minute, against the reference's")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    global NICE
    NICE = args.nice
    for tool in ["Xvfb", "pulseaudio", "pactl", "ffmpeg", "ffplay", "ffprobe"]:
        if not shutil.which(tool):
            sys.exit(f"sync: {tool} is missing")

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="meadow-sync-")
    os.makedirs(work, exist_ok=True)
    if args.analyse and not args.work:
        sys.exit("sync: --analyse needs --work")
    if args.unplug_at is not None:
        try:
            return unplug(args, build, work)
        finally:
            if not args.work:
                shutil.rmtree(work, ignore_errors=True)
    try:
        show_end = args.end + 1.0
        capture = os.path.join(work, "capture")
        video = os.path.join(work, "reference.mp4")
        load_line = "two busy loops" if args.load else "idle"
        if not args.analyse:
            record_both(args, build, work, capture, video, show_end, load_line)
        reference = Reference(capture)
        span = (args.start, args.end)
        ffplay = measure("ffplay", os.path.join(work, "ffplay.nut"), reference, span)
        meadow = measure("program", os.path.join(work, "program.nut"), reference, span)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return report(args, ffplay, meadow, load_line)


def record_both(args, build, work, capture, video, show_end, load_line):
    with Subject(args, build, work) as subject:
        # A capture is exact and the same from any build of the show: one kept in --work for the
        # same renderer and span serves again.
        stamp = f"{subject.renderer} {show_end + SEARCH_S:g}\n"
        stamp_path = os.path.join(work, "capture.txt")
        if not (os.path.exists(stamp_path) and open(stamp_path).read() == stamp and os.path.exists(video)):
            shutil.rmtree(capture, ignore_errors=True)
            log(f"capturing 0 to {show_end + SEARCH_S:g} s ({subject.renderer})")
            run(["./meadow", "--capture", capture, "--video", video, "--fps", str(CAPTURE_FPS), "--rate", str(RATE),
                 "--from", "0", "--to", str(show_end + SEARCH_S), "--renderer", subject.renderer, "--quiet"],
                cwd=os.path.abspath(args.capture_build or build))
            with open(stamp_path, "w") as file:
                file.write(stamp)
        with Stage(work) as stage:
            subject.prepare(stage)
            log(f"recording ffplay and the program ({subject.kind}) to {show_end:g} s of the show, {load_line}")
            with Load(args.load):
                record(stage, os.path.join(work, "ffplay.nut"),
                       ["ffplay", "-hide_banner", "-loglevel", "error", "-autoexit", "-noborder", "-left", "0",
                        "-top", "0", "-window_title", "reference", "-t", str(show_end), video],
                       show_end + 5, build,
                       # SDL's GL renderer on Xvfb falls ever further behind the sound on a busy
                       # machine; its software renderer keeps up.
                       {"SDL_RENDER_DRIVER": "software"})
                record(stage, os.path.join(work, "program.nut"), subject.command(),
                       show_end + 4 + subject.startup, subject.folder, subject.env)
            subject.finish(stage)


def unplug(args, build, work):
    """Plays the end of the show, removes the sink in the middle, and checks the program ends well."""
    # Whichever way the program learns it (the device reports the loss, or its music stops
    # moving: Wine's wave-out keeps answering with a frozen position), it says so once.
    start, line = 60.0, "the show goes on without sound"
    with Subject(args, build, work) as subject, Stage(work) as stage:
        subject.prepare(stage)
        log(f"playing from {start:g} s ({subject.kind}); the sink goes away {args.unplug_at:g} s after the start")
        errors = os.path.join(work, "unplug.log")
        began = time.monotonic()
        program = realtime(subject.command(["--start", str(start)]), cwd=subject.folder,
                           env=dict(stage.env, SDL_AUDIODRIVER="pulseaudio", **subject.env),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(errors, "w"))
        time.sleep(args.unplug_at)
        modules = run(["pactl", "list", "short", "modules"], env=stage.env, stdout=subprocess.PIPE,
                      text=True).stdout
        sink = next(row.split()[0] for row in modules.splitlines() if "module-null-sink" in row)
        run(["pactl", "unload-module", sink], env=stage.env)
        unplugged = time.monotonic() - began
        try:
            status = program.wait(76 - start + 20 + subject.startup)
        except subprocess.TimeoutExpired:
            stop(program, signal.SIGKILL)
            status = None
        ended = time.monotonic() - began
        subject.finish(stage)
    said = open(errors, errors="replace").read()
    told = said.count(line)
    log(f"sink removed after {unplugged:.1f} s; the program ended after {ended:.1f} s with {status}; "
        f"said \"{line}\" {told} time(s)")
    failures = []
    if status != 0:
        failures.append("the program did not end by itself with exit status 0" if status is None
                        else f"the program ended with {status}")
    if told != 1:
        failures.append(f"it said \"{line}\" {told} times, not once")
    for failure in failures:
        log("FAILED:", failure)
    if failures:
        sys.stderr.write(said)
    return 1 if failures else 0


def report(args, ffplay, meadow, load_line):
    mean = meadow.mean - ffplay.mean
    drift = meadow.drift - ffplay.drift
    load = os.getloadavg()[0]
    print(f"| {args.subject} {'gles2' if args.subject == 'chromium' else args.renderer} | {load_line} | {args.start:g}-{args.end:g} s | "
          f"{mean * 1000:+.0f} ms | {meadow.spread * 1000:.0f} ms | {drift * 1000:+.1f} ms/min | "
          f"program {meadow.mean * 1000:+.0f}, ffplay {ffplay.mean * 1000:+.0f} ms (spread {ffplay.spread * 1000:.0f}) | "
          f"load {load:.1f} |", flush=True)

    if args.max_mean is not None or args.max_spread is not None or args.max_drift is not None:
        # ffplay keeps its picture on its sound; when even its figures are far off, the chain
        # itself (X server, grabbing) could not keep up and the program's figures say nothing.
        if (not ffplay.spread * 1000 <= REFERENCE_SPREAD or not abs(ffplay.drift) * 1000 <= REFERENCE_DRIFT
                or ffplay.count < 0.3 * ffplay.frames):
            log(f"not judged: the reference is off too (spread beyond {REFERENCE_SPREAD} ms or drift beyond "
                f"{REFERENCE_DRIFT} ms/min, or too few frames): the machine is too busy to measure")
            return 0
    failures = []
    for figures in (ffplay, meadow):
        if figures.count < 0.3 * figures.frames or len(figures.medians) < 2:
            failures.append(f"{figures.name}: too few frames mapped ({figures.count} of {figures.frames})")
    if args.max_mean is not None and not abs(mean) * 1000 <= args.max_mean:
        failures.append(f"mean offset against ffplay {mean * 1000:+.0f} ms beyond ±{args.max_mean:g}")
    if args.max_spread is not None and not meadow.spread * 1000 <= args.max_spread:
        failures.append(f"spread {meadow.spread * 1000:.0f} ms beyond {args.max_spread:g}")
    if args.max_drift is not None and not abs(drift) * 1000 <= args.max_drift:
        failures.append(f"drift against ffplay {drift * 1000:+.1f} ms/min beyond ±{args.max_drift:g}")
    for failure in failures:
        log("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
