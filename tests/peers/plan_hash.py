#!/usr/bin/env python3
"""Recomputes plan hashes from the byte layout of a completed plan, independently of the
launcher's writers: every record is rebuilt here with its keys in the documented order, absent
optional values as null and "restored" only when true, then written as compact JSON.

python3 plan_hash.py <cases.json> prints a JSON array with one hash per case. A case holds
versionId, target (loader {type, version}, components (a list of {uid, version}, or null), files
{path, sha1, size, disabled, once} and rules {path, kind, state}), changes, conflicts,
autoMerged, alreadyCurrent, baselineFiles, ignores and componentFingerprint (null unless the
components are restored from a pack)."""
import hashlib
import json
import sys


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def key(k):
    return None if k is None else {"sha1": k["sha1"], "size": k["size"]}


def change(c):
    out = {"path": c["path"], "kind": c["kind"], "remote": key(c.get("remote")), "localSize": c.get("localSize")}
    if c.get("restored") is True:
        out["restored"] = True
    return out


def hunk(h):
    return {"baseStart": h["baseStart"], "baseEnd": h["baseEnd"], "base": h["base"], "local": h["local"],
            "remote": h["remote"]}


def conflict(c):
    return {"path": c["path"], "kind": c["kind"], "baseline": key(c.get("baseline")), "local": key(c.get("local")),
            "remote": key(c.get("remote")), "remoteDisabled": c.get("remoteDisabled"),
            "localDisabled": c.get("localDisabled"), "hunks": [hunk(h) for h in c.get("hunks", [])]}


def baseline_file(f):
    return {"path": f["path"], "sha1": f["sha1"], "size": f["size"], "disabled": f["disabled"], "state": f["state"]}


def by_bytes(text):
    return text.encode("utf-8")


def ignores(i):
    files = {}
    for path in sorted(i.get("files", {}), key=by_bytes):
        e = i["files"][path]
        files[path] = {"baseSha1": e["baseSha1"], "whole": e.get("whole", False),
                       "regions": [{"start": r["start"], "end": r["end"]} for r in e.get("regions", [])]}
    return {"schema": i["schema"], "files": files, "added": sorted(set(i.get("added", [])), key=by_bytes)}


def content_hash(target):
    """SHA-1 of one line per part, fields NUL-separated: the loader, the component list (keys
    sorted, compact), the files by path and the rules by lower-cased path, then path."""
    lines = [b"loader\0" + target["loader"]["type"].lower().encode() + b"\0" + target["loader"]["version"].encode()]
    if target["components"] is not None:
        lines.append(b"components\0" + json.dumps(target["components"], separators=(",", ":"), sort_keys=True,
                                                     ensure_ascii=False).encode("utf-8"))
    for f in sorted(target["files"], key=lambda f: by_bytes(f["path"])):
        line = b"\0".join([b"file", f["path"].encode(), f["sha1"].encode(), str(f["size"]).encode()])
        line += b"\0disabled" if f["disabled"] else b""
        line += b"\0once" if f["once"] else b""
        lines.append(line)
    for r in sorted(target["rules"], key=lambda r: (by_bytes(r["path"].lower()), by_bytes(r["path"]))):
        lines.append(b"\0".join([b"rule", r["path"].encode(), r["kind"].encode(), r["state"].encode()]))
    return hashlib.sha1(b"".join(line + b"\n" for line in lines)).hexdigest()


def plan_hash(case):
    sha = hashlib.sha1()
    sha.update(case["versionId"].encode("utf-8") + b"\0")
    sha.update(content_hash(case["target"]).encode("ascii") + b"\0")
    lists = {"changes": [change(c) for c in case["changes"]],
             "conflicts": [conflict(c) for c in case["conflicts"]],
             "autoMerged": [change(c) for c in case["autoMerged"]],
             "alreadyCurrent": list(case["alreadyCurrent"])}
    sha.update(compact(lists) + b"\0")
    sha.update(compact([baseline_file(f) for f in case["baselineFiles"]]) + b"\0")
    sha.update(compact(ignores(case["ignores"])))
    if case.get("componentFingerprint") is not None:
        sha.update(b"\0components\0" + case["componentFingerprint"].encode("ascii"))
    return sha.hexdigest()


with open(sys.argv[1], encoding="utf-8") as f:
    print(json.dumps([plan_hash(c) for c in json.load(f)]))
