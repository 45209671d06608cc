#!/usr/bin/env python3
"""Independent exFAT reader used to check the exFAT fixture images.

    exfat_fixture.py put LOG PATH CONTENT [JSON]  log a file written with
                                                  CONTENT's bytes
    exfat_fixture.py folder LOG PATH [JSON]       log a folder made
    exfat_fixture.py delete LOG PATH              log PATH (and all below it)
                                                  as deleted
    exfat_fixture.py finish IMAGE LOG MANIFEST [--summary FILE]
    exfat_fixture.py dump IMAGE                   list every entry set
    exfat_fixture.py lost OLD LOG IMAGE LOST      the folders of OLD (the
                                                  volume before it was
                                                  formatted again) left in
                                                  IMAGE's free clusters

make-exfat-images.sh changes the image only through the exFAT FUSE driver;
the log says what was put in.  `finish` reads the final image on its own
(boot region, FAT, allocation bitmap, every entry set, deleted ones too),
checks every logged claim against it and writes the manifest.  A deleted
file is "intact" when the clusters its stream extension names, taken as one
run from its first cluster, are all free in the allocation bitmap and their
bytes (up to ValidDataLength, zeros after) hash to the file's sha256.  A
deleted folder is intact when its first cluster is free.
"""
import hashlib
import json
import struct
import sys

FILE, STREAM, NAME = 0x85, 0xC0, 0xC1
BITMAP, UPCASE, LABEL = 0x81, 0x82, 0x83


class FixtureError(Exception):
    pass


def boot_checksum(region, sector):
    s = 0
    for i, b in enumerate(region[:11 * sector]):
        if i in (106, 107, 112):
            continue
        s = ((s >> 1) | ((s & 1) << 31)) + b & 0xFFFFFFFF
    return s


def set_checksum(raw):
    s = 0
    for i, b in enumerate(raw):
        if i in (2, 3):
            continue
        s = ((s >> 1) | ((s & 1) << 15)) + b & 0xFFFF
    return s


class Volume:
    def __init__(self, image):
        self.img = open(image, "rb").read()
        b = self.img
        if b[3:11] != b"EXFAT   ":
            raise FixtureError("not an exFAT boot sector")
        self.sector = 1 << b[108]
        self.cs = self.sector << b[109]
        (self.fat_offset, self.fat_length, self.heap_offset, self.cluster_count,
         self.root) = struct.unpack_from("<IIIII", b, 80)
        self.volume_length, = struct.unpack_from("<Q", b, 72)
        self.serial, = struct.unpack_from("<I", b, 100)
        stored = struct.unpack_from("<I", b, 11 * self.sector)[0]
        if boot_checksum(b, self.sector) != stored:
            raise FixtureError("boot checksum does not match")
        fat = b[self.fat_offset * self.sector:(self.fat_offset + self.fat_length) * self.sector]
        self.fat = struct.unpack_from("<%dI" % (self.cluster_count + 2), fat)
        self.label = ""
        self.bitmap = None
        root = self.read_chain(self.root, None)
        for at in range(0, len(root), 32):
            t = root[at]
            if t == BITMAP:
                first, length = struct.unpack_from("<IQ", root, at + 20)
                self.bitmap = self.contiguous(first, length)
                self.bitmap_cluster = first
            elif t == LABEL:
                self.label = root[at + 2:at + 2 + 2 * root[at + 1]].decode("utf-16-le")
            elif t == UPCASE:
                self.upcase_cluster, = struct.unpack_from("<I", root, at + 20)

    def offset(self, cluster):
        return self.heap_offset * self.sector + (cluster - 2) * self.cs

    def chain(self, first):
        out = []
        c = first
        while 2 <= c < self.cluster_count + 2 and c not in out:
            out.append(c)
            c = self.fat[c]
        return out

    def read_chain(self, first, length):
        data = b"".join(self.img[self.offset(c):self.offset(c) + self.cs] for c in self.chain(first))
        return data if length is None else data[:length]

    def contiguous(self, first, length):
        return self.img[self.offset(first):self.offset(first) + length]

    def in_use(self, cluster):
        i = cluster - 2
        return bool(self.bitmap[i // 8] >> (i % 8) & 1)

    def clusters(self, first, length):
        return list(range(first, first + (length + self.cs - 1) // self.cs)) if first else []


class EntrySet:
    def __init__(self, raw, offset):
        self.raw = raw
        self.offset = offset
        self.types = list(raw[0::32])
        self.deleted = raw[0] == FILE & 0x7F
        self.attributes, = struct.unpack_from("<H", raw, 4)
        self.folder = bool(self.attributes & 0x10)
        s = raw[32:64]
        self.flags = s[1]
        self.no_fat_chain = bool(s[1] & 2)
        self.valid_length, = struct.unpack_from("<Q", s, 8)
        self.first, = struct.unpack_from("<I", s, 20)
        self.length, = struct.unpack_from("<Q", s, 24)
        name = b"".join(raw[at + 2:at + 32] for at in range(64, len(raw), 32))
        self.name = name[:2 * s[3]].decode("utf-16-le", "surrogatepass")
        # deleting clears the in-use bits but leaves the checksum made over them set
        live = bytearray(raw)
        live[0::32] = bytes(t | 0x80 for t in raw[0::32])
        self.checksum_ok = set_checksum(live) == struct.unpack_from("<H", raw, 2)[0]
        c, m, a = struct.unpack_from("<III", raw, 8)
        self.times = {"created": [c, raw[20], raw[22]], "modified": [m, raw[21], raw[23]],
                      "accessed": [a, raw[24]]}


def entry_sets(data, base_offset):
    out = []
    at = 0
    while at + 32 <= len(data):
        t = data[at]
        if t == 0:
            break
        if t & 0x7F == FILE & 0x7F and at + 96 <= len(data):
            count = data[at + 1]
            raw = data[at:at + 32 * (count + 1)]
            if (len(raw) == 32 * (count + 1) and raw[32] & 0x7F == STREAM & 0x7F
                    and (raw[0] & 0x80) == (raw[32] & 0x80)):
                out.append(EntrySet(raw, base_offset + at))
                at += len(raw)
                continue
        at += 32
    return out


def walk(vol):
    """Every entry set by path: (set, data bytes of the directory it names, deleted above)."""
    found = {}

    def folder_bytes(es, deleted):
        if deleted or es.deleted or es.no_fat_chain:
            return vol.contiguous(es.first, es.length)
        return vol.read_chain(es.first, es.length)

    def visit(path, data, deleted_above):
        for es in entry_sets(data, 0):
            p = path.rstrip("/") + "/" + es.name
            found.setdefault(p, []).append((es, deleted_above))
            if es.folder and es.first:
                visit(p, folder_bytes(es, deleted_above), deleted_above or es.deleted)

    visit("/", vol.read_chain(vol.root, None), False)
    return found


def file_bytes(vol, es, deleted):
    if deleted or es.no_fat_chain:
        data = vol.contiguous(es.first, es.valid_length)
    else:
        data = vol.read_chain(es.first, es.valid_length)
    return data + bytes(es.length - len(data))


def runs(clusters):
    out = []
    for c in clusters:
        if out and out[-1][1] + 1 == c:
            out[-1][1] = c
        else:
            out.append([c, c])
    return out


def finish(image, log, out_path, summary_path=None):
    vol = Volume(image)
    found = walk(vol)
    claims = [json.loads(line) for line in open(log, encoding="utf-8")]
    rows = [{"path": "/", "folder": True, "size": 0, "deleted": False, "intact": True,
             "notes": ["root", "label"], "label": vol.label}]
    facts = ["exFAT, %d-byte sectors, %d-byte clusters, FAT at sector %d (%d sectors), cluster heap "
             "at sector %d, %d clusters, root cluster %d, bitmap cluster %d, up-case cluster %d, "
             "volume length %d sectors, label '%s'" % (
                 vol.sector, vol.cs, vol.fat_offset, vol.fat_length, vol.heap_offset,
                 vol.cluster_count, vol.root, vol.bitmap_cluster, vol.upcase_cluster,
                 vol.volume_length, vol.label)]
    for claim in claims:
        path = claim["path"]
        sets = found.get(path)
        if not sets:
            raise FixtureError("%s: not found in the image" % path)
        # a name deleted and made again: the claim is the one with its deletion state
        matching = [(es, above) for es, above in sets if (es.deleted or above) == claim["deleted"]]
        if len(matching) != 1:
            raise FixtureError("%s: %d entry sets match" % (path, len(matching)))
        es, above = matching[0]
        if es.folder != claim["folder"]:
            raise FixtureError("%s: folder flag differs" % path)
        row = {"path": path, "folder": es.folder, "size": 0 if es.folder else es.length,
               "deleted": claim["deleted"]}
        deleted = es.deleted or above
        cl = vol.clusters(es.first, es.length)
        chain = cl if deleted or es.no_fat_chain else vol.chain(es.first)
        if es.folder:
            row["intact"] = not deleted or (es.first != 0 and not vol.in_use(es.first))
        else:
            data = file_bytes(vol, es, deleted)
            sha = hashlib.sha256(data).hexdigest()
            row["sha256"] = claim["sha256"]
            if es.length != claim["size"]:
                raise FixtureError("%s: size %d, put %d" % (path, es.length, claim["size"]))
            free = all(not vol.in_use(c) for c in cl)
            if not deleted and sha != claim["sha256"]:
                raise FixtureError("%s: data differs" % path)
            row["intact"] = not deleted or (free and sha == claim["sha256"])
        if "intact" in claim.get("check", []) and not row["intact"]:
            raise FixtureError("%s: expected intact" % path)
        if "not-intact" in claim.get("check", []) and row["intact"]:
            raise FixtureError("%s: expected not intact" % path)
        if "fragmented" in claim.get("check", []) and (es.no_fat_chain or len(runs(chain)) < 2):
            raise FixtureError("%s: expected a fragmented FAT chain" % path)
        if "contiguous" in claim.get("check", []) and not es.no_fat_chain:
            raise FixtureError("%s: expected NoFatChain" % path)
        if not es.checksum_ok:
            raise FixtureError("%s: set checksum does not match" % path)
        row.update({"first_cluster": es.first, "no_fat_chain": es.no_fat_chain,
                    "data_length": es.length, "valid_data_length": es.valid_length,
                    "entry_types": ["0x%02X" % t for t in es.types],
                    "chain": runs(chain), "exfat_times": es.times,
                    "notes": claim.get("check", []) + claim.get("notes", [])})
        rows.append(row)
        facts.append("%s%s: first cluster %d, %s, clusters %s, length %d, valid %d, entries %s%s" % (
            "deleted " if row["deleted"] else "", path, es.first,
            "NoFatChain" if es.no_fat_chain else "FAT chain",
            " ".join("%d-%d" % tuple(r) if r[0] != r[1] else str(r[0]) for r in runs(chain)) or "-",
            es.length, es.valid_length, " ".join(row["entry_types"]),
            "" if not row["deleted"] else " intact=%s" % row["intact"]))
    with open(out_path, "w", encoding="utf-8") as f:
        for row in rows:
            f.write(json.dumps(row, ensure_ascii=False) + "\n")
    if summary_path:
        with open(summary_path, "w", encoding="utf-8") as f:
            f.write("\n".join(facts) + "\n")


def log_line(log, row):
    with open(log, "a", encoding="utf-8") as f:
        f.write(json.dumps(row, ensure_ascii=False) + "\n")


def extra(text):
    return json.loads(text) if text else {}


def put(log, path, content, extra_json=""):
    data = open(content, "rb").read()
    row = {"path": path, "folder": False, "deleted": False, "size": len(data),
           "sha256": hashlib.sha256(data).hexdigest()}
    row.update(extra(extra_json))
    log_line(log, row)


def folder(log, path, extra_json=""):
    row = {"path": path, "folder": True, "deleted": False}
    row.update(extra(extra_json))
    log_line(log, row)


def delete(log, path):
    rows = [json.loads(line) for line in open(log, encoding="utf-8")]
    for row in rows:
        if row["path"] == path or row["path"].startswith(path + "/"):
            row["deleted"] = True
    with open(log, "w", encoding="utf-8") as f:
        for row in rows:
            f.write(json.dumps(row, ensure_ascii=False) + "\n")


def lost(old_image, log, image, out_path):
    """A folder of the old volume is left when its first cluster is free in the new one and holds
    the same bytes. Its files are listed from that cluster; a file is intact when its run of
    clusters is free in the new volume and hashes to what was put in."""
    old, new = Volume(old_image), Volume(image)
    if (old.cs, old.heap_offset) != (new.cs, new.heap_offset):
        raise FixtureError("the new volume's clusters lie elsewhere")
    put_in = {c["path"]: c for c in (json.loads(line) for line in open(log, encoding="utf-8"))}
    rows = []
    for path, sets in sorted(walk(old).items()):
        es, _ = sets[0]
        if not es.folder or es.deleted or not es.first or es.length > old.cs:
            continue
        cluster = old.contiguous(es.first, old.cs)
        if new.in_use(es.first) or new.contiguous(es.first, new.cs) != cluster:
            continue
        entries = []
        for child in entry_sets(cluster, 0):
            if not child.checksum_ok:
                raise FixtureError("%s/%s: set checksum does not match" % (path, child.name))
            row = {"name": child.name, "folder": child.folder, "size": 0 if child.folder else child.length,
                   "first_cluster": child.first, "no_fat_chain": child.no_fat_chain}
            claim = put_in.get(path + "/" + child.name)
            if not claim:
                raise FixtureError("%s/%s: not put in" % (path, child.name))
            if not child.folder:
                free = all(not new.in_use(c) for c in new.clusters(child.first, child.length))
                if free and hashlib.sha256(file_bytes(new, child, True)).hexdigest() == claim["sha256"]:
                    row["sha256"] = claim["sha256"]
            entries.append(row)
        rows.append({"offset": old.offset(es.first), "folder": path, "cluster": es.first,
                     "entries": entries})
    if not rows:
        raise FixtureError("no old folder is left")
    with open(out_path, "w", encoding="utf-8") as f:
        for row in rows:
            f.write(json.dumps(row, ensure_ascii=False) + "\n")


def dump(image):
    vol = Volume(image)
    for path, sets in sorted(walk(vol).items()):
        for es, above in sets:
            print(path, es.types, "first", es.first, "length", es.length, "valid", es.valid_length,
                  "flags", es.flags, "deleted" if es.deleted else "", "below-deleted" if above else "")


def main():
    a = sys.argv
    if a[1] == "put":
        put(a[2], a[3], a[4], a[5] if len(a) > 5 else "")
    elif a[1] == "folder":
        folder(a[2], a[3], a[4] if len(a) > 4 else "")
    elif a[1] == "delete":
        delete(a[2], a[3])
    elif a[1] == "finish":
        finish(a[2], a[3], a[4], a[6] if len(a) > 6 and a[5] == "--summary" else None)
    elif a[1] == "lost":
        lost(a[2], a[3], a[4], a[5])
    elif a[1] == "dump":
        dump(a[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    try:
        main()
    except FixtureError as e:
        raise SystemExit("exfat_fixture.py: %s" % e)
