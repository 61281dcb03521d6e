"""Drives Firefox (Debian's firefox-esr) over WebDriver BiDi, the remote protocol it serves on
a WebSocket (--remote-debugging-port), with a client written here on the standard library.

    with Firefox() as browser:
        browser.navigate("file:///.../meadow.html?autostart")
        browser.evaluate("meadowStatus()")

The profile is fresh for each browser. Audio autoplay is allowed in it, as --autoplay-policy
is for Chromium. The remote agent relaxes the file-origin rule for automation
(security.fileuri.strict_origin_policy); the profile sets it back, so a page from file://
runs as it does for a viewer. Console messages and uncaught exceptions are collected in
browser.console as (level, text)."""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

from devtools import wait_for


class BidiError(RuntimeError):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebSocket:
    """A client WebSocket (RFC 6455) for text messages: masked frames out, fragments joined
    in, pings answered."""

    def __init__(self, host, port, path):
        self.connection = socket.create_connection((host, port), timeout=10)
        self.connection.settimeout(None)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self.connection.sendall(request.encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self._receive()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise BidiError("the WebSocket upgrade was refused: " + head.decode(errors="replace"))
        self.send_lock = threading.Lock()

    def _receive(self):
        chunk = self.connection.recv(1 << 16)
        if not chunk:
            raise EOFError("the connection closed")
        self.buffer += chunk

    def _take(self, count):
        while len(self.buffer) < count:
            self._receive()
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def _send_frame(self, opcode, payload):
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            header = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
        elif length < 1 << 16:
            header = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            header = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
        masked = bytes(byte ^ mask[i & 3] for i, byte in enumerate(payload))
        with self.send_lock:
            self.connection.sendall(header + mask + masked)

    def send(self, text):
        self._send_frame(0x1, text.encode())

    def receive(self):
        """The next text message; EOFError once the peer closes."""
        parts = []
        while True:
            first, second = self._take(2)
            opcode, length = first & 0x0F, second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._take(8))[0]
            mask = self._take(4) if second & 0x80 else None
            payload = self._take(length)
            if mask:
                payload = bytes(byte ^ mask[i & 3] for i, byte in enumerate(payload))
            if opcode == 0x8:
                raise EOFError("the peer closed the WebSocket")
            if opcode == 0x9:
                self._send_frame(0xA, payload)
                continue
            if opcode in (0x0, 0x1, 0x2):
                parts.append(payload)
                if first & 0x80:
                    return b"".join(parts).decode()

    def close(self):
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.connection.close()


def plain_value(remote):
    """A BiDi RemoteValue as Python: numbers, strings, booleans, null, arrays and objects."""
    kind = remote.get("type")
    value = remote.get("value")
    if kind in ("undefined", "null"):
        return None
    if kind == "number":
        return {"NaN": float("nan"), "-0": -0.0, "Infinity": float("inf"), "-Infinity": float("-inf")}.get(value, value) \
            if isinstance(value, str) else value
    if kind in ("array", "set"):
        return [plain_value(item) for item in value or []]
    if kind in ("object", "map"):
        return {key if isinstance(key, str) else str(plain_value(key)): plain_value(item) for key, item in value or []}
    return value


class Firefox:
    def __init__(self, environment=None, headless=False, prefs=None):
        """environment: extra variables (DISPLAY, PULSE_SERVER). Headless Firefox has no
        WebGL here, so the tests run it on an X display."""
        self.executable = shutil.which("firefox-esr") or shutil.which("firefox")
        if self.executable is None:
            raise FileNotFoundError("firefox-esr is not installed")
        self.environment = dict(os.environ, **(environment or {}))
        self.headless = headless
        self.extra_prefs = prefs or {}
        self.console = []

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="meadow-firefox-")
        port = free_port()
        prefs = {"security.fileuri.strict_origin_policy": True,
                 "media.autoplay.default": 0, "media.autoplay.blocking_policy": 0,
                 "webgl.force-enabled": True,
                 "browser.shell.checkDefaultBrowser": False, "browser.startup.page": 0,
                 "datareporting.policy.dataSubmissionEnabled": False,
                 "toolkit.telemetry.reportingpolicy.firstRun": False,
                 "browser.startup.homepage_override.mstone": "ignore", "app.update.disabledForTesting": True,
                 **self.extra_prefs}
        with open(os.path.join(self.profile, "user.js"), "w") as file:
            for name, value in prefs.items():
                file.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        arguments = [self.executable, "--remote-debugging-port", str(port), "--no-remote", "-profile", self.profile]
        if self.headless:
            arguments.append("--headless")
        self.process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=self.environment)
        deadline = time.monotonic() + 60
        while True:
            try:
                self.socket = WebSocket("127.0.0.1", port, "/session")
                break
            except (OSError, EOFError, BidiError):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self._stop_process()
                    raise BidiError("Firefox's remote agent did not start")
                time.sleep(0.2)
        self._next_id = 0
        self._lock = threading.Lock()
        self._replies = {}
        self._reply_ready = threading.Condition(self._lock)
        self._reader = threading.Thread(target=self._read_messages, daemon=True)
        self._reader.start()
        self.send("session.new", {"capabilities": {}})
        self.context = self.send("browsingContext.getTree", {})["contexts"][0]["context"]
        self.send("session.subscribe", {"events": ["log.entryAdded"]})
        return self

    def _stop_process(self):
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __exit__(self, *exc):
        try:
            self.send("browser.close", {}, timeout=10)
        except (BidiError, TimeoutError, OSError):
            self.process.terminate()
        self.socket.close()
        self._stop_process()

    def _read_messages(self):
        while True:
            try:
                message = json.loads(self.socket.receive())
            except (EOFError, OSError, ValueError):
                with self._lock:
                    self._replies[None] = "closed"
                    self._reply_ready.notify_all()
                return
            if "id" in message:
                with self._lock:
                    self._replies[message["id"]] = message
                    self._reply_ready.notify_all()
            elif message.get("method") == "log.entryAdded":
                entry = message["params"]
                level = "error" if entry.get("type") == "javascript" else entry.get("level", "info")
                self.console.append((level, entry.get("text", "")))

    def send(self, method, params, timeout=30):
        with self._lock:
            self._next_id += 1
            message_id = self._next_id
        self.socket.send(json.dumps({"id": message_id, "method": method, "params": params}))
        deadline = time.monotonic() + timeout
        with self._lock:
            while message_id not in self._replies:
                if None in self._replies:
                    raise BidiError("the browser has gone")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no reply to {method} in {timeout} s")
                self._reply_ready.wait(left)
            reply = self._replies.pop(message_id)
        if reply.get("type") == "error":
            raise BidiError(f"{method}: {reply.get('error')}: {reply.get('message')}")
        return reply.get("result", {})

    def set_viewport(self, width, height):
        self.send("browsingContext.setViewport", {"context": self.context,
                                                   "viewport": {"width": width, "height": height}})

    def navigate(self, url):
        self.send("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"}, timeout=60)

    def evaluate(self, expression, timeout=90):
        """The value of a JavaScript expression (promises are awaited). The long wait is for
        a loaded machine, where Firefox was seen to leave a page unanswered for over 30 s."""
        result = self.send("script.evaluate", {"expression": expression, "target": {"context": self.context},
                                               "awaitPromise": True, "resultOwnership": "none"}, timeout=timeout)
        if result.get("type") == "exception":
            details = result["exceptionDetails"]
            raise BidiError(f"{expression}: {details.get('text', details)}")
        return plain_value(result["result"])

    def wait_for(self, expression, timeout=30, interval=0.05):
        return wait_for(self.evaluate, BidiError, expression, timeout, interval)

    def click(self, x, y):
        self.send("input.performActions", {"context": self.context, "actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": x, "y": y}, {"type": "pointerDown", "button": 0},
                        {"type": "pointerUp", "button": 0}]}]})

    def press_key(self, value):
        """A key pressed and released; `value` is the character or WebDriver's code for it
        ("\ue014" is Right)."""
        self.send("input.performActions", {"context": self.context, "actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}]})

    def screenshot(self):
        """The viewport as PNG bytes."""
        return base64.b64decode(self.send("browsingContext.captureScreenshot", {"context": self.context})["data"])

    def errors(self):
        return [text for level, text in self.console if level == "error"]
