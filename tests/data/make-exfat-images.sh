#!/usr/bin/env bash
# Builds the exFAT test images with mkfs.exfat and the exFAT FUSE driver
# (root: a loop device and a FUSE mount) and writes NAME.img.xz,
# NAME.manifest.jsonl and NAME.facts.txt next to this script.  Run by hand:
#
#     sudo tests/data/make-exfat-images.sh              # all images
#     sudo tests/data/make-exfat-images.sh exfat-4k     # one image
#
# File contents come from gen-content.py seeded by the path; the volume
# serial is fixed with tune.exfat, and every file's modification and access
# time is set to SOURCE_DATE_EPOCH.  The creation times are the driver's
# clock, so the images differ from run to run in those fields (and in the
# entry-set checksums over them) only.
#
#     sudo tests/data/make-exfat-images.sh exfat-reformat
#
# exfat-reformat is a 4 MiB volume with 4096-byte clusters filled with
# folders, formatted again by mkfs.exfat with the same geometry and given a
# few new files: exfat-reformat.lost.jsonl lists the old folders left in its
# free clusters, with the files each one names.
#
# exfat_fixture.py logs what was put in and deleted, then reads the final
# image on its own and checks every claim before writing the manifest.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/korvalen-exfat.XXXXXX)
MNT=$WORK/mnt
LOOP=
cleanup() {
    if mountpoint -q "$MNT" 2>/dev/null; then umount "$MNT"; fi
    if [ -n "$LOOP" ]; then losetup -d "$LOOP"; fi
    if [ -n "${KEEP_WORK:-}" ]; then echo "work files kept in $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

export LC_ALL=C.UTF-8
export SOURCE_DATE_EPOCH=1700000000     # 2023-11-14 22:13:20 UTC
export TZ=UTC

FIX="python3 $HERE/exfat_fixture.py"
IMG=
LOG=

gen() { python3 "$HERE/gen-content.py" "$@"; }
# folder PATH [JSON]
folder() { mkdir "$MNT$1"; $FIX folder "$LOG" "$1" "${2:-}"; }
# put PATH KIND SIZE [JSON]: write a generated file through the driver, log it
put() {
    gen "$2" "$1" "$3" > "$WORK/content"
    cp "$WORK/content" "$MNT$1"
    touch -d "@$SOURCE_DATE_EPOCH" "$MNT$1"
    $FIX put "$LOG" "$1" "$WORK/content" "${4:-}"
}
# del PATH: remove a file, or a folder with all below it
del() { rm -r "$MNT$1"; $FIX delete "$LOG" "$1"; }

new_exfat() { # new_exfat NAME MiB CLUSTER LABEL SERIAL
    local name=$1
    IMG=$WORK/$name.img
    LOG=$WORK/$name.log
    : > "$LOG"
    rm -f "$IMG"
    truncate -s "$2M" "$IMG"
    # the FAT and the cluster heap aligned to 64 KiB, not the default 1 MiB: a smaller image
    mkfs.exfat -c "$3" -b 64K -L "$4" "$IMG" >/dev/null
    tune.exfat -I "$5" "$IMG" >/dev/null
    mkdir -p "$MNT"
    LOOP=$(losetup -f --show "$IMG")
    mount.exfat-fuse -o noatime "$LOOP" "$MNT" 2>/dev/null
}

close_exfat() { # close_exfat NAME
    local name=$1
    sync
    umount "$MNT"
    losetup -d "$LOOP"
    LOOP=
    fsck.exfat -n "$IMG" >/dev/null    # consistent, apart from what was deleted
    $FIX finish "$IMG" "$LOG" "$HERE/$name.manifest.jsonl" --summary "$WORK/$name.facts"
    echo "== $name"
    cat "$WORK/$name.facts"
    cp "$WORK/$name.facts" "$HERE/$name.facts.txt"
    xz -9 -T1 -c "$IMG" > "$HERE/$name.img.xz"
}

# Content of both volumes.  CS is the cluster size in bytes.
exfat_tree() {
    local cs=$1

    # A B C in a row, B deleted, then D (larger than B) fills B's clusters
    # and goes on after C: a FAT chain.  D is put in another folder so B's
    # deleted entry set stays.
    folder /frag
    folder /frag2
    put /frag/A.bin lines $((2 * cs)) '{"check":["contiguous"]}'
    put /frag/B.bin lines $((2 * cs + 100)) '{"check":["not-intact"]}'
    put /frag/C.bin lines "$cs" '{"check":["contiguous"]}'
    del /frag/B.bin
    put /frag2/D.bin lines $((4 * cs + 17)) '{"check":["fragmented"]}'

    put /readme.txt text 1500
    put /empty.txt text 0
    folder /Docs
    put /Docs/Café.txt text 2200 '{"notes":["unicode"]}'
    put /Docs/日本語.bin random 3000 '{"notes":["unicode"]}'
    put "/Docs/party 🎉 plan.txt" text 900 '{"notes":["unicode","surrogates"]}'
    put /Docs/big.log lines $((3 * cs + 123)) '{"check":["contiguous"]}'
    put /Docs/one-cluster.txt lines "$cs"
    folder /Deep
    folder /Deep/Level2
    folder /Deep/Level2/Level3
    put /Deep/Level2/Level3/leaf.txt lines 5000
    put "/Deep/Level2/a name that needs more than one name entry to hold it.txt" text 1200

    # deleted, nothing written after them: their clusters stay free
    put /old.txt text 3000 '{"check":["intact"]}'
    put /Docs/old-report.txt lines $((2 * cs + 5)) '{"check":["intact"]}'
    folder /Trash
    put "/Trash/thrown away.txt" text 2600 '{"check":["intact"]}'
    folder /Trash/Inner
    put /Trash/Inner/deep.txt lines 1700 '{"check":["intact"]}'
    del /old.txt
    del /Docs/old-report.txt
    del /Trash
}

build_exfat_4k() {
    new_exfat exfat-4k 4 4K EXFAT4K 0x4b4b0004
    exfat_tree 4096
    close_exfat exfat-4k
}

build_exfat_128k() {
    new_exfat exfat-128k 8 128K EXFAT128K 0x4b4b0128
    exfat_tree 131072
    close_exfat exfat-128k
}

# The old volume's root lies where the new one's does; its folders lie past
# the few clusters the new files take.
build_exfat_reformat() {
    local name=exfat-reformat i
    new_exfat $name 4 4K OLDFILES 0x4b4b0f01
    put /notes.txt text 9000
    folder /Work
    put /Work/plan.txt text 2600
    put /Work/budget.bin random 5000
    put /Work/empty.txt text 0
    folder /Photos
    folder /Photos/2023
    for i in 1 2 3 4; do put "/Photos/2023/IMG_000$i.JPG" random $((3000 + i * 1234)); done
    folder "/Photos/2024 summer"
    put "/Photos/2024 summer/beach at sunset, the long way round.jpg" random 5100
    put "/Photos/2024 summer/Отчёт о поездке.txt" text 1800
    folder /Music
    folder /Music/Album
    put /Music/Album/01-intro.mp3 random 9000
    put "/Music/Album/02 river song.mp3" random 7700
    put /Music/playlist.m3u text 400
    sync
    umount "$MNT"
    losetup -d "$LOOP"
    LOOP=
    cp "$IMG" "$WORK/$name.old.img"
    mv "$LOG" "$WORK/$name.old.log"
    mkfs.exfat -c 4K -b 64K -L NEWFILES "$IMG" >/dev/null
    tune.exfat -I 0x4b4b0f02 "$IMG" >/dev/null
    : > "$LOG"
    LOOP=$(losetup -f --show "$IMG")
    mount.exfat-fuse -o noatime "$LOOP" "$MNT" 2>/dev/null
    put /new-file.txt text 6000
    folder /New
    put /New/today.txt text 700
    close_exfat $name
    $FIX lost "$WORK/$name.old.img" "$WORK/$name.old.log" "$IMG" "$HERE/$name.lost.jsonl"
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(exfat-4k exfat-128k exfat-reformat)
for t in "${targets[@]}"; do
    case $t in
        exfat-4k) build_exfat_4k ;;
        exfat-128k) build_exfat_128k ;;
        exfat-reformat) build_exfat_reformat ;;
        *) echo "unknown image $t" >&2; exit 2 ;;
    esac
done
