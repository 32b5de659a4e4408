# Reads an archive with Python's zipfile and prints what the tests check, as JSON:
# {"testzip": first bad entry or null, "dates": distinct date_time values, "dirs": folder
#  entries, "methods": distinct compression methods, "comment": archive comment,
#  "entries": [[name, size, crc, flag_bits, sha1 of content], ...],
#  "layout": [[header_offset, compress_type, create_system, external_attr >> 16, data offset,
#              the local header's ZIP64 extra values (empty without one)], ...]}.
# With --names-only the content is not read (large archives): no testzip, sha1 null.
import hashlib
import json
import struct
import sys
import zipfile


def local_layout(f, info):
    """Where the entry's data begins and the values of its local header's ZIP64 extra."""
    f.seek(info.header_offset)
    header = f.read(30)
    name_len, extra_len = struct.unpack("<HH", header[26:30])
    f.seek(info.header_offset + 30 + name_len)
    extra = f.read(extra_len)
    values = []
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack("<HH", extra[at:at + 4])
        if tag == 0x0001:
            body = extra[at + 4:at + 4 + size]
            values = [struct.unpack("<Q", body[i:i + 8])[0] for i in range(0, len(body) - 7, 8)]
        at += 4 + size
    return info.header_offset + 30 + name_len + extra_len, values


path = sys.argv[1]
names_only = "--names-only" in sys.argv
with zipfile.ZipFile(path) as z:
    infos = z.infolist()
    report = {
        "testzip": None if names_only else z.testzip(),
        "dates": sorted({list(i.date_time).__repr__() for i in infos}),
        "dirs": [i.filename for i in infos if i.is_dir()],
        "methods": sorted({i.compress_type for i in infos}),
        "comment": z.comment.decode("latin-1"),
        "count": len(infos),
        "entries": [
            [i.filename, i.file_size, i.CRC, i.flag_bits, None if names_only else hashlib.sha1(z.read(i)).hexdigest()]
            for i in infos
        ],
    }
    with open(path, "rb") as f:
        report["layout"] = []
        for i in infos:
            data_offset, zip64 = local_layout(f, i)
            report["layout"].append(
                [i.header_offset, i.compress_type, i.create_system, i.external_attr >> 16, data_offset, zip64])
print(json.dumps(report))
