"""A fake OneBot 11 implementation on 127.0.0.1 for the bridge's tests.

Forward WebSocket on "/": checks the token (401 without one, 403 for a wrong
one), sends a lifecycle event and heartbeats, answers actions by echo and
records every send with its time. A test pushes events (array or string
format, with the quirks of NapCat, Lagrange and LLOneBot) and can inject
retcodes, slow or missing answers, duplicate events, refused handshakes and
dropped connections. An HTTP server beside it serves pictures, one of them
"expired" (HTTP 400), and a Date header for the network clock.
"""

import asyncio
import http.server
import json
import struct
import threading
import time
import zlib

import websockets
import websockets.server

# ---------------------------------------------------------------- pictures


def make_png(width, height, rgb=(255, 255, 255)):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def decode_png(data):
    """(width, height, rows of (r, g, b, a)) for 8-bit RGB/RGBA/grey PNGs."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert depth == 8 and interlace == 0, "unsupported PNG"
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
        prev = line
        pixels = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if channels == 1:
                pixels.append((px[0], px[0], px[0], 255))
            elif channels == 2:
                pixels.append((px[0], px[0], px[0], px[1]))
            elif channels == 3:
                pixels.append((px[0], px[1], px[2], 255))
            else:
                pixels.append(tuple(px))
        rows.append(pixels)
    return width, height, rows


class _PictureHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _answer(self, with_body):
        server = self.server.owner
        path = self.path.split("?")[0]
        server.picture_requests.append(self.path)
        if path == "/expired.png":
            body, status, kind = b"expired", 400, "text/plain"
        elif path in server.pictures:
            body, status, kind = server.pictures[path], 200, "image/png"
        elif path == "/":
            body, status, kind = b"", 200, "text/html"
        else:
            body, status, kind = b"no such picture", 404, "text/plain"
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def do_GET(self):
        self._answer(True)

    def do_HEAD(self):
        self._answer(False)


# ---------------------------------------------------------------- the server


class FakeOneBot:
    def __init__(self, token="T", self_id=10000, heartbeat_ms=5000, groups=(), friends=()):
        self.token = token
        self.self_id = self_id
        self.heartbeat_ms = heartbeat_ms
        self.groups = list(groups)
        self.friends = list(friends)
        self.lock = threading.Lock()
        self.sends = []  # (monotonic time, action, params)
        self.actions = []  # every action received: (time, action, params, echo)
        self.handshakes = []  # (status, authorization) for every attempt
        self.refuse_status = None  # answer every handshake with this status while set
        self.retcodes = []  # retcodes for the next sends, in order
        self.silent_sends = 0  # the next sends get no answer at all
        self.slow_seconds = 0.0  # delay before each answer
        self.drop_after_sends = None  # abort the connection after answering this many more sends
        self.connections = 0
        self.pictures = {"/white.png": make_png(200, 120), "/big.png": make_png(640, 480)}
        self.picture_requests = []
        self._ws = None
        self._connected = threading.Event()
        self._next_message_id = 1000

    # ---- life
    def start(self):
        self._loop = asyncio.new_event_loop()
        ready = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(ready,), daemon=True)
        self._thread.start()
        ready.wait(10)
        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _PictureHandler)
        self.http.owner = self
        self.http_port = self.http.server_address[1]
        self._http_thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self._http_thread.start()
        return self

    def _run(self, ready):
        asyncio.set_event_loop(self._loop)

        async def main():
            self._server = await websockets.serve(
                self._session, "127.0.0.1", 0, process_request=self._check, max_size=None, ping_interval=None)
            self.port = self._server.sockets[0].getsockname()[1]
            ready.set()
            await self._server.wait_closed()

        self._stop_future = self._loop.create_task(main())
        self._loop.run_forever()

    def stop(self):
        def close():
            self._server.close()
        self._loop.call_soon_threadsafe(close)
        time.sleep(0.2)
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(5)
        self.http.shutdown()
        self.http.server_close()

    @property
    def url(self):
        return "ws://127.0.0.1:%d" % self.port

    def picture_url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.http_port, name)

    # ---- handshake
    async def _check(self, path, headers):
        auth = headers.get("Authorization")
        query_token = None
        if "access_token=" in path:
            query_token = path.split("access_token=", 1)[1].split("&")[0]
        given = query_token if query_token is not None else (auth[7:] if auth and auth.startswith("Bearer ") else None)
        status = None
        if self.refuse_status:
            status = self.refuse_status
        elif self.token and given is None:
            status = 401
        elif self.token and given != self.token:
            status = 403
        with self.lock:
            self.handshakes.append((status or 101, auth))
        if status:
            return (http.HTTPStatus(status), [("Content-Type", "text/plain"), ("Connection", "close")], b"refused\n")
        return None

    # ---- session
    async def _session(self, ws, path=None):
        self._ws = ws
        self.connections += 1
        self._connected.set()
        await ws.send(json.dumps({"time": int(time.time()), "self_id": self.self_id, "post_type": "meta_event",
                                  "meta_event_type": "lifecycle", "sub_type": "connect"}))
        beat = asyncio.ensure_future(self._heartbeat(ws))
        try:
            async for frame in ws:
                try:
                    action = json.loads(frame)
                except ValueError:
                    continue
                asyncio.ensure_future(self._answer(ws, action))
        except websockets.ConnectionClosed:
            pass
        finally:
            beat.cancel()
            if self._ws is ws:
                self._ws = None
                self._connected.clear()

    async def _heartbeat(self, ws):
        while self.heartbeat_ms:
            await asyncio.sleep(self.heartbeat_ms / 1000)
            await ws.send(json.dumps({"time": int(time.time()), "self_id": self.self_id, "post_type": "meta_event",
                                      "meta_event_type": "heartbeat", "interval": self.heartbeat_ms,
                                      "status": {"online": True, "good": True}}))

    async def _answer(self, ws, frame):
        name, params, echo = frame.get("action"), frame.get("params", {}), frame.get("echo")
        now = time.monotonic()
        silent, retcode, drop = False, 0, False
        with self.lock:
            self.actions.append((now, name, params, echo))
            if name in ("send_group_msg", "send_private_msg"):
                self.sends.append((now, name, params))
                if self.silent_sends > 0:
                    self.silent_sends -= 1
                    silent = True
                elif self.retcodes:
                    retcode = self.retcodes.pop(0)
                if self.drop_after_sends is not None:
                    self.drop_after_sends -= 1
                    if self.drop_after_sends <= 0:
                        self.drop_after_sends = None
                        drop = True
            slow = self.slow_seconds
        if silent:
            return
        if slow:
            await asyncio.sleep(slow)
        data = None
        if name == "get_login_info":
            data = {"user_id": self.self_id, "nickname": "robot"}
        elif name in ("send_group_msg", "send_private_msg"):
            self._next_message_id += 1
            data = {"message_id": self._next_message_id} if retcode == 0 else None
        elif name == "get_group_list":
            data = [{"group_id": g, "group_name": "群%d" % g, "member_count": 3} for g in self.groups]
        elif name == "get_friend_list":
            data = [{"user_id": f, "nickname": "友%d" % f, "remark": ""} for f in self.friends]
        reply = {"status": "ok" if retcode == 0 else "failed", "retcode": retcode, "data": data, "echo": echo}
        if retcode:
            reply["wording"] = "risk control" if retcode == 1200 else "failed"
        try:
            await ws.send(json.dumps(reply))
            if drop:
                ws.transport.abort()
        except websockets.ConnectionClosed:
            pass

    # ---- what a test does
    def wait_connected(self, timeout=10):
        return self._connected.wait(timeout)

    def push_raw(self, text):
        ws = self._ws
        assert ws is not None, "no bridge connected"
        asyncio.run_coroutine_threadsafe(ws.send(text), self._loop).result(10)

    def push_many(self, texts):
        """Sends frames back to back from the server's loop (for benchmarks)."""
        ws = self._ws
        assert ws is not None, "no bridge connected"

        async def send_all():
            for text in texts:
                await ws.send(text)
        asyncio.run_coroutine_threadsafe(send_all(), self._loop).result(600)

    def push(self, event):
        self.push_raw(json.dumps(event, ensure_ascii=False))

    def drop(self):
        ws = self._ws
        if ws is not None:
            self._loop.call_soon_threadsafe(ws.transport.abort)

    def next_message_id(self):
        self._next_message_id += 1
        return self._next_message_id

    def group_event(self, group, user, message, message_id=None, string_ids=False, self_id=None):
        message_id = message_id if message_id is not None else self.next_message_id()
        ident = (lambda v: str(v)) if string_ids else (lambda v: v)
        return {"time": int(time.time()), "self_id": ident(self_id or self.self_id), "post_type": "message",
                "message_type": "group", "sub_type": "normal", "message_id": message_id,
                "group_id": ident(group), "user_id": ident(user), "message": message,
                "raw_message": message if isinstance(message, str) else "", "font": 0,
                "sender": {"user_id": ident(user), "nickname": "n", "card": "", "role": "member"}}

    def private_event(self, user, message, message_id=None):
        return {"time": int(time.time()), "self_id": self.self_id, "post_type": "message",
                "message_type": "private", "sub_type": "friend",
                "message_id": message_id if message_id is not None else self.next_message_id(),
                "user_id": user, "message": message, "raw_message": "", "font": 0,
                "sender": {"user_id": user, "nickname": "n"}}

    def sent(self):
        with self.lock:
            return list(self.sends)

    def clear(self):
        with self.lock:
            self.sends.clear()
            self.actions.clear()

    def wait_sends(self, count, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(self.sent()) >= count:
                return self.sent()
            time.sleep(0.02)
        return self.sent()


def render(message):
    """A posted message as one comparable text: at as "[@qq]", pictures as
    "[image:file]", other segments as "[type]"; text as it is."""
    if isinstance(message, str):
        return message
    out = []
    for segment in message:
        kind, data = segment.get("type"), segment.get("data", {})
        if kind == "text":
            out.append(data.get("text", ""))
        elif kind == "at":
            out.append("[@%s]" % data.get("qq"))
        elif kind == "image":
            out.append("[image:%s]" % data.get("file"))
        elif kind == "face":
            out.append("[face:%s]" % data.get("id"))
        else:
            out.append("[%s]" % kind)
    return "".join(out)
