// The floor of the check of a PDF's empty user password, revisions 2 to 4:
// libgcrypt's bare loop of the hashes and keys each check asks, with one MD5
// and one RC4 handle kept for all of them, and nothing else: no file, no
// parse. bench/run.py times it beside the scanner on the same number of
// checks of each revision.
//   enccheck_pdf_try R2 R34   runs R2 checks of revision 2 and R34 of
//                             revisions 3 and 4, then exits
#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A check's input as the reader hands it over: the padded password, /O, /P
// and the first /ID; made-up bytes, which cost what real ones do.
struct Values {
	unsigned char password[32] = {0x28, 0xBF, 0x4E, 0x5E};
	unsigned char o[32] = {1, 2, 3};
	unsigned char p[4] = {0xFC, 0xFF, 0xFF, 0xFF};
	unsigned char id0[16] = {4, 5, 6};
};

// The file key of revisions 2 to 4 (ISO 32000-1, 7.6.3.3, Algorithm 2):
// MD5 of the values, hashed 50 times more over its first `n` bytes when
// `rounds`; into `key`.
void file_key(gcry_md_hd_t md, const Values &v, bool rounds, unsigned n, unsigned char (&key)[16])
{
	gcry_md_write(md, v.password, sizeof v.password);
	gcry_md_write(md, v.o, sizeof v.o);
	gcry_md_write(md, v.p, sizeof v.p);
	gcry_md_write(md, v.id0, sizeof v.id0);
	const unsigned char *d = gcry_md_read(md, GCRY_MD_MD5);
	for (unsigned k = 0; k < 16; ++k)
		key[k] = d[k];
	gcry_md_reset(md);
	for (int r = 0; rounds && r < 50; ++r) {
		gcry_md_write(md, key, n);
		d = gcry_md_read(md, GCRY_MD_MD5);
		for (unsigned k = 0; k < 16; ++k)
			key[k] = d[k];
		gcry_md_reset(md);
	}
}

// One check of revision 2 (Algorithm 4: the padding string under the 5-byte
// key) or of revisions 3 and 4 (Algorithm 5: the MD5 of the padding string
// and the /ID under the 16-byte key, then under it XORed by 1 to 19).
// Returns a byte of the result, so that none of it is left undone.
unsigned char check(gcry_md_hd_t md, gcry_cipher_hd_t rc4, const Values &v, bool r2)
{
	unsigned char key[16], u[32] = {}, next[32];
	const unsigned n = r2 ? 5 : 16;
	file_key(md, v, !r2, n, key);
	if (r2) {
		gcry_cipher_setkey(rc4, key, n);
		gcry_cipher_decrypt(rc4, next, 32, v.password, 32);
		return next[0];
	}
	gcry_md_write(md, v.password, sizeof v.password);
	gcry_md_write(md, v.id0, sizeof v.id0);
	const unsigned char *d = gcry_md_read(md, GCRY_MD_MD5);
	for (unsigned k = 0; k < 16; ++k)
		u[k] = d[k];
	gcry_md_reset(md);
	for (unsigned i = 0; i < 20; ++i) {
		unsigned char round_key[16];
		for (unsigned k = 0; k < n; ++k)
			round_key[k] = static_cast<unsigned char>(key[k] ^ i);
		gcry_cipher_setkey(rc4, round_key, n);
		gcry_cipher_decrypt(rc4, next, 16, u, 16);
		for (unsigned k = 0; k < 16; ++k)
			u[k] = next[k];
	}
	return u[0];
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: enccheck_pdf_try R2 R34\n");
		return 2;
	}
	const long r2 = std::atol(argv[1]), r34 = std::atol(argv[2]);
	if (gcry_check_version(nullptr) == nullptr)
		return 1;
	gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
	gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
	gcry_md_hd_t md;
	gcry_cipher_hd_t rc4;
	if (gcry_md_open(&md, GCRY_MD_MD5, 0) != 0 ||
	    gcry_cipher_open(&rc4, GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, 0) != 0)
		return 1;
	Values v;
	unsigned sum = 0;
	for (long k = 0; k < r2 + r34; ++k) {
		// Each check's input differs, as each file's does.
		v.id0[0] = static_cast<unsigned char>(k);
		sum += check(md, rc4, v, k < r2);
	}
	gcry_cipher_close(rc4);
	gcry_md_close(md);
	// The sum printed, so that the checks' results are used.
	std::printf("%u\n", sum & 0xFF);
	return 0;
}
