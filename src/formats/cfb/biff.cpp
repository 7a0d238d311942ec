// The Excel binary workbook: the FILEPASS record among the first records.
#include "formats/cfb/biff.h"

#include "crypto/bank_checks.h"
#include "crypto/binary_verifier.h"
#include "formats/cfb/verdict.h"
#include "formats/core/kinds.h"
#include "text/little_endian.h"
#include "formats/core/verdict.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint16_t record_bof = 0x0809;
constexpr std::uint16_t record_eof = 0x000A;
constexpr std::uint16_t record_filepass = 0x002F;
constexpr std::uint16_t biff5 = 0x0500;

Classification filepass(const unsigned char *data, std::size_t len, bool is_biff5)
{
	// BIFF5 knew only the XOR scheme and stores no type.
	if (is_biff5)
		return encrypted_as(kind::xls_xor);
	if (len < 2)
		return error_of("damaged workbook: FILEPASS record too short");
	const std::uint16_t type = le16(data);
	if (type == 0)
		return encrypted_as(kind::xls_xor);
	if (type != 1)
		return error_of("unknown FILEPASS encryption type " + std::to_string(type));
	if (len < 6)
		return error_of("damaged workbook: FILEPASS record too short");
	const std::uint16_t major = le16(data + 2);
	const std::uint16_t minor = le16(data + 4);
	switch (rc4_header(major, minor)) {
	case Rc4Header::rc4:
		return encrypted_as(kind::xls_rc4);
	case Rc4Header::cryptoapi:
		return encrypted_as(kind::xls_cryptoapi);
	case Rc4Header::unknown:
		break;
	}
	return error_of("unknown FILEPASS encryption version " + version_text(major, minor));
}

} // namespace

Classification xls_kind(const unsigned char *stream, std::size_t n, XlsFilepass *found, bool *cut)
{
	bool cut_here = false;
	bool &ran_out = cut != nullptr ? *cut : cut_here;
	ran_out = false;
	if (n < 4 || le16(stream) != record_bof)
		return {};
	const std::size_t bof_len = le16(stream + 2);
	const bool is_biff5 = bof_len >= 2 && n >= 6 && le16(stream + 4) == biff5;
	std::size_t at = 4 + bof_len;
	for (int k = 1; k < xls_scan_records; ++k) {
		if (at + 4 > n) {
			ran_out = true;
			break;
		}
		const std::uint16_t type = le16(stream + at);
		const std::size_t len = le16(stream + at + 2);
		if (type == record_eof || type == record_bof)
			break;
		if (type == record_filepass) {
			ran_out = at + 4 + len > n;
			if (found != nullptr)
				*found = {at + 4, len, is_biff5};
			// A record cut off by the end of the bytes is still told by
			// what of it is there.
			return filepass(stream + at + 4, std::min(len, n - at - 4), is_biff5);
		}
		at += 4 + len;
	}
	return {};
}

Classification workbook_verdict(CfbReader &cfb, const std::vector<CfbEntry> &, const CfbEntry &book,
				const VerdictContext &context)
{
	unsigned char bytes[xls_scan_bytes];
	// The first records first: most workbooks show FILEPASS, or their
	// records' end, within them, and the rest would cost the walk of mini
	// sectors that tell nothing. Both reads go through one walk of the
	// stream's chain.
	const long long got = cfb.read_stream_at(book, 0, bytes, xls_first_scan_bytes);
	if (got < 0)
		return cfb_failed(cfb);
	auto n = static_cast<std::size_t>(got);
	XlsFilepass where;
	bool cut = false;
	Classification c = xls_kind(bytes, n, &where, &cut);
	if (cut && n == xls_first_scan_bytes) {
		const long long more = cfb.read_stream_at(book, n, bytes + n, xls_scan_bytes - n);
		if (more < 0)
			return cfb_failed(cfb);
		n += static_cast<std::size_t>(more);
		c = xls_kind(bytes, n, &where, &cut);
	}
	// Records that the file's end cuts off before FILEPASS or their end
	// cannot say the workbook is plain.
	if (c.verdict == Classification::Verdict::regular && (cut || n < 4) && cfb.cut())
		return cfb_truncated();
	if (c.verdict != Classification::Verdict::encrypted)
		return c;
	const std::size_t len = std::min(where.len, filepass_max_bytes);
	std::vector<unsigned char> payload;
	crypto::Bytes record{bytes + where.at, len};
	if (where.at + len > n) {
		payload.resize(len);
		const long long more = cfb.read_stream_at(book, where.at, payload.data(), len);
		if (more < 0)
			return cfb_unread(cfb, std::move(c));
		record = {payload.data(), static_cast<std::size_t>(more)};
	}
	c = with_answer(std::move(c), xls_password_need(record, where.biff5));
	if (!bank_applies(c, context))
		return c;
	const BankAnswer a = xls_filepass_bank(*context.bank, record, where.biff5);
	return with_bank_answer(std::move(c), a.opens, a.line);
}
