# Reads an archive with Python's zipfile and prints what the tests check, as JSON:
# {"testzip": first bad entry or null, "dates": distinct date_time values, "dirs": folder
#  entries, "methods": distinct compression methods, "comment": archive comment,
#  "entries": [[name, size, crc, flag_bits, sha1 of content], ...]}.
# With --names-only the content is not read (large archives): no testzip, sha1 null.
import hashlib
import json
import sys
import zipfile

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
print(json.dumps(report))
