"""morvane-bridge against a hostile OneBot 11 server.

    hostile.py --bridge PATH [--events N] [--seed S] [--check]

The server drops the link every few seconds (now and then right after taking
a send, before answering it), refuses some handshakes with 503, answers
actions late, out of order or never, refuses one send in five with retcode
1200, and sends duplicate events (also the recent ones again after each
reconnect, as implementations do) and garbage. The events are a mix of
watched and unwatched group messages and owner commands.

What a post's fate means here, as for a real implementation: the server
performs every send it reads, unless it refuses it with a retcode; an answer
that comes late or never is a lost answer, not a lost post. The bridge never
sends a post twice: a post whose answer does not come (time-out, or the link
lost after the frame went out) is logged as failed with its outcome unknown,
as resending it could post it twice; a refused post (1200) is logged and not
retried, as the DLL does when the host refuses a post. So every admitted post
arrives exactly once, or is refused and logged; none twice. The one case
OneBot 11 leaves open is a frame written just as the link drops and never
read by the server: its worker's row says the outcome is unknown, and it is
counted apart ("unknown outcome"). None may be lost silently.

Prints the figures; with --check the exit status says whether they hold.
"""

import argparse
import asyncio
import collections
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_onebot import FakeOneBot, render  # noqa: E402

OWNER, WATCHED_GROUP, WATCHED_MEMBER, TARGET = 900, 111, 666, 222
ACTION_TIMEOUT = 3
REPLAY = 100  # events sent again after each reconnect


def text(t):
    return [{"type": "text", "data": {"text": t}}]


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class HostileOneBot(FakeOneBot):
    def __init__(self, seed, **kw):
        super().__init__(**kw)
        self.rng = random.Random(seed)
        self.hostile = False  # off while the owner sets the robot up
        self.performed = []  # rendered texts of the sends carried out
        self.refused = []  # rendered texts of the sends answered with 1200
        self.send_count = 0
        self.answers = collections.Counter()
        self.drops = 0
        self.refused_handshakes = 0
        self.refuse_next = 0
        self.recent = collections.deque(maxlen=REPLAY)

    async def _check(self, path, headers):
        if self.refuse_next > 0:
            self.refuse_next -= 1
            self.refused_handshakes += 1
            return (503, [("Content-Type", "text/plain"), ("Connection", "close")], b"busy\n")
        return await super()._check(path, headers)

    async def _session(self, ws, path=None):
        async def replay():
            await asyncio.sleep(0.05)
            for frame in list(self.recent):
                try:
                    await ws.send(frame)
                except websockets.ConnectionClosed:
                    return
        if self.hostile:
            asyncio.ensure_future(replay())
        await super()._session(ws, path)

    def _abort(self, ws):
        self.drops += 1
        if self.rng.random() < 0.3:
            self.refuse_next = self.rng.randint(1, 2)
        ws.transport.abort()

    async def _answer(self, ws, frame):
        name, params, echo = frame.get("action"), frame.get("params", {}), frame.get("echo")
        with self.lock:
            self.actions.append((time.monotonic(), name, params, echo))
        retcode, data, mode = 0, None, "prompt"
        if name in ("send_group_msg", "send_private_msg"):
            shown = render(params.get("message", []))
            self.send_count += 1
            if self.hostile and self.send_count % 5 == 0:
                # A refusal is always answered (in time or late): the bridge can know it.
                retcode = 1200
                mode = self.rng.choices(["prompt", "late"], [80, 20])[0]
                self.refused.append(shown)
            else:
                self.performed.append(shown)
                self._next_message_id += 1
                data = {"message_id": self._next_message_id}
                if self.hostile:
                    # Each kind comes early and often, so a short run meets them all.
                    mode = ("take-and-drop" if self.send_count % 7 == 3 else "never" if self.send_count % 11 == 4
                            else "after-timeout" if self.send_count % 13 == 6
                            else self.rng.choices(["prompt", "late"], [80, 20])[0])
        elif name == "get_login_info":
            data = {"user_id": self.self_id, "nickname": "robot"}
            if self.hostile:
                mode = self.rng.choice(["prompt", "late"])
        self.answers[mode] += 1
        if mode == "never":
            return
        if mode == "take-and-drop":
            self._abort(ws)
            return
        delay = {"prompt": self.rng.uniform(0, 0.05), "late": self.rng.uniform(1.2, 2.5),
                 "after-timeout": self.rng.uniform(ACTION_TIMEOUT + 0.5, ACTION_TIMEOUT + 2)}[mode]
        await asyncio.sleep(delay)
        reply = {"status": "ok" if retcode == 0 else "failed", "retcode": retcode, "data": data, "echo": echo}
        if retcode:
            reply["wording"] = "risk control"
        try:
            await ws.send(json.dumps(reply))
        except websockets.ConnectionClosed:
            pass

    async def dropper(self, running):
        while running():
            await asyncio.sleep(self.rng.uniform(2, 6))
            ws = self._ws
            if ws is not None and running():
                self._abort(ws)

    async def deliver(self, frame, remember=True):
        """Sends one frame when connected; a frame lost with the link comes again in the replay."""
        if remember:
            self.recent.append(frame)
        while True:
            ws = self._ws
            if ws is None:
                await asyncio.sleep(0.05)
                continue
            try:
                await ws.send(frame)
                return
            except websockets.ConnectionClosed:
                if remember:
                    return
                await asyncio.sleep(0.05)


GARBAGE = [
    "{not json", "[1,2,3]", "\"text\"", "", "null", '{"post_type":"weird"}', '{"post_type":"message"}',
    '{"post_type":"notice","notice_type":"group_recall","group_id":111}',
    '{"post_type":"message","message_type":"group","group_id":"abc","user_id":666,"message":[]}',
    '{"post_type":"message","message_type":"group","group_id":111,"user_id":666,"message":42}',
    '{"post_type":"message","message_type":"group","group_id":111,"user_id":666,"message":[{"type":1},5]}',
    '{"post_type":"meta_event","meta_event_type":"heartbeat","interval":99999999999999999}',
    '{"echo": 424242, "retcode": 0}', '{"echo": "x", "retcode": 1200}',
    '{"post_type":"message","message_type":"group","group_id":111,"user_id":666,"message_id":1,'
    '"message":[{"type":"at","data":{"qq":"-1"}}]}',
]


class Run:
    def __init__(self, bridge_path, events, seed):
        self.events = events
        self.rng = random.Random(seed + 1)
        self.data = tempfile.mkdtemp(prefix="morvane-hostile-")
        self.fake = HostileOneBot(seed, token="T", heartbeat_ms=1000).start()
        self.lines = []
        self.bridge = subprocess.Popen(
            [bridge_path, "--url", self.fake.url, "--token", "T", "--data", self.data,
             "--action-timeout", str(ACTION_TIMEOUT)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        threading.Thread(target=self._read, daemon=True).start()
        self.watched = []  # tokens of the watched messages sent
        self.commands = []  # tokens of the owner commands sent
        self.counts = collections.Counter()
        self.rss = []
        self.running = True

    def _read(self):
        for raw in self.bridge.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if "\t发送失败\t" in line or "\t连接\t" in line or "\t转发群\t" in line:
                self.lines.append(line)

    def call(self, coroutine, timeout=600):
        return asyncio.run_coroutine_threadsafe(coroutine, self.fake._loop).result(timeout)

    def owner(self, command, timeout=30):
        if not self.fake.wait_connected(timeout):
            return False
        before = len(self.fake.performed)
        self.fake.push(self.fake.group_event(WATCHED_GROUP, OWNER, text(command)))
        deadline = time.monotonic() + timeout
        while len(self.fake.performed) == before and time.monotonic() < deadline:
            time.sleep(0.02)
        return len(self.fake.performed) > before

    async def produce(self):
        fake = self.fake
        pace = 600.0 / 20000  # about 33 events a second: the watched ones come every 3 s
        for n in range(1, self.events + 1):
            kind = self.rng.choices(["watched", "unwatched", "command", "garbage"], [1, 96, 0.5, 2.5])[0]
            if kind == "garbage":
                frame = self.rng.choice(GARBAGE + [bytes(self.rng.randrange(256) for _ in range(40)).decode(
                    "latin-1")])
                await fake.deliver(frame, remember=False)
            else:
                if kind == "watched":
                    token = "w%d" % n
                    self.watched.append(token)
                    event = fake.group_event(WATCHED_GROUP, WATCHED_MEMBER, text("转发 %s 😀" % token),
                                             string_ids=self.rng.random() < 0.3)
                elif kind == "command":
                    token = "c%d" % n
                    self.commands.append(token)
                    event = fake.group_event(WATCHED_GROUP, OWNER, text("授权小尾巴+%s" % token))
                else:
                    group, user = self.rng.choice([(WATCHED_GROUP, 777), (333, WATCHED_MEMBER), (333, 778)])
                    event = fake.group_event(group, user, text("闲聊 %d" % n))
                frame = json.dumps(event, ensure_ascii=False)
                await fake.deliver(frame)
                if self.rng.random() < 0.03:
                    self.counts["duplicates sent"] += 1
                    await fake.deliver(frame, remember=False)
            self.counts[kind] += 1
            self.counts["events"] = n
            await asyncio.sleep(pace)

    def run(self):
        started = time.monotonic()
        if not self.fake.wait_connected(10):
            sys.exit("the bridge did not connect")
        for command in ("获取权限", "授权监控+%d" % WATCHED_GROUP, "授权直播+%d" % WATCHED_MEMBER,
                        "授权转发+%d" % TARGET, "设置延迟0-0"):
            if not self.owner(command):
                sys.exit("no reply to the set-up command %s" % command)
        self.rss.append((0, rss_kib(self.bridge.pid)))
        self.fake.hostile = True
        dropper = asyncio.run_coroutine_threadsafe(self.fake.dropper(lambda: self.running), self.fake._loop)
        producer = asyncio.run_coroutine_threadsafe(self.produce(), self.fake._loop)
        mark = 1000
        while not producer.done():
            time.sleep(0.1)
            while self.counts["events"] >= mark:
                self.rss.append((mark, rss_kib(self.bridge.pid)))
                mark += 1000
        producer.result()
        self.running = False
        dropper.cancel()
        # Every post admitted goes out at the account's pace; wait until the
        # last one has arrived or been refused, and the answers that were to
        # come have come.
        expected = set(self.watched)
        deadline = time.monotonic() + 2.5 * len(expected) + 120
        while time.monotonic() < deadline:
            seen = {t for t in expected if any(t in s for s in self.fake.performed + self.fake.refused)}
            if len(seen) == len(expected):
                break
            time.sleep(0.5)
        time.sleep(ACTION_TIMEOUT + 3)
        self.fake.hostile = False
        connected = self.fake._ws is not None and self.bridge.poll() is None and self.owner("授权小尾巴+完", 30)
        self.rss.append((self.events, rss_kib(self.bridge.pid)))
        wall = time.monotonic() - started
        return self.figures(connected, wall)

    def figures(self, connected, wall):
        fake = self.fake

        rows = [line for line in self.lines if "\t转发群\t" in line]

        def tally(tokens, row_of):
            arrived = refused = duplicates = unknown = silent = 0
            for token in tokens:
                # A token is followed by a space (posts) or ends the reply's word (commands).
                needle = token + " " if token.startswith("w") else token + ","
                a = sum(1 for s in fake.performed if needle in s)
                r = sum(1 for s in fake.refused if needle in s)
                arrived += a == 1 and r == 0
                refused += r == 1 and a == 0
                duplicates += max(0, a + r - 1)
                if a + r == 0:
                    # Written when the link dropped and never read by the server:
                    # fine only if the bridge did not call it sent.
                    if row_of(needle):
                        unknown += 1
                    else:
                        silent += 1
            return arrived, refused, duplicates, unknown, silent

        def post_row_marked(needle):
            return any(needle in line and line.endswith(("[结果未知]", "[待回答]", "[未发送]")) for line in rows)

        posts = tally(self.watched, post_row_marked)
        # Command replies have no row of their own; their failures are counted instead.
        reply_failures = [line for line in self.lines if "\t发送失败\t群号%d:" % WATCHED_GROUP in line
                          and "retcode 1200" not in line]
        budget = [len(reply_failures)]

        def reply_failure_logged(needle):
            budget[0] -= 1
            return budget[0] >= 0

        replies = tally(self.commands, reply_failure_logged)
        failed_rows = sum(1 for line in self.lines if "\t发送失败\t" in line and "retcode 1200" in line)
        # The worker's row of a refused post must not read as a post made.
        refused_as_sent = sum(1 for token in self.watched
                              if any(token + " " in s for s in fake.refused)
                              and any(token + " " in line and not line.endswith("]") for line in rows))
        return {
            "events": self.counts["events"], "watched": self.counts["watched"],
            "unwatched": self.counts["unwatched"], "owner commands": self.counts["command"],
            "garbage": self.counts["garbage"], "duplicates sent": self.counts["duplicates sent"],
            "admitted posts": len(self.watched), "posts": posts, "replies": replies,
            "1200 rows": failed_rows, "1200 answers": len(fake.refused), "refused as sent": refused_as_sent,
            "worker rows": len(rows),
            "reconnects": fake.connections - 1, "drops": fake.drops, "refused handshakes": fake.refused_handshakes,
            "answers": dict(fake.answers), "connected at end": connected, "rss": self.rss, "wall": wall,
        }

    def stop(self):
        if self.bridge.poll() is None:
            self.bridge.send_signal(signal.SIGTERM)
            try:
                self.bridge.wait(30)
            except subprocess.TimeoutExpired:
                self.bridge.kill()
                self.bridge.wait()
        self.fake.stop()
        shutil.rmtree(self.data, ignore_errors=True)


def report(f):
    a, r, d, unknown, lost = f["posts"]
    ca, cr, cd, cunknown, clost = f["replies"]
    print("events:            %d (watched %d, unwatched %d, owner commands %d, garbage %d, duplicates sent %d,"
          " plus %d replayed after reconnects)" % (f["events"], f["watched"], f["unwatched"], f["owner commands"],
                                                   f["garbage"], f["duplicates sent"], REPLAY * f["reconnects"]))
    print("admitted posts:    %d" % f["admitted posts"])
    print("posts arrived:     %d once, %d refused with 1200 (not retried), %d duplicates, %d of unknown outcome"
          " (written as the link dropped, never read by the server; logged, not resent), %d lost silently" %
          (a, r, d, unknown, lost))
    print("command replies:   %d of %d arrived once, %d refused with 1200, %d duplicates, %d of unknown outcome"
          " (logged), %d lost silently" % (ca, f["owner commands"], cr, cd, cunknown, clost))
    print("1200 answers:      %d, \"发送失败 ... retcode 1200\" rows: %d, refused posts whose row reads as sent: %d"
          % (f["1200 answers"], f["1200 rows"], f["refused as sent"]))
    print("worker rows:       %d" % f["worker rows"])
    print("answers:           %s" % ", ".join("%s %d" % kv for kv in sorted(f["answers"].items())))
    print("reconnects:        %d (server drops %d, handshakes refused with 503: %d)" %
          (f["reconnects"], f["drops"], f["refused handshakes"]))
    print("connected at end:  %s" % ("yes" if f["connected at end"] else "NO"))
    print("VmRSS KiB:         %s" % ", ".join("%d@%d" % (kib, n) for n, kib in f["rss"]))
    print("wall time:         %.1f s" % f["wall"])


def holds(f):
    a, r, d, unknown, lost = f["posts"]
    ca, cr, cd, cunknown, clost = f["replies"]
    return (d == 0 and lost == 0 and a + r + unknown == f["admitted posts"] and cd == 0 and clost == 0
            and f["refused as sent"] == 0 and f["connected at end"] and f["reconnects"] > 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--events", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=14)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    run = Run(os.path.abspath(args.bridge), args.events, args.seed)
    try:
        figures = run.run()
    finally:
        run.stop()
    report(figures)
    if args.check and not holds(figures):
        print("--- bridge rows (failures and link):\n" + "\n".join(run.lines[-40:]))
        sys.exit(1)


if __name__ == "__main__":
    main()
