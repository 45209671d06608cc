#!/usr/bin/env bash
# Builds the FAT test images (fat12, fat16, fat32) with mkfs.fat and mtools
# (no root, nothing mounted) and writes NAME.img.xz and NAME.manifest.jsonl
# next to this script.  Run by hand:
#
#     tests/data/make-fat-images.sh           # all images
#     tests/data/make-fat-images.sh fat16     # one image
#
# The output is the same on every run: mkfs.fat --invariant and -i fix the
# volume id and boot sector, SOURCE_DATE_EPOCH fixes every timestamp mtools
# writes, and file contents come from gen-content.py seeded by the path.
#
# fat_fixture.py reads the image directly after each step (cross-checked
# with mshowfat and mcopy) to log first clusters and chains, and at the end
# checks every claim against the final image before writing the manifest.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/korvalen-fat.XXXXXX)
cleanup() {
    if [ -n "${KEEP_WORK:-}" ]; then echo "work files kept in $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

export LC_ALL=C.UTF-8
export SOURCE_DATE_EPOCH=1700000000     # 2023-11-14 22:13:20 UTC
export MTOOLS_SKIP_CHECK=1
export TZ=UTC
# no user or system mtools configuration may change how names are made
export MTOOLSRC=/dev/null

FIX="python3 $HERE/fat_fixture.py"
IMG=
LOG=

gen()  { python3 "$HERE/gen-content.py" "$@"; }
rec()  { $FIX record "$IMG" "$1" "$LOG" "${2:-}"; }
# folder PATH [JSON]
folder() { mmd -i "$IMG" "::$1"; rec "$1" "${2:-}"; }
# put PATH KIND SIZE [JSON]: copy a generated file in with mcopy, log it
put() {
    gen "$2" "$1" "$3" > "$WORK/content"
    mcopy -i "$IMG" "$WORK/content" "::$1"
    rec "$1" "${4:-}"
}
# del PATH: log the chain it has now, then mdel it
del()  { $FIX forget "$IMG" "$1" "$LOG"; mdel -i "$IMG" "::$1"; }
# deltree PATH: the same for a folder and all below it, with mdeltree
deltree() { $FIX forget "$IMG" "$1" "$LOG"; mdeltree -i "$IMG" "::$1"; }

new_fat() { # new_fat NAME KiB LABEL VOLID mkfs-options...
    local name=$1 kib=$2 label=$3 volid=$4
    shift 4
    IMG=$WORK/$name.img
    LOG=$WORK/$name.log
    : > "$LOG"
    rm -f "$IMG"
    mkfs.fat -C --invariant -i "$volid" -n "$label" "$@" "$IMG" "$kib" >/dev/null
}

close_fat() { # close_fat NAME
    local name=$1
    fsck.fat -n "$IMG" >/dev/null    # consistent, apart from what was deleted
    $FIX finish "$IMG" "$LOG" "$HERE/$name.manifest.jsonl" --summary "$WORK/$name.facts"
    echo "== $name"
    cat "$WORK/$name.facts"
    cp "$WORK/$name.facts" "$HERE/$name.facts.txt"
    xz -9 -T1 -c "$IMG" > "$HERE/$name.img.xz"
}

# Content shared by the three volumes.  CS is the cluster size in bytes,
# BIG the number of files in the large folder.
fat_tree() {
    local cs=$1 big=$2 i

    # a live file fragmented around a freed gap: A B C in a row, B deleted,
    # then D (larger than B) fills B's clusters and continues after C.  D is
    # put in another folder so B's deleted entry is not reused for it.
    folder /FRAG '{"check":["short-name"]}'
    folder /FRAG2 '{"check":["short-name"]}'
    put /FRAG/A.BIN lines $((3 * cs)) '{"check":["short-name"]}'
    put /FRAG/B.BIN lines $((2 * cs + 100)) '{"check":["short-name","not-intact"]}'
    put /FRAG/C.BIN lines $((2 * cs)) '{"check":["short-name"]}'
    if [ "$FATBITS" = 32 ]; then
        # on FAT32 mtools goes on from the FSInfo next-free hint instead of
        # searching from the start, so it only comes back to B's gap when
        # the volume is full: E after C, a ballast over the rest, then B and
        # E deleted, and D takes B's gap and then E's
        put /FRAG/E.BIN lines $((4 * cs)) '{"check":["short-name","not-intact"]}'
        head -c "$($FIX free-bytes "$IMG")" /dev/zero > "$WORK/ballast"
        mcopy -i "$IMG" "$WORK/ballast" ::/FRAG/BALLAST.BIN
        rec /FRAG/BALLAST.BIN '{"notes":["zeros"]}'
        rm -f "$WORK/ballast"
        del /FRAG/E.BIN
    fi
    del /FRAG/B.BIN
    put /FRAG2/D.BIN lines $((6 * cs + 17)) '{"check":["short-name","fragmented"]}'
    if [ "$FATBITS" = 32 ]; then
        del /FRAG/BALLAST.BIN
    fi

    put /README.TXT text 1500 '{"check":["short-name"]}'
    put /notes.txt text 700 '{"notes":["lower-case"]}'
    folder /DOCS '{"check":["short-name"]}'
    put /DOCS/NOTES.TXT text 2200 '{"check":["short-name"]}'
    put /DOCS/MEMO.TXT text 400 '{"check":["short-name"]}'
    put /DOCS/OLD.TXT text 3100 '{"check":["short-name","intact"]}'
    put /DOCS/LETTER.DOC text $((cs * 3 + 5)) '{"check":["short-name","intact"]}'
    put "/Über Straße résumé.txt" text 2000 '{"check":["long-name"]}'
    put "/Отчёт за год.txt" text 900 '{"check":["long-name"]}'
    put "/日本語のメモ.txt" text 600 '{"check":["long-name"]}'

    folder /Projects
    folder /Projects/2024
    folder /Projects/2024/Q3
    folder "/Projects/2024/Q3/Final Versions"
    put "/Projects/2024/Q3/Final Versions/report final.txt" text 5000
    put "/Projects/2024/Q3/budget sheet.csv" lines 1800
    put "/Projects/2024/plan.txt" text 1200
    put "/Projects/old draft with a long name.txt" text 4000 '{"check":["long-name","intact"]}'
    put "/Projects/Ärger mit Ölöfen.txt" text 1000 '{"check":["long-name","intact"]}'

    folder /Sizes
    put /Sizes/EMPTY.TXT text 0
    put /Sizes/ONEBYTE.TXT text 1
    put /Sizes/ONECLUS.BIN random "$cs"
    put /Sizes/CLUSPLUS.BIN random $((cs + 1))
    put /Sizes/RANDOM.BIN random $((cs * 5 + 123)) '{"notes":["incompressible"]}'

    # a folder tree removed with mdeltree
    folder /Trash
    put "/Trash/thrown away.txt" text 2600 '{"check":["intact"]}'
    put /Trash/KEEP.TXT text 300 '{"check":["intact"]}'
    folder /Trash/Inner
    put "/Trash/Inner/deep file.txt" text 1700 '{"check":["intact"]}'
    put /Trash/Inner/DEEP2.TXT lines 200 '{"check":["intact"]}'

    folder "/Big Folder" '{"check":["large-dir"]}'
    for i in $(seq -w 1 "$big"); do
        put "/Big Folder/Entry number $i with a long name.txt" lines $((40 + 10#$i * 7))
    done

    # deletions last, so nothing is written over the deleted data
    del /DOCS/OLD.TXT
    del /DOCS/LETTER.DOC
    del "/Projects/old draft with a long name.txt"
    del "/Projects/Ärger mit Ölöfen.txt"
    deltree /Trash
    for i in $(seq -w 3 7 "$big"); do
        del "/Big Folder/Entry number $i with a long name.txt"
    done
}

build_fat12() {
    new_fat fat12 1440 FLOPPY12 12121212 -F 12
    FATBITS=12
    fat_tree 512 20
    close_fat fat12
}

build_fat16() {
    new_fat fat16 16384 KORVALEN16 16161616 -F 16 -s 4
    FATBITS=16
    fat_tree 2048 40
    close_fat fat16
}

build_fat32() {
    # 33 MiB with one 512-byte sector per cluster: just over the 65525
    # clusters FAT32 needs
    new_fat fat32 33792 KORVALEN32 32323232 -F 32 -s 1
    FATBITS=32
    fat_tree 512 30
    close_fat fat32
}

# Deleted folders as other systems leave them (FAT16, 1 KiB clusters):
#   /Reused   removed with mdeltree; /Keep/NewDir, made next (in another
#             folder, so that the deleted entry stays), takes its first
#             cluster, so the entries it had are gone (lost-below)
#   /Removed  only its own entry deleted and its cluster freed (patched, as
#             after a crash): its files and /Removed/Sub keep live-looking
#             entries and allocated chains; copies of /Keep's entries lie
#             past its end-of-directory entry (patched: leftovers)
#   /åUNK.BIN a deleted entry of junk (patched) claiming 4 GiB
build_fat_deleted_folders() {
    new_fat fat-deleted-folders 8192 DELFOLDERS 0f16d004 -F 16 -s 2
    FATBITS=16
    folder /Keep
    put /Keep/KEEP1.TXT text 3000
    put "/Keep/keep two.txt" text 1500
    folder /Reused
    put /Reused/OLD1.TXT text 2000
    put /Reused/OLD2.TXT text 1000
    folder /Removed
    put /Removed/A.TXT text 2500 '{"check":["intact","in-deleted-folder"]}'
    put "/Removed/letter b.txt" text 1800 '{"check":["intact","in-deleted-folder"]}'
    folder /Removed/Sub '{"check":["in-deleted-folder"]}'
    put /Removed/Sub/INNER.TXT text 900 '{"check":["intact","in-deleted-folder"]}'
    $FIX stale "$IMG" /Removed /Keep
    deltree /Reused
    $FIX lost-below /Reused "$LOG"
    folder /Keep/NewDir
    put /Keep/NewDir/NEW.TXT text 700
    $FIX unlink "$IMG" /Removed "$LOG"
    $FIX junk "$IMG" / "JUNK    BIN" 0xFFFFFF00 3000 "$LOG"
    $FIX finish "$IMG" "$LOG" "$HERE/fat-deleted-folders.manifest.jsonl" --summary "$WORK/fat-deleted-folders.facts"
    # /Keep/NewDir must sit on the cluster /Reused had
    python3 - "$HERE/fat-deleted-folders.manifest.jsonl" <<'PY'
import json, sys
rows = {r["path"]: r for r in map(json.loads, open(sys.argv[1]))}
if rows["/Reused"]["first_cluster"] != rows["/Keep/NewDir"]["first_cluster"] or rows["/Reused"]["intact"]:
    raise SystemExit("/Keep/NewDir did not take the cluster of /Reused")
PY
    echo "== fat-deleted-folders"
    cat "$WORK/fat-deleted-folders.facts"
    cp "$WORK/fat-deleted-folders.facts" "$HERE/fat-deleted-folders.facts.txt"
    xz -9 -T1 -c "$IMG" > "$HERE/fat-deleted-folders.img.xz"
}

# A folder loop (FAT12 floppy): /A/B/C's entry patched to point at /A's
# cluster, so C is A again and the loop closes at /A/B/C/B.
build_fat_loop() {
    new_fat fat-loop 1440 FATLOOP 1100b001 -F 12
    FATBITS=12
    folder /A
    put /A/a.txt text 700
    folder /A/B
    put /A/B/b.txt text 900
    folder /A/B/C
    put /README.TXT text 300
    $FIX relink "$IMG" /A/B/C /A "$LOG"
    $FIX finish "$IMG" "$LOG" "$HERE/fat-loop.manifest.jsonl" --summary "$WORK/fat-loop.facts"
    echo "== fat-loop"
    cat "$WORK/fat-loop.facts"
    cp "$WORK/fat-loop.facts" "$HERE/fat-loop.facts.txt"
    xz -9 -T1 -c "$IMG" > "$HERE/fat-loop.img.xz"
}

# 512 KiB clusters (4096-byte sectors, 128 per cluster), as some formatters
# make for large cards; FAT12 at this size.
build_fat_512k_clusters() {
    new_fat fat-512k-clusters 65536 BIGCLUSTER 51200512 -S 4096 -s 128
    FATBITS=12
    folder /Photos
    put /Photos/IMG_0001.JPG jpeg 20000
    put "/Photos/second picture.txt" lines 700000
    put /notes.txt text 5000
    put /big.log lines 1300000
    put /Photos/index.txt lines 3000
    put /empty.txt text 0
    del /notes.txt
    close_fat fat-512k-clusters
}

# A FAT32 volume whose sector count is only in the 64-bit field at byte 82
# (the 32-bit one 0, the type text gone), as some formatters write it, at
# sector 2048 of a disk partitioned by sfdisk (type 0x0c).
build_fat32_size64() {
    local name=fat32-size64 disk
    new_fat $name 33792 SIZE64 32640064 -F 32 -s 1 -h 2048
    FATBITS=32
    folder /Docs
    put /Docs/report.txt text 9000
    put /Docs/PLAN.TXT text 1200
    put /photo.jpg jpeg 15000
    fsck.fat -n "$IMG" >/dev/null
    $FIX finish "$IMG" "$LOG" "$HERE/$name.manifest.jsonl" --summary "$WORK/$name.facts"
    $FIX size64 "$IMG"
    disk=$WORK/$name.disk
    rm -f "$disk"
    truncate -s 40M "$disk"
    printf 'label: dos\nlabel-id: 0x4b6f7364\nunit: sectors\n\nstart=2048, size=67584, type=c\n' |
        sfdisk -q "$disk"
    dd if="$IMG" of="$disk" bs=512 seek=2048 conv=notrunc,sparse status=none
    python3 -c 'import struct, sys
b = open(sys.argv[1], "rb").read(512)
assert struct.unpack_from("<H", b, 19)[0] == 0 and struct.unpack_from("<I", b, 32)[0] == 0
assert struct.unpack_from("<Q", b, 82)[0] == 67584' "$IMG"
    echo "== $name (volume at sector 2048; sector count 67584 only at byte 82)"
    cat "$WORK/$name.facts"
    { echo "volume at sector 2048 of a 40 MiB disk (sfdisk, type 0x0c); after the manifest was"
      echo "written, its 32-bit sector count was zeroed and 67584 written as 64 bits at byte 82"
      echo "of the boot sector and of its backup"; cat "$WORK/$name.facts"; } > "$HERE/$name.facts.txt"
    xz -9 -T1 -c "$disk" > "$HERE/$name.img.xz"
}

# The files the text preview is tried on (FAT16): a text longer than the
# 1000 bytes it shows, a .doc with zero bytes in it, a name without an
# extension, and texts that start with a UTF-8 or a UTF-16 byte-order mark.
build_preview_files() {
    new_fat preview-files 8192 PREVIEW 9e7ef11e -F 16 -s 2
    FATBITS=16
    put /big.txt text 5000
    put /README text 400
    python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
doc = b"".join(b"notes %03d\0\0\x01\x02 " % i + b"agenda line\r\n" for i in range(120))
open(f"{work}/notes.doc", "wb").write(doc[:3000])
open(f"{work}/utf8.txt", "wb").write(b"\xef\xbb\xbf" + "Grüße aus Köln, 日本語のメモ\n".encode() * 30)
open(f"{work}/utf16.txt", "wb").write(b"\xff\xfe" + "Привет, мир\r\n".encode("utf-16-le") * 30)
PY
    for f in notes.doc utf8.txt utf16.txt; do
        mcopy -i "$IMG" "$WORK/$f" "::/$f"
        rec "/$f"
    done
    close_fat preview-files
}

# The files the picture and sound previews are tried on (FAT16), from preview_media.py:
# a PNG with an upper-case extension, JPEG data named .JPG and .bmp, random
# bytes named .gif, a 32-bit TGA stored bottom-up, a 24-bit PCX (for
# FreeImage), a 1024 x 768 JPEG, a 10000 x 1 PNG, a JPEG cut in half, a 30000 x 30000 PNG of a few MiB (a
# decompression bomb), a one-second stereo WAV, the same as MP3 (lame), a
# damaged WAV and a four-note MIDI file, also wrapped as RMI.
build_preview_media() {
    new_fat preview-media 16384 MEDIA 3ed1a000 -F 16 -s 4
    FATBITS=16
    mkdir -p "$WORK/media"
    python3 "$HERE/preview_media.py" "$WORK/media"
    for f in PHOTO.PNG report.JPG jpeg-data.bmp x.gif picture.tga image.pcx large.jpg wide.png \
        truncated.jpg bomb.png song.WAV tone.mp3 damaged.wav tune.mid tune.rmi; do
        mcopy -i "$IMG" "$WORK/media/$f" "::/$f"
        rec "/$f"
    done
    close_fat preview-media
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fat12 fat16 fat32 fat-deleted-folders fat-loop fat-512k-clusters fat32-size64 preview-files preview-media)
for t in "${targets[@]}"; do
    case $t in
        fat12) build_fat12 ;;
        fat16) build_fat16 ;;
        fat32) build_fat32 ;;
        fat-deleted-folders) build_fat_deleted_folders ;;
        fat-loop) build_fat_loop ;;
        fat-512k-clusters) build_fat_512k_clusters ;;
        fat32-size64) build_fat32_size64 ;;
        preview-files) build_preview_files ;;
        preview-media) build_preview_media ;;
        *) echo "unknown image $t" >&2; exit 2 ;;
    esac
done
