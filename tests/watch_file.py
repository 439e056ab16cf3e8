#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Asks uscan, as a distribution's tracker would, which archive the Debian watch file takes from a
page that lists what a release publishes: the source archive, the Windows zip and the Linux tarball
of this version, and the source archive of an earlier one. It must take this version's source
archive and nothing else (dpkg ranks 1.0.0-win32 above 1.0.0, so a pattern that lets the zip in
takes the zip). The page is served on the loopback only, from the watch file's own pattern with its
address changed to that server's; where the loopback is down, the test skips (exit status 77).

Usage: watch_file.py WATCH VERSION
"""

import http.server
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
from pathlib import Path


def page(version):
    """The release page: links to what the release of `version` publishes, and an older source."""
    names = [f"sequence-demo-{version}.tar.gz", f"sequence-demo-{version}-win32.zip",
             f"sequence-demo-{version}-linux-x86_64.tar.gz", "sequence-demo-0.9.0.tar.gz"]
    links = "".join(f'<a href="{name}">{name}</a>\n' for name in names)
    return f"<html><body>\n{links}</body></html>\n".encode()


def reachable(address):
    """Whether a connection to the server on the loopback gets through: in a network namespace of
    its own (unshare -n) the loopback is down, and the server binds but nothing reaches it."""
    try:
        socket.create_connection(address, timeout=5).close()
        return True
    except OSError:
        return False


def main():
    watch, version = Path(sys.argv[1]), sys.argv[2]
    body = page(version)

    class Releases(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Releases)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    address = f"http://127.0.0.1:{server.server_port}/releases/"
    if not reachable(server.server_address):
        server.shutdown()
        print("skipped: the loopback network is down, so no page can be served to uscan")
        sys.exit(77)

    text, count = re.subn(r"^https?://\S+", address, watch.read_text(), count=1, flags=re.MULTILINE)
    if count != 1:
        sys.exit(f"watch_file: {watch} has no line that starts with the releases' address")
    with tempfile.TemporaryDirectory() as scratch:
        local = Path(scratch) / "watch"
        local.write_text(text)
        # The page is on the loopback, which no proxy of the environment could reach.
        environment = {name: value for name, value in os.environ.items()
                       if not name.lower().endswith("_proxy")}
        report = subprocess.run(
            ["uscan", "--no-conf", "--report", "--dehs", "--watchfile", str(local),
             "--package", "sequence-demo", "--upstream-version", "0"],
            capture_output=True, text=True, check=False, env=environment)
    server.shutdown()

    found = dict(re.findall(r"<(upstream-version|upstream-url)>([^<]*)<", report.stdout))
    expected = {"upstream-version": version,
                "upstream-url": f"{address}sequence-demo-{version}.tar.gz"}
    if found != expected:
        sys.exit(f"watch_file: uscan takes {found or 'nothing'}, not {expected}:\n"
                 f"{report.stdout}{report.stderr[-2000:]}")
    print(f"watch_file: uscan takes sequence-demo-{version}.tar.gz, of the release's archives")


if __name__ == "__main__":
    main()
