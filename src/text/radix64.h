// Radix-64 (base64, RFC 4648 §4) as OpenPGP's armour and the bodies of PEM
// blocks and MIME parts carry it: decoded a character at a time, in lines.
#ifndef ENCCHECK_TEXT_RADIX64_H
#define ENCCHECK_TEXT_RADIX64_H

#include <string>

class Radix64 {
public:
	enum class Took { data, end, bad };

	// With `stop_at_pad`, a '=' within a line ends the data there; else it
	// pads the line, and only white space may follow it on the line.
	explicit Radix64(bool stop_at_pad) : stop_at_pad_(stop_at_pad) {}

	// Takes the character `c` of the text, appending to `*out` each byte it
	// completes. White space and line ends are skipped; a '=' or a '-' that
	// opens a line ends the data (a checksum line, a closing line); any
	// other character that is no radix-64 digit, or a digit after a pad, is
	// bad.
	// Example: "QUJD" gives "ABC", and a line "=abcd" after it the end.
	Took take(char c, std::string *out)
	{
		if (c == '\n') {
			line_start_ = true;
			return Took::data;
		}
		if (c == ' ' || c == '\t' || c == '\r')
			return Took::data;
		const bool at_start = line_start_;
		line_start_ = false;
		if (at_start && (c == '=' || c == '-'))
			return Took::end;
		if (c == '=') {
			padded_ = true;
			return stop_at_pad_ ? Took::end : Took::data;
		}
		const int v = value(c);
		if (v < 0 || padded_)
			return Took::bad;
		bits_ = (bits_ << 6 | static_cast<unsigned>(v)) & 0xFFFFFFu;
		count_ += 6;
		if (count_ >= 8) {
			count_ -= 8;
			out->push_back(static_cast<char>((bits_ >> count_) & 0xFF));
		}
		return Took::data;
	}

private:
	static int value(char c)
	{
		if (c >= 'A' && c <= 'Z')
			return c - 'A';
		if (c >= 'a' && c <= 'z')
			return c - 'a' + 26;
		if (c >= '0' && c <= '9')
			return c - '0' + 52;
		if (c == '+')
			return 62;
		if (c == '/')
			return 63;
		return -1;
	}

	bool stop_at_pad_;
	unsigned bits_ = 0, count_ = 0;
	bool line_start_ = true, padded_ = false;
};

#endif
