#!/usr/bin/env python3
"""Writes the large files bench_import_heartbeat imports into a folder (default /tmp/import-fixtures):
a 1 GB WAV, a ZIP of 2,000 stems (1.2 GB, stored), a 100 MB lead file and a 1 GiB picture file."""
import os, struct, sys, zipfile

folder = sys.argv[1] if len(sys.argv) > 1 else "/tmp/import-fixtures"
os.makedirs(folder, exist_ok=True)
noise = os.urandom(1 << 20)

def wav(path, data_bytes, rate=44100):
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE")
        out.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16))
        out.write(b"data" + struct.pack("<I", data_bytes))
        left = data_bytes
        while left > 0:
            chunk = noise[: min(left, len(noise))]
            out.write(chunk)
            left -= len(chunk)

wav(os.path.join(folder, "Long Take.wav"), 1000 * 1000 * 1000)

stem = os.path.join(folder, "stem.wav")
wav(stem, 600 * 1000)
with zipfile.ZipFile(os.path.join(folder, "Stems.zip"), "w", zipfile.ZIP_STORED) as archive:
    for i in range(2000):
        archive.write(stem, "Stems/stem-%04d.wav" % i)
os.remove(stem)

with open(os.path.join(folder, "leads.csv"), "w", encoding="utf-8") as out:
    out.write("name;email;instagram;type;tags;country\n")
    i = 0
    while out.tell() < 100 * 1000 * 1000:
        out.write("Артист %d;artist%d@mail.example;@artist_%d;rapper;trap, drill;Россия\n" % (i, i, i))
        i += 1

with open(os.path.join(folder, "Cover.png"), "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n")
    for _ in range(1024):
        out.write(noise)
