#!/usr/bin/env python3
"""Recomputes baseline fingerprints from the documented layout, independently of the launcher's
writers: each baseline is rebuilt here with its keys in the documented order (the component
record's objects with their keys sorted, "componentFingerprint" only when present), written as
compact JSON in UTF-8 and hashed with SHA-1.

python3 baseline_sha1.py <baselines.json> prints a JSON array with one lower-case hex digest per
baseline of the input array."""
import hashlib
import json
import sys


def sorted_value(value):
    if isinstance(value, dict):
        return {k: sorted_value(value[k]) for k in sorted(value)}
    if isinstance(value, list):
        return [sorted_value(v) for v in value]
    return value


def file_entry(f):
    return {"path": f["path"], "sha1": f.get("sha1", ""), "size": f.get("size", 0),
            "disabled": f.get("disabled", False), "state": f.get("state", "managed")}


def layout(b):
    out = {
        "schema": b["schema"],
        "origin": {"platform": b["origin"]["platform"], "projectId": b["origin"]["projectId"],
                   "versionId": b["origin"]["versionId"]},
        "loader": {"type": b["loader"]["type"], "version": b["loader"]["version"]},
        "components": sorted_value(b.get("components")),
    }
    if b.get("componentFingerprint") is not None:
        out["componentFingerprint"] = b["componentFingerprint"]
    out["files"] = [file_entry(f) for f in b["files"]]
    out["contentHash"] = b["contentHash"]
    return out


def fingerprint(b):
    text = json.dumps(layout(b), separators=(",", ":"), ensure_ascii=False)
    return hashlib.sha1(text.encode("utf-8")).hexdigest()


with open(sys.argv[1], encoding="utf-8") as source:
    print(json.dumps([fingerprint(b) for b in json.load(source)]))
