"""Writes a zip archive for the updater tests.

usage: make_archive.py <archive> <entries.json>
entries.json: a list of {"name": ..., "data": text, "mode": octal text (optional),
                         "symlink": target (optional, stores a symbolic link)}
"""
import json
import stat
import sys
import zipfile

archive, listing = sys.argv[1], sys.argv[2]
with open(listing, encoding="utf-8") as f:
    entries = json.load(f)

with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as zf:
    for entry in entries:
        info = zipfile.ZipInfo(entry["name"])
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3  # Unix: the upper half of external_attr is the file mode
        if "symlink" in entry:
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            zf.writestr(info, entry["symlink"])
        elif entry["name"].endswith("/"):
            info.external_attr = (stat.S_IFDIR | 0o755) << 16
            zf.writestr(info, b"")
        else:
            mode = int(entry.get("mode", "644"), 8)
            info.external_attr = (stat.S_IFREG | mode) << 16
            zf.writestr(info, entry.get("data", "").encode("utf-8"))
