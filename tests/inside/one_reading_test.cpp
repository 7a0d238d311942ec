// One reading per file: the verdict, the bank of known passwords and the look
// inside archives together read no byte of a file twice, whatever its
// format, whether it is read whole at once or in pieces.
#include "bank_fixtures.h"
#include "sevenz_writer.h"
#include "zip_writer.h"

#include "formats/core/findings.h"
#include "formats/format_table.h"
#include "inside/archive.h"
#include "inside/inside.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Verdict = Classification::Verdict;

// A source over bytes in memory that keeps the range of every read.
class RangeSource final : public ByteSource {
public:
	explicit RangeSource(std::string bytes) : bytes_(std::move(bytes)), inner_(bytes_) {}

	std::uint64_t size() const override { return inner_.size(); }

	long long read(std::uint64_t offset, unsigned char *buf, std::size_t n) override
	{
		const long long got = inner_.read(offset, buf, n);
		if (got > 0)
			ranges_.emplace_back(offset, offset + static_cast<std::uint64_t>(got));
		return got;
	}

	// The bytes read more than once, as "[from, to)" ranges; empty when
	// none was.
	std::string read_twice() const
	{
		std::vector<std::pair<std::uint64_t, std::uint64_t>> r = ranges_;
		std::sort(r.begin(), r.end());
		std::string out;
		std::uint64_t end = 0;
		for (const auto &[from, to] : r) {
			if (from < end)
				out += "[" + std::to_string(from) + ", " + std::to_string(std::min(to, end)) + ") ";
			end = std::max(end, to);
		}
		return out;
	}

	std::size_t reads() const { return ranges_.size(); }

private:
	std::string bytes_;
	MemorySource inner_;
	std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
};

struct Reading {
	Classification classification;
	std::vector<MemberCheck> members;
	Status failed;
};

// Checks `bytes` named `name` as the scanner does with --passwords and -z:
// the verdict with the fixtures' bank, then, for a plain archive, the look
// inside it from what the verdict found.
Reading read_once(RangeSource &src, const std::string &name)
{
	Reading r;
	std::unique_ptr<Findings> found;
	r.classification = classify(src, VerdictContext{name, &fixture_bank(), &found});
	if (r.classification.verdict == Verdict::regular && found != nullptr && is_archive_to_open(name, *found)) {
		InsideOptions o;
		o.wanted = [](std::string_view) { return true; };
		o.bank = &fixture_bank();
		r.members = look_inside(*found, o, &r.failed);
	}
	return r;
}

// Bytes that no classify reads at once: the head is a part of the file.
std::string filler(std::size_t n)
{
	std::string s(n, '\0');
	std::uint32_t x = 12345;
	for (char &c : s) {
		x = x * 1103515245u + 12345u;
		c = static_cast<char>(x >> 24);
	}
	return s;
}

struct Case {
	const char *what;
	std::string name;
	std::string bytes;
	Verdict verdict;
	// Members the look inside must record, for a plain archive.
	std::size_t members;
};

std::vector<Case> cases()
{
	const std::string big = filler(40000);
	std::vector<Case> c;
	c.push_back({"ZipCrypto, the bank decrypting an entry", "t.zip", bank_file("zip-trad-deflated.zip"),
		     Verdict::encrypted, 0});
	c.push_back({"WinZip AES", "a.zip", bank_file("zip-aes256.zip"), Verdict::encrypted, 0});
	c.push_back({"OpenDocument, the bank reading the manifest", "o.odt", bank_file("odf-aes.odt"),
		     Verdict::encrypted, 0});
	c.push_back({"7z with encrypted members", "s.7z", bank_file("7z-aes.7z"), Verdict::encrypted, 0});
	c.push_back({"7z with encrypted names", "n.7z", bank_file("7z-aes-names.7z"), Verdict::encrypted, 0});
	c.push_back({"PDF AES-256", "p.pdf", bank_file("pdf-r6-cafe.pdf"), Verdict::encrypted, 0});
	c.push_back({"PDF RC4", "p.pdf", bank_file("pdf-r4-cafe.pdf"), Verdict::encrypted, 0});
	c.push_back({"agile OOXML package", "pins.xlsx", slurp(std::string(ENCCHECK_EXAMPLES) + "/pins.xlsx"),
		     Verdict::encrypted, 0});
	c.push_back({"Excel RC4", "a.xls", slurp(std::string(ENCCHECK_EXAMPLES) + "/archive/accounts 2019.xls"),
		     Verdict::encrypted, 0});
	c.push_back({"ZIP read in pieces, an encrypted entry past the head", "big.zip",
		     zip_package({ZipEntry("a.bin", big), ZipEntry("b.txt", filler(300), false, false, true),
				  ZipEntry("c.txt", filler(200), false, false, true)}),
		     Verdict::encrypted, 0});
	c.push_back({"plain ZIP read in pieces, looked inside", "big.zip",
		     zip_package({ZipEntry("a.bin", big), ZipEntry("b.zip", zip_package({ZipEntry("in.bin", "x")})),
				  ZipEntry("c.bin", filler(5000), true)}),
		     Verdict::regular, 4});
	c.push_back({"plain ZIP read whole, looked inside", "small.zip",
		     zip_package({ZipEntry("a.bin", "abc"), ZipEntry("b.bin", "def", true)}), Verdict::regular, 2});
	std::string received;
	for (int k = 0; k < 600; ++k)
		received += "Received: from relay" + std::to_string(k) + ".example.org by mx.example.org\n";
	c.push_back({"S/MIME mail read in pieces", "m.eml",
		     received + slurp(std::string(ENCCHECK_DATA) + "/cms/encrypted.eml"), Verdict::encrypted, 0});
	std::string armour = slurp(std::string(ENCCHECK_DATA) + "/pgp/public-key.asc");
	armour.insert(armour.find("\n\n") + 2, std::string(40000, '\n'));
	c.push_back({"OpenPGP armour read in pieces", "m.asc", armour, Verdict::encrypted, 0});
	SevenLayout packed;
	c.push_back({"plain 7z read in pieces, looked inside", "big.7z",
		     seven_archive({{"a.bin", big, false}, {"b.bin", filler(100), false}}, packed), Verdict::regular,
		     2});
	return c;
}

TEST(OneReading, VerdictBankAndLookInsideReadEachByteOnce)
{
	for (const Case &k : cases()) {
		SCOPED_TRACE(k.what);
		RangeSource src(k.bytes);
		const Reading r = read_once(src, k.name);
		EXPECT_EQ(r.classification.verdict, k.verdict) << r.classification.reason;
		EXPECT_EQ(r.members.size(), k.members) << r.failed.text();
		EXPECT_TRUE(r.failed.ok()) << r.failed.text();
		EXPECT_EQ(src.read_twice(), "") << src.reads() << " reads";
	}
}

// The source itself: a test that cannot see a byte read twice proves
// nothing.
TEST(OneReading, TheSourceSeesAByteReadTwice)
{
	RangeSource src(filler(100));
	unsigned char buf[10];
	src.read(0, buf, 10);
	src.read(20, buf, 10);
	EXPECT_EQ(src.read_twice(), "");
	src.read(25, buf, 10);
	EXPECT_EQ(src.read_twice(), "[25, 30) ");
}

} // namespace
