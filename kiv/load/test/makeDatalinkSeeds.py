#!/usr/bin/env python3
"""Writes the seed corpus of the DATALINK passes' fuzz target
(DatalinkFuzz.cpp) into corpus/datalink: small IXF files with DATALINK
columns as the passes read them, with and without a .OUT list, and damaged
forms of them.  Run it from this folder; the seeds are committed."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "datalink")


def record(kind, body):
    """A record: six digits counting the bytes after them, the type, the body."""
    rest = kind + body
    return b"%06d" % len(rest) + rest


def column(position, record_id=1, nullable=False, sql_type=396, lob_in_file=False):
    """A column descriptor of 299 bytes with the fields the passes read."""
    rec = bytearray(b" " * 299)
    rec[0:6] = b"%06d" % (299 - 6)
    rec[6:7] = b"C"
    rec[266:267] = b"Y" if nullable else b"N"
    if lob_in_file:
        rec[267:268] = b"Y"
    rec[272:275] = b"%03d" % sql_type
    rec[290:293] = b"%03d" % record_id
    rec[293:299] = b"%06d" % position
    return bytes(rec)


def data(cells, record_id=1):
    """A data record: the identifier at 7, then the cells from 13 on."""
    body = b"%03d" % record_id + b"   " + b"".join(cells)
    return record(b"D", body)


def link(text, nullable=False, null=False):
    head = (b"\xff\xff" if null else b"\x00\x00") if nullable else b""
    if null:
        return head + b"\x00\x00"
    return head + len(text).to_bytes(2, "big") + text


def seed(name, mode, ixf, out_list=None):
    body = (b"w" if mode == "w" else b"r") + ixf
    if out_list is not None:
        body += b"#OUT#\n" + out_list
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(body)


def main():
    os.makedirs(OUT, exist_ok=True)
    head = record(b"H", b"IXF0002") + record(b"T", b"TABLE")
    one = head + column(1) + data([b"\x00", link(b"http://src.example/a")]) + record(b"A", b"")
    two = (head + column(1) + column(1, nullable=True, record_id=2) +
           data([b"\x00", link(b"http://src.example/a")]) +
           data([b"\x00", link(b"", nullable=True, null=True)], record_id=2) +
           data([b"\x00", link(b"http://src.example/b")]) +
           data([b"\x00", link(b"http://src.example/c", nullable=True)], record_id=2))
    seed("extract_one", "r", one)
    seed("replace_one", "w", one, b"20 http://tgt.example/a\n")
    seed("extract_two_records", "r", two)
    seed("replace_two_records", "w", two,
         b"20 http://tgt.example/a\n20 http://tgt.example/b\n20 http://tgt.example/c\n")
    seed("replace_list_short", "w", one, b"")
    seed("replace_list_bad_number", "w", one, b"-5 x\n")
    seed("replace_list_text_short", "w", one, b"30 http://tgt.example/a\n")
    seed("replace_grown", "w", one, b"32767 " + b"x" * 32767 + b"\n")
    seed("bad_length_field", "r", b"00x010C" + b" " * 10)
    seed("zero_length", "r", b"000000")
    seed("truncated_record", "r", one[:-10])
    seed("column_too_short", "r", head + record(b"C", b" " * 100))
    seed("column_bad_digits", "r", head + column(1)[:290] + b"0x1000001")
    seed("cell_past_record", "r", head + column(900) + data([b"\x00", link(b"abc")]))
    seed("long_record", "r", head + column(1) + data([b"\x00" * 20000, link(b"abc")]) +
         data([b"\x00", link(b"http://src.example/a")]))
    seed("empty", "r", b"")
    # LOB values in LOB files (CLOB, 408): the references that tell the
    # export's LOB files, one a null value, one malformed.
    lobs = (head + column(1, sql_type=408, lob_in_file=True) +
            column(1, record_id=2, nullable=True, sql_type=408, lob_in_file=True) +
            data([b"\x00", link(b"KIVLOBQ_0.001.0.16/")]) +
            data([b"\x00", link(b"", nullable=True, null=True)], record_id=2) +
            data([b"\x00", link(b"KIVLOBQ_0.001.16.4/")]) +
            data([b"\x00", link(b"KIVLOBQ_0.002.0.9/", nullable=True)], record_id=2))
    seed("lob_references", "r", lobs)
    seed("lob_reference_bad", "r", head + column(1, sql_type=408, lob_in_file=True) +
         data([b"\x00", link(b"../x.0.1/")]))


if __name__ == "__main__":
    main()
