// How a reader of outside bytes says that it could not go on: the file is
// damaged (a reason in words), or the system refused a read (an errno, which
// the caller turns into words, so that no reader includes the platform).
#ifndef ENCCHECK_READ_RESULT_H
#define ENCCHECK_READ_RESULT_H

#include <string>
#include <utility>

struct ReadFailure {
	enum class Cause { none, damaged, refused };
	Cause cause = Cause::none;
	// When damaged: what is wrong, such as "damaged ZIP package: no end of
	// central directory".
	std::string reason;
	// When refused: the errno of the failed read.
	int error_number = 0;

	// Whether a failure was recorded.
	explicit operator bool() const { return cause != Cause::none; }
	bool damaged() const { return cause == Cause::damaged; }
	bool refused() const { return cause == Cause::refused; }

	// Returns the failure of a damaged file, for `why`.
	// Example: ReadFailure::damage("truncated compound file").reason is that text.
	static ReadFailure damage(std::string why)
	{
		return ReadFailure{Cause::damaged, std::move(why), 0};
	}

	// Returns the failure of a read the system refused with `err`.
	// Example: ReadFailure::refusal(EIO).error_number is EIO.
	static ReadFailure refusal(int err) { return ReadFailure{Cause::refused, {}, err}; }
};

#endif
