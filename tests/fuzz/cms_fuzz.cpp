// Fuzz target: the CMS and S/MIME check never reads outside the file, makes
// at most two reads, and gives the same verdict from a head of 4 KiB as
// from the whole of a small file; on enveloped data built from the input
// (recipients holding keys or a password, DER or as S/MIME mail), it says
// whom the data are encrypted to, and such a message cut anywhere is
// never regular.
#include "formats/cms/reader.h"
#include "formats/cms/verdict.h"
#include "formats/format_table.h"

#include "checked_source.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

namespace {

using Verdict = Classification::Verdict;

Classification run(const std::string &f, const char *name)
{
	CheckedSource src(f);
	const Classification c = classify(src, name);
	require(src.reads <= 1 + 2);
	require((c.verdict == Verdict::encrypted) == (c.kind != nullptr));
	require((c.verdict == Verdict::error || c.verdict == Verdict::unrecognized) == !c.reason.empty());
	require_same_from_any_head(f, name, cms_verdict, is_cms_signature, 2);
	return c;
}

// A DER value of tag `tag` holding `contents`.
std::string der(unsigned tag, const std::string &contents)
{
	std::string v(1, static_cast<char>(tag));
	const std::size_t n = contents.size();
	if (n < 128) {
		v += static_cast<char>(n);
	} else {
		v += '\x82';
		v += static_cast<char>(n >> 8);
		v += static_cast<char>(n & 0xFF);
	}
	return v + contents;
}

std::string base64(const std::string &bytes)
{
	static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	for (std::size_t k = 0; k < bytes.size(); k += 3) {
		const auto byte = [&](std::size_t i) -> unsigned {
			return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
		};
		const unsigned v = byte(k) << 16 | byte(k + 1) << 8 | byte(k + 2);
		out += digits[v >> 18 & 63];
		out += digits[v >> 12 & 63];
		out += k + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
		out += k + 2 < bytes.size() ? digits[v & 63] : '=';
		if (k % 48 == 45)
			out += '\n';
	}
	return out + "\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size < 1)
		return 0;
	if ((data[0] & 1) == 0) {
		run(std::string(reinterpret_cast<const char *>(data + 1), size - 1), "fuzz.p7m");
		return 0;
	}
	FuzzedDataProvider in(data + 1, size - 1);
	const bool mail = in.ConsumeBool();
	bool password = false;
	std::string recipients;
	for (int k = in.ConsumeIntegralInRange(1, 5); k > 0; --k) {
		const bool pwri = in.ConsumeIntegralInRange(0, 3) == 0;
		password = password || pwri;
		const std::string body = der(0x02, "\x00") + std::string(in.ConsumeIntegralInRange<std::size_t>(0, 200), 'r');
		recipients += der(pwri ? 0xA3 : 0x30, body);
	}
	const std::string enveloped = der(0x30, der(0x02, std::string(1, '\x02')) + der(0x31, recipients) +
						  der(0x30, std::string(in.ConsumeIntegralInRange<std::size_t>(0, 300), 'c')));
	const std::string info =
	    der(0x30, der(0x06, std::string("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x03", 9)) + der(0xA0, enveloped));
	const std::string f = mail ? "MIME-Version: 1.0\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data\n"
				     "Content-Transfer-Encoding: base64\n\n" +
					 base64(info)
				   : info;
	const char *name = mail ? "m.eml" : "m.p7m";
	const Classification got = run(f, name);
	require(got.verdict == Verdict::encrypted);
	require(got.password == (password ? Classification::Password::required : Classification::Password::key));
	const std::size_t cut = in.ConsumeIntegral<std::uint32_t>() % f.size();
	require(run(f.substr(0, cut), name).verdict != Verdict::regular);
	return 0;
}
