// Temporary files on Windows: a handle that deletes its file when closed.
#include "platform/temp_file.h"

#include "platform/win32.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <fcntl.h>
#include <io.h>

namespace {

// How many temporary files this process has asked for, which makes each
// name its own. Shared by every check: an atomic, nothing else to lock.
std::atomic<unsigned> temporary_files{0};

} // namespace

Status open_temporary_file(int *fd)
{
	*fd = -1;
	wchar_t dir[MAX_PATH + 1];
	const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
	if (n == 0 || n > MAX_PATH)
		return Status::system_words(win32_error_text(GetLastError()));
	for (int attempt = 0; attempt < 100; ++attempt) {
		const std::wstring name = std::wstring(dir) + L"enccheck-" +
					  std::to_wstring(GetCurrentProcessId()) + L"-" +
					  std::to_wstring(temporary_files.fetch_add(1)) + L".tmp";
		// No sharing: no other handle opens it while it lives, and it is
		// gone once this one closes, whatever ends the process.
		const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
					     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
		if (h == INVALID_HANDLE_VALUE) {
			const DWORD err = GetLastError();
			if (err == ERROR_FILE_EXISTS)
				continue;
			return Status::system_words(win32_error_text(err));
		}
		*fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
		if (*fd < 0) {
			CloseHandle(h);
			return Status::system_words("no descriptor for the temporary file");
		}
		return {};
	}
	return Status::system_words(win32_error_text(ERROR_FILE_EXISTS));
}

bool write_all(int fd, const unsigned char *buf, std::size_t n)
{
	std::size_t done = 0;
	while (done < n) {
		const std::size_t part = std::min<std::size_t>(n - done, INT_MAX / 2);
		const int w = _write(fd, buf + done, static_cast<unsigned>(part));
		if (w < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		done += static_cast<std::size_t>(w);
	}
	return true;
}
