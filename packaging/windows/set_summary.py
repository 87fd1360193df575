#!/usr/bin/python3
"""Makes an .msi that wixl wrote the same for every build of one version:
its package code (the summary's revision number) and the summary's two
times are the only bytes wixl draws from the clock or at random. Sets the
package code to PACKAGE_CODE and both times to EPOCH (seconds since 1970),
in place, each value the same length as before.
usage: set_summary.py MSI PACKAGE_CODE EPOCH"""
import struct
import sys
import uuid

import olefile

STREAM = "\x05SummaryInformation"
REVISION, CREATED, SAVED = 9, 12, 13  # the property identifiers
VT_LPSTR, VT_FILETIME = 30, 64
FILETIME_AT_1970 = 116444736000000000  # 100 ns steps from 1601


def properties(data):
    """{identifier: offset of its typed value} of the property set's one section."""
    (section_offset,) = struct.unpack_from("<I", data, 44)
    _, count = struct.unpack_from("<II", data, section_offset)
    found = {}
    for i in range(count):
        identifier, offset = struct.unpack_from("<II", data, section_offset + 8 + 8 * i)
        found[identifier] = section_offset + offset
    return found


def main(path, package_code, epoch):
    code = "{%s}" % str(uuid.UUID(package_code)).upper()
    with olefile.OleFileIO(path, write_mode=True) as msi:
        data = bytearray(msi.openstream(STREAM).read())
        where = properties(data)
        kind, length = struct.unpack_from("<II", data, where[REVISION])
        if kind != VT_LPSTR or length != len(code) + 1:
            raise SystemExit("set_summary.py: the revision number is not a package code: %d, %d" % (kind, length))
        data[where[REVISION] + 8:where[REVISION] + 8 + length] = code.encode("ascii") + b"\0"
        for identifier in (CREATED, SAVED):
            (kind,) = struct.unpack_from("<I", data, where[identifier])
            if kind != VT_FILETIME:
                raise SystemExit("set_summary.py: property %d is not a time" % identifier)
            struct.pack_into("<Q", data, where[identifier] + 4, FILETIME_AT_1970 + int(epoch) * 10_000_000)
        msi.write_stream(STREAM, bytes(data))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
