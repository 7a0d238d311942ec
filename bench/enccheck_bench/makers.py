"""Builders of the benchmark's folders, trees and documents."""
import io
import os
import random
import shutil
import struct
import zipfile
from .common import DOCUMENT_EXTS, MARKER, SIGNATURE, write


def many_files(root, count=20000):
    """A folder of `count` workbooks of about 5 KiB: ZIP-like ones and, one in
    ten, compound files with the marker in the head. Returns the number of
    encrypted ones."""
    rng = random.Random(1)
    names = []
    for k in range(count):
        name = "book %05d.xlsx" % k
        body = bytearray(rng.randbytes(5000))
        if k % 10 == 0:
            body[0:8] = SIGNATURE
            body[0x700:0x700 + len(MARKER)] = MARKER
        else:
            body[0:4] = b"PK\x03\x04"
        write(os.path.join(root, name), body)
        names.append(name)
    write(os.path.join(root, "tmp-list.txt"), "".join(n + "\r\n" for n in names).encode())
    return (count + 9) // 10


def junk_lines(root, count=2000):
    """`count` existing names, each followed by a printable 1,000-byte line."""
    lines = []
    for k in range(count):
        name = "j%04d.xlsx" % k
        write(os.path.join(root, name), b"PK\x03\x04" + bytes(5000))
        lines.append(name)
        lines.append("J" * 1000)
    write(os.path.join(root, "tmp-list.txt"), "".join(l + "\n" for l in lines).encode())


def one_file(root, size):
    """A single listed ZIP-like file of `size` bytes, sparse past its head."""
    path = os.path.join(root, "big.xlsx")
    with open(path, "wb") as f:
        f.write(b"PK\x03\x04" + bytes(5000 - 4))
        f.truncate(size)
    write(os.path.join(root, "tmp-list.txt"), b"big.xlsx\n")


def million_lines(root):
    """A list of 1,000,000 lines: 3 in 8 real or missing names, the rest
    blanks and junk that clean to nothing. Returns the bytes of the encrypted
    names kept for the summary, a newline after each."""
    for k in range(100):
        write(os.path.join(root, "r%d.xlsx" % k), b"PK\x03\x04 regular")
        write(os.path.join(root, "e%d.xlsx" % k), encrypted_body())
    kinds = ["r%d.xlsx\r\n", "e%d.xlsx\r\n", "\r\n", "   \t junk\n",
             "\ufeff\n", "\0zero\n", "missing %d.xlsx\n", "\x01\x02\n"]
    lines = []
    kept = 0
    for k in range(1000000):
        kind = kinds[k % 8]
        line = kind % (k // 8 % 100) if "%d" in kind else kind
        if kind[0] == "e":
            kept += len(line) - 1  # the name and its newline, not the "\r"
        lines.append(line)
    write(os.path.join(root, "tmp-list.txt"), "".join(lines).encode())
    return kept


def encrypted_body():
    body = bytearray(SIGNATURE + b"\x01" * 200)
    body[0x20:0x20 + len(MARKER)] = MARKER
    return bytes(body)


def kept_names(root, count, encrypted):
    """`count` lines naming one file with a 200-byte name: an encrypted one,
    whose name the summary keeps for each line, or a regular one."""
    name = "n" * 196 + ".xlsx"
    write(os.path.join(root, name), encrypted_body() if encrypted else b"PK\x03\x04")
    write(os.path.join(root, "tmp-list.txt"), ((name + "\n") * count).encode())


def ooxml_package(part):
    """A small regular OOXML package whose main part is `part`."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/content-types"><Override PartName="/%s"'
                   ' ContentType="application/xml"/></Types>' % part)
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://'
                   'schemas.openxmlformats.org/package/2006/relationships"><Relationship'
                   ' Id="rId1" Type="officeDocument" Target="%s"/></Relationships>' % part)
        z.writestr(part, "<root>" + "<v>1</v>" * 200 + "</root>")
    return buf.getvalue()


def odf_package(media_type):
    """A small regular OpenDocument package of `media_type`."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), media_type, zipfile.ZIP_STORED)
        z.writestr("content.xml", "<office:document-content>" + "<p>x</p>" * 200
                   + "</office:document-content>")
        z.writestr("META-INF/manifest.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest='
                   '"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry'
                   ' manifest:full-path="/" manifest:media-type="%s"/><manifest:file-entry'
                   ' manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                   '</manifest:manifest>' % media_type)
    return buf.getvalue()


def hostile_odf(path, entries=255000, manifest_bytes=8 << 20):
    """An OpenDocument package made to cost a check all it may: a stored
    mimetype, `entries` empty entries whose central directory is some 15 MB,
    and last a deflated manifest of `manifest_bytes` that is one unclosed
    comment of random bytes, so that a check walks the whole directory and
    inflates the manifest to its cap. Written to `path`; returns its size."""
    import zlib
    rng = random.Random(19)
    local, central = bytearray(), bytearray()

    def add(name, data, stored, method):
        crc = zlib.crc32(data)
        offset = len(local)
        local.extend(struct.pack("<4sHHHHHIIIHH", b"PK\3\4", 20, 0, method, 0, 0, crc,
                                 len(stored), len(data), len(name), 0) + name + stored)
        central.extend(struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\1\2", 20, 20, 0, method, 0, 0,
                                   crc, len(stored), len(data), len(name), 0, 0, 0, 0, 0,
                                   offset) + name)

    mimetype = b"application/vnd.oasis.opendocument.text"
    add(b"mimetype", mimetype, mimetype, 0)
    for k in range(entries):
        add(b"Pictures/%06d.png" % k, b"", b"", 0)
    noise = bytes(b for b in rng.randbytes(manifest_bytes + manifest_bytes // 64) if b != 0x3E)
    manifest = (b'<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest='
                b'"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><!-- '
                + noise[:manifest_bytes])
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    add(b"META-INF/manifest.xml", manifest, z.compress(manifest) + z.flush(), 8)
    cd_offset = len(local)
    with open(path, "wb") as f:
        f.write(local)
        f.write(central)
        f.write(struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, 0xFFFF, 0xFFFF, len(central),
                            cd_offset, 0))
    return os.path.getsize(path)


def encrypted_ooxml():
    """A compound file as a password-protected OOXML document is saved: the
    streams EncryptionInfo (agile, version 4.4) and EncryptedPackage, each
    4,096 bytes so that both live in ordinary 512-byte sectors."""
    end, free, fatsect, nostream = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    xml = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<encryption xmlns='
           b'"http://schemas.microsoft.com/office/2006/encryption"><keyData saltSize="16"'
           b' blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES"'
           b' cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue="AAAA"/>'
           b'</encryption>')
    info = (struct.pack("<HHI", 4, 4, 0x40) + xml).ljust(4096, b" ")
    package = struct.pack("<Q", 4000) + random.Random(2).randbytes(4088)
    # Sector 0: the FAT; 1: the directory; 2-9: EncryptionInfo; 10-17: EncryptedPackage.
    fat = [fatsect, end] + list(range(3, 10)) + [end] + list(range(11, 18)) + [end]
    fat += [free] * (128 - len(fat))
    header = bytearray(512)
    header[0:8] = SIGNATURE
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 40, 0, 1, 1, 0, 4096, end, 0, end, 0)
    struct.pack_into("<109I", header, 76, 0, *([free] * 108))

    def entry(name, kind, left, right, child, start, size):
        e = bytearray(128)
        raw = (name + "\0").encode("utf-16-le") if name else b""
        e[0:len(raw)] = raw
        struct.pack_into("<HBBIII", e, 64, len(raw), kind, 1, left, right, child)
        struct.pack_into("<IQ", e, 116, start, size)
        return bytes(e)

    directory = (entry("Root Entry", 5, nostream, nostream, 1, end, 0)
                 + entry("EncryptionInfo", 2, nostream, 2, nostream, 2, len(info))
                 + entry("EncryptedPackage", 2, nostream, nostream, nostream, 10, len(package))
                 + entry("", 0, nostream, nostream, nostream, 0, 0))
    return bytes(header) + struct.pack("<128I", *fat) + directory + info + package


def doc_tree(root, tops=4, subs=8, per_folder=95):
    """Documents in tops x subs folders two levels down: OOXML packages, one
    in ten OpenDocument, one in ten encrypted OOXML. Returns (files,
    encrypted)."""
    kinds = [(".xlsx", ooxml_package("xl/workbook.xml")),
             (".docx", ooxml_package("word/document.xml")),
             (".pptx", ooxml_package("ppt/presentation.xml"))]
    odf = [(".odt", odf_package("application/vnd.oasis.opendocument.text")),
           (".ods", odf_package("application/vnd.oasis.opendocument.spreadsheet"))]
    secret = encrypted_ooxml()
    files = encrypted = 0
    for t in range(tops):
        for s in range(subs):
            d = os.path.join(root, "dept %d" % t, "year %d" % (2010 + s))
            os.makedirs(d)
            for k in range(per_folder):
                if k % 10 == 0:
                    ext, data = (".xlsx", ".docx")[k // 10 % 2], secret
                    encrypted += 1
                elif k % 10 == 5:
                    ext, data = odf[k // 10 % 2]
                else:
                    ext, data = kinds[k % 3]
                write(os.path.join(d, "doc %03d%s" % (k, ext)), data)
                files += 1
    return files, encrypted


def documents_under(src, exts=None, leave_out=()):
    """The files under `src` whose extension is in `exts` (default: the
    Office and OpenDocument ones that a walk checks), but those named in
    `leave_out`, in a stable order."""
    exts = DOCUMENT_EXTS - {"pdf", "zip"} if exts is None else exts
    originals = []
    for d, dirs, names in os.walk(src):
        dirs.sort()
        for n in sorted(names):
            p = os.path.join(d, n)
            if (n.rsplit(".", 1)[-1].lower() in exts and n not in leave_out
                    and os.path.isfile(p)):
                originals.append(p)
    return originals


def replicate_docs(originals, root, copies):
    """Copies the files `originals` round-robin into `copies` files in
    folders of 100 under `root`. Returns the number of files copied, 0 when
    there are no originals."""
    if not originals:
        return 0
    for k in range(copies):
        d = os.path.join(root, "part %02d" % (k // 100))
        os.makedirs(d, exist_ok=True)
        p = originals[k % len(originals)]
        shutil.copyfile(p, os.path.join(d, "%04d %s" % (k, os.path.basename(p))))
    return copies


def document_bodies():
    """The bodies the walk trees' documents cycle through, with their
    extension and whether they are encrypted: OOXML packages, one in ten
    OpenDocument, one in ten encrypted OOXML, as in doc_tree."""
    plain = [(".xlsx", ooxml_package("xl/workbook.xml"), False),
             (".docx", ooxml_package("word/document.xml"), False),
             (".pptx", ooxml_package("ppt/presentation.xml"), False)]
    odf = [(".odt", odf_package("application/vnd.oasis.opendocument.text"), False),
           (".ods", odf_package("application/vnd.oasis.opendocument.spreadsheet"), False)]
    secret = encrypted_ooxml()
    bodies = []
    for k in range(20):
        if k % 10 == 0:
            bodies.append(((".xlsx", ".docx")[k // 10], secret, True))
        elif k % 10 == 5:
            bodies.append(odf[k // 10])
        else:
            bodies.append(plain[k % 3])
    return bodies


class TreeMaker:
    """Writes documents and other files into a tree, counting them."""

    def __init__(self, root):
        self.root, self.bodies = root, document_bodies()
        self.documents = self.encrypted = self.others = 0
        self.folders = 1
        os.makedirs(root)

    def folder(self, rel):
        os.makedirs(os.path.join(self.root, rel))
        self.folders += 1

    def document(self, rel, stem):
        ext, data, secret = self.bodies[self.documents % len(self.bodies)]
        write(os.path.join(self.root, rel, stem + ext), data)
        self.documents += 1
        self.encrypted += secret

    def other(self, rel, stem):
        write(os.path.join(self.root, rel, stem + ".txt"), b"notes\n")
        self.others += 1


def share_walk_tree(root):
    """4 x 12 x 30 project folders three levels down, 2 or 3 documents
    in each: 1,493 folders, 3,600 documents."""
    t = TreeMaker(root)
    for a in range(4):
        t.folder("dept %d" % a)
        for b in range(12):
            t.folder(os.path.join("dept %d" % a, "year %d" % (2010 + b)))
            for c in range(30):
                rel = os.path.join("dept %d" % a, "year %d" % (2010 + b), "project %02d" % c)
                t.folder(rel)
                for k in range(2 + (c % 2 == 0 and (a + b) % 2 == 0) + (c % 2 == 1 and (a + b) % 2 == 1)):
                    t.document(rel, "doc %d" % k)
    return t


def deep_walk_tree(root, levels=50):
    """A chain `levels` folders deep, each level with 3 documents and a
    side folder of 3 documents beside the folder that goes on down."""
    t = TreeMaker(root)
    rel = ""
    for level in range(levels):
        for k in range(3):
            t.document(rel, "doc %d" % k)
        side = os.path.join(rel, "side")
        t.folder(side)
        for k in range(3):
            t.document(side, "doc %d" % k)
        rel = os.path.join(rel, "level %02d" % level)
        t.folder(rel)
    return t


def wide_walk_tree(root, entries=50000, every=10):
    """One folder of `entries` files, one in `every` a document."""
    t = TreeMaker(root)
    for k in range(entries):
        if k % every == 0:
            t.document("", "file %05d" % k)
        else:
            t.other("", "file %05d" % k)
    return t


def local_walk_tree(root):
    """50,000 files in 20 x 100 folders, 5 documents and 20 text files
    in each: 10,000 documents."""
    t = TreeMaker(root)
    for a in range(20):
        t.folder("area %02d" % a)
        for b in range(100):
            rel = os.path.join("area %02d" % a, "box %03d" % b)
            t.folder(rel)
            for k in range(25):
                if k % 5 == 0:
                    t.document(rel, "file %02d" % k)
                else:
                    t.other(rel, "file %02d" % k)
    return t


def agile_tree(root, regular, agile, files, every):
    """`files` documents in folders of 100, nine to a department: copies of
    `regular` round-robin, and one in `every` a copy of `agile` instead,
    spread through the tree. Returns the number of agile copies."""
    n = 0
    for k in range(files):
        d = os.path.join(root, "dept %d" % (k // 900), "part %d" % (k // 100 % 9))
        os.makedirs(d, exist_ok=True)
        if k % every == every // 2:
            p, n = agile[n % len(agile)], n + 1
        else:
            p = regular[k % len(regular)]
        shutil.copyfile(p, os.path.join(d, "%05d %s" % (k, os.path.basename(p))))
    return n


def deep_chain(root, depth):
    """A chain of `depth` nested folders "d", each holding an empty x.xlsx,
    made a folder at a time relative to the one above (the paths pass the
    system's limit)."""
    os.mkdir(root)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):
        os.close(os.open("x.xlsx", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
        os.mkdir("d", dir_fd=fd)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)
