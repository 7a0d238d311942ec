// The scanner's status line on a terminal.
#include "scanner/progress.h"

#include "platform/terminal.h"
#include "text/columns.h"
#include "text/shown.h"

namespace {

// The width when the terminal does not tell it.
constexpr std::size_t usual_width = 80;

// How long new figures wait before they are drawn.
constexpr auto redraw_every = std::chrono::milliseconds(100);

} // namespace

Progress::Progress(std::FILE *err, bool wanted)
    : err_(err), on_(wanted && is_terminal(err)), start_(std::chrono::steady_clock::now()),
      last_(start_ - std::chrono::seconds(1))
{
	if (on_)
		escapes_ = enable_terminal_escapes(err_);
}

void Progress::update(long long checked, long long encrypted, long long errors,
		      const std::string &folder, long long tries_left)
{
	if (!on_)
		return;
	checked_ = checked;
	tries_left_ = tries_left;
	encrypted_ = encrypted;
	errors_ = errors;
	if (folder_ != folder)
		folder_ = folder;
	if (!hidden_ && std::chrono::steady_clock::now() - last_ >= redraw_every)
		draw(true);
}

bool Progress::hide()
{
	const bool was_hidden = hidden_;
	hidden_ = true;
	if (!drawn_)
		return !was_hidden;
	if (escapes_) {
		std::fputs("\r\033[K", err_);
	} else {
		// Without escapes, spaces over the line and back to its start.
		std::string blank = "\r";
		blank.append(drawn_width_, ' ').push_back('\r');
		std::fputs(blank.c_str(), err_);
	}
	std::fflush(err_);
	drawn_ = false;
	return !was_hidden;
}

void Progress::show()
{
	hidden_ = false;
	if (!on_ || drawn_ || checked_ < 0)
		return;
	draw(text_.empty() || std::chrono::steady_clock::now() - last_ >= redraw_every);
}

void Progress::stopping()
{
	if (!on_ || stopping_)
		return;
	stopping_ = true;
	if (checked_ < 0)
		checked_ = 0;
	// At once, not at the next figures: the checks may end with none.
	if (!hidden_)
		draw(true);
}

void Progress::end()
{
	hide();
	on_ = false;
}

void Progress::draw(bool new_figures)
{
	if (new_figures) {
		const auto now = std::chrono::steady_clock::now();
		last_ = now;
		const double seconds = std::chrono::duration<double>(now - start_).count();
		char counts[160];
		std::snprintf(counts, sizeof counts,
			      "%lld checked, %lld encrypted, %lld error%s, %.0f files/s", checked_,
			      encrypted_, errors_, errors_ == 1 ? "" : "s",
			      seconds > 0 ? static_cast<double>(checked_) / seconds : 0.0);
		std::string line = counts;
		// The tries left are not to be made once it stops.
		if (stopping_)
			line.append(", stopping");
		else if (tries_left_ > 0)
			line.append(", ")
			    .append(std::to_string(tries_left_))
			    .append(tries_left_ == 1 ? " try left" : " tries left");
		if (!folder_.empty())
			append_shown(line.append("  "), folder_);
		// One column short of the width, so that the terminal never wraps
		// it; a name's control characters are escaped as in the report lines.
		std::size_t width = terminal_width(err_);
		if (width == 0)
			width = usual_width;
		text_ = fit_columns(line, width > 1 ? width - 1 : 0);
		drawn_width_ = width > 1 ? width - 1 : 0;
	}
	std::string out = escapes_ ? "\r\033[K" : "\r";
	out += text_;
	std::fputs(out.c_str(), err_);
	std::fflush(err_);
	drawn_ = true;
}
