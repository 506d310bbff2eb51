#!/usr/bin/env python3
"""windows-text.py gbk|utf8-bom <source> <target>

Writes a UTF-8 source text as a Windows text file: CRLF line ends, and either
GBK without a byte-order mark (what the plug-in's profile reader expects on a
Chinese system) or UTF-8 with a byte-order mark (what Notepad recognises on
any system, whatever its ANSI code page).
"""
import sys


def main() -> int:
    if len(sys.argv) != 4 or sys.argv[1] not in ("gbk", "utf8-bom"):
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    kind, source, target = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    data = text.encode("gbk") if kind == "gbk" else b"\xef\xbb\xbf" + text.encode("utf-8")
    with open(target, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
