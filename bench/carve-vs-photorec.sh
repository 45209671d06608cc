#!/usr/bin/env bash
# Carving with recovery against PhotoRec on the same image: copies of the format samples
# (tests/data/formats, the formats Korvalen sizes by structure) planted at sector starts between
# stretches of seeded noise, round after round until the image holds MIB mebibytes (256 unless
# told). Prints each program's time and the bytes it wrote beside the planted total. PhotoRec runs
# only when installed (Debian's testdisk).
# usage: bench/carve-vs-photorec.sh KORVALEN_BINARY [MIB]
set -euo pipefail
korvalen=${1:?usage: bench/carve-vs-photorec.sh KORVALEN_BINARY [MIB]}
mib=${2:-256}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
types=".jpg,.png,.gif,.bmp,.tif,.psd,.psb,.pdf,.zip,.docx,.xlsx,.pptx,.odt,.ods,.epub,.jar,.wav,.avi,.webp,.mp4,.mov,.3gp,.m4a,.mkv,.webm,.ogg,.opus,.mp3,.flac,.rar,.7z,.doc,.sqlite,.exe"

python3 - "$root/tests/data/formats" "$work/planted.img" "$mib" "$types" <<'PY'
import os, random, sys
samples, image, mib, types = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4].split(",")
rng = random.Random(20261213)
files = sorted(f for f in os.listdir(samples) if "." + f.rsplit(".", 1)[-1] in types)
contents = [open(os.path.join(samples, name), "rb").read() for name in files]
size = mib << 20
planted = count = 0
with open(image, "wb") as out:
    while True:
        for data in contents:
            gap = 512 * rng.randint(1, 64)
            if out.tell() + gap + len(data) + 512 + (1 << 20) > size:
                break
            out.write(rng.randbytes(gap))
            out.write(data)
            out.write(rng.randbytes(-len(data) % 512))
            planted += len(data)
            count += 1
        else:
            continue
        break
    out.write(rng.randbytes(size - out.tell()))
print("image %d bytes, %d files planted, %d bytes planted" % (os.path.getsize(image), count, planted))
PY

written() { find "$1" -type f -printf '%s\n' | awk '{s += $1; n += 1} END {printf "%d files, %d bytes", n, s}'; }
# How many files written are byte for byte one of the samples planted.
identical() {
  find "$1" -type f ! -name '*.xml' ! -name '*.txt' -exec sha256sum {} + | cut -d' ' -f1 |
    grep -cFxf <(sha256sum "$root"/tests/data/formats/sample* | cut -d' ' -f1) || true
}

start=$(date +%s.%N)
"$korvalen" -q carve --types "$types" --to "$work/korvalen" "$work/planted.img" >/dev/null 2>"$work/korvalen.log"
end=$(date +%s.%N)
printf 'korvalen: %.2f s, %s, %s identical to a planted file\n' "$(echo "$end - $start" | bc)" \
  "$(written "$work/korvalen")" "$(identical "$work/korvalen")"

if command -v photorec >/dev/null; then
  start=$(date +%s.%N)
  mkdir -p "$work/photorec"
  (cd "$work" && photorec /log /d "$work/photorec/out" /cmd "$work/planted.img" search >/dev/null 2>&1) || true
  end=$(date +%s.%N)
  printf 'photorec: %.2f s, %s, %s identical to a planted file\n' "$(echo "$end - $start" | bc)" \
    "$(written "$work/photorec")" "$(identical "$work/photorec")"
else
  echo "photorec: not installed"
fi
