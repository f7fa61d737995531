"""An independent model of what korvane writes, rule by rule, used only by
build_expected.py to produce the static expected files of the fixtures.  The tests
never call it: they compare the program's files with the files it left on disk,
which were checked by hand when they were made.

Everything works on bytes.  A table is modelled as its field list and its records
as raw record bytes, so that the data files can be written byte for byte.
"""

import re
import datetime
import math
import struct
from decimal import Decimal, ROUND_HALF_UP

CRLF = b"\r\n"
EOF_BYTE = b"\x1a"
PLACEHOLDER_DATE = datetime.date(2000, 1, 1)  # header date bytes are not compared


# ---------------------------------------------------------------- text rules

def rtrim(b):
    return b.rstrip(b" ")


def ltrim(b):
    return b.lstrip(b" \t\r\n")


def less_than_blank(b):
    """TRIM(b) < " " in the non-exact comparison: empty, or a first byte below 32."""
    t = rtrim(b)
    return len(t) == 0 or t[0] < 32


def greater_than_blank(b):
    """TRIM(b) > " ": not empty and a first byte above 32."""
    t = rtrim(b)
    return len(t) > 0 and t[0] > 32


def pad(b, width):
    return b[:width].ljust(width, b" ")


# ---------------------------------------------------------------- number rules

def number_text(value, dec):
    """LTRIM(STR(x)) of a number carrying `dec` decimals: rounded half away from
    zero on the digits as written, no sign when only zeros are shown."""
    if isinstance(value, int) and dec == 0:
        return str(value)
    d = Decimal(repr(float(value))) if not isinstance(value, int) else Decimal(value)
    q = d.quantize(Decimal(1).scaleb(-dec), rounding=ROUND_HALF_UP)
    text = "{:f}".format(q)
    if text.startswith("-") and Decimal(text) == 0:
        text = text[1:]
    return text


def fixed_number(value, width, dec):
    """The bytes a numeric field of this width and decimals holds for value."""
    text = number_text(value, dec)
    if len(text) > width:
        return b"*" * width
    return text.encode("ascii").rjust(width, b" ")


def scan_number(raw):
    """A numeric field's text read as a number (blanks read as 0)."""
    text = raw.decode("latin-1").strip()
    if not text:
        return 0
    if "." in text:
        return float(text)
    return int(text)


# ---------------------------------------------------------------- tables

class Table:
    def __init__(self, fields):
        self.fields = fields  # [(NAME, type, width, dec)]
        self.records = []     # [bytearray record incl. deletion flag]
        self.offsets = {}
        pos = 1
        for name, ftype, width, dec in fields:
            self.offsets[name] = (pos, width)
            pos += width
        self.reclen = pos

    def append(self, **values):
        rec = bytearray(b" " * self.reclen)
        self.records.append(rec)
        for name, value in values.items():
            self.set(len(self.records) - 1, name, value)
        return len(self.records) - 1

    def field(self, name):
        for f in self.fields:
            if f[0] == name.upper():
                return f
        raise KeyError(name)

    def set(self, index, name, value):
        fname, ftype, width, dec = self.field(name)
        pos, _ = self.offsets[fname]
        if ftype == "N":
            raw = fixed_number(value, width, dec)
        else:
            raw = pad(value, width)
        self.records[index][pos:pos + width] = raw

    def raw(self, index, name):
        fname = self.field(name)[0]
        pos, width = self.offsets[fname]
        return bytes(self.records[index][pos:pos + width])

    def number(self, index, name):
        return scan_number(self.raw(index, name))

    def deleted(self, index):
        return self.records[index][0:1] == b"*"

    def to_bytes(self, date=PLACEHOLDER_DATE):
        memo = any(f[1] == "M" for f in self.fields)
        hdrlen = 32 + 32 * len(self.fields) + 2
        out = bytearray(struct.pack("<BBBBIHH", 0x83 if memo else 3, date.year - 1900,
                                    date.month, date.day, len(self.records), hdrlen,
                                    self.reclen))
        out += b"\0" * 20
        for name, ftype, width, dec in self.fields:
            d = bytearray(32)
            d[0:len(name)] = name.encode("ascii")
            d[11] = ord(ftype)
            if ftype == "C":
                d[16], d[17] = width % 256, width // 256
            elif ftype == "N":
                d[16], d[17] = width, dec
            else:
                d[16], d[17] = 10, 0
            out += d
        out += b"\r\0"
        for rec in self.records:
            out += rec
        out += EOF_BYTE
        return bytes(out)

    @staticmethod
    def from_bytes(data):
        hdrlen = struct.unpack("<H", data[8:10])[0]
        fields = []
        pos = 32
        while pos + 32 <= hdrlen and data[pos] != 13:
            d = data[pos:pos + 32]
            name = d[:10].split(b"\0")[0].decode("ascii").strip().upper()
            ftype = chr(d[11])
            if ftype == "C":
                width, dec = d[16] + 256 * d[17], 0
            else:
                width, dec = d[16], d[17]
            fields.append((name, ftype, width, dec))
            pos += 32
        t = Table(fields)
        count = (len(data) - hdrlen) // t.reclen
        for k in range(count):
            start = hdrlen + k * t.reclen
            t.records.append(bytearray(data[start:start + t.reclen]))
        return t


class Memo:
    """The memo file ti.dbt: 512-byte blocks, header with the next free block."""

    def __init__(self):
        self.body = bytearray()
        self.next_block = 1

    def write(self, text):
        if not text:
            return None
        block = self.next_block
        start = 512 * block
        end = start + len(text) + 2
        if len(self.body) < end:
            self.body += b"\0" * (end - len(self.body))
        self.body[start:end] = text + b"\x1a\x1a"
        self.next_block = block + (len(text) + 512) // 512
        return block

    def to_bytes(self):
        header = struct.pack("<II", self.next_block, 512) + b"Varneth"
        header += b"\0" * (512 - len(header))
        body = bytearray(self.body) if self.body else bytearray(512)
        body[0:512] = header
        return bytes(body)


def ti_table():
    return Table([("NR", "C", 8, 0), ("PMID", "C", 10, 0), ("DP", "C", 20, 0),
                  ("TI", "C", 254, 0), ("ABS", "M", 10, 0), ("AD", "C", 254, 0),
                  ("TA", "C", 80, 0), ("JT", "C", 160, 0), ("SO", "C", 160, 0),
                  ("CR", "C", 190, 0), ("TC", "N", 6, 0)])


def child_table(name):
    return Table([("NR", "C", 8, 0), (name, "C", 80, 0),
                  ("AUNR" if name == "AU" else "MHNR", "C", 4, 0)])


def structure_table(rows):
    """temp.dbf holding the given (name, type, len, dec) rows; None stays blank."""
    t = Table([("FIELD_NAME", "C", 10, 0), ("FIELD_TYPE", "C", 1, 0),
               ("FIELD_LEN", "N", 3, 0), ("FIELD_DEC", "N", 3, 0)])
    for name, ftype, flen, fdec in rows:
        k = t.append(FIELD_NAME=name, FIELD_TYPE=ftype)
        if flen is not None:
            t.set(k, "FIELD_LEN", flen)
        if fdec is not None:
            t.set(k, "FIELD_DEC", fdec)
    return t


# ---------------------------------------------------------------- fixed-width import

def import_lines(data, lone_lf_ends):
    """Lines of a text file as the fixed-width import reads them.  Lines end at CR LF;
    with lone_lf_ends (the PubMed reader) also at a line feed alone."""
    if data.endswith(EOF_BYTE):
        data = data[:-1]
    lines, pos = [], 0
    while pos < len(data):
        if lone_lf_ends:
            j = data.find(b"\n", pos)
            if j < 0:
                lines.append(data[pos:])
                break
            line = data[pos:j]
            if line.endswith(b"\r"):
                line = line[:-1]
            lines.append(line)
            pos = j + 1
        else:
            j = data.find(CRLF, pos)
            if j < 0:
                lines.append(data[pos:])
                break
            lines.append(data[pos:j])
            pos = j + 2
    return lines


# ---------------------------------------------------------------- PubMed reader

class Outputs:
    def __init__(self):
        self.ti = ti_table()
        self.memo = Memo()
        self.mh = child_table("MH")
        self.qualif = child_table("QUALIF")
        self.au = child_table("AU")
        self.data = None          # the work table data.dbf
        self.data2 = None         # data2.txt (Web of Knowledge)
        self.early_end = False    # no PT line: the run ends after the reader
        self.structure_rows = None


def put_abstract(out, k, text):
    """The memo abs of ti row k: the text in ti.dbt, its block number in the row."""
    block = out.memo.write(text)
    if block is not None:
        pos, _ = out.ti.offsets["ABS"]
        out.ti.records[k][pos:pos + 10] = b"%10d" % block


def pubmed_reader(data):
    out = Outputs()
    lines = import_lines(data, lone_lf_ends=True)
    t = Table([("LINE", "C", 120, 0), ("FIELD", "C", 6, 0)])
    recs = []
    for line in lines:
        raw = pad(line, 126)
        value = pad(raw[:120][6:], 120)
        field = pad(raw[:4], 6)
        t.append(LINE=value, FIELD=field)
        recs.append((field, value))
    out.data = t

    n, vnr = 0, b"n0"
    v = dict(pmid=None, dp=None, ti=None, ad=None, ta=None, jt=None, so=None, ab=b"")
    nau, nmh = 1, 1
    i, count = 0, len(recs)

    def joined(i, text):
        # a value goes on over every following continuation line, one blank between
        while i + 1 < count and less_than_blank(recs[i + 1][0]):
            i += 1
            text += b" " + rtrim(recs[i][1])
        return i, text

    while i < count:
        f, line = recs[i]
        if b"PMID" in f:
            n += 1
            vnr = b"n%d" % n
            v = dict(pmid=rtrim(line), dp=b" ", ti=b" ", ad=b" ", ta=b" ", jt=b" ",
                     so=b" ", ab=b"")
            nau, nmh = 1, 1
        elif b"DP  " in f:
            v["dp"] = rtrim(line)
        elif b"TI  " in f:
            i, v["ti"] = joined(i, rtrim(line))
        elif b"AD  " in f:
            i, v["ad"] = joined(i, rtrim(line))
        elif b"TA  " in f:
            v["ta"] = rtrim(line)
        elif b"JT  " in f:
            v["jt"] = rtrim(line)
        elif rtrim(f) == b"AB":
            # the abstract in full (OAB, in another language, is not it)
            i, v["ab"] = joined(i, rtrim(line))
        elif b"SO  " in f:
            v["so"] = rtrim(line)
            if any(x is None for x in v.values()):
                raise ValueError("SO line before any PMID line: not modelled")
            k = out.ti.append(NR=vnr, PMID=v["pmid"], DP=v["dp"][:20], TI=v["ti"][:254],
                              AD=v["ad"], TA=v["ta"], JT=v["jt"], SO=v["so"])
            put_abstract(out, k, v["ab"])
        elif b"AU  " in f:
            while i < count and (b"AU" in recs[i][0] or b"FAU" in recs[i][0]):
                fi = recs[i][0]
                if b"AU" in fi and b"FAU" not in fi and rtrim(fi) != b"AUID":
                    out.au.append(NR=vnr, AU=rtrim(recs[i][1])[:80],
                                  AUNR=b"%d" % nau)
                    nau += 1
                i += 1
            i -= 1
        elif b"MH  " in f:
            while i < count and b"MH" in recs[i][0]:
                i, vmh = joined(i, rtrim(recs[i][1]))
                vqualif = b" "
                if b"/" in vmh:
                    k = vmh.index(b"/")
                    vmh, vqualif = vmh[:k], vmh[k + 1:]
                out.mh.append(NR=vnr, MH=vmh, MHNR=b"%d" % nmh)
                if b"/" in vqualif:
                    while b"/" in vqualif:
                        k = vqualif.index(b"/")
                        out.qualif.append(NR=vnr, MHNR=b"%d" % nmh, QUALIF=vqualif[:k])
                        vqualif = vqualif[k + 1:]
                    out.qualif.append(NR=vnr, MHNR=b"%d" % nmh, QUALIF=vqualif[:80])
                elif greater_than_blank(vqualif):
                    out.qualif.append(NR=vnr, MHNR=b"%d" % nmh, QUALIF=vqualif[:80])
                nmh += 1
                i += 1
            i -= 1
        i += 1
    return out


# ---------------------------------------------------------------- Web of Knowledge reader

def wos_normalise(data):
    out = bytearray()
    pos = 0
    while True:
        chunk = data[pos:pos + 100]
        pos += len(chunk)
        got = len(chunk)
        buf = chunk + b" " * (100 - got)
        buf = buf.replace(b"\xff", b" ").replace(b"\xfe", b" ")
        if buf[99] == 13:
            buf = buf[:99]
        buf = buf.replace(b"\n", b"\r\n").replace(b"\r\r", b"\r")
        if got < 100:
            out += rtrim(buf)
            break
        out += buf
    return bytes(out)


def wos_reader(data):
    out = Outputs()
    data2 = wos_normalise(data) if data is not None else b""
    out.data2 = data2
    lines = import_lines(data2, lone_lf_ends=False)
    t = Table([("LINE", "C", 4101, 0), ("FIELD", "C", 3, 0)])
    recs = []
    whole = []  # each line's value in full, beyond the line field
    for line in lines:
        raw = pad(line, 4104)
        field = pad(raw[:3], 3)
        value = pad(raw[3:4101], 4101)
        t.append(LINE=value, FIELD=field)
        recs.append((field, value))
        whole.append(line[3:3 + 4098 + (1 << 20)])
    out.data = t
    out.structure_rows = [(b"line", b"c", 5, 16), (b"field", b"c", 3, None)]
    count = len(recs)
    start = next((k for k, r in enumerate(recs) if rtrim(r[0]).startswith(b"PT")), None)
    if start is None:
        out.early_end = True
        return out

    def blank_values():
        return dict(pmid=b" ", ti=b" ", dp=b" ", au=b" ", mh=b" ", so=b" ", cs=b" ",
                    ab=b" ", ut=b"", pm=b" ", py=b"", pd=b"", tc=b"", cr=[])

    def continued(i):
        """The index of the last continuation line after line i."""
        while i + 1 < count and less_than_blank(recs[i + 1][0]):
            i += 1
        return i

    n, v = 1, blank_values()
    i = start + 1
    while i < count:
        vnr = b"n%d" % n
        while i < count and b"PT" not in recs[i][0]:
            f, line = recs[i]
            if b"TI" in f:
                v["ti"] = rtrim(line)
            elif b"SO" in f:
                v["so"] = rtrim(line)
            elif b"AB" in f:
                v["ab"] = rtrim(whole[i]) if len(whole[i]) > 4098 else rtrim(line)
            elif b"C1" in f:
                v["cs"] = rtrim(line)
            elif b"MH" in f:
                v["mh"] = rtrim(line)
            elif b"UT" in f:
                # a MEDLINE accession gives the PubMed id; other databases give none
                p = rtrim(line)
                k = p.find(b":")
                if k < 0:
                    v["ut"] = p
                elif p[:k].upper() == b"MEDLINE":
                    v["ut"] = p[k + 1:]
                else:
                    v["ut"] = b""
            elif b"PM" in f:
                v["pm"] = rtrim(line)
            elif b"AU" in f:
                vaunr = 1
                out.au.append(NR=vnr, AU=rtrim(line)[:80], AUNR=b"%d" % vaunr)
                i += 1
                while i < count and b"   " in recs[i][0]:
                    vaunr += 1
                    out.au.append(NR=vnr, AU=rtrim(recs[i][1])[:80], AUNR=b"%d" % vaunr)
                    i += 1
                i -= 1
            elif rtrim(f) in (b"PY", b"PD", b"TC"):
                v[rtrim(f).decode().lower()] = rtrim(line)
            elif rtrim(f) == b"CR":
                last = continued(i)
                v["cr"] = [rtrim(recs[j][1]) for j in range(i, last + 1)]
                i = last
            i += 1
        if v["ut"]:
            v["pmid"] = v["ut"]
        elif greater_than_blank(v["pm"]):
            v["pmid"] = v["pm"]
        # dp: PD when it begins with the year of PY, else both, else either one.
        py, pd = v["py"], v["pd"]
        dp = pd if not py or pd.startswith(py) else (py + b" " + pd if pd else py)
        k = out.ti.append(NR=vnr, PMID=v["pmid"], DP=dp[:20], TI=v["ti"][:254],
                          AD=v["cs"][:254], JT=v["so"][:160], CR=b"; ".join(v["cr"])[:190])
        if re.fullmatch(rb"[0-9]{1,6}", v["tc"]):
            out.ti.set(k, "TC", int(v["tc"]))
        put_abstract(out, k, v["ab"])
        mhnr = 1
        for seg in v["mh"].split(b"."):
            vq = None
            if b"/" in seg:
                j = seg.index(b"/")
                seg, vq = seg[:j], seg[j + 1:]
            if not rtrim(ltrim(seg)):
                continue  # no heading: no row
            if vq is not None:
                out.qualif.append(NR=vnr, QUALIF=ltrim(vq[:80]), MHNR=b"%d" % mhnr)
            out.mh.append(NR=vnr, MH=ltrim(seg[:80]), MHNR=b"%d" % mhnr)
            mhnr += 1
        i += 1
        n += 1
        v = blank_values()
    return out


# ---------------------------------------------------------------- finishing

def finish(inp, k, r):
    """The first k bytes lose their line breaks; the rest has its bytes 26 as blanks; the
    output ends without the trailing blanks of its last 512-byte block (which include the
    blank for the closing byte 26), and a text within the first piece loses that byte."""
    out = bytearray()
    first = inp[:k]
    rest = inp[k:]
    if not rest and first.endswith(EOF_BYTE):
        first = first[:-1]
    buf = first + b" " * (k - len(first))
    buf = buf.replace(CRLF, r).replace(b"\n", r)
    out += rtrim(buf)
    rest = rest.replace(EOF_BYTE, b" ")
    if rest:
        last = len(rest) % 512 or 512
        out += rest[:-last] + rtrim(rest[-last:])
    return bytes(out)


def report(lines):
    """A report-channel file that received these lines through line output."""
    return b"".join(CRLF + x for x in lines) + EOF_BYTE


def plain_report(lines, first_break=True):
    """A report-channel file for other programs: no closing byte 26, and without
    first_break no line break before its first line."""
    text = b"".join(CRLF + x for x in lines)
    return text if first_break else text[len(CRLF):]


# ---------------------------------------------------------------- vocabulary and matrix

def vocabulary_and_matrix(reader, files, work):
    mh = reader.mh
    mh2 = Table(list(mh.fields))
    for rec in mh.records:
        mh2.records.append(bytearray(rec))
    for k in range(len(mh2.records)):
        m = mh2.raw(k, "MH")
        if m[:1] == b"*":
            mh2.set(k, "MH", m[1:])
    keys = sorted(set(mh2.raw(k, "MH") for k in range(len(mh2.records))))
    words = Table([("WORD", "C", 80, 0), ("VAR", "C", 15, 0)])
    varno = {}
    for j, key in enumerate(keys):
        words.append(WORD=key, VAR=b"v%d" % (j + 1))
        varno[key] = j + 1
    count = len(keys)
    width = 2 * count + 10
    if width > 65534:
        raise OverflowError("vocabulary of %d headings" % count)
    matrix = Table([("LINE", "C", width, 0)])
    order = sorted(range(len(mh2.records)), key=lambda k: (mh2.raw(k, "NR"), k))
    pos = 0
    while pos < len(order):
        vnr = mh2.raw(order[pos], "NR")
        vline = bytearray(b"_" + b"0," * count + b'"' + rtrim(vnr) + b'"')
        while pos < len(order) and mh2.raw(order[pos], "NR") == vnr:
            nvar = varno[mh2.raw(order[pos], "MH")]
            vline[2 * nvar - 1:2 * nvar] = b"1"
            pos += 1
        matrix.append(LINE=bytes(vline))
    for rec in matrix.records:
        rec[1:] = bytes(rec[1:]).replace(b"_", b" ")

    labels = [b"Variable labels "]
    for j in range(len(words.records)):
        labels.append(words.raw(j, "VAR") + b'"' + rtrim(words.raw(j, "WORD")) + b' "/')
    labels.append(b"v%d" % (count + 1) + b"    'Record Number '/")
    labels.append(b".")
    files["labels.sps"] = plain_report(labels)

    temp = b"".join(bytes(rec[1:]) + CRLF for rec in matrix.records)
    if matrix.records:
        temp += EOF_BYTE
    files["matrix.txt"] = finish(temp, 3, b" ")
    work["mh2.dbf"] = mh2.to_bytes()
    work["words.dbf"] = words.to_bytes()
    work["matrix.dbf"] = matrix.to_bytes()
    work["temp.dbf"] = structure_table([(b"line", b"c", width % 256, width // 256)]).to_bytes()
    return mh2


# ---------------------------------------------------------------- base-map overlay

def overlay(mh2, basemap_bytes, files, work):
    base = Table.from_bytes(basemap_bytes)
    pub = Table(list(base.fields))
    for rec in base.records:
        pub.records.append(bytearray(rec))
    n_rec = len(pub.records)
    for k in range(n_rec):
        pub.set(k, "NUMBER", 0)
    mesh_order = sorted(range(n_rec), key=lambda k: (pub.raw(k, "MESH"), k))
    mesh_width = pub.field("MESH")[2]

    heads = sorted(range(len(mh2.records)), key=lambda k: (mh2.raw(k, "MH"), k))
    pos = 0
    while pos < len(heads):
        vmh = rtrim(mh2.raw(heads[pos], "MH"))
        n = 0
        while pos < len(heads) and rtrim(mh2.raw(heads[pos], "MH")) == vmh:
            n += 1
            pos += 1
        search = vmh[:mesh_width]
        found = None
        for k in mesh_order:
            key = pub.raw(k, "MESH")[:len(search)]
            if key >= search:
                if key == search:
                    found = k
                break
        if found is None or rtrim(pub.raw(found, "MESH")) != vmh:
            continue
        pub.set(found, "NUMBER", pub.number(found, "NUMBER") + n)
        cat = pub.raw(found, "CATEGORY")
        vcat = cat[:3] if pub.number(found, "LEVEL") == 1 else cat[:7]
        for k in mesh_order:
            if rtrim(pub.raw(k, "CATEGORY")) == vcat:
                pub.set(k, "NUMBER", pub.number(k, "NUMBER") + n)

    by_id = sorted(range(n_rec), key=lambda k: (pub.number(k, "ID"), k))
    visible, seen = [], set()
    for k in by_id:
        ident = pub.number(k, "ID")
        if ident in seen:
            continue
        seen.add(ident)
        if not pub.deleted(k):
            visible.append(k)

    for k in visible:
        number = pub.number(k, "NUMBER")
        if number > 0:
            pub.set(k, "WEIGHT", math.log(number + 1) / math.log(2))
        else:
            pub.set(k, "WEIGHT", 0.05)
            pub.set(k, "LABEL", b" ")

    def as_text(k, name):
        _, ftype, width, dec = pub.field(name)
        return number_text(pub.number(k, name), dec).encode("ascii")

    vos = [b"id,label,description,x,y,normalized weight,cluster"]
    for k in visible:
        cluster = pub.number(k, "CLUSTER")
        desc = rtrim(pub.raw(k, "CATEGORY"))
        if cluster in (3, 4, 5, 13, 14, 15):
            desc += b"; " + rtrim(base.raw(k, "LABEL"))
        out_cluster = {3: 1, 13: 1, 4: 2, 14: 2, 5: 3, 15: 3}.get(cluster, 1000)
        vos.append(as_text(k, "ID") + b',"' + rtrim(pub.raw(k, "LABEL")) + b'","' + desc
                   + b'",' + as_text(k, "X") + b"," + as_text(k, "Y") + b","
                   + as_text(k, "WEIGHT") + b"," + b"%d" % out_cluster)
    files["vos.txt"] = finish(report(vos), 10, b"")

    pajek = [b"*Vertices  %d" % len(visible)]
    for k in visible:
        number = pub.number(k, "NUMBER")
        if number == 0:
            pajek.append(b"0.4")
        else:
            pajek.append(number_text(math.log(number + 1) / math.log(2), 2).encode())
    temp = report(pajek)
    files["pajek.vec"] = finish(temp, 10, b"")
    work["temp.txt"] = temp
    work["pubmed2.dbf"] = pub.to_bytes()


# ---------------------------------------------------------------- search string

def search_string(ti):
    pmids = [rtrim(ti.raw(k, "PMID")) for k in range(len(ti.records))]
    pmids = [p for p in pmids if greater_than_blank(p)]
    lines = [b"PMID = ("] + [p + b" OR " for p in pmids[:-1]] + pmids[-1:] + [b" )"]
    return plain_report(lines, first_break=False)


# ---------------------------------------------------------------- whole run

def run(data, choice, basemap):
    """Files of a run: (user outputs, work files).  data/basemap None = missing."""
    files, work = {}, {}
    if choice == "1":
        if data is None:
            raise ValueError("missing data.txt is an error run: not modelled")
        reader = pubmed_reader(data)
        reader.structure_rows = None
    else:
        reader = wos_reader(data)
        work["data2.txt"] = reader.data2
    for name, table in (("ti.dbf", reader.ti), ("mh.dbf", reader.mh),
                        ("qualif.dbf", reader.qualif), ("au.dbf", reader.au)):
        files[name] = table.to_bytes()
    files["ti.dbt"] = reader.memo.to_bytes()
    work["data.dbf"] = reader.data.to_bytes()
    if reader.early_end:
        work["temp.dbf"] = structure_table(reader.structure_rows).to_bytes()
        return files, work
    mh2 = vocabulary_and_matrix(reader, files, work)
    if basemap is None:
        return files, work
    overlay(mh2, basemap, files, work)
    files["string.wos"] = search_string(reader.ti)
    return files, work
