// The marker search over raw bytes and the verdict that a file's head gives.
#include "classic/marker_scan.h"

#include "classic/file_check.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Shows a verdict in the messages of a failed comparison.
static void PrintTo(const ClassicVerdict &v, std::ostream *os)
{
	static constexpr const char *kinds[] = {"regular", "encrypted", "open error", "read error"};
	*os << kinds[static_cast<int>(v.kind)] << " at " << v.offset;
}

namespace {

// A file of `size` bytes of 'x' with each text written at its offset.
std::string file_with(std::size_t size,
		      std::initializer_list<std::pair<std::size_t, std::string>> texts)
{
	std::string f(size, 'x');
	for (const auto &[offset, text] : texts)
		f.replace(offset, text.size(), text);
	f.resize(size);
	return f;
}

// The verdict that the head of a file holding `bytes` gives.
ClassicVerdict head_of(const std::string &bytes)
{
	return head_verdict(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

// The verdict of a head whose marker is at `position`, 0 for none.
ClassicVerdict at(unsigned long long position)
{
	return position == 0 ? ClassicVerdict{} : encrypted_at(position);
}

struct Case {
	const char *what;
	std::string file;
	unsigned long long position; // what the head gives, 0 for regular
	long long offset; // what find_marker gives over the whole file
};

std::vector<Case> cases()
{
	const std::string m = marker();
	std::string lower = m;
	lower[0] = 'e';
	return {
	    {"empty file", "", 0, -1},
	    {"shorter than a marker", m.substr(0, 12), 0, -1},
	    {"marker at offset 1", file_with(14, {{1, m}}), 1, 1},
	    {"marker at offset 100", file_with(200, {{100, m}}), 100, 100},
	    {"non-zero bytes between letters", file_with(200, {{7, marker('\xFF')}}), 7, 7},
	    {"t is the 4097th byte", file_with(5000, {{4084, m}}), 4084, 4084},
	    {"t is the 4098th byte", file_with(5000, {{4085, m}}), 0, 4085},
	    {"t is the last byte of a short file", file_with(113, {{100, m}}), 100, 100},
	    {"two markers", file_with(3000, {{2000, m}, {50, m}}), 50, 50},
	    {"lower case", file_with(200, {{9, lower}}), 0, -1},
	    {"8-bit letters", file_with(200, {{9, "Encrypt"}}), 0, -1},
	    {"marker at 0 hides a later one", file_with(200, {{0, m}, {80, m}}), 0, 0},
	    {"E at every place but no marker", std::string(5000, 'E'), 0, -1},
	    {"bytes 0xFF before the marker", file_with(300, {{0, std::string(200, '\xFF')}, {250, m}}), 250, 250},
	};
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

class ScanTable : public testing::TestWithParam<Case> {};

// The head's verdict and the byte search find the marker where the table
// says.
TEST_P(ScanTable, FindsTheMarker)
{
	const Case &c = GetParam();
	EXPECT_EQ(head_of(c.file), at(c.position)) << c.what;
	const auto *bytes = reinterpret_cast<const unsigned char *>(c.file.data());
	EXPECT_EQ(find_marker(bytes, c.file.size()), c.offset) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Files, ScanTable, testing::ValuesIn(cases()));

// At every start within the head a lone marker is found, and one more byte
// along, where its t leaves the head, it is not.
TEST(Scan, FindsEveryReachableStart)
{
	const std::string m = marker();
	for (std::size_t start = 1; start + marker_span <= head_bytes + 1; ++start) {
		const std::string f = file_with(head_bytes + 20, {{start, m}});
		const unsigned long long want = start + marker_span <= head_bytes ? start : 0;
		ASSERT_EQ(head_of(f), at(want)) << start;
	}
}

// A marker cut short by the end of the bytes is no marker.
TEST(Scan, FindMarkerNeedsTheWholeMarker)
{
	const std::string f = file_with(40, {{20, marker()}});
	const auto *bytes = reinterpret_cast<const unsigned char *>(f.data());
	EXPECT_EQ(find_marker(bytes, 33), 20);
	EXPECT_EQ(find_marker(bytes, 32), -1);
}

} // namespace
