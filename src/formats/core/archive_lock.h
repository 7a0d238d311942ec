// What the readers of 7z and RAR archives find of their encryption: none,
// entries whose data are encrypted, or headers encrypted too, which hides
// the names of the entries.
#ifndef ENCCHECK_ARCHIVE_LOCK_H
#define ENCCHECK_ARCHIVE_LOCK_H

#include "formats/core/failure_text.h"
#include "platform/status.h"
#include "formats/core/verdict.h"

enum class ArchiveLock {
	none,
	// Some or all entries' data need a password; the names can be listed.
	entries,
	// The headers are encrypted: even the list of names needs a password.
	names,
};

// Returns the verdict for what an archive's reader found: `lock` with the
// kinds `entries` and `names`, needing a password (no archiver has one of
// its own), or the failure `fail`.
// Example: archive_verdict(ArchiveLock::names, {}, "rar5", "rar5-names")
// gives encrypted, kind "rar5-names", password required.
inline Classification archive_verdict(ArchiveLock lock, const Status &fail, const char *entries,
				      const char *names)
{
	if (!fail.ok())
		return error_of(fail);
	using Password = Classification::Password;
	switch (lock) {
	case ArchiveLock::entries:
		return with_password(encrypted_as(entries), Password::required);
	case ArchiveLock::names:
		return with_password(encrypted_as(names), Password::required);
	case ArchiveLock::none:
		break;
	}
	return {};
}

#endif
