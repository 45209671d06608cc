#!/usr/bin/env bash
# Builds the fuzz targets' seed corpora (fuzz/corpus/TARGET/) from small volumes made by the real
# tools (mkntfs + ntfs-3g, mkfs.fat + mtools, sfdisk, ddrescue), pieces cut from the test fixtures
# and the shipped data files. Run as root (ntfs-3g mounts through FUSE) from anywhere:
#   fuzz/make-seeds.sh BUILD_DIR      (BUILD_DIR/test-data holds the decompressed fixtures)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
fixtures=${1:?usage: fuzz/make-seeds.sh BUILD_DIR}/test-data
corpus=$here/corpus
work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT
rm -rf "$corpus"
for target in partition_table gpt_table ntfs_volume runlist lznt1 fat_volume fat_directory exfat_volume formats settings signature_scan image preview_reply file_size; do
    mkdir -p "$corpus/$target"
done

# Deterministic file contents: text that compresses and bytes that do not.
text() { python3 -c "import sys; sys.stdout.write(('line of compressible text $1\\n' * ($2 // 20 + 1))[:$2])"; }
noise() { python3 -c "import random,sys; r=random.Random($1); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range($2)))"; }

# ntfs-3g may still be busy for a moment after the last write.
unmount() {
    for _ in 1 2 3 4 5 6 7 8 9 10; do umount "$mnt" 2>/dev/null && return; sleep 0.5; done
    umount "$mnt"
}

# A 1.1 MB NTFS volume: nested folders, a compressed file, a sparse one, a deleted one.
tiny_ntfs() {  # NAME CLUSTER
    local img=$work/$1.img
    truncate -s 1100K "$img"
    mkntfs -F -q -s 512 -c "$2" -L tiny -T "$img" >/dev/null 2>&1
    ntfs-3g -o compression "$img" "$mnt"
    mkdir -p "$mnt/dir/sub" "$mnt/packed"
    setfattr -h -n system.ntfs_attrib_be -v 0x00000810 "$mnt/packed"
    text a 100 >"$mnt/dir/a.txt"
    noise 1 20000 >"$mnt/dir/sub/b.bin"
    text c 30000 >"$mnt/packed/c.txt"
    truncate -s 200000 "$mnt/sparse.bin"
    printf 'end' >>"$mnt/sparse.bin"
    text gone 5000 >"$mnt/dir/gone.txt"
    rm "$mnt/dir/gone.txt"
    unmount
    cp "$img" "$corpus/ntfs_volume/$1"
    cp "$img" "$corpus/image/$1"
}
tiny_ntfs ntfs-c512 512
tiny_ntfs ntfs-c4096 4096

# Many hard links to one file, their names spilling into extension records, and a folder's record
# freed with its files and taken by a new file, so the files name a parent that is another file now.
links_ntfs() {  # NAME
    local img=$work/$1.img i
    truncate -s 1100K "$img"
    mkntfs -F -q -s 512 -c 4096 -L links -T "$img" >/dev/null 2>&1
    ntfs-3g "$img" "$mnt"
    mkdir -p "$mnt/Old" "$mnt/Links"
    text gone 3000 >"$mnt/Old/gone.txt"
    text original 2000 >"$mnt/Links/original.txt"
    for i in $(seq -w 1 40); do
        ln "$mnt/Links/original.txt" "$mnt/Links/hard link $i $(printf 'x%.0s' $(seq 1 80)).txt"
    done
    rm -r "$mnt/Old"
    unmount
    ntfs-3g "$img" "$mnt"
    text reuse 1000 >"$mnt/reuse.txt"
    unmount
    cp "$img" "$corpus/ntfs_volume/$1"
    cp "$img" "$corpus/image/$1"
}
links_ntfs ntfs-links-reuse

# Small FAT12 volumes: long names, nested folders, a deleted file, a fragmented one.
tiny_fat() {  # NAME KIB SECTORS_PER_CLUSTER
    local img=$work/$1.img
    mkfs.fat -C --invariant -i 1234abcd -F 12 -s "$3" -n TINY "$img" "$2" >/dev/null
    mmd -i "$img" ::/Folder ::/Folder/Deeper
    text a 700 >"$work/a"; noise 2 3000 >"$work/b"; text c 2500 >"$work/c"
    mcopy -i "$img" "$work/a" "::/A long file name.txt"
    mcopy -i "$img" "$work/b" ::/Folder/b.bin
    mcopy -i "$img" "$work/c" ::/Folder/Deeper/c.txt
    mcopy -i "$img" "$work/a" ::/gone.txt
    mdel -i "$img" ::/gone.txt
    mcopy -i "$img" "$work/c" ::/after.txt
    cp "$img" "$corpus/fat_volume/$1"
    cp "$img" "$corpus/image/$1"
    python3 - "$img" "$corpus/fat_directory/$1-root" <<'PY'
import struct, sys
boot = open(sys.argv[1], "rb").read()
bps, spc, reserved, fats, roots = struct.unpack_from("<HBHBH", boot, 11)
fat_sectors = struct.unpack_from("<H", boot, 22)[0]
start = (reserved + fats * fat_sectors) * bps
open(sys.argv[2], "wb").write(b"\0" + boot[start:start + roots * 32])
PY
}
tiny_fat fat12-s1 160 1
tiny_fat fat12-s4 400 4

# The damage of the FAT fixtures on one small volume: stale entries past a deleted folder's
# end-of-directory entry, a folder whose own entry alone was deleted, an entry claiming more than
# the volume holds, a folder pointing back at its grandparent (FAT16: the patches write 16-bit
# table entries). And the start of a FAT32 volume whose sector count is only in the 64-bit field
# over its type text.
damaged=$work/fat16-damaged.img
fix=$root/tests/data/fat_fixture.py
mkfs.fat -C --invariant -i 5eed0001 -F 16 -s 1 -n DAMAGED "$damaged" 2200 >/dev/null
mmd -i "$damaged" ::/Keep ::/Removed ::/Removed/Sub ::/A ::/A/B ::/A/B/C
text k 900 >"$work/k"
mcopy -i "$damaged" "$work/k" ::/Keep/KEEP.TXT
mcopy -i "$damaged" "$work/k" "::/Keep/keep two.txt"
mcopy -i "$damaged" "$work/k" ::/Removed/A.TXT
mcopy -i "$damaged" "$work/k" ::/Removed/Sub/INNER.TXT
mcopy -i "$damaged" "$work/k" ::/A/B/b.txt
python3 "$fix" stale "$damaged" /Removed /Keep
python3 - "$damaged" "$corpus/fat_directory/fat16-damaged-removed" "$root/tests/data" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
import fat_fixture as f
vol = f.Volume(sys.argv[1])
start, length = vol.dir_regions(vol.lookup("/Removed").first_cluster)[0]
open(sys.argv[2], "wb").write(b"\0" + vol.data[start:start + length])
PY
python3 "$fix" unlink "$damaged" /Removed "$work/fix.log"
python3 "$fix" junk "$damaged" / "JUNK    BIN" 0xFFFFFF00 30 "$work/fix.log"
python3 "$fix" relink "$damaged" /A/B/C /A "$work/fix.log"
# What lies past the first 128 KiB is empty: the volume's size is then what is there.
head -c 131072 "$damaged" >"$corpus/fat_volume/fat16-damaged-head"
head -c 131072 "$damaged" >"$corpus/image/fat16-damaged-head"
dd if="$fixtures/fat32-size64.img" of="$corpus/fat_volume/fat32-size64-head" bs=512 skip=2048 count=1280 status=none
head -c 512 "$fixtures/fat32-size64.img" >"$corpus/partition_table/fat32-size64-mbr"

# A disk with a primary FAT12 partition and a chain of two logical ones (sfdisk's own layout).
disk=$work/disk.img
truncate -s 2M "$disk"
printf 'label: dos\nstart=8, size=400, type=1\nstart=512, type=5\nstart=520, size=300, type=1\nstart=900, size=300, type=6\n' |
    sfdisk -q "$disk" >/dev/null
dd if="$work/fat12-s1.img" of="$disk" bs=512 seek=8 count=320 conv=notrunc status=none
cp "$disk" "$corpus/image/disk-mbr-ebr"
head -c 524288 "$disk" >"$corpus/partition_table/disk-mbr-ebr"
for name in part-ext05 part-ext0f part-gap part-nosig part-ebr-loop; do
    head -c 512 "$fixtures/$name.img" >"$corpus/partition_table/$name-mbr"
done

# One EBR holding two logical partitions (merged as in part-ebr-two), the same disk with the boot
# sector of its first partition wiped (its size then comes from the table), and the starts of the
# sources this version recognises but does not read (exFAT, ext2, GPT).
two=$work/two.img
truncate -s 2M "$two"
printf 'label: dos\nstart=8, size=400, type=1\nstart=512, type=5\nstart=520, size=300, type=1\nstart=900, size=300, type=1\nstart=1300, size=300, type=6\n' |
    sfdisk -q "$two" >/dev/null
python3 "$root/tests/data/mbr_fixture.py" merge-ebr "$two" 0
for start in 8 520 900; do
    dd if="$work/fat12-s1.img" of="$two" bs=512 seek="$start" count=300 conv=notrunc status=none
done
cp "$two" "$corpus/image/disk-ebr-two"
head -c 1048576 "$two" >"$corpus/partition_table/disk-ebr-two"
dd if=/dev/zero of="$two" bs=512 seek=8 count=1 conv=notrunc status=none
cp "$two" "$corpus/image/disk-wiped-boot"
for name in part-ebr-two part-gpt part-unread part-wiped-boot; do
    head -c 512 "$fixtures/$name.img" >"$corpus/partition_table/$name-mbr"
done
head -c 65536 "$fixtures/exfat-volume.img" >"$corpus/image/exfat-volume-head"
# The exFAT fixtures cut after their clusters in use (4 KiB clusters) or after the root folder and
# the first folder (128 KiB clusters): the volume is then as large as what is there.
head -c 327680 "$fixtures/exfat-4k.img" >"$corpus/exfat_volume/exfat-4k-head"
head -c 655360 "$fixtures/exfat-128k.img" >"$corpus/exfat_volume/exfat-128k-head"
head -c 262144 "$fixtures/ext2-volume.img" >"$corpus/image/ext2-volume-head"
head -c 65536 "$fixtures/part-gpt.img" >"$corpus/image/part-gpt-head"

# Small GPT disks: three named partitions in 512-byte sectors (whole, its primary header wiped, its
# entries damaged, its protective MBR wiped, a hybrid MBR) and one in 4096-byte sectors (fdisk -b).
gpt=$work/gpt.img
truncate -s 1M "$gpt"
printf 'label: gpt\nfirst-lba: 34\nstart=40, size=600, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="Data"\nstart=640, size=300, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name="EFI"\nstart=940, size=100, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n' |
    sfdisk -q "$gpt" >/dev/null
dd if="$work/fat12-s1.img" of="$gpt" bs=512 seek=40 count=320 conv=notrunc status=none
cp "$gpt" "$corpus/gpt_table/gpt-three"
cp "$gpt" "$corpus/gpt_table/gpt-no-primary"
dd if=/dev/zero of="$corpus/gpt_table/gpt-no-primary" bs=512 seek=1 count=1 conv=notrunc status=none
cp "$gpt" "$corpus/gpt_table/gpt-entries-damaged"
printf 'x' | dd of="$corpus/gpt_table/gpt-entries-damaged" bs=1 seek=1100 conv=notrunc status=none
cp "$gpt" "$corpus/gpt_table/gpt-no-mbr"
dd if=/dev/zero of="$corpus/gpt_table/gpt-no-mbr" bs=512 count=1 conv=notrunc status=none
cp "$gpt" "$corpus/gpt_table/gpt-hybrid"
printf '\x00\x00\x00\x00\x0c\x00\x00\x00\x28\x00\x00\x00\x58\x02\x00\x00' |
    dd of="$corpus/gpt_table/gpt-hybrid" bs=1 seek=462 conv=notrunc status=none
gpt4k=$work/gpt4k.img
truncate -s 1M "$gpt4k"
printf 'sector-size: 4096\nlabel: gpt\nfirst-lba: 6\nstart=10, size=200, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="Card"\n' >"$work/gpt4k.sfdisk"
(cd "$work" && printf 'I\ngpt4k.sfdisk\nw\n' | fdisk -b 4096 gpt4k.img >/dev/null)
cp "$gpt4k" "$corpus/gpt_table/gpt-4k"

# Run lists, compression units and records cut from the NTFS fixtures.
python3 - "$fixtures" "$corpus" "$root/tests/data" <<'PY'
import os, struct, sys
sys.path.insert(0, sys.argv[3])
import ntfs_fixture as n
fixtures, corpus = sys.argv[1], sys.argv[2]
for image in ("ntfs-512", "ntfs-4k"):
    v = n.Volume(os.path.join(fixtures, image + ".img"))
    runlists = units = 0
    for no, rec in sorted(v.records.items()):
        raw = v.mft_bytes[no * v.record_size:(no + 1) * v.record_size]
        off = struct.unpack_from("<H", raw, 20)[0] if rec.valid else 0
        for a in rec.attrs:
            start = raw.find(struct.pack("<II", a.type, a.length), off)
            body = raw[start:start + a.length]
            if a.nonres and runlists < 12 and len(a.runs) > 1:
                mp = struct.unpack_from("<H", body, 32)[0]
                pairs = body[mp:]
                shift = {512: 0, 4096: 3}[v.cluster]
                head = bytes([shift]) + body[1:64]
                open(os.path.join(corpus, "runlist", "%s-%d-%x" % (image, no, a.type)), "wb").write(
                    head + struct.pack("<H", len(pairs)) + pairs + pairs)
                runlists += 1
            if a.nonres and a.flags & 1 and units < 6:
                unit = 1 << a.comp_unit
                vcn, lcn, count = a.runs[0]
                if lcn is not None and count < unit:
                    stored = v.read(lcn * v.cluster, count * v.cluster)
                    blocks = unit * v.cluster // 4096
                    open(os.path.join(corpus, "lznt1", "%s-%d" % (image, no)), "wb").write(
                        bytes([blocks - 1]) + stored)
                    units += 1
PY

# The shipped definitions, each with the start of a sample of its format, and the settings file.
python3 - "$root/data/formats.txt" "$root/tests/data/formats" "$corpus" "$root/data/settings.ini" <<'PY'
import json, os, sys
formats, samples, corpus, settings = sys.argv[1:]
lines = [l for l in open(formats, encoding="utf-16").read().splitlines() if l.strip()]
by_ext = {}
for line in lines:
    fields = line.split(";")
    if len(fields) > 2:
        by_ext.setdefault(fields[1].lstrip(".").lower(), line)
picked = []
for name in sorted(os.listdir(samples)):
    ext = name.rsplit(".", 1)[-1].lower()
    if ext in by_ext and name.startswith("sample-"):
        data = open(os.path.join(samples, name), "rb").read()
        open(os.path.join(corpus, "formats", name), "wb").write(by_ext[ext].encode() + b"\0" + data[:2048])
        picked.append(data[:16384])
for i in range(0, len(picked), 6):
    blob = bytearray([i % 32])
    for data in picked[i:i + 6]:
        blob += data + bytes(-len(data) % 512)
    open(os.path.join(corpus, "signature_scan", "samples-%02d" % i), "wb").write(bytes(blob[:65536]))
text = open(settings, "rb").read()
open(os.path.join(corpus, "settings", "settings.ini"), "wb").write(text)
half = len(text) // 4 * 2
open(os.path.join(corpus, "settings", "settings-half.ini"), "wb").write(text[:half])
PY
python3 "$here/file-size-seeds.py" "$root/tests/data/formats" "$corpus"
# ddrescue map files: ddrescue copying a file with bad sectors simulated by a test map (-H),
# stopped in each phase, and ddrescuelog's own maps (made from a block list, annotated).
mkdir -p "$corpus/rescue_map"
(
    cd "$work"
    head -c 65536 /dev/zero >source.bin
    printf '10\n11\n12\n40\n41\n100\n' | ddrescuelog --create-mapfile=-+ - >bad-blocks.map
    cp bad-blocks.map "$corpus/rescue_map/ddrescuelog-created.map"
    rescue() {  # NAME OPTION...
        local name=$1
        shift
        rm -f image.bin rescue.map
        ddrescue -q -H bad-blocks.map -c 8 "$@" source.bin image.bin rescue.map || true
        cp rescue.map "$corpus/rescue_map/$name.map"
    }
    rescue finished
    rescue no-trim -n -N
    rescue no-scrape -n
    rescue stopped-copying -X 0
    rescue stopped-trimming -X 4 -s 40960
    ddrescuelog -A rescue.map >"$corpus/rescue_map/annotated.map"
)
# Replies of the preview helper: a picture, a sound, each failure, and a picture whose sizes lie.
python3 - "$corpus/preview_reply" <<'PY'
import struct, sys
def reply(status, first, second, payload):
    return b"KVPR" + struct.pack("<IIIQ", status, first, second, len(payload)) + payload
seeds = {
    "picture-2x2": reply(0, 2, 2, bytes(range(16))),
    "sound-stereo": reply(0, 44100, 2, bytes(64)),
    "unrecognised": reply(1, 0, 0, b""),
    "failed": reply(2, 0, 0, b""),
    "unsupported": reply(3, 0, 0, b""),
    "picture-lying": reply(0, 4096, 4096, bytes(16)),
}
for name, data in seeds.items():
    open(f"{sys.argv[1]}/{name}.bin", "wb").write(data)
PY
echo "seeds: $(find "$corpus" -type f | wc -l) files, $(du -sh "$corpus" | cut -f1)"
