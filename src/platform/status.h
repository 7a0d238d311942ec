// How a call that can fail says so, in every layer: ok, or one of a few
// classes of failure with what it needs to be put in words. The words come
// from one place, Status::text (platform/status.cpp), so that no caller
// turns an errno into words itself.
#ifndef ENCCHECK_PLATFORM_STATUS_H
#define ENCCHECK_PLATFORM_STATUS_H

#include <string>
#include <utility>

class Status {
public:
	enum class Code : unsigned char {
		ok,
		// The bytes are damaged: a reason, such as "truncated compound file".
		damaged,
		// A read of the bytes was refused: the errno it failed with.
		refused,
		// A bound was reached before the work was done: a reason, such as
		// "PDF needs more than 48 reads to check".
		bound,
		// What was given is not what was asked for: a reason, such as
		// "expected a glob, such as .snapshot" or "not a regular file".
		invalid,
		// The bytes are sound but ask for what this program does not do: a
		// reason, such as "member compressed by unsupported method 14".
		unsupported,
		// The system failed a call: its errno (or, where the system has no
		// errno for it, its own words) and what failed, if anything.
		system,
	};

	// Returns ok.
	Status() = default;

	// Returns a failure of class damaged, for `reason`.
	// Example: Status::damaged("truncated compound file").text() is that text.
	static Status damaged(std::string reason) { return {Code::damaged, 0, std::move(reason)}; }

	// Returns a failure of class refused, for the errno `err` of a read.
	// Example: Status::refused(EIO).error_number() is EIO.
	static Status refused(int err) { return {Code::refused, err, {}}; }

	// Returns a failure of class bound, for `reason`.
	static Status bound(std::string reason) { return {Code::bound, 0, std::move(reason)}; }

	// Returns a failure of class invalid, for `reason`.
	static Status invalid(std::string reason) { return {Code::invalid, 0, std::move(reason)}; }

	// Returns a failure of class unsupported, for `reason`.
	static Status unsupported(std::string reason) { return {Code::unsupported, 0, std::move(reason)}; }

	// Returns a failure of class system, for the errno `err` of a call and
	// `what` failed ("" when the words of the errno say it all).
	// Example: Status::system(ENOSPC, "bank.txt").text() gives
	// "bank.txt: No space left on device".
	static Status system(int err, std::string what = {}) { return {Code::system, err, std::move(what)}; }

	// Returns a failure of class system for a failure that the system words
	// itself with no errno (a Windows error code): `words` as they are,
	// after `what` failed when there is one.
	static Status system_words(std::string words, std::string what = {})
	{
		Status s{Code::system, 0, std::move(what)};
		s.words_ = std::move(words);
		return s;
	}

	// Whether it is ok; each of the others whether it is a failure of that
	// class.
	bool ok() const { return code_ == Code::ok; }
	bool is_damaged() const { return code_ == Code::damaged; }
	bool is_refused() const { return code_ == Code::refused; }
	bool is_bound() const { return code_ == Code::bound; }
	bool is_invalid() const { return code_ == Code::invalid; }
	bool is_unsupported() const { return code_ == Code::unsupported; }
	bool is_system() const { return code_ == Code::system; }
	Code code() const { return code_; }

	// The errno of a refused read or a failed system call; 0 for the others.
	int error_number() const { return error_number_; }

	// The reason of the classes that have one, what failed for a system
	// failure; "" otherwise.
	const std::string &reason() const { return reason_; }

	// Returns its words: "" when ok; the reason of the classes with one;
	// the C library's words for the errno of a refused read; for a system
	// failure, the words of its errno (or its own) after "WHAT: " when
	// something is named.
	// Example: Status::refused(EIO).text() gives "Input/output error" on
	// Linux; Status::system(ENOENT, "a.txt").text() gives
	// "a.txt: No such file or directory".
	std::string text() const;

	bool operator==(const Status &) const = default;

private:
	Status(Code code, int err, std::string reason)
	    : code_(code), error_number_(err), reason_(std::move(reason))
	{
	}

	Code code_ = Code::ok;
	int error_number_ = 0;
	std::string reason_;
	std::string words_; // a system failure's own words, when it has no errno
};

#endif
