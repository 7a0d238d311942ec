// The cost of one try of a password bank on a 7z archive (tests/data/bank/
// 7z-aes.7z, 2^19 SHA-256 rounds), against the floor of that try:
// libgcrypt hashing the same 2^19 repeats of password and counter built
// beforehand in one buffer, in one call; and beside them the loop that
// hands the library one round a call. Turn about, the fastest of each kept.
//   enccheck_sevenz_try FIXTURE [RUNS]            prints the times and ratio
//   enccheck_sevenz_try --seconds FIXTURE [RUNS]  the three times in seconds
//                                                  alone, for bench/run.py
#include "timing.h"

#include "crypto/crypto.h"
#include "crypto/password.h"
#include "crypto/password_bank.h"
#include "formats/core/byte_source.h"
#include "formats/sevenz/bank.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t rounds = std::uint64_t{1} << 19;

// The whole message of the derivation, built before the clock starts.
std::vector<unsigned char> message(const std::vector<unsigned char> &pw)
{
	const std::size_t unit = pw.size() + 8;
	std::vector<unsigned char> m(rounds * unit);
	for (std::uint64_t r = 0; r < rounds; ++r) {
		unsigned char *p = m.data() + r * unit;
		std::copy(pw.begin(), pw.end(), p);
		for (int i = 0; i < 8; ++i)
			p[pw.size() + static_cast<std::size_t>(i)] = static_cast<unsigned char>(r >> (8 * i));
	}
	return m;
}

unsigned char one_call(const std::vector<unsigned char> &m)
{
	unsigned char d[32];
	gcry_md_hash_buffer(GCRY_MD_SHA256, d, m.data(), m.size());
	return d[0];
}

// A call of the library a round.
unsigned char per_round(const std::vector<unsigned char> &pw)
{
	gcry_md_hd_t h = nullptr;
	gcry_md_open(&h, GCRY_MD_SHA256, 0);
	unsigned char counter[8] = {};
	for (std::uint64_t r = 0; r < rounds; ++r) {
		for (int i = 0; i < 8; ++i)
			counter[i] = static_cast<unsigned char>(r >> (8 * i));
		gcry_md_write(h, pw.data(), pw.size());
		gcry_md_write(h, counter, sizeof counter);
	}
	const unsigned char d = gcry_md_read(h, GCRY_MD_SHA256)[0];
	gcry_md_close(h);
	return d;
}

} // namespace

int main(int argc, char **argv)
{
	const bool seconds = argc > 1 && std::strcmp(argv[1], "--seconds") == 0;
	const int first = seconds ? 2 : 1;
	if (argc <= first || !crypto::ready())
		return 1;
	const int runs = argc > first + 1 ? std::max(1, std::atoi(argv[first + 1])) : 9;
	std::ifstream in(argv[first], std::ios::binary);
	const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// A wrong password: the try a bank makes of most of its lines.
	const BankRead bank = read_password_bank("wrong-password\n");
	const std::vector<unsigned char> pw = utf16le(u"wrong-password");
	const std::vector<unsigned char> m = message(pw);
	double tried = 1e9, floor = 1e9, each = 1e9;
	unsigned sink = 0;
	for (int k = 0; k < runs; ++k) {
		tried = std::min(tried, seconds_of([&] {
			MemorySource src(archive);
			const BankAnswer a = sevenz_bank(src, reinterpret_cast<const unsigned char *>(archive.data()),
							 archive.size(), *bank.bank);
			sink += a.tries == 1 && a.opens == Opens::no ? 1u : 1000u;
		}));
		floor = std::min(floor, seconds_of([&] { sink += one_call(m); }));
		each = std::min(each, seconds_of([&] { sink += per_round(pw); }));
	}
	if (seconds)
		std::printf("%.6f %.6f %.6f\n", tried, floor, each);
	else
		std::printf("one 7z try (2^19 SHA-256 rounds) %6.2f ms vs %6.2f ms in one call: %4.2fx; a call a "
			    "round %6.2f ms\n",
			    tried * 1e3, floor * 1e3, tried / floor, each * 1e3);
	return sink == 0xFFFFFFFF ? 2 : 0;
}
