#!/usr/bin/env python3
"""Writes the binary property-list fixtures of tests/fixtures/plist/, and the same files as the fuzzers'
regression inputs in fuzz/regressions/bplist/.

Well-formed lists come from plistlib; the kinds it cannot write (null, 4-byte reals, lone surrogates, wide
integers with a high half) and the hostile files are assembled by hand with the same layout. The outputs are
committed, so the tests do not need Python; run this again only to change them:  python3 tools/make_bplist.py
"""

import datetime
import os
import plistlib
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUTS = [os.path.join(ROOT, "tests", "fixtures", "plist"), os.path.join(ROOT, "fuzz", "regressions", "bplist")]


def assemble(objects, top=0, offset_size=None, ref_size=1, trailer_patch=None):
    """Objects are encoded bodies (marker included); references inside them use ref_size bytes."""
    body = b"bplist00"
    offsets = []
    for obj in objects:
        offsets.append(len(body))
        body += obj
    table_offset = len(body)
    if offset_size is None:
        offset_size = 1 if table_offset < 256 else 2 if table_offset < 65536 else 4
    for off in offsets:
        body += off.to_bytes(offset_size, "big")
    fields = {
        "offset_size": offset_size,
        "ref_size": ref_size,
        "count": len(objects),
        "top": top,
        "table": table_offset,
    }
    fields.update(trailer_patch or {})
    trailer = b"\0" * 6 + bytes([fields["offset_size"], fields["ref_size"]])
    trailer += struct.pack(">QQQ", fields["count"], fields["top"], fields["table"])
    return body + trailer


def length_prefix(kind, n):
    if n < 15:
        return bytes([kind << 4 | n])
    return bytes([kind << 4 | 0xF, 0x13]) + n.to_bytes(8, "big")


def array(*refs, ref_size=1):
    return length_prefix(0xA, len(refs)) + b"".join(r.to_bytes(ref_size, "big") for r in refs)


def dict_(pairs, ref_size=1):
    keys = b"".join(k.to_bytes(ref_size, "big") for k, _ in pairs)
    values = b"".join(v.to_bytes(ref_size, "big") for _, v in pairs)
    return length_prefix(0xD, len(pairs)) + keys + values


def ascii_(text):
    return length_prefix(0x5, len(text)) + text.encode("ascii")


def utf16(units):
    return length_prefix(0x6, len(units)) + b"".join(struct.pack(">H", u) for u in units)


def well_formed():
    shared = {"name": "a", "x": 1}
    scalars = {
        "int": 7,
        "zero": 0,
        "negative": -1,
        "big": 2**40,
        "min": -(2**63),
        "max": 2**63 - 1,
        "umax": 2**64 - 1,
        "half": 0.5,
        "million": 1234567.0,
        "tenth": 0.1,
        "yes": True,
        "no": False,
        "ascii": "hello",
        "accented": "h\u00e9llo",
        "hieroglyph": "ankh \U00013080",
        "empty": "",
        "data": b"\x00\x01",
        "date": datetime.datetime(2020, 1, 2, 3, 4, 5),
        "nested": {"list": [1, "two", [3.5], {"k": "v"}, b"dropped"]},
    }
    return {
        "scalars.bplist": plistlib.dumps(scalars, fmt=plistlib.FMT_BINARY, sort_keys=True),
        # The root is the top object whatever its kind, dictionaries inside an array included.
        "top_array.bplist": plistlib.dumps([1, [{"first": "x"}], {"second": "y"}], fmt=plistlib.FMT_BINARY),
        "top_array_no_dict.bplist": plistlib.dumps([1, [2, "three"]], fmt=plistlib.FMT_BINARY),
        "top_string.bplist": plistlib.dumps("just text", fmt=plistlib.FMT_BINARY),
        "top_date.bplist": plistlib.dumps(datetime.datetime(2020, 1, 2), fmt=plistlib.FMT_BINARY),
        # plistlib writes a container referenced many times once: a legitimate list with heavy sharing.
        "shared_small_dicts.bplist": plistlib.dumps([shared] * 2000, fmt=plistlib.FMT_BINARY),
        # Kinds plistlib does not write: null, a 4-byte real, lone surrogates, a 16-byte integer whose high
        # half is not zero.
        "handmade.bplist": assemble(
            [
                dict_([(1, 2), (3, 4), (5, 6), (7, 8)]),
                ascii_("null"),
                b"\x00",
                ascii_("float"),
                b"\x22" + struct.pack(">f", 0.25),
                ascii_("surrogates"),
                utf16([0x61, 0xD800, 0x62, 0xDC00, 0xD83D, 0xDE00, 0xDBFF]),
                ascii_("wide"),
                b"\x14" + b"\x80" * 8 + (7).to_bytes(8, "big"),
            ]
        ),
        # 500 nested arrays around a dictionary: deep but inside the limit.
        "deep_ok.bplist": assemble([array(i + 1, ref_size=2) for i in range(500)] + [dict_([(501, 502)], 2),
                                   ascii_("k"), ascii_("v")], ref_size=2),
    }


def hostile():
    good = plistlib.dumps({"a": [1, 2, 3], "b": "text"}, fmt=plistlib.FMT_BINARY)
    table = int.from_bytes(good[-8:], "big")
    offset_size = good[-26]
    bad_offset = bytearray(good)
    bad_offset[table : table + offset_size] = b"\xff" * offset_size
    files = {
        "truncated_trailer.bplist": good[:-10],
        "header_only.bplist": b"bplist00",
        "offset_out_of_range.bplist": bytes(bad_offset),
        "table_out_of_range.bplist": good[:-8] + (len(good) + 100).to_bytes(8, "big"),
        "top_out_of_range.bplist": good[:-16] + (1000).to_bytes(8, "big") + good[-8:],
        "zero_ref_size.bplist": good[:-25] + b"\x00" + good[-24:],
        "huge_object_count.bplist": good[:-24] + (2**62).to_bytes(8, "big") + good[-16:],
        "self_array.bplist": assemble([array(0)]),
        "cycle.bplist": assemble([dict_([(1, 2)]), ascii_("k"), array(3), array(2)]),
        "key_cycle.bplist": assemble([dict_([(0, 1)]), ascii_("v")]),
        "ref_out_of_range.bplist": assemble([dict_([(1, 9)]), ascii_("k")]),
        "huge_array_count.bplist": assemble([length_prefix(0xA, 2**62) + b"\x00"]),
        "huge_string_count.bplist": assemble([dict_([(1, 2)]), ascii_("k"), length_prefix(0x6, 2**40)]),
        "string_past_end.bplist": assemble([dict_([(1, 2)]), ascii_("k"), b"\x5e" + b"ab"]),
        "bad_length_marker.bplist": assemble([b"\xaf\x55" + b"\x00" * 4]),
        "huge_int_size.bplist": assemble([dict_([(1, 2)]), ascii_("k"), b"\x1f"]),
        "too_deep.bplist": assemble([array(i + 1, ref_size=2) for i in range(600)] + [dict_([], 2)], ref_size=2),
        # Each array holds the next one twice: 2^40 elements if every reference were expanded.
        "exponential.bplist": assemble([dict_([(1, 2)]), ascii_("k")] + [array(i + 3, i + 3) for i in range(40)]
                                       + [ascii_("leaf")]),
        # One dictionary with a 4 KB key, referenced 4000 times: 8 KB of file, 16 MB of key copies if built.
        "shared_long_key.bplist": plistlib.dumps([{"k" * 4096: "v"}] * 4000, fmt=plistlib.FMT_BINARY),
    }
    return files


def main():
    for out in OUTS:
        os.makedirs(out, exist_ok=True)
        for name, data in {**well_formed(), **hostile()}.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
    # The hand assembler must agree with plistlib wherever plistlib can read the result.
    assert plistlib.loads(assemble([array(1, ref_size=2), dict_([(2, 3)], 2), ascii_("k"), ascii_("v")],
                                   ref_size=2)) == [{"k": "v"}]
    assert plistlib.loads(assemble([dict_([(1, 2)]), ascii_("k"), ascii_("v")])) == {"k": "v"}


if __name__ == "__main__":
    main()
