"""morvane-bridge end to end against the fake OneBot 11 server.

    scenarios.py --bridge PATH [ClassName ...]

Each class is one CTest test. The owner-command and forwarding cases are those
the DLL's scenarios check, with the same replies and rows, in UTF-8.
"""

import argparse
import base64
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_onebot import FakeOneBot, decode_png, render  # noqa: E402

BRIDGE = None
OWNER, GROUP = 900, 111


def text(t):
    return [{"type": "text", "data": {"text": t}}]


class BridgeScenario(unittest.TestCase):
    token = "T"
    heartbeat_ms = 5000
    action_timeout = 2
    groups = (111, 222, 333)
    friends = (444, 555)

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="morvane-bridge-")
        self.fake = FakeOneBot(token=self.token, heartbeat_ms=self.heartbeat_ms, groups=self.groups,
                               friends=self.friends).start()
        self.lines = []
        self.bridge = None

    def tearDown(self):
        if self.bridge and self.bridge.poll() is None:
            self.bridge.send_signal(signal.SIGTERM)
            try:
                self.bridge.wait(20)
            except subprocess.TimeoutExpired:
                self.bridge.kill()
                self.bridge.wait()
        if self.bridge:
            self.bridge.stdout.close()
            self.bridge.stderr.close()
        self.fake.stop()
        shutil.rmtree(self.data, ignore_errors=True)

    # ---- the bridge process
    def start_bridge(self, token=None, wait=True, extra=()):
        token = self.token if token is None else token
        args = [BRIDGE, "--url", self.fake.url, "--data", self.data, "--action-timeout", str(self.action_timeout)]
        if token:
            args += ["--token", token]
        args += list(extra)
        if self.bridge:
            if self.bridge.poll() is None:  # a bridge left by a failed step
                self.bridge.kill()
                self.bridge.wait()
            self.bridge.stdout.close()
            self.bridge.stderr.close()
        self.bridge = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if wait:
            self.assertTrue(self.fake.wait_connected(10), "the bridge did not connect")
            self.wait_for(lambda: any(a[1] == "get_login_info" for a in self.fake.actions), "no get_login_info")

    def _read(self):
        for raw in self.bridge.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def stop_bridge(self):
        self.bridge.send_signal(signal.SIGTERM)
        code = self.bridge.wait(20)
        self.reader.join(5)
        return code

    def wait_for(self, predicate, what, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.02)
        self.fail("timed out waiting: %s\n--- bridge output:\n%s" % (what, "\n".join(self.lines[-40:])))

    def rows(self, kind):
        """The event texts of the printed run-log rows of one kind."""
        out = []
        for line in list(self.lines):
            parts = line.split("\t")
            if len(parts) >= 3 and parts[1] == kind:
                out.append("\t".join(parts[2:]))
        return out

    def ini(self, section, key):
        path = os.path.join(self.data, "配置.ini")
        if not os.path.exists(path):
            return None
        current = None
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("["):
                    current = line[1:-1]
                elif current == section and "=" in line and line.split("=", 1)[0] == key:
                    return line.split("=", 1)[1]
        return None

    def assertStored(self, section, key, value):
        """The settings file holds the value (it is saved right after the reply)."""
        deadline = time.monotonic() + 5
        while self.ini(section, key) != value and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.ini(section, key), value)

    # ---- chat
    def say(self, group, user, message, cq=False, **kw):
        if isinstance(message, str) and not cq:
            message = text(message)
        self.fake.push(self.fake.group_event(group, user, message, **kw))

    def command(self, message, group=GROUP, user=OWNER, reply=None):
        """An owner command and its one reply, rendered."""
        before = len(self.fake.sent())
        self.say(group, user, message)
        sends = self.fake.wait_sends(before + 1)
        self.assertGreater(len(sends), before, "no reply to %r\n%s" % (message, "\n".join(self.lines[-20:])))
        _, action, params = sends[before]
        self.assertEqual(action, "send_group_msg")
        self.assertEqual(params["group_id"], group)
        got = render(params["message"])
        if reply is not None:
            self.assertEqual(got, reply)
        return got

    def setup_owner(self, *commands):
        self.command("获取权限", reply="[@900] 恭喜您,获取权限成功")
        self.command("设置延迟0-0")
        for c in commands:
            self.command(c)
        self.fake.clear()

    def quiet(self, seconds=0.4):
        before = len(self.fake.sent())
        time.sleep(seconds)
        return self.fake.sent()[before:]


class OwnerCommands(BridgeScenario):
    def test_command_table(self):
        self.start_bridge()
        # Nobody owns the robot yet: commands are no commands.
        self.say(GROUP, OWNER, "授权监控+123")
        self.assertEqual(self.quiet(), [])
        self.command("获取权限", reply="[@900] 恭喜您,获取权限成功")
        self.assertStored("编辑框", "编辑框_主人", "900")
        # A second claim is an ordinary message.
        self.say(GROUP, 222, "获取权限")
        self.assertEqual(self.quiet(), [])

        table = [
            ("授权监控+5550001", "[@900] 授权监控5550001,授权监控成功", "编辑框", "编辑框_监控群", "5550001"),
            ("授权监控+5550002", "[@900] 授权监控5550002,授权监控成功", "编辑框", "编辑框_监控群",
             "5550001><br><5550002"),
            ("授权直播+333", "[@900] 授权直播333,授权直播成功", "编辑框", "编辑框_监控群成员", "333"),
            ("授权转发+6660001", "[@900] 授权转发6660001,授权转发成功", "编辑框", "编辑框_转发群", "6660001"),
            ("私聊转图+444", "[@900] 私聊转图444,私聊转图成功", "编辑框", "编辑框_转发好友", "444"),
            ("授权小尾巴+关注我们😀", "[@900] 授权小尾巴关注我们😀,授权小尾巴成功", "编辑框", "编辑框_广告", "关注我们😀"),
            ("设置延迟0-1秒", "[@900] 设置延迟0-1秒,设置延迟成功", "编辑框", "编辑框_间隔1", "1秒"),
            ("开启匿名转发", "[@900] 开启匿名转发成功", "选择框", "选择框_群匿名", "真"),
            ("关闭匿名转发", "[@900] 关闭匿名转发成功", "选择框", "选择框_群匿名", "假"),
            ("关闭直播", "[@900] 关闭直播成功", "选择框", "选择框_转图开关", "假"),
            ("关闭直播开启直播", "[@900] 开启直播成功", "选择框", "选择框_转图开关", "真"),
            ("授权监控+55500021", "[@900] 授权监控55500021,授权监控成功", "编辑框", "编辑框_监控群",
             "5550001><br><5550002><br><55500021"),
            ("取消监控+5550002", "[@900] 取消监控5550002,取消监控成功", "编辑框", "编辑框_监控群",
             "5550001><br><55500021"),
            ("授权敏感词+广告#推广", "[@900] 授权敏感词广告#推广,授权敏感词成功", "编辑框", "编辑框_敏感", "广告*推广"),
            ("取消敏感词+推广", "[@900] 取消敏感词推广,取消敏感词成功", "编辑框", "编辑框_敏感", "广告"),
            ("授权关键词替换+a=b", "[@900] 授权关键词替换a=b,授权关键词替换成功", "编辑框", "编辑框_替换", "a=b"),
            ("授权关键词替换+c=d", "[@900] 授权关键词替换c=d,授权关键词替换成功", "编辑框", "编辑框_替换", "a=b#c=d"),
            ("取消关键词+a=b", "[@900] 取消关键词a=b,取消关键词成功", "编辑框", "编辑框_替换", "c=d"),
            ("授权文字水印+水印", "[@900] 授权文字水印水印,授权文字水印成功", "编辑框", "编辑框_水印", "水印"),
        ]
        for message, reply, section, key, stored in table:
            with self.subTest(message=message):
                self.command(message, reply=reply)
                self.assertStored(section, key, stored)

        self.command("查看直播", reply="[@900] 监控群:5550001\n55500021\n监控成员:333\n转发群:6660001\n转发好友:444")
        menu = self.command("菜单")
        self.assertTrue(menu.startswith("首次使用发送:获取权限\n授权直播/取消直播+QQ号\n"), menu)
        self.assertTrue(menu.endswith("发的图片会被转发到授权转发的群\n"), menu)
        self.assertEqual(menu.count("\n"), 18)

        # Commands of others change nothing.
        self.say(GROUP, 222, "取消监控+5550001")
        self.assertEqual(self.quiet(), [])
        self.assertEqual(self.ini("编辑框", "编辑框_监控群"), "5550001><br><55500021")

    def test_private_commands_answer_privately(self):
        self.start_bridge()
        self.command("获取权限", reply="[@900] 恭喜您,获取权限成功")
        self.fake.push(self.fake.private_event(OWNER, text("授权转发+222")))
        sends = self.fake.wait_sends(2)
        self.assertEqual(len(sends), 2)
        _, action, params = sends[1]
        self.assertEqual((action, params["user_id"]), ("send_private_msg", OWNER))
        self.assertEqual(render(params["message"]), "授权转发222,授权转发成功")
        self.assertStored("编辑框", "编辑框_转发群", "222")

    def test_settings_survive_a_restart(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权小尾巴+第一行")
        self.assertEqual(self.stop_bridge(), 0)
        self.fake._connected.clear()
        self.start_bridge()
        self.command("查看直播", reply="[@900] 监控群:111\n监控成员:\n转发群:\n转发好友:")


class RefusedSaves(BridgeScenario):
    NOTICE = "配置保存失败,当前设置只在重启前有效,请检查插件数据目录是否可写、磁盘是否已满"

    def test_a_refused_save_is_told_and_the_next_good_one_is_not(self):
        self.start_bridge()
        self.command("获取权限", reply="[@900] 恭喜您,获取权限成功")
        self.assertStored("编辑框", "编辑框_主人", "900")
        path = os.path.join(self.data, "配置.ini")
        with open(path, "rb") as f:
            before = f.read()
        # Where the save writes its new file stands a folder that cannot be removed.
        blocker = os.path.join(self.data, "配置.ini.new")
        os.makedirs(os.path.join(blocker, "x"))

        sent = len(self.fake.sent())
        self.say(GROUP, OWNER, "授权监控+123")
        sends = self.fake.wait_sends(sent + 2)
        self.assertEqual([(a, p["group_id"], render(p["message"])) for _, a, p in sends[sent:]],
                         [("send_group_msg", GROUP, "[@900] 授权监控123,授权监控成功"),
                          ("send_group_msg", GROUP, "[@900] " + self.NOTICE)])
        self.wait_for(lambda: self.rows("保存失败") == ["授权监控:配置.ini 未能写入,原文件未改动"], "the run-log row")
        # Private commands are told privately.
        sent = len(self.fake.sent())
        self.fake.push(self.fake.private_event(OWNER, text("私聊转图+444")))
        sends = self.fake.wait_sends(sent + 2)
        self.assertEqual([(a, p["user_id"], render(p["message"])) for _, a, p in sends[sent:]],
                         [("send_private_msg", OWNER, "私聊转图444,私聊转图成功"),
                          ("send_private_msg", OWNER, self.NOTICE)])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

        # Room again: the next command stores everything, with its one reply.
        shutil.rmtree(blocker)
        self.command("授权转发+6660001", reply="[@900] 授权转发6660001,授权转发成功")
        self.assertStored("编辑框", "编辑框_转发群", "6660001")
        self.assertEqual(self.ini("编辑框", "编辑框_监控群"), "123")
        self.assertEqual(self.ini("编辑框", "编辑框_转发好友"), "444")
        self.assertEqual(self.quiet(), [])
        self.assertEqual(len(self.rows("保存失败")), 2)


class Forwarding(BridgeScenario):
    def forwarded(self, count):
        sends = self.fake.wait_sends(count)
        self.assertEqual(len(sends), count, "\n".join(self.lines[-30:]))
        time.sleep(0.2)
        self.assertEqual(len(self.fake.sent()), count, "more posts than expected")
        return [(a, p.get("group_id", p.get("user_id")), render(p["message"])) for _, a, p in sends]

    def test_listed_targets_rows_and_emoji(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222", "授权转发+333")
        message = "你好😀世界 👨‍👩‍👧 ＡＢＣ &[x],y"
        self.say(GROUP, 666, message)
        self.assertEqual(self.forwarded(2), [("send_group_msg", 222, message), ("send_group_msg", 333, message)])
        self.wait_for(lambda: len(self.rows("转发群")) >= 2, "rows")
        self.assertEqual(self.rows("转发群")[-2:], ["群号222内容:%s!,间隔0" % message.replace("&", "&amp;").replace(
            "[", "&#91;").replace("]", "&#93;"), "群号333内容:%s!,间隔0" % message.replace("&", "&amp;").replace(
            "[", "&#91;").replace("]", "&#93;")])

    def test_friends_all_groups_and_the_source(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "私聊转图+555", "私聊转图+444")
        self.say(GROUP, 666, "好友消息")
        self.assertEqual(self.forwarded(2), [("send_private_msg", 555, "好友消息"), ("send_private_msg", 444, "好友消息")])
        self.wait_for(lambda: len(self.rows("转发好友")) >= 2, "rows")
        self.assertEqual(self.rows("转发好友")[-2:], ["好友555内容:好友消息!间隔0", "好友444内容:好友消息!间隔0"])

        self.command("清空直播")
        self.command("授权监控+111")
        self.command("授权直播+666")
        self.command("授权转发+#")
        self.fake.clear()
        self.say(GROUP, 666, "全部群")
        self.assertEqual(self.forwarded(2), [("send_group_msg", 222, "全部群"), ("send_group_msg", 333, "全部群")])

    def test_dropped_messages(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权直播+10000", "授权转发+222", "授权敏感词+广告")
        # The robot's own message, a message_sent event, an unwatched member and group, a sensitive word.
        self.say(GROUP, 10000, "回声")
        ev = self.fake.group_event(GROUP, 666, text("自己发的"))
        ev["post_type"] = "message_sent"
        self.fake.push(ev)
        self.say(GROUP, 777, "未监控成员")
        self.say(222, 666, "未监控群")
        self.say(GROUP, 666, "这是广告")
        self.assertEqual(self.quiet(0.6), [])

    def test_anonymous_posts_under_the_robot(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222", "开启匿名转发")
        self.say(GROUP, 666, "匿名测试")
        self.assertEqual(self.forwarded(1), [("send_group_msg", 222, "匿名测试")])

    def test_implementation_quirks_and_segments(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222", "授权小尾巴+尾巴")
        url = self.fake.picture_url("white.png")
        cases = [
            # NapCat: string ids, file a name, url the address.
            (dict(string_ids=True), [{"type": "text", "data": {"text": "看"}},
                                     {"type": "image", "data": {"file": "abc.png", "url": url + "?a=1&amp;b=2",
                                                                "file_size": "10", "sub_type": 0}}],
             "看[image:%s?a=1&b=2]\n\n尾巴" % url),
            # Lagrange: file holds the address.
            ({}, [{"type": "image", "data": {"file": url}}], "[image:%s]\n\n尾巴" % url),
            # LLOneBot: file an md5, url the address.
            ({}, [{"type": "image", "data": {"file": "0123456789abcdef", "url": url}}], "[image:%s]\n\n尾巴" % url),
            # Mentions, faces, replies, and a segment the core has no code for.
            ({}, [{"type": "reply", "data": {"id": "77"}}, {"type": "at", "data": {"qq": "444"}},
                  {"type": "text", "data": {"text": " 你好"}}, {"type": "face", "data": {"id": "14"}},
                  {"type": "at", "data": {"qq": "all"}}, {"type": "mface", "data": {"emoji_id": "x,y]"}}],
             "[reply][@444] 你好[face:14][@all][mface]\n\n尾巴"),
            # The string format, entities undone.
            ({"cq": True}, "a&#91;b&#93;&amp;c[CQ:face,id=5][CQ:image,file=x.png,url=%s?k=1&amp;m=2]" % url,
             "a[b]&c[face:5][image:%s?k=1&m=2]\n\n尾巴" % url),
        ]
        for kw, message, expected in cases:
            with self.subTest(expected=expected):
                self.fake.clear()
                self.say(GROUP, 666, message, **kw)
                self.assertEqual(self.forwarded(1), [("send_group_msg", 222, expected)])
        # The unknown segment goes out as it came.
        self.fake.clear()
        self.say(GROUP, 666, [{"type": "mface", "data": {"emoji_id": "x,y]", "key": "k"}}])
        sends = self.fake.wait_sends(1)
        self.assertEqual(sends[0][2]["message"][0], {"type": "mface", "data": {"emoji_id": "x,y]", "key": "k"}})

    def test_duplicate_message_id(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222")
        self.say(GROUP, 666, "一次", message_id=5001)
        self.say(GROUP, 666, "一次", message_id=5001)
        self.say(GROUP, 666, "一次", message_id="5001")
        self.say(GROUP, 666, "一次", message_id=5002)
        self.assertEqual(self.forwarded(2), [("send_group_msg", 222, "一次")] * 2)


class Pictures(BridgeScenario):
    def test_watermarked_picture_and_expired_one(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222", "授权文字水印+水印")
        good = self.fake.picture_url("white.png") + "?rkey=1&amp;x=2"
        expired = self.fake.picture_url("expired.png")
        self.say(GROUP, 666, [{"type": "image", "data": {"file": "a.png", "url": good}},
                              {"type": "image", "data": {"file": "b.png", "url": expired}}])
        sends = self.fake.wait_sends(1, timeout=30)
        self.assertEqual(len(sends), 1, "\n".join(self.lines[-20:]))
        segments = sends[0][2]["message"]
        self.assertEqual([s["type"] for s in segments], ["image", "image"], "\n".join(self.lines[-20:]))
        first = segments[0]["data"]["file"]
        self.assertTrue(first.startswith("base64://"), first[:40])
        width, height, rows = decode_png(base64.b64decode(first[len("base64://"):]))
        self.assertEqual((width, height), (200, 120))
        # Black text near (30, 50); the picture's corners stay white.
        dark = [(x, y) for y in range(40, 120) for x in range(20, 200) if sum(rows[y][x][:3]) < 200]
        self.assertTrue(dark, "no text drawn")
        self.assertGreaterEqual(min(x for x, _ in dark), 25)
        self.assertGreaterEqual(min(y for _, y in dark), 40)
        self.assertEqual(rows[5][5][:3], (255, 255, 255))
        # The expired picture keeps its own segment, its address unescaped.
        self.assertEqual(segments[1]["data"]["file"], expired)
        self.assertIn("/white.png?rkey=1&x=2", self.fake.picture_requests)


class Failures(BridgeScenario):
    def test_retcode_and_silence_are_failed_posts(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222", "授权转发+333")
        self.fake.retcodes = [1200]
        self.say(GROUP, 666, "风控")
        self.fake.wait_sends(2)
        self.wait_for(lambda: self.rows("发送失败"), "failure row")
        self.assertIn("群号222:retcode 1200", self.rows("发送失败")[0])
        self.wait_for(lambda: len(self.rows("转发群")) >= 2, "rows")
        self.assertTrue(self.rows("转发群")[-2].endswith("[未发送]"), self.rows("转发群"))
        self.assertFalse(self.rows("转发群")[-1].endswith("[未发送]"))

        # No answer at all: a failed post after the action time-out; the next target still gets its post.
        self.fake.clear()
        self.fake.silent_sends = 1
        started = time.monotonic()
        self.say(GROUP, 666, "沉默")
        sends = self.fake.wait_sends(2, timeout=self.action_timeout + 8)
        self.assertEqual([p["group_id"] for _, _, p in sends], [222, 333])
        self.wait_for(lambda: len(self.rows("发送失败")) >= 2, "time-out row")
        self.assertIn("no answer", self.rows("发送失败")[1])
        self.assertLess(time.monotonic() - started, self.action_timeout + 8)

    def test_other_jobs_go_on_while_one_post_waits(self):
        # Posts are paced (one every 2 s for the account, no pause per target
        # here): the action time-out is long enough that the second post coming
        # before it shows it did not wait for the silent first one.
        self.action_timeout = 8
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222", "设置延迟0-0")
        self.fake.silent_sends = 1
        self.say(GROUP, 666, "第一条")
        self.fake.wait_sends(1)
        started = time.monotonic()
        self.say(GROUP, 666, "第二条")
        sends = self.fake.wait_sends(2)
        self.assertEqual(len(sends), 2)
        self.assertLess(sends[1][0] - started, self.action_timeout * 0.75)


class Reconnect(BridgeScenario):
    def test_drop_mid_burst_loses_nothing_posts_nothing_twice(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", *["授权转发+%d" % g for g in range(2001, 2009)])
        self.fake.drop_after_sends = 3
        self.say(GROUP, 666, "突发")
        sends = self.fake.wait_sends(8, timeout=20)
        time.sleep(0.5)
        targets = [p["group_id"] for _, _, p in self.fake.sent()]
        self.assertEqual(sorted(targets), list(range(2001, 2009)), "\n".join(self.lines[-30:]))
        self.assertGreaterEqual(self.fake.connections, 2)

    def test_posts_wait_while_the_handshake_is_refused(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222", "授权转发+333", "授权转发+444",
                         "设置延迟1-1")
        self.say(GROUP, 666, "等待")
        self.fake.wait_sends(1)
        self.fake.refuse_status = 503
        self.fake.drop()
        time.sleep(3)
        self.assertEqual(len(self.fake.sent()), 1)
        self.assertTrue(any(h[0] == 503 for h in self.fake.handshakes))
        self.fake.refuse_status = None
        sends = self.fake.wait_sends(3, timeout=40)
        time.sleep(1.5)
        self.assertEqual([p["group_id"] for _, _, p in self.fake.sent()], [222, 333, 444])

    def test_missed_heartbeats_mean_a_dead_link(self):
        self.heartbeat_ms = 300
        self.fake.heartbeat_ms = 300
        self.start_bridge()
        time.sleep(0.8)
        self.fake.heartbeat_ms = 0  # the server goes quiet but keeps the socket open
        self.wait_for(lambda: any("no heartbeat" in r for r in self.rows("连接")), "dead link noticed")
        self.wait_for(lambda: self.fake.connections >= 2, "reconnected")


class Schedule(BridgeScenario):
    """The network clock reads the fake server's Date header (UTC+8) through
    the address in 发布者.ini; the schedule then opens or closes forwarding."""

    def write_settings(self, start, stop):
        days = "".join("选择框_星期%s=真\n" % d for d in "一二三四五六七")
        with open(os.path.join(self.data, "配置.ini"), "w", encoding="utf-8") as f:
            f.write("[选择框]\n选择框_时间开关=真\n" + days +
                    "[编辑框]\n编辑框_主人=900\n编辑框_监控群=111\n编辑框_监控群成员=666\n编辑框_转发群=222\n"
                    "编辑框_间隔=0\n编辑框_间隔1=0\n编辑框_开始=%d\n编辑框_停止=%d\n" % (start, stop))
        with open(os.path.join(self.data, "发布者.ini"), "w", encoding="utf-8") as f:
            f.write("[时间]\n地址=http://127.0.0.1:%d/\n" % self.fake.http_port)

    def forwards_in_hours(self, start_offset, stop_offset):
        hour = time.gmtime(time.time() + 8 * 3600).tm_hour
        self.write_settings((hour + start_offset) % 24, (hour + stop_offset) % 24)
        self.start_bridge()
        self.wait_for(lambda: "/" in self.fake.picture_requests, "the clock's request")
        time.sleep(0.3)
        self.say(GROUP, 666, "定时")
        return self.fake.wait_sends(1, timeout=2)

    def test_stop_hour_closes(self):
        self.assertEqual(self.forwards_in_hours(1, 0), [])

    def test_start_hour_opens(self):
        sends = self.forwards_in_hours(0, 1)
        self.assertEqual([render(p["message"]) for _, _, p in sends], ["定时"])


class BadInput(BridgeScenario):
    def test_bad_frames_and_a_huge_message(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222")
        for raw in ["{not json", "[1,2,3]", "\"text\"", '{"post_type":"weird"}', '{"post_type":"message"}',
                    '{"post_type":"message","message_type":"group","group_id":"abc","user_id":666,"message":[]}',
                    '{"post_type":"message","message_type":"group","group_id":111,"user_id":666,"message":42}',
                    '{"post_type":"message","message_type":"group","group_id":111,"user_id":666,'
                    '"message":[{"type":1},{"data":{}},5]}',
                    '{"echo": 99999, "retcode": 0}']:
            self.fake.push_raw(raw)
        time.sleep(0.3)
        big = "长" * (1024 * 1024 // 3) + "end"
        self.say(GROUP, 666, big)
        sends = self.fake.wait_sends(1, timeout=20)
        self.assertEqual(len(sends), 1)
        self.assertEqual(render(sends[0][2]["message"]), big)
        self.assertIsNone(self.bridge.poll())
        self.assertTrue(any("无效的帧" in r for r in self.rows("事件")))


class Lifecycle(BridgeScenario):
    def test_wrong_and_missing_token(self):
        # --token "" is what the packaged service passes when no token is set.
        for args, status in ((["--token", "wrong"], "403"), ([], "401"), (["--token", ""], "401")):
            with self.subTest(args=args):
                self.start_bridge(token="", extra=args, wait=False)
                code = self.bridge.wait(15)
                err = self.bridge.stderr.read().decode()
                self.assertNotEqual(code, 0)
                self.assertIn("refused the token (HTTP %s" % status, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)

    def test_empty_token_sends_no_authorization(self):
        self.fake.token = ""
        self.start_bridge(token="", extra=["--token", ""])
        self.assertEqual(self.fake.handshakes, [(101, None)])

    def test_bad_options(self):
        for args in ([], ["--url", "http://x", "--data", self.data], ["--url", "ws://127.0.0.1:1"]):
            with self.subTest(args=args):
                p = subprocess.run([BRIDGE] + args, capture_output=True, timeout=10)
                self.assertEqual(p.returncode, 2)
                self.assertTrue(p.stderr.decode().startswith("morvane-bridge: "))

    def test_sigterm_drops_queued_posts_and_keeps_settings(self):
        self.start_bridge()
        self.setup_owner("授权监控+111", "授权直播+666", "授权转发+222", "授权转发+333", "设置延迟30-30")
        self.say(GROUP, 666, "停止前")
        self.fake.wait_sends(1)
        started = time.monotonic()
        self.assertEqual(self.stop_bridge(), 0)
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(len(self.fake.sent()), 1)
        self.assertTrue(any("丢弃未到时的转发任务 1" in r for r in self.rows("停止")), self.lines[-10:])
        self.assertStored("编辑框", "编辑框_间隔", "30")
        self.assertIn("已停止", self.rows("停止"))


def main():
    global BRIDGE
    parser = argparse.ArgumentParser()
    parser.add_argument("--bridge", required=True)
    args, rest = parser.parse_known_args()
    BRIDGE = os.path.abspath(args.bridge)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
