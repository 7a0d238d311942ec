#!/usr/bin/python3
# Tells from each document's own structure whether it is encrypted, and how,
# so that the expected verdicts of tests/data/docs/kinds.tsv can be checked
# without the program under test.
#
# Needs only Python 3's standard library:
#   python3 examine_docs.py [-v] FILE...
# prints per file: name TAB verdict TAB details, the verdict worded as the
# program prints it ("encrypted (ooxml-agile)" or "regular"). With -v it
# also lists each compound file's streams and sizes.
import struct
import sys
import zipfile

CFB_MAGIC = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
FREE, END_OF_CHAIN = 0xFFFFFFFF, 0xFFFFFFFE


class Cfb:
    """The streams of a compound file, read by its FAT, mini FAT and directory."""

    def __init__(self, data):
        if data[:8] != CFB_MAGIC:
            raise ValueError("not a compound file")
        self.data = data
        shift, mini_shift = struct.unpack_from("<HH", data, 0x1E)
        self.sector = 1 << shift
        self.mini_sector = 1 << mini_shift
        (n_fat, dir_start, _, self.mini_cutoff, minifat_start, n_minifat,
         difat_start, n_difat) = struct.unpack_from("<IIIIIIII", data, 0x2C)
        fat_sectors = list(struct.unpack_from("<109I", data, 0x4C))
        # Further FAT sectors are listed in the DIFAT chain, one slot per
        # sector kept for the link to the next.
        sid, per = difat_start, self.sector // 4 - 1
        for _ in range(n_difat):
            if sid >= END_OF_CHAIN - 1:
                break
            words = struct.unpack_from("<%dI" % (per + 1), self._sector(sid))
            fat_sectors += words[:per]
            sid = words[per]
        self.fat = []
        for sid in fat_sectors[:n_fat]:
            self.fat += struct.unpack("<%dI" % (self.sector // 4), self._sector(sid))
        self.minifat = []
        if n_minifat:
            raw = self._chain(minifat_start)
            self.minifat = list(struct.unpack("<%dI" % (len(raw) // 4), raw))
        raw = self._chain(dir_start)
        self.entries = []
        for off in range(0, len(raw) - 127, 128):
            name_len, kind = struct.unpack_from("<HB", raw, off + 0x40)
            name = raw[off:off + max(0, name_len - 2)].decode("utf-16-le", "replace")
            start, size = struct.unpack_from("<IQ", raw, off + 0x74)
            if self.sector == 512:
                size &= 0xFFFFFFFF
            self.entries.append((name, kind, start, size))
        root = self.entries[0]
        self.mini_stream = self._chain(root[2])[:root[3]]

    def _sector(self, sid):
        off = (sid + 1) * self.sector
        if off + self.sector > len(self.data):
            raise ValueError("sector %d lies past the end" % sid)
        return self.data[off:off + self.sector]

    def _chain(self, sid):
        out, seen = [], set()
        while sid < END_OF_CHAIN - 1:
            if sid in seen or sid >= len(self.fat):
                raise ValueError("broken FAT chain")
            seen.add(sid)
            out.append(self._sector(sid))
            sid = self.fat[sid]
        return b"".join(out)

    def _mini_chain(self, sid):
        out, seen = [], set()
        while sid < END_OF_CHAIN - 1:
            if sid in seen or sid >= len(self.minifat):
                raise ValueError("broken mini FAT chain")
            seen.add(sid)
            off = sid * self.mini_sector
            out.append(self.mini_stream[off:off + self.mini_sector])
            sid = self.minifat[sid]
        return b"".join(out)

    def streams(self):
        """Names and sizes of the streams (kind 2), as (name, size) pairs."""
        return [(e[0], e[3]) for e in self.entries if e[1] == 2]

    def read(self, name):
        """The bytes of the first stream of that name, or None."""
        for ename, kind, start, size in self.entries:
            if kind == 2 and ename.lower() == name.lower():
                if size < self.mini_cutoff:
                    return self._mini_chain(start)[:size]
                return self._chain(start)[:size]
        return None


def version_pair(raw):
    major, minor = struct.unpack_from("<HH", raw, 0)
    return major, minor


def crypto_kind(major, minor, app):
    # RC4 has version 1.1; RC4 CryptoAPI has 2.2, 3.2 or 4.2.
    if (major, minor) == (1, 1):
        return app + "-rc4"
    if major in (2, 3, 4) and minor == 2:
        return app + "-cryptoapi"
    return app + "-unknown-%d.%d" % (major, minor)


def inspect_cfb(data):
    cfb = Cfb(data)
    info = cfb.read("EncryptionInfo")
    if info is not None and cfb.read("EncryptedPackage") is not None:
        major, minor = version_pair(info)
        flags = struct.unpack_from("<I", info, 4)[0]
        if (major, minor) == (4, 4):
            kind = "ooxml-agile"
        elif major in (2, 3, 4) and minor == 2:
            kind = "ooxml-standard"
        elif major in (3, 4) and minor == 3:
            kind = "ooxml-extensible"
        else:
            kind = "ooxml-unknown"
        return kind, "EncryptionInfo %d.%d flags 0x%x" % (major, minor, flags), cfb
    book = cfb.read("Workbook")
    if book is not None:
        # The FILEPASS record stands among the globals' first records.
        off = 0
        while off + 4 <= len(book):
            rtype, rlen = struct.unpack_from("<HH", book, off)
            body = book[off + 4:off + 4 + rlen]
            if rtype == 0x002F:
                etype = struct.unpack_from("<H", body, 0)[0]
                if etype == 0:
                    return "xls-xor", "FILEPASS XOR", cfb
                major, minor = version_pair(body[2:])
                return (crypto_kind(major, minor, "xls"),
                        "FILEPASS RC4 %d.%d" % (major, minor), cfb)
            if rtype == 0x000A:
                break
            off += 4 + rlen
        return None, "Workbook without FILEPASS", cfb
    word = cfb.read("WordDocument")
    if word is not None:
        ident, = struct.unpack_from("<H", word, 0)
        flags, = struct.unpack_from("<H", word, 0x0A)
        encrypted, obfuscated = bool(flags & 0x0100), bool(flags & 0x8000)
        table = "1Table" if flags & 0x0200 else "0Table"
        detail = "FIB 0x%04x flags 0x%04x (%s)" % (ident, flags, table)
        if not encrypted:
            return None, detail + " fEncrypted=0", cfb
        if obfuscated:
            return "doc-xor", detail + " fObfuscated=1", cfb
        major, minor = version_pair(cfb.read(table))
        return (crypto_kind(major, minor, "doc"),
                detail + " fEncrypted=1, %s starts %d.%d" % (table, major, minor), cfb)
    user = cfb.read("Current User")
    if cfb.read("PowerPoint Document") is not None and user is not None:
        token, = struct.unpack_from("<I", user, 12)
        summary = cfb.read("EncryptedSummary") is not None
        detail = "CurrentUser headerToken 0x%08x, EncryptedSummary %s" % (
            token, "present" if summary else "absent")
        if token == 0xF3D1C4DF or summary:
            return "ppt-cryptoapi", detail, cfb
        return None, detail, cfb
    return None, "compound file of no known application", cfb


def inspect_zip(path, data):
    flags, = struct.unpack_from("<H", data, 6)
    name_len, = struct.unpack_from("<H", data, 26)
    first = data[30:30 + name_len].decode("cp437")
    detail = "first entry %s flags 0x%04x" % (first, flags)
    if flags & 1:
        return "zip", detail
    with zipfile.ZipFile(path) as z:
        if first == "mimetype":
            mime = z.read("mimetype").decode("ascii", "replace")
            detail += ", mimetype %s" % mime
            if mime.startswith("application/vnd.oasis.opendocument."):
                manifest = z.read("META-INF/manifest.xml").decode("utf-8")
                n = manifest.count("encryption-data")
                detail += ", manifest has %d encryption-data" % n
                if n:
                    return "odf", detail
        detail += ", %d entries" % len(z.namelist())
    return None, detail


def inspect(path, verbose=False):
    """Returns (verdict, details) for the file at path."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] == CFB_MAGIC:
        kind, detail, cfb = inspect_cfb(data)
        if verbose:
            detail += "; streams: " + ", ".join(
                "%s=%d" % s for s in cfb.streams())
    elif data[:4] == b"PK\x03\x04":
        kind, detail = inspect_zip(path, data)
    else:
        # What the program reads of none of its formats: no verdict on it.
        reason = "empty file" if not data else "not a ZIP, compound file, PDF, 7z, RAR, OpenPGP or CMS file"
        return ("unrecognized (%s)" % reason,
                "neither compound file nor ZIP, %d bytes" % len(data))
    return ("encrypted (%s)" % kind if kind else "regular"), detail


def main():
    args = sys.argv[1:]
    verbose = bool(args) and args[0] == "-v"
    if verbose:
        args = args[1:]
    status = 0
    for path in args:
        try:
            verdict, detail = inspect(path, verbose)
        except (OSError, ValueError, struct.error, KeyError, zipfile.BadZipFile) as e:
            verdict, detail, status = "error", str(e), 1
        print("%s\t%s\t%s" % (path.rsplit("/", 1)[-1], verdict, detail))
    return status


if __name__ == "__main__":
    sys.exit(main())
