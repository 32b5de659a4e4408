#!/usr/bin/env python3
"""Writes corpus.jsonl: URL texts the launcher meets, and texts mutated from them; and
join_corpus.jsonl: references resolved against base URLs, as a Location header is.

Each line of corpus.jsonl is one JSON string, each line of join_corpus.jsonl a JSON array of
the base and the reference. The seeds cover special and opaque schemes, ports, dot segments,
percent-encoding, backslashes, credentials, IPv4 and IPv6 hosts; the mutants insert, drop,
repeat and swap characters of the seeds with a fixed random sequence, so the files are the
same on every run. Run it from this folder: python3 make_corpus.py
"""
import json
import random

SEEDS = [
    # special schemes, letter case, default ports
    "https://example.com/", "HTTPS://EXAMPLE.COM/A", "http://example.com", "http://example.com:80/",
    "https://example.com:443/x", "https://example.com:8443/x", "ws://example.com:80/chat",
    "wss://example.com:443/", "ftp://files.example:21/pub", "ftp://files.example:2121/",
    "http://example.com:/", "http://example.com:0/", "http://example.com:65535/",
    "http://example.com:65536/", "http://example.com:08080/", "http://example.com:+80/",
    "http://example.com:8a/", "https://example.com:443443/",
    # host name with a port and no scheme (the host name reads as a scheme)
    "name.example:443", "localhost:8080", "launcher.mojang.com:443/x", "a-b.example:1",
    "x+y:z", "1a:b", "example.com/path", "//example.com/x", "/absolute/path", "relative",
    # opaque schemes
    "mailto:someone@example.com", "mailto:Some One <one@example.com>", "data:text/plain,hi there",
    "urn:isbn:0451450523", "javascript:alert(1)", "about:blank", "blob:https://example.com/uuid",
    "tel:+1-201-555-0123", "news:comp.lang", "sc:\\../", "sc:/a/../b", "sc://host/a/./b/../c",
    "sc://user:pass@host:99/p?q#f", "sc://[::1]/", "sc://h%41st/", "sc://ho st/", "sc:path with space",
    "sc:a?b c#d e", "foo://", "foo:///x", "foo:/.//p", "opq:/a/b/../c", "git+ssh://git@github.com/x.git",
    "olvex://open?path=a b", "olvex:open", "chrome-extension://abc/page.html",
    # dot segments
    "https://example.com/a/./b/../c", "https://example.com/a/..", "https://example.com/../../x",
    "https://example.com/a/%2e%2E/b", "https://example.com/a/.%2e/b", "https://example.com/a/%2e/b",
    "https://example.com/.", "https://example.com/..", "https://example.com/a/b/c/./../../g",
    "https://example.com/a//b", "https://example.com/a/...", "http://example.com/foo/bar/..",
    # percent-encoding
    "https://example.com/a b", "https://example.com/%zz", "https://example.com/%2", "https://example.com/%",
    "https://example.com/%41%42", "https://example.com/?q=a b", "https://example.com/?q=%zz&x='y'",
    "https://example.com/#frag ment", "https://example.com/p\"q<r>s`t{u}v", "https://example.com/p|q^r",
    "https://example.com/[x]", "https://example.com/?[x]|^{}", "https://example.com/#[x]|^{}`",
    "http://exa%41mple.com/", "http://exa%2Emple.com/", "http://%65xample.com/", "http://ex%20ample.com/",
    "https://example.com/a?b#c?d#e", "https://example.com/?#", "https://example.com/p?", "https://example.com/p#",
    "https://example.com/\x7f", "https://example.com/a\tb\nc", "  https://example.com/  ", "\x01https://example.com/\x1f",
    # backslashes
    "https:\\\\example.com\\a\\b", "http:\\example.com", "https:/\\example.com/x", "https:example.com/p",
    "https:/example.com/p", "https:///example.com/p", "http://example.com\\a\\b?c\\d#e\\f", "file:\\\\server\\share",
    # credentials
    "https://user:pass@example.com/", "https://user@example.com/", "https://:pass@example.com/",
    "https://@example.com/", "https://user:@example.com/", "https://us er:pa ss@example.com/",
    "https://a:b@c:d@example.com/", "https://user%40x:p%3Ass@example.com/", "http://a@b@example.com/",
    "https://user:pass@/x", "https://user@:80/", "sc://user:pass@host/",
    # IPv4
    "http://127.0.0.1/", "http://127.0.0.1:8080/x", "http://0x7f.1/", "http://2130706433/",
    "http://0177.0.0.1/", "http://127.1/", "http://127.0.1/", "http://1.2.3.256/", "http://1.2.3.4.5/",
    "http://1.2.3.4./", "http://256.0.0.1/", "http://0x100000000/", "http://4294967295/", "http://4294967296/",
    "http://09.1.1.1/", "http://0x/", "http://0x.0x.0/", "http://1.2.3.09/", "http://example.1/",
    "http://example.0x1f/", "http://foo.09/", "http://1..2/", "http://.1.2.3/",
    # IPv6
    "http://[::1]/", "http://[::1]:99/", "http://[0:0:0:0:0:0:0:1]/", "http://[1:2:3:4:5:6:7:8]/",
    "http://[1:2::7:8]/", "http://[::ffff:127.0.0.1]/", "http://[::127.0.0.1]/", "http://[1:2:3]/",
    "http://[::1/", "http://[::1]x/", "http://[::1]:/", "http://[FEDC:BA98::1]/", "http://[::]/",
    "http://[1::2::3]/", "http://[1:2:3:4:5:6:7:8:9]/", "http://[::1.2.3.4.5]/", "http://[::%31]/",
    "http://[g::1]/", "http://[0::0:0]:8080/a",
    # hosts
    "http://example.com./", "http://EXAMPLE.com/", "http://exa mple.com/", "http://exa%7Cmple.com/",
    "http://ex<ample.com/", "http://ex^ample.com/", "http://ex_ample.com/", "http://ex-ample.com/",
    "http://ex!ample.com/", "http://ex$ample.com/", "http://ex&ample.com/", "http://ex'ample.com/",
    "http://ex(ample).com/", "http://ex*ample.com/", "http://ex+ample.com/", "http://ex,ample.com/",
    "http://ex;ample.com/", "http://ex=ample.com/", "http://ex~ample.com/", "http://xn--nxasmq6b.com/",
    "http://%C3%BC.example/", "http:///", "http://", "https://", "http://?x", "http://#x", "http://:80/",
    # file URLs
    "file:///etc/hosts", "file:///C:/Windows/", "file://localhost/etc/", "file://LOCALHOST/x",
    "file://server/share/x", "file:/etc/passwd", "file:etc", "file:///C|/x", "file://C:/x", "file:///a/../../b",
    "file://user@host/x", "file://host:80/x", "FILE:///X",
    # what the launcher requests
    "https://launchermeta.mojang.com/mc/game/version_manifest_v2.json",
    "https://piston-meta.mojang.com/v1/packages/832d95b9f40699d4961394dcf6cf549e65f15dc5/1.12.2.json",
    "https://resources.download.minecraft.net/ab/abcdef0123456789",
    "https://libraries.minecraft.net/com/mojang/authlib/1.5.21/authlib-1.5.21.jar",
    "https://bmclapi2.bangbang93.com/maven/net/minecraftforge/forge/1.20.1-47.3.0/forge.jar",
    "https://edge.forgecdn.net/files/1234/567/mod name+1.0.jar", "https://cdn.modrinth.com/data/AANobbMI/versions/x/a%20b.jar",
    "https://api.github.com/repos/o/r/releases/latest", "https://www.cloudflare.com/cdn-cgi/trace",
    "https://meta.fabricmc.net/v2/versions/loader/1.20.1?x=1&y=2", "https://mod.mcimirror.top/curseforge/v1/mods/search?gameId=432&searchFilter=jei",
]

ALPHABET = list("/\\:@?#%.[]-+ ~!$&'()*,;=|^`{}<>\"") + ["%2e", "%2E", "%00", "%41", "..", "./", "//", ":80", "@x"]


def mutate(text, rng):
    kind = rng.randrange(6)
    pos = rng.randrange(len(text) + 1)
    if kind == 0:
        return text[:pos] + rng.choice(ALPHABET) + text[pos:]
    if kind == 1 and text:
        pos = min(pos, len(text) - 1)
        return text[:pos] + text[pos + 1:]
    if kind == 2 and text:
        end = min(len(text), pos + rng.randrange(1, 6))
        return text[:end] + text[pos:end] + text[end:]
    if kind == 3 and text:
        pos = min(pos, len(text) - 1)
        return text[:pos] + text[pos].swapcase() + text[pos + 1:]
    if kind == 4:
        other = rng.choice(SEEDS)
        cut = rng.randrange(len(other) + 1)
        return text[:pos] + other[cut:]
    return text[:pos] + rng.choice(ALPHABET) + rng.choice(ALPHABET) + text[pos:]


JOIN_BASES = [
    "http://a/b/c/d;p?q", "https://a.example/x/y/z?old#frag", "https://u:p@a.example:8443/dir/",
    "http://127.0.0.1:5000/a", "https://a.example", "sc://h/a/b", "sc:/a/b", "https://a.example/a%20b/c",
]

JOIN_REFERENCES = [
    "g:h", "g", "./g", "g/", "/g", "//g", "?y", "g?y", "#s", "g#s", "g?y#s", ";x", "g;x", "g;x?y#s", "",
    ".", "./", "..", "../", "../g", "../..", "../../", "../../g", "../../../g", "../../../../g", "/./g",
    "/../g", "g.", ".g", "g..", "..g", "./../g", "./g/.", "g/./h", "g/../h", "g;x=1/./y", "g;x=1/../y",
    "g?y/./x", "g?y/../x", "g#s/./x", "g#s/../x", "http:g", "https:g", "http:/g", "http://g", "https://g:99/x",
    "\\g\\h", "\\g", "g\\h", "/g\\h?a\\b", "?", "#", " g ", "%2e%2e/g", "%2e/g", ".%2E/g",
    "g h", "g?a b#c d", "//g:80/x", "//[::1]:8080/x", "//u:p@g/x", "//@g/", "//:80/", "x:y/z", "./x:y",
    "a:b", "mailto:x@y", "ftp://f.example/file", "//G.EXAMPLE/%41", "/a|b^c", "?[x]", "#{y}", "g/%zz",
    "../a/./b/../c", "//example.com.", "///x", "////x", "/\\x", "\\/x", "file:///etc/hosts", "//0x7f.1/",
]


def main():
    rng = random.Random(20261217)
    seen = []
    known = set()
    for seed in SEEDS:
        if seed not in known:
            known.add(seed)
            seen.append(seed)
    rounds = 0
    while len(seen) < 3000 and rounds < 100000:
        rounds += 1
        text = rng.choice(seen[: len(SEEDS)])
        for _ in range(rng.randrange(1, 4)):
            text = mutate(text, rng)
        if text not in known and all(ord(c) < 0x80 for c in text):
            known.add(text)
            seen.append(text)
    with open("corpus.jsonl", "w", encoding="ascii") as out:
        for text in seen:
            out.write(json.dumps(text) + "\n")

    pairs = [[base, ref] for base in JOIN_BASES for ref in JOIN_REFERENCES]
    known_pairs = {tuple(p) for p in pairs}
    while len(pairs) < 1500:
        base = rng.choice(JOIN_BASES)
        ref = rng.choice(JOIN_REFERENCES)
        for _ in range(rng.randrange(1, 3)):
            ref = mutate(ref, rng)
        if (base, ref) not in known_pairs and all(ord(c) < 0x80 for c in ref):
            known_pairs.add((base, ref))
            pairs.append([base, ref])
    with open("join_corpus.jsonl", "w", encoding="ascii") as out:
        for pair in pairs:
            out.write(json.dumps(pair) + "\n")


if __name__ == "__main__":
    main()
