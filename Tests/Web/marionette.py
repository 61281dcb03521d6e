"""Drives Firefox (Debian's firefox-esr) over its Marionette protocol on 127.0.0.1: a
second browser for the web site's tests.

    with Firefox() as browser:
        browser.navigate("http://127.0.0.1:8000/?autostart")
        browser.script("return meadowStatus()")

Audio autoplay is allowed in the test profile, as --autoplay-policy is for Chromium."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time


class MarionetteError(RuntimeError):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Firefox:
    def __init__(self, headless=True):
        self.executable = shutil.which("firefox-esr") or shutil.which("firefox")
        if self.executable is None:
            raise FileNotFoundError("firefox-esr is not installed")
        self.headless = headless

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="meadow-firefox-")
        port = free_port()
        prefs = {"marionette.port": port, "media.autoplay.default": 0,
                 "media.autoplay.blocking_policy": 0, "browser.shell.checkDefaultBrowser": False,
                 "datareporting.policy.dataSubmissionEnabled": False, "toolkit.telemetry.reportingpolicy.firstRun": False,
                 "browser.startup.homepage_override.mstone": "ignore", "app.update.disabledForTesting": True}
        with open(os.path.join(self.profile, "user.js"), "w") as file:
            for name, value in prefs.items():
                file.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        arguments = [self.executable, "--marionette", "--no-remote", "-profile", self.profile]
        if self.headless:
            arguments.append("--headless")
        self.process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while True:
            try:
                self.connection = socket.create_connection(("127.0.0.1", port), timeout=120)
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.__exit__()
                    raise MarionetteError("Firefox's Marionette did not start")
                time.sleep(0.2)
        self.buffer = b""
        self._read()  # the server's greeting
        self._next_id = 0
        self.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": True}}})
        return self

    def __exit__(self, *exc):
        try:
            self.command("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (OSError, MarionetteError, AttributeError):
            pass
        if hasattr(self, "connection"):
            self.connection.close()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read(self):
        while b":" not in self.buffer:
            self._receive()
        length, rest = self.buffer.split(b":", 1)
        length = int(length)
        self.buffer = rest
        while len(self.buffer) < length:
            self._receive()
        message, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(message)

    def _receive(self):
        chunk = self.connection.recv(1 << 16)
        if not chunk:
            raise MarionetteError("Firefox closed the connection")
        self.buffer += chunk

    def command(self, name, parameters=None):
        self._next_id += 1
        payload = json.dumps([0, self._next_id, name, parameters or {}]).encode()
        self.connection.sendall(str(len(payload)).encode() + b":" + payload)
        while True:
            reply = self._read()
            if reply[0] == 1 and reply[1] == self._next_id:
                break
        if reply[2] is not None:
            raise MarionetteError(f"{name}: {reply[2]}")
        return reply[3]

    def navigate(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def script(self, body):
        """Runs a function body in the page ("return ..." gives its value)."""
        return self.command("WebDriver:ExecuteScript", {"script": body, "args": []})["value"]

    def wait_for(self, expression, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            value = self.script(f"return {expression};")
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"waited {timeout} s for {expression}")
            time.sleep(0.1)
