// The check of one name when memory runs out: the allocations of this test
// program fail on demand, and a check that meets one gives that file's error
// while the next check runs as ever.
#include "scanner/check_entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

namespace {

// While set, every allocation of this many bytes or more fails.
std::atomic<std::size_t> fail_from{0};

void *allocate(std::size_t n)
{
	const std::size_t limit = fail_from.load();
	if (limit != 0 && n >= limit)
		throw std::bad_alloc();
	if (void *p = std::malloc(n == 0 ? 1 : n))
		return p;
	throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t n) { return allocate(n); }
void *operator new[](std::size_t n) { return allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

// The ZIP reader's read of the tail of a package of over 16 KiB, past the
// head that the check reads first, is its first allocation of 16 KiB or
// more; failing it fails the check of that file only.
TEST(CheckEntry, OutOfMemoryIsTheFilesError)
{
	NameEntry pptx;
	pptx.path = (std::filesystem::path(ENCCHECK_DOCS) / "plain.pptx").string();
	fail_from = 16 << 10;
	const Classification failed = check_entry(pptx, false).classification;
	fail_from = 0;
	EXPECT_EQ(failed.verdict, Classification::Verdict::error);
	EXPECT_EQ(failed.reason, "out of memory");

	const Classification again = check_entry(pptx, false).classification;
	EXPECT_EQ(again.verdict, Classification::Verdict::regular);
	EXPECT_EQ(again.reason, "");

	// An OpenDocument package of a few KiB, its manifest inflated in a
	// buffer on the stack, needs no such allocation.
	NameEntry odt;
	odt.path = (std::filesystem::path(ENCCHECK_DOCS) / "encrypted-lo.odt").string();
	fail_from = 16 << 10;
	const Classification small = check_entry(odt, false).classification;
	fail_from = 0;
	EXPECT_EQ(small.verdict, Classification::Verdict::encrypted);
	EXPECT_STREQ(small.kind, "odf");
}

} // namespace
