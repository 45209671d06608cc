#!/usr/bin/env python3
"""MBR/EBR reader used to check the partition-table fixture images.

    mbr_fixture.py ebrs IMAGE
        print the LBA of every EBR in chain order (stops at a loop)
    mbr_fixture.py expect IMAGE SCRIPT OUT.json [--sfdisk-json FILE] [--mmls FILE]
                   [--fs] [--note TEXT]...
        parse IMAGE, compare with what `sfdisk -J` reported (if given) and
        with the partitions The Sleuth Kit's `mmls` listed (if given), and
        write the expected table with the sfdisk script text; --fs adds to
        each partition the file system blkid finds there ("" for none)
    mbr_fixture.py describe IMAGE OUT.json --made-by TEXT [--files DIR]
                   [--sfdisk-json FILE] [--note TEXT]...
        for a source this version recognises but does not read (an exFAT or
        ext volume, a GPT disk): what blkid (util-linux) says it is, what its
        first sector's table bytes say, the GPT partitions sfdisk listed and
        the files put in from DIR (path, size, sha256)
    mbr_fixture.py merge-ebr IMAGE N
        move the logical partition of EBR N+1 of the chain (counting from 0)
        into the second entry of EBR N and its link into the third, then zero
        EBR N+1: one EBR holding two logical partitions, which no
        partitioning tool here writes

Slots: primaries 1-4 by their place in the MBR, logicals from 5 in EBR chain
order, and within an EBR in entry order.  Every entry of an EBR counts by its
type: an extended type is a link to the next EBR (relative to the extended
partition), any other non-empty type a logical partition (relative to the
EBR).  Links are followed until none is left, one points outside the
extended partition, or one points at an EBR already visited (a loop); each
logical is listed once.
"""
import hashlib
import json
import os
import re
import struct
import subprocess
import sys

EXTENDED = (0x05, 0x0F, 0x85)


def entries(sector):
    out = []
    for i in range(4):
        raw = sector[446 + 16 * i:446 + 16 * (i + 1)]
        ptype = raw[4]
        start, count = struct.unpack_from("<II", raw, 8)
        out.append((ptype, start, count))
    return out


def walk_chain(data, ext, result):
    slot = 5
    links = [ext[0]]
    seen = set()
    while links:
        ebr = links.pop(0)
        if ebr in seen:
            result["loop"] = True
            continue
        seen.add(ebr)
        result["ebrs"].append(ebr)
        sec = data[ebr * 512:ebr * 512 + 512]
        if sec[510:512] != b"\x55\xaa":
            result["broken_ebr"] = ebr
            break
        for t, s, n in entries(sec):
            if t == 0:
                continue
            if t not in EXTENDED:
                result["partitions"].append({"slot": slot, "type": "0x%02x" % t,
                                             "first_sector": ebr + s, "sectors": n})
                slot += 1
                continue
            nxt = ext[0] + s
            if not ext[0] <= nxt < ext[0] + ext[1]:
                result["link_outside"] = nxt
                continue
            links.append(nxt)


def merge_ebr(path, n):
    ebrs = parse(path)["ebrs"]
    into, gone = ebrs[n], ebrs[n + 1]
    with open(path, "r+b") as f:
        f.seek(gone * 512)
        moved = f.read(512)
        logical, link = bytearray(moved[446:462]), moved[462:478]
        start = struct.unpack_from("<I", logical, 8)[0]
        struct.pack_into("<I", logical, 8, gone + start - into)
        f.seek(into * 512 + 462)
        f.write(bytes(logical) + link)
        f.seek(gone * 512)
        f.write(bytes(512))


def blkid(image, offset=0):
    out = subprocess.run(["blkid", "-p", "-O", str(offset), "-o", "export", image],
                         capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


# The file system at a sector as blkid names it, in the names users know
def probe_fs(image, sector, sector_size=512):
    found = blkid(image, sector * sector_size)
    kind = found.get("TYPE", "")
    if kind == "vfat":
        return found["VERSION"]
    return {"ntfs": "NTFS", "exfat": "exFAT"}.get(kind, kind)


# mmls rows of partitions ("002:001" slots; links and tables are "Meta"): (start, length, type)
def mmls_partitions(path):
    rows = set()
    for line in open(path):
        m = re.match(r"\s*\d+:\s+\d+:\d+\s+(\d+)\s+\d+\s+(\d+)\s+.*\(0x([0-9a-f]{2})\)", line)
        if m:
            rows.add((int(m.group(1)), int(m.group(2)), "0x" + m.group(3)))
    return rows


def parse(path):
    data = open(path, "rb").read()
    mbr = data[:512]
    result = {"signature": mbr[510:512] == b"\x55\xaa", "partitions": [], "ebrs": [],
              "loop": False}
    if not result["signature"]:
        result["raw_entries"] = [
            {"slot": i + 1, "type": "0x%02x" % t, "first_sector": s, "sectors": n}
            for i, (t, s, n) in enumerate(entries(mbr)) if t]
        return result
    ext = None
    for i, (t, s, n) in enumerate(entries(mbr)):
        if t == 0:
            continue
        result["partitions"].append({"slot": i + 1, "type": "0x%02x" % t,
                                     "first_sector": s, "sectors": n})
        if t in EXTENDED and ext is None:
            ext = (s, n)
    if ext:
        walk_chain(data, ext, result)
    return result


def check_sfdisk(res, sfj):
    table = json.load(open(sfj))["partitiontable"]
    got = []
    for p in table.get("partitions", []):
        slot = int(p["node"].rsplit("img", 1)[1])
        got.append({"slot": slot, "type": "0x%02x" % int(p["type"], 16),
                    "first_sector": p["start"], "sectors": p["size"]})
    mine = sorted(res["partitions"], key=lambda p: p["slot"])
    if sorted(got, key=lambda p: p["slot"]) != mine:
        print("sfdisk says %s\nparsed %s" % (got, mine), file=sys.stderr)
        raise SystemExit(1)


def check_mmls(res, mmls):
    mine = {(p["first_sector"], p["sectors"], p["type"]) for p in res["partitions"]
            if int(p["type"], 16) not in EXTENDED}
    if mmls_partitions(mmls) != mine:
        print("mmls says %s\nparsed %s" % (sorted(mmls_partitions(mmls)), sorted(mine)), file=sys.stderr)
        raise SystemExit(1)


def expect(image, script, out, rest):
    sfj = mmls = None
    notes = []
    with_fs = False
    while rest:
        if rest[0] == "--fs":
            with_fs = True
            rest = rest[1:]
            continue
        if rest[0] == "--sfdisk-json":
            sfj = rest[1]
        elif rest[0] == "--mmls":
            mmls = rest[1]
        elif rest[0] == "--note":
            notes.append(rest[1])
        rest = rest[2:]
    res = parse(image)
    if sfj:
        check_sfdisk(res, sfj)
    if mmls:
        check_mmls(res, mmls)
    data = open(image, "rb").read()
    if with_fs:
        for p in res["partitions"]:
            if int(p["type"], 16) not in EXTENDED:
                p["fs"] = probe_fs(image, p["first_sector"])
    doc = {"sector_size": 512, "disk_sectors": len(data) // 512,
           "signature": res["signature"], "partitions": res["partitions"],
           "ebr_sectors": res["ebrs"], "ebr_loop": res["loop"],
           "notes": notes, "sfdisk_script": open(script).read()}
    if "raw_entries" in res:
        doc["raw_entries"] = res["raw_entries"]
    with open(out, "w") as f:
        json.dump(doc, f, indent=2)
        f.write("\n")


def files_under(folder):
    rows = []
    for top, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(top, name)
            data = open(path, "rb").read()
            rows.append({"path": "/" + os.path.relpath(path, folder), "size": len(data),
                         "sha256": hashlib.sha256(data).hexdigest()})
    return rows


def describe(image, out, rest):
    opt = {"--note": []}
    while rest:
        if rest[0] == "--note":
            opt["--note"].append(rest[1])
        else:
            opt[rest[0]] = rest[1]
        rest = rest[2:]
    data = open(image, "rb").read()
    size = int(opt.get("--sector-size", 512))
    first = data[:512]
    indicators = [first[446 + 16 * i] for i in range(4)]
    signature = first[510:512] == b"\x55\xaa"
    found = blkid(image)
    doc = {"sector_size": size, "disk_sectors": len(data) // size, "made_by": opt["--made-by"],
           "blkid": {k: found[k] for k in ("TYPE", "VERSION", "LABEL", "PTTYPE") if k in found},
           "first_sector": {"signature": signature, "boot_indicators": indicators,
                            "partition_table": signature and all(b in (0, 0x80) for b in indicators),
                            "entries": [{"slot": i + 1, "type": "0x%02x" % t, "first_sector": s,
                                         "sectors": n} for i, (t, s, n) in enumerate(entries(first)) if t]},
           "notes": opt["--note"]}
    if "--sfdisk-json" in opt:
        table = json.load(open(opt["--sfdisk-json"]))["partitiontable"]
        key = "gpt_partitions" if table["label"] == "gpt" else "mbr_partitions"
        doc[key] = [{"first_sector": p["start"], "sectors": p["size"], "type": p["type"],
                     "name": p.get("name", ""), "node": p["node"].rsplit("/", 1)[-1],
                     "bytes_at": p["start"] * size,
                     "fs": probe_fs(image, p["start"], size)} for p in table["partitions"]]
    if "--files" in opt:
        doc["files"] = files_under(opt["--files"])
    with open(out, "w") as f:
        json.dump(doc, f, indent=2)
        f.write("\n")


def main():
    a = sys.argv
    if len(a) == 3 and a[1] == "ebrs":
        print(" ".join(str(x) for x in parse(a[2])["ebrs"]))
        return
    if len(a) == 4 and a[1] == "merge-ebr":
        merge_ebr(a[2], int(a[3]))
        return
    if len(a) >= 6 and a[1] == "describe":
        describe(a[2], a[3], a[4:])
        return
    if len(a) >= 5 and a[1] == "expect":
        expect(a[2], a[3], a[4], a[5:])
        return
    print(__doc__)
    raise SystemExit(2)


if __name__ == "__main__":
    main()
