"""Drives headless Chromium over the DevTools protocol on a pipe (--remote-debugging-pipe):
no port is opened, and the page runs in real time, as a viewer's would.

    with Chromium() as browser:
        page = browser.open_page("http://127.0.0.1:8000/", width=800, height=600)
        page.evaluate("meadowStatus()")

WebGL runs on SwiftShader (no GPU here). Console messages and uncaught exceptions of the
page are collected in page.console and page.exceptions."""
import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


class ProtocolError(RuntimeError):
    pass


def wait_for(evaluate, page_error, expression, timeout=30, interval=0.05):
    """Polls until the expression is truthy; returns its value. An expression that throws
    (page_error: the page is still loading) counts as false. Shared with bidi.py."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = evaluate(expression)
        except page_error as error:
            value, last_error = None, error
        else:
            last_error = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"waited {timeout} s for {expression}" + (f" ({last_error})" if last_error else ""))
        time.sleep(interval)


class Page:
    def __init__(self, browser, session_id):
        self.browser = browser
        self.session_id = session_id
        self.console = []      # (type, text) of console calls and browser log entries
        self.exceptions = []   # description of each uncaught exception

    def send(self, method, params=None, timeout=30):
        return self.browser.send(method, params, session_id=self.session_id, timeout=timeout)

    def evaluate(self, expression, timeout=30):
        """The value of a JavaScript expression (promises are awaited)."""
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in result:
            raise ProtocolError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30, interval=0.05):
        return wait_for(self.evaluate, ProtocolError, expression, timeout, interval)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                   "clickCount": 1})

    def tap(self, x, y):
        """A finger's tap, as a phone delivers it: touch events, then a click unless the
        page cancelled the touch (the page must have touch emulation on)."""
        self.send("Input.synthesizeTapGesture", {"x": x, "y": y, "gestureSourceType": "touch"})

    def press_key(self, key, code, key_code):
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code,
                                                 "windowsVirtualKeyCode": key_code})

    def errors(self):
        """Console errors and uncaught exceptions, as text."""
        return [text for kind, text in self.console if kind == "error"] + self.exceptions

    def _event(self, method, params):
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(arg.get("value", arg.get("description", ""))) for arg in params["args"])
            self.console.append((params["type"], text))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.exceptions.append(details.get("exception", {}).get("description", details.get("text", "")))
        elif method == "Log.entryAdded":
            entry = params["entry"]
            self.console.append((entry["level"], entry.get("text", "")))


class Chromium:
    def __init__(self, extra_arguments=()):
        self.executable = shutil.which("chromium") or shutil.which("chromium-browser")
        if self.executable is None:
            raise FileNotFoundError("chromium is not installed")
        self.extra_arguments = list(extra_arguments)

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="meadow-chromium-")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def pipes_on_3_and_4():
            # Moved out of the way first: a pipe may itself be on 3 or 4, and dup2 onto
            # itself would leave it closed on exec.
            reading = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            writing = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        arguments = [self.executable, "--headless", "--remote-debugging-pipe", "--no-first-run",
                     "--no-default-browser-check", "--disable-gpu", "--use-angle=swiftshader",
                     "--enable-unsafe-swiftshader", "--user-data-dir=" + self.profile,
                     "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                     "--disable-backgrounding-occluded-windows"]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")
        self.process = subprocess.Popen(arguments + self.extra_arguments + ["about:blank"],
                                        preexec_fn=pipes_on_3_and_4, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._next_id = 0
        self._lock = threading.Lock()
        self._replies = {}
        self._reply_ready = threading.Condition(self._lock)
        self._pages = {}
        self._reader = threading.Thread(target=self._read_messages, daemon=True)
        self._reader.start()
        return self

    def __exit__(self, *exc):
        try:
            self.send("Browser.close", timeout=5)
        except (ProtocolError, TimeoutError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_messages(self):
        buffer = b""
        while True:
            try:
                chunk = os.read(self._from_browser, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                with self._lock:
                    self._replies[None] = "closed"
                    self._reply_ready.notify_all()
                os.close(self._from_browser)
                return
            buffer += chunk
            while b"\0" in buffer:
                raw, buffer = buffer.split(b"\0", 1)
                message = json.loads(raw)
                if "id" in message:
                    with self._lock:
                        self._replies[message["id"]] = message
                        self._reply_ready.notify_all()
                else:
                    page = self._pages.get(message.get("sessionId"))
                    if page is not None:
                        page._event(message["method"], message.get("params", {}))

    def send(self, method, params=None, session_id=None, timeout=30):
        with self._lock:
            self._next_id += 1
            message_id = self._next_id
        message = {"id": message_id, "method": method, "params": params or {}}
        if session_id:
            message["sessionId"] = session_id
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._lock:
            while message_id not in self._replies:
                if None in self._replies:
                    raise ProtocolError("the browser has gone")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no reply to {method} in {timeout} s")
                self._reply_ready.wait(left)
            reply = self._replies.pop(message_id)
        if "error" in reply:
            raise ProtocolError(f"{method}: {reply['error']}")
        return reply.get("result", {})

    def open_page(self, url, width=800, height=600, scale=1, phone=False, before_load=None):
        """A new tab with a viewport of width x height CSS pixels, navigated to url. A phone
        has a mobile viewport and touch instead of a mouse; before_load is JavaScript run in
        the page before any of its own."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        self._pages[session] = page
        for method in ("Runtime.enable", "Log.enable", "Page.enable"):
            page.send(method)
        page.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                        "deviceScaleFactor": scale, "mobile": phone})
        if phone:
            page.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        if before_load:
            page.send("Page.addScriptToEvaluateOnNewDocument", {"source": before_load})
        page.send("Page.navigate", {"url": url})
        return page
