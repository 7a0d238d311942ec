// The words of each class of Status, and what each keeps for its callers.
#include "platform/status.h"

#include "platform/error_text.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

TEST(Status, OkHasNoWords)
{
	const Status s;
	EXPECT_TRUE(s.ok());
	EXPECT_EQ(s.code(), Status::Code::ok);
	EXPECT_EQ(s.text(), "");
	EXPECT_EQ(s.error_number(), 0);
}

TEST(Status, ReasonsAreTheirOwnWords)
{
	const Status damaged = Status::damaged("truncated compound file");
	EXPECT_FALSE(damaged.ok());
	EXPECT_TRUE(damaged.is_damaged());
	EXPECT_EQ(damaged.text(), "truncated compound file");

	const Status bound = Status::bound("PDF needs more than 48 reads to check");
	EXPECT_TRUE(bound.is_bound());
	EXPECT_FALSE(bound.is_damaged());
	EXPECT_EQ(bound.text(), "PDF needs more than 48 reads to check");

	const Status invalid = Status::invalid("expected a glob, such as .snapshot");
	EXPECT_TRUE(invalid.is_invalid());
	EXPECT_EQ(invalid.text(), "expected a glob, such as .snapshot");
	const Status unsupported = Status::unsupported("member is encrypted");
	EXPECT_TRUE(unsupported.is_unsupported());
	EXPECT_EQ(unsupported.text(), "member is encrypted");
	EXPECT_NE(damaged, Status::bound("truncated compound file")) << "the class counts, not only the words";
}

TEST(Status, RefusedReadIsTheWordsOfItsErrno)
{
	const Status s = Status::refused(EIO);
	EXPECT_TRUE(s.is_refused());
	EXPECT_EQ(s.error_number(), EIO);
	EXPECT_EQ(s.text(), error_text(EIO));
	EXPECT_NE(s.text(), "");
}

TEST(Status, SystemFailureNamesWhatFailed)
{
	const Status named = Status::system(ENOENT, "bank.txt");
	EXPECT_TRUE(named.is_system());
	EXPECT_EQ(named.error_number(), ENOENT);
	EXPECT_EQ(named.reason(), "bank.txt");
	EXPECT_EQ(named.text(), "bank.txt: " + error_text(ENOENT));
	EXPECT_EQ(Status::system(ENOSPC).text(), error_text(ENOSPC));

	const Status words = Status::system_words("The device is not ready", "a.txt");
	EXPECT_TRUE(words.is_system());
	EXPECT_EQ(words.text(), "a.txt: The device is not ready");
	EXPECT_EQ(Status::system_words("The device is not ready").text(), "The device is not ready");
}

} // namespace
