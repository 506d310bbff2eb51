"""Bridge benchmark: events per second through morvane-bridge on loopback,
for unwatched and for watched messages, and the bridge's memory (VmRSS) after
10,000 and after 100,000 events. Prints figures; asserts nothing.

    bench.py --bridge PATH
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_onebot import FakeOneBot  # noqa: E402


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Bench:
    def __init__(self, bridge_path):
        self.data = tempfile.mkdtemp(prefix="morvane-bridge-bench-")
        self.fake = FakeOneBot(token="T", heartbeat_ms=30000).start()
        self.bridge = subprocess.Popen([bridge_path, "--url", self.fake.url, "--token", "T", "--data", self.data],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        threading.Thread(target=lambda: [None for _ in self.bridge.stdout], daemon=True).start()
        if not self.fake.wait_connected(10):
            sys.exit("the bridge did not connect")
        time.sleep(0.3)
        self.message_id = 1

    def events(self, count, user, text="benchmark message 测试"):
        out = []
        for _ in range(count):
            self.message_id += 1
            out.append(json.dumps(self.fake.group_event(111, user, [{"type": "text", "data": {"text": text}}],
                                                        message_id=self.message_id), ensure_ascii=False))
        return out

    def owner(self, text):
        before = len(self.fake.sent())
        self.fake.push(self.fake.group_event(111, 900, [{"type": "text", "data": {"text": text}}]))
        self.fake.wait_sends(before + 1, timeout=600)

    def drain(self):
        """Every earlier event has been handled once the owner's reply arrives."""
        self.owner("查看直播")

    def stop(self):
        self.bridge.send_signal(signal.SIGTERM)
        self.bridge.wait(30)
        self.fake.stop()
        shutil.rmtree(self.data, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--unwatched", type=int, default=20000)
    parser.add_argument("--watched", type=int, default=5000)
    args = parser.parse_args()
    b = Bench(args.bridge)
    try:
        for command in ("获取权限", "授权监控+111", "授权直播+666", "授权转发+222", "设置延迟0-0"):
            b.owner(command)

        frames = b.events(args.unwatched, 777)
        start = time.monotonic()
        b.fake.push_many(frames)
        b.drain()
        elapsed = time.monotonic() - start
        print("unwatched: %d events in %.2f s = %.0f events/s" % (args.unwatched, elapsed, args.unwatched / elapsed))

        # Watched events are admitted at this rate; their posts go out at the
        # account's pace (one every 2 s), the backlog beyond its bound dropped with rows.
        frames = b.events(args.watched, 666)
        before = len(b.fake.sent())
        start = time.monotonic()
        b.fake.push_many(frames)
        b.drain()
        elapsed = time.monotonic() - start
        posted = len(b.fake.sent()) - before - 1
        print("watched:   %d events admitted (one target, pause 0) in %.2f s = %.0f events/s; %d posted meanwhile" %
              (args.watched, elapsed, args.watched / elapsed, posted))

        # Memory: one watched event in ten, the rest unwatched.
        sent = 0
        marks = {}
        for total in (10000, 100000):
            while sent < total:
                chunk = min(10000, total - sent)
                frames = b.events(chunk // 10, 666) + b.events(chunk - chunk // 10, 777)
                b.fake.push_many(frames)
                sent += chunk
            b.drain()
            marks[total] = rss_kib(b.bridge.pid)
            print("memory after %6d events of the memory run (%d since start): VmRSS %d KiB" %
                  (total, total + args.unwatched + args.watched, marks[total]))
        print("memory growth from 10,000 to 100,000 events: %+d KiB" % (marks[100000] - marks[10000]))
    finally:
        b.stop()


if __name__ == "__main__":
    main()
