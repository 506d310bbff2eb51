#!/usr/bin/env python3
"""The zip writer and the Windows text writer used by scripts/release.sh."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging")
MAKE_ZIP = os.path.join(PACKAGING, "zip", "make-zip.py")
WINDOWS_TEXT = os.path.join(PACKAGING, "windows-text.py")
NAMES = ["SHA256SUMS", "com.tavrel.dll", "使用说明.txt", "发布者.ini"]


def run(*args, env=None):
    subprocess.run([sys.executable, *args], check=True, env=env)


class MakeZip(unittest.TestCase):
    def make(self, folder, out, epoch):
        run(MAKE_ZIP, out, folder, *NAMES, env={**os.environ, "SOURCE_DATE_EPOCH": str(epoch)})
        with open(out, "rb") as f:
            return f.read()

    def fill(self, folder, mtime, mode):
        for i, name in enumerate(NAMES):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(("内容 %d\n" % i).encode("utf-8") * 50)
            os.chmod(path, mode)
            os.utime(path, (mtime, mtime))

    def test_same_bytes_whatever_the_files_dates_and_modes(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            self.fill(a, 1_000_000_000, 0o600)
            self.fill(b, 1_700_000_000, 0o755)
            first = self.make(a, os.path.join(a, "x.zip"), 1765540000)
            second = self.make(b, os.path.join(b, "x.zip"), 1765540000)
            self.assertEqual(first, second)
            self.assertNotEqual(first, self.make(b, os.path.join(b, "y.zip"), 1765540000 + 86400))

    def test_entries_in_order_dated_and_named_for_chinese_windows(self):
        with tempfile.TemporaryDirectory() as d:
            self.fill(d, 1_000_000_000, 0o644)
            out = os.path.join(d, "x.zip")
            self.make(d, out, 1765540000)  # 2025-12-12 11:46:40 UTC
            with zipfile.ZipFile(out) as archive:
                infos = archive.infolist()
            # Without the UTF-8 flag the reader decodes names as code page 437.
            raw = [i.filename.encode("cp437") if not i.flag_bits & 0x800 else None for i in infos]
            self.assertEqual(raw, [n.encode("gbk") for n in NAMES])
            for info, name in zip(infos, NAMES):
                self.assertEqual(info.date_time, (2025, 12, 12, 11, 46, 40))
                self.assertEqual((info.create_system, info.external_attr), (0, 0x20))
                if name.isascii():
                    self.assertEqual(info.extra, b"")
                    continue
                tag, size, version, crc = struct.unpack("<HHBI", info.extra[:9])
                self.assertEqual((tag, size, version), (0x7075, len(info.extra) - 4, 1))
                self.assertEqual(crc, zlib.crc32(name.encode("gbk")))
                self.assertEqual(info.extra[9:].decode("utf-8"), name)


class WindowsText(unittest.TestCase):
    def convert(self, kind, text):
        with tempfile.TemporaryDirectory() as d:
            source, target = os.path.join(d, "in"), os.path.join(d, "out")
            with open(source, "wb") as f:
                f.write(text.encode("utf-8"))
            run(WINDOWS_TEXT, kind, source, target)
            with open(target, "rb") as f:
                return f.read()

    def test_notepad_text_is_utf8_with_bom_and_crlf(self):
        self.assertEqual(self.convert("utf8-bom", "说明\n第二行\r\n"),
                         b"\xef\xbb\xbf" + "说明\r\n第二行\r\n".encode("utf-8"))

    def test_profile_text_is_gbk_without_bom(self):
        self.assertEqual(self.convert("gbk", "[时间]\n地址=“x”\n"), "[时间]\r\n地址=“x”\r\n".encode("gbk"))

    def test_text_gbk_cannot_hold_is_refused(self):
        with self.assertRaises(subprocess.CalledProcessError):
            self.convert("gbk", "表情😀\n")


if __name__ == "__main__":
    unittest.main()
