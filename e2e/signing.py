"""Signed installers for the end-to-end scenarios: osslsigncode with a key
and a self-signed certificate made by openssl once per run (in the build
folder, never in the tree), signatures nested with -nest, damaged security
directories, and the checks of osslsigncode verify and sfxpack verify.

A scenario's [package] takes

    sign = { by = "manifest",   # [installer] sign in a copy of the manifest,
                                # "option" (sfxpack build --sign), or "hand"
                                # (osslsigncode on the finished installer)
             digest = "sha256", # or sha1
             nest = "sha1",     # a second signature nested in the first
             padded = true,     # the signing tool must have padded the file
             damage = "outside" | "overlap" | "not-at-end",  # the directory
             verify = "match" | "mismatch" | "damaged" }  # what sfxpack verify says
"""

import json
import os
import shutil
import struct
import subprocess
import threading

DIGEST_NAMES = {"sha1": "SHA-1", "sha256": "SHA-256"}

_lock = threading.Lock()


class SigningError(Exception):
    pass


def keys(out):
    """The key and the certificate (made once into `out`/signing)."""
    folder = os.path.join(out, "signing")
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    with _lock:
        if not os.path.exists(cert):
            os.makedirs(folder, exist_ok=True)
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                            "-days", "2", "-subj", "/CN=e2e test signer", "-keyout", key,
                            "-out", cert], check=True, capture_output=True)
    return key, cert


def command(out, digest, nest=False, files=("{in}", "{out}")):
    key, cert = keys(out)
    words = ["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", digest]
    if nest:
        words.append("-nest")
    return words + ["-in", files[0], "-out", files[1]]


def manifest_with_sign(manifest, workdir, words):
    """A copy of the manifest's folder whose manifest signs with `words`."""
    source = os.path.join(workdir, "signed-source")
    shutil.copytree(os.path.dirname(manifest), source)
    copy = os.path.join(source, os.path.basename(manifest))
    with open(copy, "a", encoding="utf-8") as f:
        f.write("\n[installer]\nsign = [" + ", ".join(json.dumps(w) for w in words) + "]\n")
    return copy


def sign_bytes(data, workdir, words_for):
    """`data` signed by osslsigncode: words_for(in, out) gives the command."""
    src, dst = os.path.join(workdir, "to-sign.exe"), os.path.join(workdir, "signed.exe")
    with open(src, "wb") as f:
        f.write(data)
    if os.path.exists(dst):
        os.remove(dst)
    r = subprocess.run(words_for(src, dst), capture_output=True, text=True)
    if r.returncode != 0:
        raise SigningError(f"osslsigncode failed: {r.stdout}{r.stderr}")
    with open(dst, "rb") as f:
        return f.read()


def security_directory_at(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return pe + 24 + 96 + 4 * 8


def table(data):
    return struct.unpack_from("<II", data, security_directory_at(data))


def damage_directory(data, kind):
    """The security directory made to point outside the file, into the
    package (the table then starts inside the blocks), or to a table that
    does not end at the file's end."""
    data = bytearray(data)
    at, size = table(data)
    if kind == "outside":
        struct.pack_into("<II", data, security_directory_at(data), len(data) + 8, size)
    elif kind == "overlap":
        start = at - 64  # inside the last block or the record
        struct.pack_into("<II", data, security_directory_at(data), start, len(data) - start)
    elif kind == "not-at-end":
        struct.pack_into("<II", data, security_directory_at(data), at, size - 8)
    else:
        raise SigningError(f"unknown directory damage {kind!r}")
    return bytes(data)


def check(path, spec, sfxpack, out, unsigned_length=None):
    """What osslsigncode verify and sfxpack verify must say of the final
    installer at `path`; a list of failures."""
    fails = []
    data = open(path, "rb").read()
    want = spec.get("verify", "match")
    name = DIGEST_NAMES[spec.get("digest", "sha256")]
    if spec.get("padded") and unsigned_length is not None:
        at, _ = table(data)
        if at == unsigned_length:
            fails.append(f"the signing tool added no padding (length {unsigned_length})")
    _, cert = keys(out)
    ossl = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path],
                          capture_output=True, text=True)
    if (ossl.returncode == 0) != (want == "match"):
        fails.append(f"osslsigncode verify: exit {ossl.returncode}, expected "
                     f"{'success' if want == 'match' else 'failure'}: {ossl.stdout[-300:]}")
    r = subprocess.run([sfxpack, "verify", path], capture_output=True, text=True)
    if want == "match":
        expect = f"signed: {name}, the digest matches the file"
        if spec.get("nest"):
            expect += f"; 1 nested: {DIGEST_NAMES[spec['nest']]}, the digest matches the file"
        if r.returncode != 0 or expect not in r.stdout:
            fails.append(f"sfxpack verify: exit {r.returncode}, wanted '{expect}': "
                         f"{r.stdout}{r.stderr}")
    elif want == "mismatch":
        expect = f"the signature's {name} digest does not match the file's bytes"
        if r.returncode != 1 or expect not in r.stderr:
            fails.append(f"sfxpack verify: exit {r.returncode}, wanted '{expect}': {r.stderr}")
    elif want == "damaged":
        if r.returncode != 1 or "holds no valid package" not in r.stderr:
            fails.append(f"sfxpack verify: exit {r.returncode}, wanted a refused package: "
                         f"{r.stderr}")
    return fails
