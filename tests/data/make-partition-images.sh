#!/usr/bin/env bash
# Builds the partition-table test images with sfdisk and writes
# NAME.img.xz and NAME.partitions.json (NAME.source.json for the sources this
# version recognises but does not read) next to this script:
#
#   part-gap      primaries in slots 1 and 3, slot 2 empty
#   part-ext05    extended partition of type 0x05 holding three logicals
#   part-ext0f    extended partition of type 0x0f, free space between logicals
#   part-ebr-loop as part-ext05, then the last EBR's link patched to point
#                 back at the first EBR (printf | dd, below)
#   part-nosig    a valid sfdisk table whose 0x55 0xAA signature is then
#                 zeroed (printf | dd, below)
#   part-ebr-two  five logicals whose second EBR holds two of them (p6 and
#                 p7) and the link on (mbr_fixture.py merge-ebr, below); an
#                 empty volume in each logical
#   exfat-volume  an exFAT volume (mkfs.exfat), whose first sector also reads
#                 as an empty partition table
#   ext2-volume   an ext2 volume (mke2fs -d) with a few files
#   part-gpt      a GPT disk (sfdisk) with a FAT16 partition
#   part-unread   an MBR disk with exFAT, ext4 and FAT16 partitions
#   part-wiped-boot  FAT volumes with samples of formats/ in them, the boot
#                 sectors of p1 and logical p5 then zeroed (dd, below)
#   part-volumes  NTFS in p1, FAT16 in p2, FAT12 in logical p5, each with a
#                 few live and deleted files; one manifest per partition,
#                 part-volumes.pN.manifest.jsonl
#   gpt-three     a GPT disk with named NTFS, FAT32 and exFAT partitions, each
#                 with files (gpt-three.pN.manifest.jsonl)
#   disk4k       disk4k-mbr and disk4k-gpt: disks of 4096-byte logical
#                 sectors (fdisk -b 4096) with FAT and NTFS volumes
#
# All but part-volumes and gpt-three need no root.  Those need root and
# /dev/fuse (they fill volumes through ntfs-3g and exfat-fuse); run them as
#     sudo tests/data/make-partition-images.sh part-volumes
# Each volume is made in its own file (mkntfs -p / mkfs.fat -h get the
# partition start for their boot sectors), checked by ntfs_fixture.py or
# fat_fixture.py, then copied into the disk image with dd at its offset.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/korvalen-part.XXXXXX)
MNT=$WORK/mnt
mkdir -p "$MNT"
LOOP=
cleanup() {
    if mountpoint -q "$MNT" 2>/dev/null; then
        umount "$MNT" 2>/dev/null || umount -l "$MNT" || true
    fi
    if [ -n "$LOOP" ]; then losetup -d "$LOOP" || true; fi
    if [ -n "${KEEP_WORK:-}" ]; then echo "work files kept in $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

export LC_ALL=C.UTF-8
export SOURCE_DATE_EPOCH=1700000000
export MTOOLS_SKIP_CHECK=1
export MTOOLSRC=/dev/null
export TZ=UTC

MBR="python3 $HERE/mbr_fixture.py"
gen() { python3 "$HERE/gen-content.py" "$@"; }

# disk NAME MIB SCRIPT-TEXT: a sparse disk image partitioned by sfdisk
disk() {
    local name=$1
    IMG=$WORK/$name.img
    SCRIPT=$WORK/$name.sfdisk
    rm -f "$IMG"
    truncate -s "$2M" "$IMG"
    # sfdisk names partitions after the device: NAME.img1, NAME.img3, ...
    printf '%s\n' "$3" | sed "s|@|$name.img|g" > "$SCRIPT"
    (cd "$WORK" && sfdisk -q "$name.img" < "$SCRIPT")
}

# finish NAME [--fs] [NOTE...]: check against sfdisk -J and The Sleuth Kit's
# mmls, write the json (--fs: with each partition's file system), compress
finish() {
    local name=$1 opts=() n
    shift
    if [ "${1:-}" = --fs ]; then opts+=(--fs); shift; fi
    for n in "$@"; do opts+=(--note "$n"); done
    if [ -s "$WORK/$name.pre.json" ]; then
        # table as sfdisk saw it before a crafted patch
        cp "$WORK/$name.pre.json" "$WORK/$name.sfdisk.json"
    elif ! sfdisk -J "$IMG" > "$WORK/$name.sfdisk.json" 2>/dev/null; then
        rm -f "$WORK/$name.sfdisk.json"
    fi
    if [ -s "$WORK/$name.sfdisk.json" ]; then
        sed -i "s|\"node\": \"[^\"]*/|\"node\": \"|" "$WORK/$name.sfdisk.json"
        opts+=(--sfdisk-json "$WORK/$name.sfdisk.json")
    fi
    # mmls reads every entry of every EBR by its type; no table, no rows
    mmls "$IMG" > "$WORK/$name.mmls" 2>/dev/null || : > "$WORK/$name.mmls"
    $MBR expect "$IMG" "$SCRIPT" "$HERE/$name.partitions.json" --mmls "$WORK/$name.mmls" "${opts[@]}"
    xz -9 -T1 -c "$IMG" > "$HERE/$name.img.xz"
    echo "== $name"
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); [print("  ", p) for p in d["partitions"]]; print("   EBRs", d["ebr_sectors"], "loop", d["ebr_loop"], "signature", d["signature"])' \
        "$HERE/$name.partitions.json"
}

build_gap() {
    disk part-gap 16 'label: dos
label-id: 0x4b6f7201
unit: sectors

@1 : start=2048, size=8192, type=c
@3 : start=18432, size=8192, type=83'
    finish part-gap "slot 2 is empty; slots 1 and 3 are used"
}

build_ext05() {
    disk part-ext05 16 'label: dos
label-id: 0x4b6f7202
unit: sectors

@1 : start=2048, size=4096, type=83
@2 : start=6144, type=5
@5 : start=8192, size=2048, type=83
@6 : size=2048, type=7
@7 : size=2048, type=b'
    finish part-ext05 "extended partition of type 0x05 with three logical partitions"
}

build_ext0f() {
    # a gap of 4096 free sectors lies between the end of p5 and p6's EBR
    disk part-ext0f 16 'label: dos
label-id: 0x4b6f7203
unit: sectors

@1 : start=2048, size=4096, type=c
@2 : start=6144, type=f
@5 : start=8192, size=4096, type=c
@6 : start=18432, size=4096, type=83'
    finish part-ext0f "extended partition of type 0x0f; sectors 12288-16383 between p5 and the EBR of p6 are free"
}

build_loop() {
    disk part-ebr-loop 16 'label: dos
label-id: 0x4b6f7204
unit: sectors

@1 : start=2048, size=4096, type=83
@2 : start=6144, type=5
@5 : start=8192, size=2048, type=83
@6 : size=2048, type=7
@7 : size=2048, type=b'
    local ebrs last
    # sfdisk itself would follow the loop and list the logicals again and
    # again, so the expected table is checked against its view from before
    sfdisk -J "$IMG" > "$WORK/part-ebr-loop.pre.json"
    read -r -a ebrs <<< "$($MBR ebrs "$IMG")"
    last=${ebrs[${#ebrs[@]}-1]}
    # The last EBR's second entry (byte 462 of its sector) is empty.  Make it
    # a link (type 0x05) whose start, relative to the extended partition, is
    # 0: the first EBR.  Entry bytes: status 00, CHS fe ff ff, type 05,
    # CHS fe ff ff, start 00000000, size 00080000 (2048, little-endian).
    printf '\x00\xfe\xff\xff\x05\xfe\xff\xff\x00\x00\x00\x00\x00\x08\x00\x00' |
        dd of="$IMG" bs=1 seek=$((last * 512 + 462)) conv=notrunc status=none
    finish part-ebr-loop "the EBR at sector $last links back to the first EBR at sector ${ebrs[0]}: each logical is listed once and the chain stops there"
}

build_nosig() {
    disk part-nosig 16 'label: dos
label-id: 0x4b6f7205
unit: sectors

@1 : start=2048, size=8192, type=83
@2 : start=10240, size=8192, type=7'
    # zero the boot signature at bytes 510-511 of sector 0
    printf '\x00\x00' | dd of="$IMG" bs=1 seek=510 conv=notrunc status=none
    finish part-nosig "sector 0 has no 0x55 0xAA signature, so it holds no partition table; raw_entries lists what its table bytes still say"
}

# volume FILE START SECTORS KIND LABEL: an empty volume made for its partition
# (its boot sector's hidden sectors = START), copied into $IMG at START
volume() {
    local f=$1 start=$2 sectors=$3 kind=$4 label=$5
    rm -f "$f"
    case $kind in
        ntfs) truncate -s $((sectors * 512)) "$f"
              mkntfs -F -f -q -s 512 -p "$start" -H 255 -S 63 -L "$label" "$f" >/dev/null 2>&1 ;;
        fat*) mkfs.fat -C --invariant -i "0${start}" -n "$label" -h "$start" -F "${kind#fat}" -s 1 \
                  "$f" $((sectors / 2)) >/dev/null ;;
        exfat) truncate -s $((sectors * 512)) "$f"
               mkfs.exfat -L "$label" "$f" >/dev/null ;;
    esac
    dd if="$f" of="$IMG" bs=512 seek="$start" conv=notrunc,sparse status=none
}

build_ebr_two() {
    # Five logical partitions, each with an EBR of its own as sfdisk writes them;
    # then the EBR of p7 merged into p6's (merge-ebr): p6 in its first entry,
    # p7 in its second, the link to p8's EBR in its third.  p7's first sector,
    # relative to that EBR, read as a link (relative to the extended
    # partition) would land inside p6, in the lines of its /FILLER.BIN.
    disk part-ebr-two 16 'label: dos
label-id: 0x4b6f7207
unit: sectors

@1 : start=2048, size=2048, type=83
@2 : start=4096, type=f
@5 : start=6144, size=4096, type=1
@6 : size=6144, type=6
@7 : size=4096, type=7
@8 : size=2048, type=1
@9 : size=2048, type=1'
    sfdisk -J "$IMG" > "$WORK/part-ebr-two.pre.json"
    volume "$WORK/p5.vol" 6144 4096 fat12 EBRTWOP5
    volume "$WORK/p6.vol" 12288 6144 fat16 EBRTWOP6
    gen lines part-ebr-two/filler 1310720 > "$WORK/filler"
    mcopy -i "$WORK/p6.vol" "$WORK/filler" ::/FILLER.BIN
    dd if="$WORK/p6.vol" of="$IMG" bs=512 seek=12288 conv=notrunc,sparse status=none
    volume "$WORK/p7.vol" 20480 4096 ntfs EBRTWOP7
    volume "$WORK/p8.vol" 26624 2048 fat12 EBRTWOP8
    volume "$WORK/p9.vol" 30720 2048 fat12 EBRTWOP9
    local ebrs wrong
    read -r -a ebrs <<< "$($MBR ebrs "$IMG")"
    $MBR merge-ebr "$IMG" 1
    # where p7's entry leads when taken for a link: a sector of p6 that holds random bytes
    wrong=$((4096 + 20480 - ebrs[1]))
    python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); s=int(sys.argv[2]); assert any(d[s*512+446:s*512+510])' \
        "$IMG" "$wrong"
    finish part-ebr-two --fs \
        "the EBR at sector ${ebrs[1]} holds two logical partitions, p6 and p7 (entries 1 and 2), and the link to the next EBR (entry 3); p7's own EBR at ${ebrs[2]} was merged into it and zeroed" \
        "p7's entry taken for a link leads to sector $wrong, inside p6, in its /FILLER.BIN (numbered lines)" \
        "p5, p8, p9 FAT12, p6 FAT16, p7 NTFS, empty but for /FILLER.BIN; labels EBRTWOP5 ... EBRTWOP9"
}

# ---- sources this version recognises but does not read --------------------
# An exFAT volume, an ext2 volume, a GPT disk and an MBR disk holding exFAT,
# ext4 and FAT16 partitions.  Each is described by NAME.source.json
# (mbr_fixture.py describe: what blkid says it is, its first sector's table
# bytes, the files put in) or NAME.partitions.json.

# ext_files DIR TAG: a few files (and a folder) for an ext volume, from gen-content.py
ext_files() {
    rm -rf "$1"
    mkdir -p "$1/Documents"
    gen text "$2/Documents/letter.txt" 5000 > "$1/Documents/letter.txt"
    gen jpeg "$2/photo.jpg" 12000 > "$1/photo.jpg"
    gen lines "$2/notes.txt" 1500 > "$1/notes.txt"
}

# ext_volume FILE MIB TYPE LABEL UUID DIR [START]: mke2fs -d fills it from DIR;
# fixed UUID, hash seed and time
ext_volume() {
    rm -f "$1"
    E2FSPROGS_FAKE_TIME=$SOURCE_DATE_EPOCH mke2fs -q -F -t "$3" -L "$4" -U "$5" -E "hash_seed=$5" \
        -d "$6" "$1" "$2M"
}

build_exfat_volume() {
    # mkfs.exfat leaves the boot code zero, so the boot sector's bytes 446-511
    # read as an empty partition table with its 0x55 0xAA signature
    IMG=$WORK/exfat-volume.img
    rm -f "$IMG"
    truncate -s 4M "$IMG"
    mkfs.exfat -L KVLEXFAT "$IMG" >/dev/null
    $MBR describe "$IMG" "$HERE/exfat-volume.source.json" --made-by "mkfs.exfat -L KVLEXFAT on 4 MiB" \
        --note "the first sector is the exFAT boot sector (EXFAT at byte 3) and, read as a partition table, an empty one with the 0x55 0xAA signature" \
        --note "mkfs.exfat picks the volume serial, so the image is not byte-for-byte reproducible"
    xz -9 -T1 -c "$IMG" > "$HERE/exfat-volume.img.xz"
    echo "== exfat-volume"
}

build_ext2_volume() {
    IMG=$WORK/ext2-volume.img
    ext_files "$WORK/ext2-files" ext2-volume
    ext_volume "$IMG" 2 ext2 KVLEXT2 4b6f7209-0000-4000-8000-000000000002 "$WORK/ext2-files"
    $MBR describe "$IMG" "$HERE/ext2-volume.source.json" --files "$WORK/ext2-files" \
        --made-by "mke2fs -t ext2 -L KVLEXT2 -d (the files below) on 2 MiB, fixed UUID, hash seed and time" \
        --note "1024-byte blocks: the superblock is at byte 1024, its magic 0xEF53 at byte 1080; sector 0 is zero"
    xz -9 -T1 -c "$IMG" > "$HERE/ext2-volume.img.xz"
    echo "== ext2-volume"
}

build_gpt() {
    # one GPT partition holding a FAT16 volume made for it
    disk part-gpt 8 'label: gpt
label-id: 4B6F7208-0000-4000-8000-000000000001
unit: sectors
first-lba: 34

@1 : start=2048, size=12288, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=4B6F7208-0000-4000-8000-000000000011'
    volume "$WORK/gpt-p1.vol" 2048 12288 fat16 GPTFAT16
    sfdisk -J "$IMG" > "$WORK/part-gpt.sfdisk.json"
    $MBR describe "$IMG" "$HERE/part-gpt.source.json" --sfdisk-json "$WORK/part-gpt.sfdisk.json" \
        --made-by "sfdisk (label: gpt) on 8 MiB; mkfs.fat -F 16 -h 2048 in its partition" \
        --note "sector 0 is the protective MBR: one entry of type 0xEE from sector 1 over the disk"
    xz -9 -T1 -c "$IMG" > "$HERE/part-gpt.img.xz"
    echo "== part-gpt"
}

build_unread() {
    disk part-unread 16 'label: dos
label-id: 0x4b6f720a
unit: sectors

@1 : start=2048, size=8192, type=7
@2 : start=10240, size=8192, type=83
@3 : start=18432, size=8192, type=6'
    volume "$WORK/u-p1.vol" 2048 8192 exfat UNREADEXFAT
    ext_files "$WORK/ext4-files" part-unread.p2
    ext_volume "$WORK/u-p2.vol" 4 ext4 UNREADEXT4 4b6f720a-0000-4000-8000-000000000002 "$WORK/ext4-files"
    dd if="$WORK/u-p2.vol" of="$IMG" bs=512 seek=10240 conv=notrunc,sparse status=none
    volume "$WORK/u-p3.vol" 18432 8192 fat16 READFAT16
    finish part-unread --fs \
        "p1 (0x07, the type exFAT shares with NTFS) exFAT, made by mkfs.exfat; p2 ext4, made by mke2fs -d with /Documents/letter.txt, /photo.jpg, /notes.txt; p3 FAT16, empty" \
        "mkfs.exfat picks the volume serial, so the image is not byte-for-byte reproducible"
}

# ---- part-wiped-boot ----------------------------------------------------
# Volumes whose boot sectors were wiped, with samples of tests/data/formats in
# them: p1 FAT16 (wiped), p2 FAT12 (intact, after p1), logical p5 FAT12
# (wiped).  part-wiped-boot.planted.jsonl says where each sample lies.

# plant VOL START NAME=SAMPLE...: copy samples into a FAT volume file and
# record where each landed, as a byte offset from the partition's start
plant() {
    local vol=$1 start=$2 item name sample at
    shift 2
    for item in "$@"; do
        name=${item%%=*}
        sample=${item#*=}
        mcopy -i "$vol" "$HERE/formats/$sample" "::/$name"
        read -r _ at <<< "$(python3 "$HERE/search_fixture.py" fat-info "$vol" "/$name")"
        python3 -c 'import hashlib, json, sys
d = open(sys.argv[1], "rb").read()
print(json.dumps({"partition_sector": int(sys.argv[2]), "offset": int(sys.argv[3]), "name": sys.argv[4],
                  "sample": sys.argv[5], "ext": "." + sys.argv[5].rsplit(".", 1)[1], "size": len(d),
                  "sha256": hashlib.sha256(d).hexdigest()}))' \
            "$HERE/formats/$sample" "$start" "$at" "$name" "$sample" >> "$WORK/planted.jsonl"
    done
}

build_wiped_boot() {
    disk part-wiped-boot 16 'label: dos
label-id: 0x4b6f720b
unit: sectors

@1 : start=2048, size=8192, type=6
@2 : start=10240, size=4096, type=1
@3 : start=14336, type=5
@5 : start=16384, size=4096, type=1'
    : > "$WORK/planted.jsonl"
    local p n start count kind
    for p in "p1 2048 8192 fat16" "p2 10240 4096 fat12" "p5 16384 4096 fat12"; do
        read -r n start count kind <<< "$p"
        rm -f "$WORK/$n.vol"
        mkfs.fat -C --invariant -i "0${start}" -n "WIPED${n^^}" -h "$start" -F "${kind#fat}" -s 1 \
            "$WORK/$n.vol" $((count / 2)) >/dev/null
    done
    plant "$WORK/p1.vol" 2048 photo.jpg=sample.jpg picture.png=sample.png paper.pdf=sample.pdf
    plant "$WORK/p2.vol" 10240 later.jpg=sample.jpg
    plant "$WORK/p5.vol" 16384 anim.gif=sample.gif bitmap.bmp=sample.bmp
    for p in "p1 2048" "p2 10240" "p5 16384"; do
        read -r n start <<< "$p"
        dd if="$WORK/$n.vol" of="$IMG" bs=512 seek="$start" conv=notrunc,sparse status=none
    done
    # the damage: the boot sectors of p1 and p5 zeroed
    dd if=/dev/zero of="$IMG" bs=512 seek=2048 count=1 conv=notrunc status=none
    dd if=/dev/zero of="$IMG" bs=512 seek=16384 count=1 conv=notrunc status=none
    # every sample is still where it was planted
    python3 -c 'import hashlib, json, sys
img = open(sys.argv[1], "rb").read()
for line in open(sys.argv[2]):
    p = json.loads(line)
    at = p["partition_sector"] * 512 + p["offset"]
    assert hashlib.sha256(img[at:at + p["size"]]).hexdigest() == p["sha256"], p' "$IMG" "$WORK/planted.jsonl"
    cp "$WORK/planted.jsonl" "$HERE/part-wiped-boot.planted.jsonl"
    finish part-wiped-boot --fs \
        "p1 FAT16 and logical p5 FAT12 with their boot sectors zeroed (dd); p2 FAT12 intact; samples of tests/data/formats in each, listed in part-wiped-boot.planted.jsonl"
}

# ---- part-volumes -------------------------------------------------------
NFIX="python3 $HERE/ntfs_fixture.py"
FFIX="python3 $HERE/fat_fixture.py"

ntfs_part() { # ntfs_part FILE START SECTORS MANIFEST
    local f=$1 log=$WORK/p-ntfs.log
    : > "$log"
    rm -f "$f"
    truncate -s $(($3 * 512)) "$f"
    mkntfs -F -f -T -q -c 4096 -s 512 -p "$2" -H 255 -S 63 -L PARTNTFS "$f" >/dev/null 2>&1
    ntfs-3g "$f" "$MNT"
    nput() { gen "$2" "$1" "$3" > "$MNT$1"; $NFIX record "$MNT" "$1" "$log" "${4:-}"; }
    mkdir "$MNT/Reports"; $NFIX record "$MNT" /Reports "$log"
    nput /Reports/annual.txt text 9000
    nput /Reports/small.txt text 300 '{"check":["resident"]}'
    nput /Reports/removed.txt text 12000 '{"check":["intact"]}'
    nput /photo.jpg jpeg 15000
    mkdir "$MNT/Old"; $NFIX record "$MNT" /Old "$log"
    nput /Old/old-1.txt text 5000 '{"check":["intact"]}'
    $NFIX forget /Reports/removed.txt "$log"; rm "$MNT/Reports/removed.txt"
    $NFIX forget /Old "$log"; rm -rf "$MNT/Old"
    sync
    umount "$MNT"
    $NFIX finish "$f" "$log" "$4" --summary "$WORK/p-ntfs.facts"
}

fat_part() { # fat_part FILE START KIB LABEL VOLID MANIFEST mkfs-options...
    local f=$1 start=$2 kib=$3 label=$4 volid=$5 man=$6 log
    shift 6
    log=$WORK/p-$label.log
    : > "$log"
    rm -f "$f"
    mkfs.fat -C --invariant -i "$volid" -n "$label" -h "$start" "$@" "$f" "$kib" >/dev/null
    fput() {
        gen "$2" "$1" "$3" > "$WORK/content"
        mcopy -i "$f" "$WORK/content" "::$1"
        $FFIX record "$f" "$1" "$log" "${4:-}"
    }
    mmd -i "$f" ::Letters; $FFIX record "$f" /Letters "$log"
    fput "/Letters/letter one.txt" text 2500
    fput /Letters/DRAFT.TXT text 1800 '{"check":["intact"]}'
    fput /README.TXT text 600
    fput "/Über Straße résumé.txt" text 1100
    fput "/deleted long name.txt" text 3300 '{"check":["intact"]}'
    $FFIX forget "$f" /Letters/DRAFT.TXT "$log"; mdel -i "$f" ::/Letters/DRAFT.TXT
    $FFIX forget "$f" "/deleted long name.txt" "$log"; mdel -i "$f" "::/deleted long name.txt"
    fsck.fat -n "$f" >/dev/null
    $FFIX finish "$f" "$log" "$man" --summary "$WORK/p-$label.facts"
}

build_volumes() {
    # 24 MiB: p1 NTFS 8 MiB, p2 FAT16 8 MiB, p3 extended (0x05) with p5 FAT12 4 MiB
    disk part-volumes 24 'label: dos
label-id: 0x4b6f7206
unit: sectors

@1 : start=2048, size=16384, type=7
@2 : start=18432, size=16384, type=6
@3 : start=34816, type=5
@5 : start=36864, size=8192, type=1'
    ntfs_part "$WORK/p1.vol" 2048 16384 "$HERE/part-volumes.p1.manifest.jsonl"
    fat_part "$WORK/p2.vol" 18432 8192 PARTFAT16 0616a0b0 "$HERE/part-volumes.p2.manifest.jsonl" -F 16 -s 2
    fat_part "$WORK/p5.vol" 36864 4096 PARTFAT12 0512a0b0 "$HERE/part-volumes.p5.manifest.jsonl" -F 12
    dd if="$WORK/p1.vol" of="$IMG" bs=512 seek=2048 conv=notrunc,sparse status=none
    dd if="$WORK/p2.vol" of="$IMG" bs=512 seek=18432 conv=notrunc,sparse status=none
    dd if="$WORK/p5.vol" of="$IMG" bs=512 seek=36864 conv=notrunc,sparse status=none
    # the volumes must sit exactly at their partitions
    cmp <(dd if="$IMG" bs=512 skip=2048 count=16384 status=none) "$WORK/p1.vol"
    cmp <(dd if="$IMG" bs=512 skip=18432 count=16384 status=none) "$WORK/p2.vol"
    cmp <(dd if="$IMG" bs=512 skip=36864 count=8192 status=none) "$WORK/p5.vol"
    {
        echo "p1 NTFS:"; cat "$WORK/p-ntfs.facts"
        echo "p2 FAT16:"; cat "$WORK/p-PARTFAT16.facts"
        echo "p5 FAT12:"; cat "$WORK/p-PARTFAT12.facts"
    } > "$HERE/part-volumes.facts.txt"
    finish part-volumes "p1 NTFS (4096-byte clusters), p2 FAT16, p5 FAT12; manifests part-volumes.p1/p2/p5.manifest.jsonl"
}

# exfat_part FILE SECTORS SECTOR-SIZE MANIFEST: an exFAT volume with a few files written
# through exfat-fuse; the manifest lists what the mount shows
exfat_part() {
    local f=$1
    rm -f "$f"
    truncate -s $(($2 * $3)) "$f"
    mkfs.exfat -q -b "$3" -L GPTEXFAT "$f" >/dev/null 2>&1 || mkfs.exfat -L GPTEXFAT "$f" >/dev/null
    # exfat-fuse run as root mounts block devices only
    LOOP=$(losetup -f --show "$f")
    mount.exfat-fuse "$LOOP" "$MNT"
    mkdir "$MNT/DCIM"
    gen jpeg /DCIM/IMG_0001.JPG 40000 > "$MNT/DCIM/IMG_0001.JPG"
    gen text "/Notes für später.txt" 5000 > "$MNT/Notes für später.txt"
    sync
    python3 - "$MNT" "$4" <<'PY'
import hashlib, json, os, sys
root, out = sys.argv[1], sys.argv[2]
rows = [{"path": "/", "folder": True, "size": 0, "deleted": False, "intact": True}]
for folder, dirs, files in sorted(os.walk(root)):
    dirs.sort()
    for name in sorted(dirs):
        rows.append({"path": os.path.join(folder, name)[len(root):], "folder": True, "size": 0,
                     "deleted": False, "intact": True})
    for name in sorted(files):
        data = open(os.path.join(folder, name), "rb").read()
        rows.append({"path": os.path.join(folder, name)[len(root):], "folder": False, "size": len(data),
                     "sha256": hashlib.sha256(data).hexdigest(), "deleted": False, "intact": True})
with open(out, "w") as f:
    for row in rows:
        f.write(json.dumps(row, ensure_ascii=False) + "\n")
PY
    umount "$MNT"
    losetup -d "$LOOP"
    LOOP=
}

build_gpt_three() {
    # 50 MiB, GPT: p1 NTFS 8 MiB, p2 FAT32 36 MiB, p3 exFAT 4 MiB, each named and holding files
    disk gpt-three 50 'label: gpt
label-id: 4B6F7208-0000-4000-8000-000000000003
unit: sectors
first-lba: 34

@1 : start=2048, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=4B6F7208-0000-4000-8000-000000000031, name="Windows data"
@2 : start=18432, size=73728, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=4B6F7208-0000-4000-8000-000000000032, name="Shared FAT32"
@3 : start=92160, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=4B6F7208-0000-4000-8000-000000000033, name="Camera card"'
    ntfs_part "$WORK/g1.vol" 2048 16384 "$HERE/gpt-three.p1.manifest.jsonl"
    fat_part "$WORK/g2.vol" 18432 36864 GPTFAT32 0632a0b0 "$HERE/gpt-three.p2.manifest.jsonl" -F 32 -s 1
    exfat_part "$WORK/g3.vol" 8192 512 "$HERE/gpt-three.p3.manifest.jsonl"
    dd if="$WORK/g1.vol" of="$IMG" bs=512 seek=2048 conv=notrunc,sparse status=none
    dd if="$WORK/g2.vol" of="$IMG" bs=512 seek=18432 conv=notrunc,sparse status=none
    dd if="$WORK/g3.vol" of="$IMG" bs=512 seek=92160 conv=notrunc,sparse status=none
    sfdisk -J "$IMG" > "$WORK/gpt-three.sfdisk.json"
    $MBR describe "$IMG" "$HERE/gpt-three.source.json" --sfdisk-json "$WORK/gpt-three.sfdisk.json" \
        --made-by "sfdisk (label: gpt) on 50 MiB; mkntfs, mkfs.fat -F 32 and mkfs.exfat in its partitions" \
        --note "files: gpt-three.p1/p2/p3.manifest.jsonl; the backup GPT is at the last sector"
    xz -9 -T1 -c "$IMG" > "$HERE/gpt-three.img.xz"
    echo "== gpt-three"
}

# disk_4096 NAME MIB SCRIPT-TEXT: as disk, with 4096-byte logical sectors. sfdisk
# takes a regular file for a disk of 512-byte sectors and would rescale the
# script, so fdisk -b 4096 applies it (its I command reads sfdisk scripts); the
# table's json is written from the script and checked against fdisk -l.
disk_4096() {
    local name=$1
    IMG=$WORK/$name.img
    SCRIPT=$WORK/$name.sfdisk
    rm -f "$IMG"
    truncate -s "$2M" "$IMG"
    printf 'sector-size: 4096\n%s\n' "$3" | sed "s|@|$name.img|g" > "$SCRIPT"
    (cd "$WORK" && printf 'I\n%s\nw\n' "$name.sfdisk" | fdisk -b 4096 "$name.img" >/dev/null)
    python3 - "$SCRIPT" > "$WORK/$name.sfdisk.json" <<'PY'
import json, re, sys
label, parts = "", []
for line in open(sys.argv[1]):
    if line.startswith("label:"):
        label = line.split(":", 1)[1].strip()
    m = re.match(r"(\S+) : (.*)", line.strip())
    if m:
        fields = dict(re.findall(r'(\w+)=("[^"]*"|[^,]+)', m.group(2)))
        parts.append({"node": m.group(1), "start": int(fields["start"]), "size": int(fields["size"]),
                      "type": fields["type"], "name": fields.get("name", "").strip('"')})
json.dump({"partitiontable": {"label": label, "sectorsize": 4096, "partitions": parts}}, sys.stdout)
PY
    # fdisk must read back every start the script gave
    local listed
    listed=$(fdisk -b 4096 -l "$IMG" | awk -v n="$name.img" '$1 ~ n {print $2}' | tr '\n' ' ')
    python3 -c 'import json,sys; want=" ".join(str(p["start"]) for p in json.load(open(sys.argv[1]))["partitiontable"]["partitions"]); sys.exit(want.split()!=sys.argv[2].split())' \
        "$WORK/$name.sfdisk.json" "$listed"
}

build_4k() {
    # 16 MiB in 4096-byte sectors: MBR with FAT in p1 and NTFS in p2; a GPT one with FAT in p1
    disk_4096 disk4k-mbr 16 'label: dos
label-id: 0x4b6f7240
unit: sectors

@1 : start=256, size=1536, type=6
@2 : start=2048, size=1792, type=7'
    fat_part "$WORK/k1.vol" 256 6144 FAT4K 0440a0b0 "$HERE/disk4k-mbr.p1.manifest.jsonl" -S 4096 -s 1
    mkntfs -F -f -T -q -c 4096 -s 4096 -p 2048 -H 255 -S 63 -L NTFS4K "$WORK/k2.vol" 1792 >/dev/null 2>&1 ||
        { truncate -s $((1792 * 4096)) "$WORK/k2.vol"; mkntfs -F -f -T -q -c 4096 -s 4096 -p 2048 -L NTFS4K "$WORK/k2.vol" >/dev/null; }
    dd if="$WORK/k1.vol" of="$IMG" bs=4096 seek=256 conv=notrunc,sparse status=none
    dd if="$WORK/k2.vol" of="$IMG" bs=4096 seek=2048 conv=notrunc,sparse status=none
    $MBR describe "$IMG" "$HERE/disk4k-mbr.source.json" --sector-size 4096 \
        --sfdisk-json "$WORK/disk4k-mbr.sfdisk.json" \
        --made-by "fdisk -b 4096 (an sfdisk script, label: dos) on 16 MiB; mkfs.fat -S 4096 and mkntfs -s 4096" \
        --note "entries count 4096-byte sectors: p1 starts at byte 1 MiB, p2 at 8 MiB"
    xz -9 -T1 -c "$IMG" > "$HERE/disk4k-mbr.img.xz"
    echo "== disk4k-mbr"
    disk_4096 disk4k-gpt 16 'label: gpt
label-id: 4B6F7208-0000-4000-8000-000000000040
unit: sectors
first-lba: 6

@1 : start=256, size=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=4B6F7208-0000-4000-8000-000000000041, name="Card 4K"'
    fat_part "$WORK/k3.vol" 256 8192 GPT4K 0441a0b0 "$HERE/disk4k-gpt.p1.manifest.jsonl" -S 4096 -s 1
    dd if="$WORK/k3.vol" of="$IMG" bs=4096 seek=256 conv=notrunc,sparse status=none
    $MBR describe "$IMG" "$HERE/disk4k-gpt.source.json" --sector-size 4096 \
        --sfdisk-json "$WORK/disk4k-gpt.sfdisk.json" \
        --made-by "fdisk -b 4096 (an sfdisk script, label: gpt) on 16 MiB; mkfs.fat -S 4096 in its partition" \
        --note "the GPT header is at byte 4096 (sector 1 of 4096 bytes); byte 512 is zero"
    xz -9 -T1 -c "$IMG" > "$HERE/disk4k-gpt.img.xz"
    echo "== disk4k-gpt"
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
    targets=(part-gap part-ext05 part-ext0f part-ebr-loop part-nosig part-ebr-two exfat-volume ext2-volume part-gpt
             part-unread part-wiped-boot part-volumes gpt-three disk4k)
for t in "${targets[@]}"; do
    case $t in
        part-gap) build_gap ;;
        part-ext05) build_ext05 ;;
        part-ext0f) build_ext0f ;;
        part-ebr-loop) build_loop ;;
        part-nosig) build_nosig ;;
        part-ebr-two) build_ebr_two ;;
        exfat-volume) build_exfat_volume ;;
        ext2-volume) build_ext2_volume ;;
        part-gpt) build_gpt ;;
        part-unread) build_unread ;;
        part-wiped-boot) build_wiped_boot ;;
        part-volumes) build_volumes ;;
        gpt-three) build_gpt_three ;;
        disk4k) build_4k ;;
        *) echo "unknown image $t" >&2; exit 2 ;;
    esac
done
