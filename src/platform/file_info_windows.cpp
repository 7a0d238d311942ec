// What the scanner reports of an open file on Windows: the handle's size and
// last write time, and the owner SID of its security descriptor with its
// account name; and the attributes by path for the quick check of a file not
// opened.
#include "platform/file_info.h"

#include "platform/win32.h"

#include <aclapi.h>
#include <io.h>
#include <sddl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace {

// Returns the SID string of `sid`, such as "S-1-5-18", or empty.
std::string sid_text(PSID sid)
{
	LPWSTR text = nullptr;
	if (!ConvertSidToStringSidW(sid, &text))
		return {};
	std::string s = utf8_of(text);
	LocalFree(text);
	return s;
}

// Returns "DOMAIN\name" for `sid`, or "name" without a domain, or empty
// where the account has no name that the system can find.
std::string account_of(PSID sid)
{
	wchar_t name[256], domain[256];
	DWORD name_len = 256, domain_len = 256;
	SID_NAME_USE use;
	if (!LookupAccountSidW(nullptr, sid, name, &name_len, domain, &domain_len, &use))
		return {};
	const std::string n = utf8_of(name), d = utf8_of(domain);
	return d.empty() ? n : d + "\\" + n;
}

// Returns the owner of the open file `fd`, empty when its security
// descriptor cannot be read (a file system without one, such as FAT).
std::string owner_of(int fd)
{
	const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	if (h == INVALID_HANDLE_VALUE)
		return {};
	PSID owner = nullptr;
	PSECURITY_DESCRIPTOR sd = nullptr;
	if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
			    nullptr, nullptr, &sd) != ERROR_SUCCESS)
		return {};
	std::string key = owner != nullptr ? sid_text(owner) : std::string();
	std::string result;
	if (!key.empty()) {
		// A sweep sees few owners among many files, and a name lookup may ask
		// a domain controller: the run asks once per owner. (A shared table:
		// MinGW's thread_local objects with destructors can crash as their
		// threads end.)
		static std::mutex lock;
		static std::unordered_map<std::string, std::string> names;
		{
			const std::lock_guard<std::mutex> hold(lock);
			const auto it = names.find(key);
			if (it != names.end())
				result = it->second;
		}
		if (result.empty()) {
			std::string name = account_of(owner);
			result = name.empty() ? key : name;
			const std::lock_guard<std::mutex> hold(lock);
			if (names.size() >= 4096)
				names.clear(); // bounded whatever the tree holds
			names.emplace(key, result);
		}
	}
	LocalFree(sd);
	return result;
}

} // namespace

bool info_of_open_file(int fd, FileInfo *info, FileStat *st)
{
	// The handle's kind comes from the C runtime, as in every check.
	if (st != nullptr && !stat_open_file(fd, st))
		return false;
	// The last write time as the system keeps it, in UTC: the same second
	// that a folder listing gives, which a re-sweep compares it with (the C
	// runtime's stat may go through local time).
	const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	BY_HANDLE_FILE_INFORMATION data;
	if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &data) == 0) {
		errno = EBADF;
		return false;
	}
	const int saved = errno;
	info->size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
	info->mtime = unix_seconds(data.ftLastWriteTime);
	info->owner = owner_of(fd);
	errno = saved;
	return true;
}

bool stamp_of_path(const std::string &path, FileStamp *stamp)
{
	WIN32_FILE_ATTRIBUTE_DATA data;
	if (GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data) == 0)
		return false;
	// A link's own attributes are no file's: the check opens it instead.
	if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
				      FILE_ATTRIBUTE_DEVICE)) != 0)
		return false;
	stamp->size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
	stamp->mtime = unix_seconds(data.ftLastWriteTime);
	return true;
}

bool is_same_file(const std::string &path, std::FILE *stream)
{
	const int fd = _fileno(stream);
	if (fd < 0)
		return false;
	const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	BY_HANDLE_FILE_INFORMATION a, b;
	if (out == INVALID_HANDLE_VALUE || GetFileInformationByHandle(out, &a) == 0)
		return false;
	// No access asked: the file's identity alone, whoever holds it open.
	const HANDLE named = CreateFileW(wide_path(path).c_str(), 0,
					 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
					 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (named == INVALID_HANDLE_VALUE)
		return false;
	const bool asked = GetFileInformationByHandle(named, &b) != 0;
	CloseHandle(named);
	return asked && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
	       a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}
