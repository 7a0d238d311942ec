// The words of a Status: the one place that turns the errno of a failure
// into words (platform/error_text.h).
#include "platform/status.h"

#include "platform/error_text.h"

std::string Status::text() const
{
	switch (code_) {
	case Code::ok:
		return {};
	case Code::refused:
		return error_text(error_number_);
	case Code::system: {
		const std::string words = words_.empty() ? error_text(error_number_) : words_;
		return reason_.empty() ? words : reason_ + ": " + words;
	}
	case Code::damaged:
	case Code::bound:
	case Code::invalid:
	case Code::unsupported:
		break;
	}
	return reason_;
}
