// The extended-length form of full Windows paths, for paths past 260
// characters: a pure function, tested here on any system.
#include "platform/long_path.h"

#include <gtest/gtest.h>

namespace {

TEST(LongPath, ExtendedLengthForms)
{
	const struct {
		const wchar_t *full, *extended;
	} cases[] = {
	    {L"C:\\docs\\a.xls", L"\\\\?\\C:\\docs\\a.xls"},
	    {L"d:\\", L"\\\\?\\d:\\"},
	    {L"\\\\server\\share\\a.xls", L"\\\\?\\UNC\\server\\share\\a.xls"},
	    {L"\\\\?\\C:\\docs\\a.xls", L"\\\\?\\C:\\docs\\a.xls"},
	    {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
	    {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
	    {L"docs\\a.xls", L"docs\\a.xls"},
	    {L"C:docs", L"C:docs"},
	    {L"1:\\x", L"1:\\x"},
	    {L"\\\\", L"\\\\"},
	    {L"", L""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(extended_length_path(c.full), c.extended);
}

} // namespace
