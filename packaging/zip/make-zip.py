#!/usr/bin/env python3
"""make-zip.py <out.zip> <folder> <name>...

Packs the named files of <folder> into <out.zip>, the same bytes on every run:
entries in the order given, each dated SOURCE_DATE_EPOCH (UTC), made by
"MS-DOS" with the plain archive attribute (unpackers apply their own modes),
deflated at a fixed level, no extra fields but the name below.

Names are stored in GBK without the UTF-8 flag, because that is how the zip
folders of Windows 7 and older unpackers read names on Chinese systems (the
system's OEM code page, 936). Each non-ASCII name also carries the Info-ZIP
Unicode Path field (0x7075) with its UTF-8 form, which 7-Zip, WinRAR and
Info-ZIP unzip prefer, so the name comes out right on other systems too.
"""
import os
import struct
import sys
import time
import zipfile
import zlib


class GbkNamedInfo(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits


def unicode_path_field(name: str) -> bytes:
    raw = name.encode("gbk")
    utf8 = name.encode("utf-8")
    body = struct.pack("<BI", 1, zlib.crc32(raw)) + utf8
    return struct.pack("<HH", 0x7075, len(body)) + body


def main() -> int:
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    out, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    # DOS dates start in 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name in names:
            info = GbkNamedInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE; 0 would be taken as "unset"
            if not name.isascii():
                info.extra = unicode_path_field(name)
            with open(os.path.join(folder, name), "rb") as f:
                archive.writestr(info, f.read(), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main())
