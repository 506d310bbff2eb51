#!/usr/bin/env python3
"""Runs the installed morvane-bridge service in a Debian root, as its unit says,
against the tests' fake OneBot 11 server on loopback, and checks that it
connects and forwards.

    service-check.py ROOT

There is no systemd in a chroot, so this does what systemd would do with the
unit's [Service] section: User/Group, EnvironmentFile, StateDirectory(+Mode),
WorkingDirectory, UMask and ExecStart with systemd's ${VAR} and $VAR rules.
The installed /etc/default/morvane-bridge is edited to name the fake server and
keeps its empty token, which the fake server (no token) must see as none.
"""

import base64
import os
import re
import shlex
import signal
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "bridge"))
from fake_onebot import FakeOneBot, decode_png, render  # noqa: E402

UNIT = "/lib/systemd/system/morvane-bridge.service"
OWNER, MEMBER, WATCHED, TARGET = 900, 666, 111, 222


def unit_section(text, section):
    """The keys of one section; a repeated key keeps its last value, as the keys read here do."""
    values, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("["):
            current = line.strip("[]")
        elif current == section and "=" in line:
            key, value = line.split("=", 1)
            values[key.strip()] = value.strip()
    return values


def environment_file(text):
    """KEY=VALUE lines as systemd reads them: comments, quotes, no expansion."""
    env = {}
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in "#;" or "=" not in line:
            continue
        key, value = line.split("=", 1)
        words = shlex.split(value) if value.strip() else [""]
        env[key.strip()] = " ".join(words)
    return env


def exec_argv(line, env):
    """ExecStart's words: "${X}" alone is exactly one argument (empty too), "$X" alone
    splits at white space, and either inside a word is replaced in place."""
    line = line.lstrip("-@:+!")
    argv = []
    for word in shlex.split(line):
        whole = re.fullmatch(r"\$\{(\w+)\}", word)
        bare = re.fullmatch(r"\$(\w+)", word)
        if whole:
            argv.append(env.get(whole.group(1), ""))
        elif bare:
            argv.extend(env.get(bare.group(1), "").split())
        else:
            argv.append(re.sub(r"\$\{(\w+)\}", lambda m: env.get(m.group(1), ""), word))
    return argv


def main():
    root = sys.argv[1]
    service = unit_section(open(root + UNIT, encoding="utf-8").read(), "Service")
    user, group = service["User"], service.get("Group", service["User"])
    state = "/var/lib/" + service["StateDirectory"]
    failures = []

    def check(ok, what):
        print(("ok: " if ok else "FAILED: ") + what, flush=True)
        if not ok:
            failures.append(what)

    fake = FakeOneBot(token="", groups=(WATCHED, TARGET)).start()
    env_path = service["EnvironmentFile"].lstrip("-")
    with open(root + env_path, encoding="utf-8") as f:
        shipped = f.read()
    edited = re.sub(r"(?m)^MORVANE_URL=.*$", "MORVANE_URL=" + fake.url, shipped)
    with open(root + env_path, "w", encoding="utf-8") as f:
        f.write(edited)
    env = environment_file(edited)
    argv = exec_argv(service["ExecStart"], env)
    print("== ExecStart as systemd expands it: %s" % shlex.join(argv), flush=True)
    check(argv[argv.index("--token") + 1] == "", "the shipped configuration passes an empty token")

    def in_root(*command, **kw):
        return subprocess.run(["chroot", root, *command], check=True, **kw)

    # StateDirectory: created if missing and always given to the service's user.
    mode = service.get("StateDirectoryMode", "0755")
    in_root("install", "-d", "-m", mode, state)
    in_root("chown", "%s:%s" % (user, group), state)
    in_root("chmod", mode, state)

    account = in_root("getent", "passwd", user, capture_output=True, text=True).stdout.split(":")
    uid, home, shell = account[2], account[5], account[6].strip()
    service_env = ["USER=" + user, "LOGNAME=" + user, "HOME=" + home, "SHELL=" + shell,
                   "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"]
    service_env += ["%s=%s" % kv for kv in env.items()]
    command = ["chroot", root, "setpriv", "--reuid=" + user, "--regid=" + group, "--init-groups",
               "env", "-i", *service_env,
               "sh", "-c", 'umask "$1" && cd "$2" && shift 2 && exec "$@"', "unit",
               service.get("UMask", "0022"), service.get("WorkingDirectory", "/"), *argv]
    bridge = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines = []

    def read():
        for raw in bridge.stdout:
            lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
    reader = threading.Thread(target=read, daemon=True)
    reader.start()

    def wait_for(predicate, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.05)
        return False

    try:
        check(fake.wait_connected(20), "the service connected to the fake server at " + fake.url)
        check(fake.handshakes[:1] == [(101, None)], "its handshake carried no Authorization header")
        check(wait_for(lambda: any(a[1] == "get_login_info" for a in fake.actions)), "it asked get_login_info")
        # chroot, setpriv, env and sh each exec the next: the bridge keeps this pid.
        with open("/proc/%d/status" % bridge.pid) as f:
            uids = set(re.search(r"^Uid:\s+(.*)$", f.read(), re.M).group(1).split())
        check(uids == {uid}, "the bridge runs as %s (uid %s)" % (user, uid))

        script = ["获取权限", "授权监控+%d" % WATCHED, "授权直播+%d" % MEMBER, "授权转发+%d" % TARGET,
                  "设置延迟1-1", "授权文字水印+莫尔文"]
        for i, text in enumerate(script):
            before = len(fake.sent())
            print("群%d %d> %s" % (WATCHED, OWNER, text), flush=True)
            fake.push(fake.group_event(WATCHED, OWNER, [{"type": "text", "data": {"text": text}}]))
            check(wait_for(lambda: len(fake.sent()) > before), "the owner command %s got a reply" % text)
            for _, _, params in fake.sent()[before:]:
                print("  robot> 群%s: %s" % (params.get("group_id"), render(params["message"])), flush=True)

        before = len(fake.sent())
        picture = fake.picture_url("white.png") + "?rkey=abc&amp;fileid=1"
        message = [{"type": "text", "data": {"text": "今晚八点直播 🎉"}},
                   {"type": "image", "data": {"file": "x.png", "url": picture}}]
        print("群%d %d> %s" % (WATCHED, MEMBER, render(message)), flush=True)
        fake.push(fake.group_event(WATCHED, MEMBER, message))
        check(wait_for(lambda: any(p.get("group_id") == TARGET for _, _, p in fake.sent()[before:]), 30),
              "the watched message was forwarded to group %d" % TARGET)
        forwards = [p for _, a, p in fake.sent()[before:] if a == "send_group_msg" and p.get("group_id") == TARGET]
        if forwards:
            segments = forwards[0]["message"]
            shown = render(segments)
            print("  robot> 群%d: %s" % (TARGET, re.sub(r"base64://[^\],]*", "base64://…", shown)), flush=True)
            check(any(s["type"] == "text" and "今晚八点直播 🎉" in s["data"]["text"] for s in segments),
                  "the forward carries the text, emoji included")
            images = [s["data"]["file"] for s in segments if s["type"] == "image"]
            marked = 0
            if images and images[0].startswith("base64://"):
                width, height, rows = decode_png(base64.b64decode(images[0][len("base64://"):]))
                marked = sum(1 for row in rows for px in row if tuple(px[:3]) != (255, 255, 255))
                print("  the picture: %dx%d PNG, %d pixels not white (the watermark)" % (width, height, marked))
            check(marked > 0, "the forwarded picture came back as a watermarked base64:// PNG")
    finally:
        bridge.send_signal(signal.SIGTERM)
        try:
            code = bridge.wait(30)
        except subprocess.TimeoutExpired:
            bridge.kill()
            code = bridge.wait()
        reader.join(5)
        fake.stop()
        with open(root + env_path, "w", encoding="utf-8") as f:
            f.write(shipped)
    check(code == 0, "SIGTERM stopped it cleanly (exit %d)" % code)
    settings = root + state + "/配置.ini"
    saved = os.stat(settings) if os.path.exists(settings) else None
    check(saved is not None and str(saved.st_uid) == uid and "%d" % TARGET in open(settings, encoding="utf-8").read(),
          "the owner's settings were saved in %s/配置.ini, owned by %s" % (state, user))
    print("--- the service's output ---")
    print("\n".join(lines), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
