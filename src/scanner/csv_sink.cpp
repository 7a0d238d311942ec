// The scanner's CSV output: a header row and one row per checked file, the
// columns being the keys of the JSON form.
#include "scanner/record.h"
#include "scanner/sink.h"

#include <string_view>

namespace {

// Appends `field` to `row` as RFC 4180 writes a field: in double quotes,
// its quotes doubled, when it holds a comma, a quote, CR or LF.
// Example: a"b,c is appended as "a""b,c".
void append_field(std::string &row, const std::string &field)
{
	if (field.find_first_of(",\"\r\n") == std::string::npos) {
		row.append(field);
		return;
	}
	row.push_back('"');
	for (const char ch : field) {
		if (ch == '"')
			row.push_back('"');
		row.push_back(ch);
	}
	row.push_back('"');
}

// Returns the text of `value` in a cell: a string as UTF-8 with invalid
// bytes replaced by U+FFFD (as JSON writes it), a number in digits, null
// as nothing. A string that a spreadsheet would take for a formula (it
// starts with =, +, -, @, a tab or CR: a file named "=HYPERLINK(...).xlsx")
// gets a leading apostrophe, so that it stays text; path_hex keeps the bytes.
// Example: "=1+1.docx" gives "'=1+1.docx".
std::string cell_of(const nlohmann::ordered_json &value)
{
	using json = nlohmann::ordered_json;
	if (value.is_null())
		return {};
	if (!value.is_string())
		return value.dump();
	// The JSON writer makes valid UTF-8 of the bytes; reading that back
	// gives the string with the replacements.
	std::string text = json::parse(value.dump(-1, ' ', false, json::error_handler_t::replace))
				   .get<std::string>();
	if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
		text.insert(0, 1, '\'');
	return text;
}

// Appends the cells of `record` to `row` as one CSV record, ended by CRLF.
void append_row(std::string &row, const nlohmann::ordered_json &record, bool keys)
{
	bool first = true;
	for (const auto &item : record.items()) {
		if (!first)
			row.push_back(',');
		first = false;
		append_field(row, keys ? item.key() : cell_of(item.value()));
	}
	row.append("\r\n");
}

} // namespace

CsvSink::CsvSink(std::FILE *out, ErrorLog &errors, bool with_reused)
    : Sink(out, errors), with_reused_(with_reused)
{
	// A byte-order mark, so that Excel reads the file as UTF-8; then the
	// keys of a record, whatever its values.
	line_ = "\xEF\xBB\xBF";
	append_row(line_, record_of(NameEntry{}, CheckResult{}, with_reused_), true);
	std::fwrite(line_.data(), 1, line_.size(), out_);
}

void CsvSink::write(const NameEntry &entry, const CheckResult &r)
{
	line_.clear();
	append_row(line_, record_of(entry, r, with_reused_), false);
	std::fwrite(line_.data(), 1, line_.size(), out_);
}
