#!/usr/bin/env python3
"""Serves the web site folder on 127.0.0.1 (browsers refuse the site's fetches of its files
from file://; build-web/meadow.html is the copy for opening from disk). Any static file
server works for hosting: the page needs no special headers.

    Tools/Web/serve.py SITE_DIR [PORT]      PORT 0 picks a free one

Prints "serving http://127.0.0.1:PORT/" once it listens."""
import functools
import http.server
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, format, *args):
        pass

    def end_headers(self):
        # A rebuilt site is seen at once.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
    handler = functools.partial(QuietHandler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print(f"serving http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
