#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the Wine tests of the fetcher and the clock.

    http_server.py PORTFILE

Listens on a free port and writes "<port> <closed-port>" to PORTFILE once it
accepts connections (closed-port: a loopback port nobody listens on). It
answers raw bytes, so that the tests see exactly what a server sends, and it
records every request as it arrived. Paths:

  /_last            the raw bytes of the latest request other than /_last
  /bytes/N          200 with N bytes of Pattern(N) (zero bytes included)
  /missing          404 with a short body holding a zero byte
  /cookies          200 with two Set-Cookie lines
  /big-headers/N    200 with N bytes of extra headers, body "ok"
  /close-mid-body   Content-Length 100000, 1000 bytes, then the connection closes
  /silent           reads the request and never answers
  /dribble          headers, then one body byte a second
  /date             200 with "Date: Tue, 10 Dec 2024 03:00:00 GMT"
  /no-date          200 without a Date line
  /bad-date         200 with "Date: soon"
  /clock/NAME       200 with the Date line last set for NAME (at first the one of
                    /date), or none; a clock the plug-in reads once a tick
  /clock/NAME/set/TEXT   sets that Date line to TEXT, %-decoded ("none": no
                    Date line); body "ok"
  /clock/NAME/count the number of requests /clock/NAME has had, as the body
  /picture/W/H      200 with a white W x H PNG (RGB, 8 bits)
  /palette/W/H      200 with a white W x H PNG of 8-bit palette indices
  /query-picture/W/H?QUERY   the white PNG when QUERY holds "&" and no "&amp;"
                    (an address passed on still escaped), else 404
  /truncated-picture/W/H     the white PNG's Content-Length, half of it, then
                    the connection closes
  /huge-picture     200 with a PNG of a few bytes whose header says 30000 x 30000
  /big-body/N       200 with Content-Length N, then N bytes (as long as the client reads)
  /big-body-unsized/N        N bytes without a Content-Length, then the connection closes
  /set-cookie/NAME  200 with "Set-Cookie: NAME=1; path=/" and a white 8 x 8 PNG
  /file/NAME        200 with the file NAME of the folder $MORVANE_HTTP_FILES
  anything else     200 with body "hello"
Stops on SIGTERM.
"""
import os
import signal
import socket
import socketserver
import sys
import threading
import time
import struct
import urllib.parse
import zlib

last_request = b""
lock = threading.Lock()
clock_dates = {}     # NAME -> Date text, None for no Date line
clock_requests = {}  # NAME -> requests of /clock/NAME


def pattern(n):
    """Byte i is i % 251: every value but 251..255, zero bytes included."""
    return (bytes(range(251)) * (n // 251 + 1))[:n]


def response(status, headers, body, date=True):
    lines = ["HTTP/1.1 " + status]
    if date:
        lines.append("Date: Tue, 10 Dec 2024 03:00:00 GMT")
    lines += headers
    lines.append("Content-Length: %d" % len(body))
    lines.append("Connection: close")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


def white_png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\xff" * (3 * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def palette_png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"\xff\xff\xff\x80\x80\x80") + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def huge_png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\0" * 4096)) + chunk(b"IEND", b""))


def send_quietly(send, head, total):
    """Sends head, then zero bytes up to total, until the client stops reading."""
    try:
        send(head)
        block = b"\0" * 65536
        left = total
        while left > 0:
            send(block[:min(left, len(block))])
            left -= min(left, len(block))
    except OSError:
        pass


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return data
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip() or b"0")
        while len(rest) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                break
            rest += chunk
        return head + b"\r\n\r\n" + rest

    def handle(self):
        global last_request
        self.request.settimeout(120)
        raw = self.read_request()
        if not raw:
            return
        request_line = raw.split(b"\r\n", 1)[0].decode("latin-1")
        parts = request_line.split(" ")
        target = parts[1] if len(parts) > 1 else "/"
        path, _, query = target.partition("?")
        head_only = parts[0] == "HEAD"
        if path != "/_last":
            with lock:
                last_request = raw
        send = self.request.sendall

        def answer(data):
            if head_only:
                data = data.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"
            send(data)

        if path == "/_last":
            with lock:
                answer(response("200 OK", [], last_request))
        elif path.startswith("/bytes/"):
            answer(response("200 OK", ["Content-Type: application/octet-stream"], pattern(int(path[7:]))))
        elif path == "/missing":
            answer(response("404 Not Found", [], b"not here\0!"))
        elif path == "/cookies":
            answer(response("200 OK", ["Set-Cookie: a=1; path=/", "Set-Cookie: b=2"], b"ok"))
        elif path.startswith("/big-headers/"):
            n = int(path[13:])
            filler = ["X-Filler-%04d: %s" % (i, "f" * 80) for i in range(n // 96 + 1)]
            answer(response("200 OK", filler + ["Set-Cookie: big=1"], b"ok"))
        elif path == "/close-mid-body":
            send(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + b"x" * 1000)
        elif path == "/silent":
            time.sleep(100)
        elif path == "/dribble":
            send(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n")
            for _ in range(100):
                time.sleep(1)
                send(b"d")
        elif path == "/date":
            answer(response("200 OK", ["Server: test"], b""))
        elif path == "/no-date":
            answer(response("200 OK", ["Server: test"], b"", date=False))
        elif path == "/bad-date":
            answer(response("200 OK", ["Server: test", "Date: soon"], b"", date=False))
        elif path.startswith("/clock/"):
            name, _, rest = path[7:].partition("/")
            if rest.startswith("set/"):
                text = urllib.parse.unquote(rest[4:])
                with lock:
                    clock_dates[name] = None if text == "none" else text
                answer(response("200 OK", [], b"ok"))
            elif rest == "count":
                with lock:
                    count = clock_requests.get(name, 0)
                answer(response("200 OK", [], str(count).encode("ascii")))
            else:
                with lock:
                    clock_requests[name] = clock_requests.get(name, 0) + 1
                    text = clock_dates.get(name, "Tue, 10 Dec 2024 03:00:00 GMT")
                headers = ["Server: test"] + ([] if text is None else ["Date: " + text])
                answer(response("200 OK", headers, b"", date=False))
        elif path.startswith("/picture/"):
            width, _, height = path[9:].partition("/")
            answer(response("200 OK", ["Content-Type: image/png"], white_png(int(width), int(height))))
        elif path.startswith("/palette/"):
            width, _, height = path[9:].partition("/")
            answer(response("200 OK", ["Content-Type: image/png"], palette_png(int(width), int(height))))
        elif path.startswith("/query-picture/"):
            width, _, height = path[15:].partition("/")
            if "&" in query and "&amp;" not in query:
                answer(response("200 OK", ["Content-Type: image/png"], white_png(int(width), int(height))))
            else:
                answer(response("404 Not Found", [], b"escaped query: " + query.encode("latin-1")))
        elif path.startswith("/truncated-picture/"):
            width, _, height = path[19:].partition("/")
            whole = response("200 OK", ["Content-Type: image/png"], white_png(int(width), int(height)))
            head, _, body = whole.partition(b"\r\n\r\n")
            send(head + b"\r\n\r\n" + body[:len(body) // 2])
        elif path.startswith("/set-cookie/"):
            answer(response("200 OK", ["Content-Type: image/png", "Set-Cookie: %s=1; path=/" % path[12:]],
                             white_png(8, 8)))
        elif path == "/huge-picture":
            answer(response("200 OK", ["Content-Type: image/png"], huge_png()))
        elif path.startswith("/big-body/"):
            n = int(path[10:])
            send_quietly(send, ("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: %d\r\n"
                                "Connection: close\r\n\r\n" % n).encode("latin-1"), n)
        elif path.startswith("/big-body-unsized/"):
            n = int(path[18:])
            send_quietly(send, b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n", n)
        elif path.startswith("/file/") and os.environ.get("MORVANE_HTTP_FILES"):
            name = os.path.basename(urllib.parse.unquote(path[6:]))
            try:
                with open(os.path.join(os.environ["MORVANE_HTTP_FILES"], name), "rb") as f:
                    answer(response("200 OK", [], f.read()))
            except OSError:
                answer(response("404 Not Found", [], b"no such file"))
        else:
            answer(response("200 OK", [], b"hello"))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    server = Server(("127.0.0.1", 0), Handler)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    with open(sys.argv[1] + ".new", "w") as f:
        f.write("%d %d\n" % (server.server_address[1], closed_port()))
    os.replace(sys.argv[1] + ".new", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
