#!/usr/bin/env python3
"""Writes a modpack archive from a JSON description, the way packs out there are made.

    make_pack.py spec.json out.zip

spec: {"tool": "zipfile" | "zip", "form": "plain" | "descriptors" | "zip64" | "multidisk",
       "entries": [{"name": ..., "text": ... | "hex": ... | "repeat": ..., "count": n, "stored": bool,
                    "symlink": target, "encrypted": bool}]}

"zipfile" writes with Python's module ("descriptors" through an unseekable stream, so every
entry carries a data descriptor; "zip64" with zip64 records forced). "zip" runs Info-ZIP over a
folder laid out from the entries (symbolic links kept as links, "encrypted" entries added with
a password). "multidisk" then marks the end record as one disk of several.
"""
import io, json, os, shutil, subprocess, sys, tempfile, zipfile


def content(entry):
    if "repeat" in entry:
        return (entry["repeat"] * entry["count"]).encode()
    if "hex" in entry:
        return bytes.fromhex(entry["hex"])
    return entry.get("text", "").encode()


class Unseekable(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data.extend(b)
        return len(b)


def with_zipfile(spec):
    form = spec.get("form", "plain")
    sink = Unseekable() if form == "descriptors" else io.BytesIO()
    with zipfile.ZipFile(sink, "w") as archive:
        for entry in spec["entries"]:
            info = zipfile.ZipInfo(entry["name"], date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if entry.get("stored") else zipfile.ZIP_DEFLATED
            if "symlink" in entry:
                info.create_system = 3
                info.external_attr = (0o120777 << 16)
                archive.writestr(info, entry["symlink"])
                continue
            info.create_system = 3
            info.external_attr = (0o100644 << 16)
            with archive.open(info, "w", force_zip64=(form == "zip64")) as out:
                out.write(content(entry))
    return bytes(sink.data) if form == "descriptors" else sink.getvalue()


def with_info_zip(spec):
    work = tempfile.mkdtemp()
    try:
        root = os.path.join(work, "root")
        os.makedirs(root)
        out = os.path.join(work, "out.zip")
        for entry in spec["entries"]:
            path = os.path.join(root, entry["name"])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if "symlink" in entry:
                os.symlink(entry["symlink"], path)
            else:
                with open(path, "wb") as f:
                    f.write(content(entry))
        for entry in spec["entries"]:
            args = ["zip", "-q", "-X", "-y"]
            if entry.get("stored"):
                args.append("-0")
            if entry.get("encrypted"):
                args += ["-P", "secret"]
            subprocess.run(args + [out, entry["name"]], cwd=root, check=True)
        with open(out, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(work)


def mark_multidisk(data):
    at = data.rfind(b"PK\x05\x06")
    patched = bytearray(data)
    patched[at + 4:at + 6] = (1).to_bytes(2, "little")
    return bytes(patched)


spec = json.load(open(sys.argv[1]))
data = with_info_zip(spec) if spec.get("tool") == "zip" else with_zipfile(spec)
if spec.get("form") == "multidisk":
    data = mark_multidisk(data)
with open(sys.argv[2], "wb") as f:
    f.write(data)
