// The result of a ByteSource's read: the bytes that came, or the errno of
// its failure in the result itself.
#include "file_source.h"
#include "formats/core/byte_source.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

TEST(ByteSource, AFailedReadCarriesItsErrno)
{
	EXPECT_LT(read_failed(EIO), 0);
	EXPECT_EQ(read_error(read_failed(EIO)), EIO);
	EXPECT_EQ(read_error(read_failed(ENOENT)), ENOENT);
	// A failure whose errno was lost is still a failure.
	EXPECT_EQ(read_error(read_failed(0)), EIO);
}

TEST(ByteSource, MemorySourceReadsToItsEnd)
{
	MemorySource src("0123456789");
	unsigned char buf[4];
	EXPECT_EQ(src.read(8, buf, sizeof buf), 2);
	EXPECT_EQ(buf[0], '8');
	EXPECT_EQ(src.read(10, buf, sizeof buf), 0);
	EXPECT_EQ(src.reads(), 2);
}

TEST(ByteSource, FileSourceGivesTheSystemsErrnoInItsResult)
{
	FileSource src(-1, 100);
	unsigned char buf[4];
	errno = 0;
	const long long got = src.read(0, buf, sizeof buf);
	ASSERT_LT(got, 0);
	EXPECT_EQ(read_error(got), EBADF);
	EXPECT_EQ(src.bytes_read(), 0u);
}

} // namespace
