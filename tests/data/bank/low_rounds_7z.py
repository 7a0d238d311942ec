# Writes a copy of a 7z fixture of this folder whose AES coder takes 2^2
# rounds, for the seeds of the bank's fuzz target (tests/fuzz/corpus/bank):
# the bytes at START, LENGTH long (the packed stream that a try decodes),
# decrypted under the key of 7z-aes-pw and encrypted again under the new
# one, by Python's hashlib and the cryptography package; then the CRCs of
# the end header and of the signature header made anew.
# Usage: python3 low_rounds_7z.py FIXTURE OUT START LENGTH
import hashlib, zlib, struct, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

def key(pw, power):
    u = pw.encode('utf-16-le'); h = hashlib.sha256()
    for r in range(1 << power): h.update(u + r.to_bytes(8, 'little'))
    return h.digest()

def cbc(k, iv, data, enc):
    c = Cipher(algorithms.AES(k), modes.CBC(iv))
    x = c.encryptor() if enc else c.decryptor()
    return x.update(data) + x.finalize()

def lowered(path, power):
    d = bytearray(open(path, 'rb').read())
    at = d.find(b'\x24\x06\xf1\x07\x01')
    assert at > 0
    size = d[at + 5]; b0 = d[at + 6]; b1 = d[at + 7]
    iv = bytes(d[at + 8: at + 6 + size]).ljust(16, b'\0')
    old = key('7z-aes-pw', b0 & 0x3f); new = key('7z-aes-pw', power)
    d[at + 6] = (b0 & 0xC0) | power
    return d, iv, old, new

def reencrypt(d, iv, old, new, start, length):
    plain = cbc(old, iv, bytes(d[start:start + length]), False)
    d[start:start + length] = cbc(new, iv, plain, True)

def fix_crcs(d):
    off, size = struct.unpack('<QQ', d[12:28])
    d[28:32] = struct.pack('<I', zlib.crc32(d[32 + off: 32 + off + size]))
    d[8:12] = struct.pack('<I', zlib.crc32(d[12:32]))

src, out = sys.argv[1], sys.argv[2]
start, length = int(sys.argv[3]), int(sys.argv[4])
d, iv, old, new = lowered(src, 2)
reencrypt(d, iv, old, new, start, length)
fix_crcs(d)
open(out, 'wb').write(d)
