#!/usr/bin/python3
"""Writes the release's bill of materials, a CycloneDX 1.5 JSON document:
each file made, with its SHA-256; the licence; the source commit; and the
Debian packages the build used (the compilers, MinGW-w64, ncursesw, the
packaging tools) and the libraries the .debs depend on, each with its exact
version, as a purl. Its time is SOURCE_DATE_EPOCH, its serial number made
from what it holds: two builds of one source give the same bytes.
usage: scripts/sbom.py OUTPUT VERSION COMMIT SOURCE_DATE_EPOCH FILE..."""
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import uuid

# The Debian packages whose programs or files go into the build, besides
# those that own the compilers (told from the compilers themselves).
BUILD_PACKAGES = ["cmake", "make", "debhelper", "dpkg-dev", "binutils", "libncurses-dev", "libncurses-dev:armhf",
                  "mingw-w64-x86-64-dev", "binutils-mingw-w64-x86-64", "wixl", "msitools", "osslsigncode"]
COMPILERS = ["g++", "arm-linux-gnueabihf-g++", "x86_64-w64-mingw32-g++"]


def query(package):
    """(name, architecture, version) of an installed package, or None; a
    name without an architecture is the machine's own (or one for all)."""
    result = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status} ${Package} ${Architecture} ${Version}\n",
                             package], capture_output=True, text=True)
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    for line in result.stdout.splitlines() if result.returncode == 0 else []:
        status, name, architecture, version = line.split(" ")
        if status == "installed" and (":" in package or architecture in (native, "all")):
            return name, architecture, version
    return None


def owner(command):
    """The package that owns a command's real file."""
    path = shutil.which(command)
    if path is None:
        return None
    result = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], capture_output=True, text=True)
    return result.stdout.split(":")[0] if result.returncode == 0 else None


def depends_of(deb):
    """The packages a .deb depends on, each for the .deb's architecture."""
    fields = subprocess.run(["dpkg-deb", "-f", deb, "Depends", "Architecture"], capture_output=True, text=True,
                            check=True).stdout
    depends = re.search(r"^Depends: (.*)$", fields, re.M)
    architecture = re.search(r"^Architecture: (.*)$", fields, re.M).group(1)
    names = [re.match(r"\s*([a-z0-9.+-]+)", part).group(1) for part in depends.group(1).split(",")] if depends else []
    # A cross build links against the cross toolchain's copy of the C and
    # C++ libraries, where there is no package of that architecture.
    return [(name, architecture) for name in names]


def component(package, role):
    name, architecture, version = package
    return {"type": "library" if role == "runtime" else "application", "bom-ref": "deb:%s:%s" % (name, architecture),
            "name": name, "version": version,
            "purl": "pkg:deb/debian/%s@%s?arch=%s" % (name, version, architecture),
            "scope": "required" if role == "runtime" else "excluded",
            "properties": [{"name": "ostrevane:role", "value": role}]}


def main():
    output, version, commit, epoch, *files = sys.argv[1:]
    packages = {}
    for command in COMPILERS:
        name = owner(command)
        found = query(name) if name else None
        if found:
            packages[found] = "compiler"
    for name in BUILD_PACKAGES:
        found = query(name)
        if found and found not in packages:
            packages[found] = "build"
    for deb in (f for f in files if f.endswith(".deb")):
        for name, architecture in depends_of(deb):
            found = query("%s:%s" % (name, architecture)) or query("%s-%s-cross" % (name, architecture))
            if found is None:
                sys.exit("sbom.py: %s depends on %s:%s, which is not installed" % (os.path.basename(deb), name,
                                                                                   architecture))
            packages[found] = "runtime"
    made = []
    for path in sorted(files, key=os.path.basename):
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        made.append({"type": "file", "bom-ref": "file:" + os.path.basename(path), "name": os.path.basename(path),
                     "version": version, "hashes": [{"alg": "SHA-256", "content": digest}]})
    used = [component(package, role) for package, role in sorted(packages.items())]
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime(
                "%Y-%m-%dT%H:%M:%SZ"),
            "component": {"type": "application", "bom-ref": "ostrevane", "name": "ostrevane", "version": version,
                          "licenses": [{"license": {"id": "MIT"}}],
                          "properties": [{"name": "ostrevane:source-commit", "value": commit}]},
        },
        "components": made + used,
        "dependencies": [{"ref": "ostrevane", "dependsOn": [c["bom-ref"] for c in used if c["scope"] == "required"]}],
    }
    # The serial number is the document's own: the same contents, the same number.
    body = json.dumps(bom, sort_keys=True).encode()
    bom["serialNumber"] = "urn:uuid:%s" % uuid.uuid5(uuid.NAMESPACE_URL, "ostrevane-bom:" +
                                                      hashlib.sha256(body).hexdigest())
    with open(output + ".new", "w") as f:
        json.dump(bom, f, indent=2, sort_keys=True)
        f.write("\n")
    os.replace(output + ".new", output)


if __name__ == "__main__":
    main()
