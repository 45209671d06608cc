#!/usr/bin/env bash
# Makes the NTFS volume the listing and recovery benchmarks read: FOLDERS folders of FILES files
# each, on a volume of SIZE MiB with 4 KiB clusters, made with mkntfs and filled through ntfs-3g.
# File sizes run from 0 to LARGEST bytes (resident and non-resident data), contents from a fixed
# seed. Needs root and FUSE; the image is not committed (it is large and quick to make again).
# usage: bench/make-ntfs-volume.sh OUT [FOLDERS] [FILES] [SIZE_MIB] [LARGEST]
set -euo pipefail
out=$1
folders=${2:-100}
files=${3:-1000}
size_mib=${4:-1024}
largest=${5:-8192}

if ((EUID != 0)); then
  echo "bench/make-ntfs-volume.sh: needs root (ntfs-3g mounts through FUSE)" >&2
  exit 1
fi
mount_point=$(mktemp -d)
trap 'mountpoint -q "$mount_point" && umount "$mount_point"; rmdir "$mount_point"' EXIT
rm -f "$out"
truncate -s "${size_mib}M" "$out"
mkntfs -F -f -q -c 4096 -s 512 -L BENCH "$out" >/dev/null 2>&1
ntfs-3g -o big_writes "$out" "$mount_point"
python3 - "$mount_point" "$folders" "$files" "$largest" <<'PY'
import os, random, sys
root, folders, files, largest = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(20261213)
for d in range(folders):
    folder = os.path.join(root, f"folder{d:04d}")
    os.mkdir(folder)
    for f in range(files):
        size = rng.randrange(0, largest + 1)
        with open(os.path.join(folder, f"file{f:05d}.dat"), "wb") as out:
            out.write(rng.randbytes(size))
PY
umount "$mount_point"
