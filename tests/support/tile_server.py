#!/usr/bin/env python3
"""A map server on 127.0.0.1 for tests and benchmarks, generating its images.

  /tiles/{z}/{x}/{y}.png   XYZ tiles (256 x 256): a colour from z, x, y, with a
                           dark one-pixel frame, so neighbours are told apart
  /tms/{z}/{x}/{y}.png     the same tiles with TMS row numbers (y from the south)
  /wms?SERVICE=WMS&REQUEST=GetMap&...&WIDTH=w&HEIGHT=h&BBOX=...
                           one plain colour (from LAYERS) of the asked size
  /wms?REQUEST=GetCapabilities   a minimal capabilities document
  /count                   how many images were served so far (text)

Usage: tile_server.py PORT_FILE [--delay SECONDS]
The server binds a free port, writes it to PORT_FILE and serves until killed.
"""
import http.server
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import zlib

served = 0
lock = threading.Lock()
delay = 0.0


def png(width, height, rgb, frame=None):
    raw = bytearray()
    line = bytes(rgb) * width
    framed = bytes(frame) * width if frame else line
    for y in range(height):
        raw.append(0)
        if frame and (y == 0 or y == height - 1):
            raw += framed
        elif frame:
            raw += bytes(frame) + line[3:-3] + bytes(frame)
        else:
            raw += line

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b"")


def tile_colour(z, x, y):
    return ((40 + 50 * z) % 256, (60 + 37 * x) % 256, (90 + 23 * y) % 256)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, kind="image/png", status=200):
        global served
        if delay:
            time.sleep(delay)
        if kind == "image/png":
            with lock:
                served += 1
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        parts = url.path.strip("/").split("/")
        if parts[0] in ("tiles", "tms") and len(parts) == 4 and parts[3].endswith(".png"):
            try:
                z, x, y = int(parts[1]), int(parts[2]), int(parts[3][:-4])
            except ValueError:
                return self.reply(b"bad tile", "text/plain", 404)
            if parts[0] == "tms":
                y = (1 << z) - 1 - y
            if z > 18 or not (0 <= x < (1 << z) and 0 <= y < (1 << z)):
                return self.reply(b"no tile", "text/plain", 404)
            return self.reply(png(256, 256, tile_colour(z, x, y), (20, 20, 20)))
        if parts[0] == "wms":
            q = {k.upper(): v for k, v in urllib.parse.parse_qsl(url.query)}
            if q.get("REQUEST", "").lower() == "getcapabilities":
                body = b'<?xml version="1.0"?><WMT_MS_Capabilities version="1.1.1"><Capability><Layer>' \
                       b'<Name>base</Name><Title>base</Title></Layer></Capability></WMT_MS_Capabilities>'
                return self.reply(body, "application/vnd.ogc.wms_xml")
            try:
                w, h = int(q.get("WIDTH", "256")), int(q.get("HEIGHT", "256"))
            except ValueError:
                return self.reply(b"bad size", "text/plain", 400)
            layers = q.get("LAYERS", "")
            colour = (200, 60, 40) if "red" in layers else (40, 160, 70)
            return self.reply(png(max(1, min(w, 4096)), max(1, min(h, 4096)), colour))
        if parts[0] == "count":
            with lock:
                return self.reply(str(served).encode(), "text/plain")
        self.reply(b"not found", "text/plain", 404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global delay
    if "--delay" in sys.argv:
        delay = float(sys.argv[sys.argv.index("--delay") + 1])
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
