// What the readers of 7z and RAR archives find of their encryption: none,
// entries whose data are encrypted, or headers encrypted too, which hides
// the names of the entries.
#ifndef ENCCHECK_ARCHIVE_LOCK_H
#define ENCCHECK_ARCHIVE_LOCK_H

enum class ArchiveLock {
	none,
	// Some or all entries' data need a password; the names can be listed.
	entries,
	// The headers are encrypted: even the list of names needs a password.
	names,
};

#endif
