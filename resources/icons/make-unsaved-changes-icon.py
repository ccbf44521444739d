"""Draws unsaved-changes.png (108 x 108): a save symbol (floppy disk) inside a ring, in the accent
orange on transparency. Standard library only; 4 x 4 supersampling for smooth edges.
usage: python3 make-unsaved-changes-icon.py [output.png]"""
import math
import struct
import sys
import zlib

SIZE, SS = 108, 4
ACCENT = (0xE2, 0xA5, 0x5E)
C = SIZE / 2.0


def inside(x, y):
    """Coverage test of one sample point in icon coordinates."""
    r = math.hypot(x - C, y - C)
    if 47.0 <= r <= 52.0:                      # ring
        return True
    # Disk body: a square 44 wide with its top-right corner cut.
    left, top, right, bottom = C - 22, C - 22, C + 22, C + 22
    if not (left <= x <= right and top <= y <= bottom):
        return False
    if x - (right - 9) > y - top:              # cut corner
        return False
    if C - 12 <= x <= C + 9 and top + 3 <= y <= top + 15:        # shutter window
        return C + 2 <= x <= C + 6 and top + 5 <= y <= top + 13  # with its slot
    if C - 14 <= x <= C + 14 and C + 3 <= y <= bottom - 4:       # label
        return False
    return True


rows = []
for py in range(SIZE):
    row = bytearray([0])
    for px in range(SIZE):
        hits = sum(inside(px + (i + 0.5) / SS, py + (j + 0.5) / SS) for i in range(SS) for j in range(SS))
        alpha = round(255 * hits / (SS * SS))
        row += bytes(ACCENT) + bytes([alpha])
    rows.append(bytes(row))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
with open(sys.argv[1] if len(sys.argv) > 1 else "unsaved-changes.png", "wb") as f:
    f.write(png)
