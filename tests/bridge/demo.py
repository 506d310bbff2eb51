"""A short bridge demo: morvane-bridge against the fake OneBot 11 server.

    demo.py --bridge PATH

Prints each chat message the fake server delivers ("群111 900>") and each
post the bridge makes ("robot>"), then the bridge's own log lines.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_onebot import FakeOneBot, render  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bridge", required=True)
    args = parser.parse_args()
    data = tempfile.mkdtemp(prefix="morvane-bridge-demo-")
    fake = FakeOneBot(token="T", groups=(111, 222, 333), friends=(444,)).start()
    bridge = subprocess.Popen([args.bridge, "--url", fake.url, "--token", "T", "--data", data],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        if not fake.wait_connected(10):
            sys.exit("the bridge did not connect")
        time.sleep(0.3)
        picture = fake.picture_url("white.png") + "?rkey=abc&amp;fileid=1"
        script = [
            (111, 900, "获取权限"),
            (111, 900, "授权监控+111"),
            (111, 900, "授权直播+666"),
            (111, 900, "授权转发+222"),
            (111, 900, "私聊转图+444"),
            (111, 900, "设置延迟1-2"),
            (111, 900, "授权文字水印+Morvane"),
            (111, 666, "今晚八点直播 🎉"),
            (111, 666, [{"type": "text", "data": {"text": "新图 "}},
                        {"type": "image", "data": {"file": "x.png", "url": picture}}]),
            (111, 777, "没有被监控的人说的话"),
        ]
        for group, user, message in script:
            shown = message if isinstance(message, str) else render(message)
            print("群%d %d> %s" % (group, user, shown))
            before = len(fake.sent())
            fake.push(fake.group_event(group, user, [{"type": "text", "data": {"text": message}}]
                                       if isinstance(message, str) else message))
            time.sleep(0.6)
            for _, action, params in fake.sent()[before:]:
                where = "群%s" % params["group_id"] if action == "send_group_msg" else "好友%s" % params["user_id"]
                text = render(params["message"])
                if "base64://" in text:
                    text = text.split("base64://")[0] + "base64://…(watermarked PNG)]"
                print("  robot> %s: %s" % (where, text.replace("\n", "\\n")))
        deadline = time.monotonic() + 10
        while len(fake.sent()) < 11 and time.monotonic() < deadline:
            time.sleep(0.1)
        print("\n--- all posts, in order ---")
        for when, action, params in fake.sent():
            where = "群%s" % params["group_id"] if action == "send_group_msg" else "好友%s" % params["user_id"]
            text = render(params["message"])
            if "base64://" in text:
                text = text.split("base64://")[0] + "base64://…(watermarked PNG)]"
            print("  %s %s" % (where, text.replace("\n", "\\n")))
    finally:
        bridge.send_signal(signal.SIGTERM)
        out, _ = bridge.communicate(timeout=30)
        fake.stop()
        shutil.rmtree(data, ignore_errors=True)
    print("\n--- morvane-bridge log (standard output) ---")
    print(out.decode("utf-8", "replace"))


if __name__ == "__main__":
    main()
