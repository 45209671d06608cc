#!/usr/bin/env python3
# Seeds of the file_size target: each sample of a format family the walkers size, whole up to
# 64 KiB, behind the byte that picks its family (the order of fuzz/file_size_fuzz.cpp's list).
#   fuzz/file-size-seeds.py SAMPLES_DIR CORPUS_DIR
import os
import sys

samples, corpus = sys.argv[1:]
families = [".jpg", ".png", ".gif", ".bmp", ".tif", ".psd", ".pdf", ".zip", ".wav", ".mp4",
            ".mkv", ".ogg", ".mp3", ".rar", ".7z", ".doc", ".sqlite", ".exe", ".avi", ".heic", ".flac"]
# Formats that share a family's walker are seeds of that family.
same = {".docx": ".zip", ".xlsx": ".zip", ".pptx": ".zip", ".odt": ".zip", ".ods": ".zip", ".odp": ".zip",
        ".epub": ".zip", ".jar": ".zip", ".webp": ".wav", ".mov": ".mp4", ".3gp": ".mp4", ".m4a": ".mp4",
        ".avif": ".heic", ".webm": ".mkv", ".opus": ".ogg", ".spx": ".ogg", ".ogv": ".ogg", ".psb": ".psd"}
out = os.path.join(corpus, "file_size")
os.makedirs(out, exist_ok=True)
for name in sorted(os.listdir(samples)):
    ext = "." + name.rsplit(".", 1)[-1]
    family = same.get(ext, ext)
    if family not in families:
        continue
    data = open(os.path.join(samples, name), "rb").read()
    with open(os.path.join(out, name), "wb") as seed:
        seed.write(bytes([families.index(family)]) + data[:65535])
