// The real PDFs of tests/data/pdf and their table, kinds.tsv: each file's
// verdict, its maker and what qpdf says of it.
#ifndef ENCCHECK_PDF_FIXTURES_H
#define ENCCHECK_PDF_FIXTURES_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Returns the bytes of the file at `path`, empty when it cannot be read.
inline std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

// Returns the bytes of the fixture `name`.
inline std::string fixture(const std::string &name)
{
	return slurp(std::string(ENCCHECK_PDFS) + "/" + name);
}

// A row of kinds.tsv: the file, the verdict as a line prints it without the
// password, its maker, qpdf's --is-encrypted and --requires-password ("yes",
// "no", "n/a") and its R, V, bits, method and P.
struct FixtureRow {
	std::string file, verdict, maker, encrypted, requires_password, params;
};

// Returns the rows of kinds.tsv; a line without its six fields fails the
// test that reads it.
inline std::vector<FixtureRow> fixture_rows()
{
	std::vector<FixtureRow> rows;
	std::istringstream in(fixture("kinds.tsv"));
	for (std::string line; std::getline(in, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		std::vector<std::string> f;
		std::istringstream fields(line);
		for (std::string field; std::getline(fields, field, '\t');)
			f.push_back(field);
		if (f.size() == 6)
			rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
		else
			ADD_FAILURE() << "bad kinds.tsv line: " << line;
	}
	return rows;
}

#endif
