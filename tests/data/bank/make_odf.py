#!/usr/bin/env python3
# Writes the encrypted OpenDocument fixtures of this folder in the layout
# LibreOffice writes (each encrypted entry deflated, then encrypted, then
# stored; its manifest entry naming the cipher, the key derivation and the
# checksum of the first 1,024 bytes before encryption), with Python's
# hashlib and the "cryptography" package: an implementation apart from the
# program's. Usage: python3 make_odf.py (in this folder).
import base64, hashlib, os, random, zipfile, zlib

from cryptography.hazmat.primitives.ciphers import Cipher, modes
from cryptography.hazmat.decrepit.ciphers.modes import CFB
from cryptography.hazmat.primitives.ciphers.algorithms import AES
from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
from cryptography.hazmat.primitives import padding

NS = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"
MIME = "application/vnd.oasis.opendocument.text"


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def b64(data):
    return base64.b64encode(data).decode()


def encrypt(data, password, aes):
    """Returns the stored bytes of `data` and its encryption-data element."""
    packed = deflate(data)
    salt = os.urandom(16)
    if aes:
        start = hashlib.sha256(password.encode()).digest()
        key = hashlib.pbkdf2_hmac("sha1", start, salt, 100000, 32)
        iv = os.urandom(16)
        p = padding.PKCS7(128).padder()
        e = Cipher(AES(key), modes.CBC(iv)).encryptor()
        stored = e.update(p.update(packed) + p.finalize()) + e.finalize()
        checksum = hashlib.sha256(packed[:1024]).digest()
        element = (
            f'<manifest:encryption-data manifest:checksum-type="{NS}#sha256-1k" '
            f'manifest:checksum="{b64(checksum)}">'
            f'<manifest:algorithm manifest:algorithm-name="http://www.w3.org/2001/04/xmlenc#aes256-cbc" '
            f'manifest:initialisation-vector="{b64(iv)}"/>'
            f'<manifest:start-key-generation manifest:start-key-generation-name='
            f'"http://www.w3.org/2000/09/xmldsig#sha256" manifest:key-size="32"/>'
            f'<manifest:key-derivation manifest:key-derivation-name="PBKDF2" manifest:key-size="32" '
            f'manifest:iteration-count="100000" manifest:salt="{b64(salt)}"/>'
            f'</manifest:encryption-data>')
    else:
        start = hashlib.sha1(password.encode()).digest()
        key = hashlib.pbkdf2_hmac("sha1", start, salt, 1024, 16)
        iv = os.urandom(8)
        e = Cipher(Blowfish(key), CFB(iv)).encryptor()
        stored = e.update(packed) + e.finalize()
        checksum = hashlib.sha1(packed[:1024]).digest()
        element = (
            f'<manifest:encryption-data manifest:checksum-type="SHA1/1K" '
            f'manifest:checksum="{b64(checksum)}">'
            f'<manifest:algorithm manifest:algorithm-name="Blowfish CFB" '
            f'manifest:initialisation-vector="{b64(iv)}"/>'
            f'<manifest:key-derivation manifest:key-derivation-name="PBKDF2" '
            f'manifest:iteration-count="1024" manifest:salt="{b64(salt)}"/>'
            f'</manifest:encryption-data>')
    return stored, element


def text(words, seed):
    r = random.Random(seed)
    body = " ".join(r.choice(["bank", "ledger", "minutes", "draft", "%d" % r.randint(0, 99999)])
                    for _ in range(words))
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document-content '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body>'
            f'<office:text><text:p>{body}</text:p></office:text></office:body>'
            '</office:document-content>').encode()


def write(name, password, aes, parts):
    entries = []
    with zipfile.ZipFile(name, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), MIME, zipfile.ZIP_STORED)
        for part, data in parts:
            stored, element = encrypt(data, password, aes)
            z.writestr(zipfile.ZipInfo(part), stored, zipfile.ZIP_STORED)
            entries.append(f'<manifest:file-entry manifest:full-path="{part}" '
                           f'manifest:media-type="text/xml" manifest:size="{len(data)}">'
                           f'{element}</manifest:file-entry>')
        manifest = (f'<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest xmlns:manifest="{NS}" '
                    f'manifest:version="1.2">\n<manifest:file-entry manifest:full-path="/" '
                    f'manifest:version="1.2" manifest:media-type="{MIME}"/>\n'
                    + "\n".join(entries) + "\n</manifest:manifest>\n")
        z.writestr(zipfile.ZipInfo("META-INF/manifest.xml"), manifest, zipfile.ZIP_DEFLATED)


# content.xml of the AES files deflates to more than the 1,056 bytes a check
# reads; styles.xml to less, so that its padding ends what is read.
write("odf-aes.odt", "odf-pw", True, [("content.xml", text(900, 1)), ("styles.xml", text(20, 2))])
write("odf-blowfish.odt", "odf-pw", False, [("content.xml", text(30, 3))])
write("odf-outside.odt", "not-in-bank", True, [("content.xml", text(40, 4))])
