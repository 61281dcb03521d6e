#!/usr/bin/env python3
"""Makes the one-file page: the site's index.html with the program (meadow.js and
meadow.wasm), Data.rar and the font inside it, so it runs from disk (file://), where
browsers refuse a page's fetches of its neighbours.

    Tools/Web/oneFile.py SITE_DIR OUTPUT_HTML

The binary files go in as base64 text in many small scripts, each handing its piece to the
page as the browser parses it, so the loading bar follows the download as on the served
page. The wasm comes first and the program right after it, so the program compiles while
the data arrives. The font's licence goes in as a comment at the end."""
import base64
import json
import os
import sys

# Base64 characters per script: small enough for the bar to move, large enough that the
# script tags add little.
CHUNK = 64 * 1024
BINARIES = ("meadow.wasm", "Data.rar", "LiberationSans-Bold.ttf")
MAIN_SCRIPT = '<script>\n"use strict";'


def read(site, name, mode="rb"):
    with open(os.path.join(site, name), mode) as file:
        return file.read()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    site, output = sys.argv[1], sys.argv[2]
    page = read(site, "index.html", "r")
    program = read(site, "meadow.js", "r")
    # The program sits in the page as an inline script: text that would end it early or
    # open a comment there cannot stay.
    for bad in ("</script", "<!--"):
        if bad in program.lower():
            sys.exit(f"meadow.js holds {bad!r} and cannot go inside a script element")
    binaries = {name: read(site, name) for name in BINARIES}
    licence = read(site, "LiberationSans-LICENSE.txt", "r").replace("-->", "- ->")

    if page.count(MAIN_SCRIPT) != 1 or page.count("</body>") != 1:
        sys.exit("index.html: expected one main script and one </body>")
    head, rest = page.split(MAIN_SCRIPT)
    main_script, tail = rest.split("</script>", 1)
    body_end, after_body = tail.split("</body>")
    sizes = {name: len(data) for name, data in binaries.items()}

    out = [head, f"<script>window.meadowEmbedded = {json.dumps(sizes)};</script>\n",
           MAIN_SCRIPT, main_script, "</script>\n"]

    def embed(name):
        text = base64.b64encode(binaries[name]).decode()
        for at in range(0, len(text), CHUNK):
            out.append(f'<script>meadowEmbed("{name}","{text[at:at + CHUNK]}")</script>\n')

    embed("meadow.wasm")
    out += ["<script>\n", program, "\n</script>\n"]
    embed("Data.rar")
    embed("LiberationSans-Bold.ttf")
    out += [body_end, "</body>", after_body.rstrip("\n"),
            "\n<!-- The captions' face, Liberation Sans Bold, is inside this page under this licence:\n",
            licence, "-->\n"]
    with open(output, "w") as file:
        file.write("".join(out))


if __name__ == "__main__":
    main()
