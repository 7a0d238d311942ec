// End-to-end runs of the scanner with a bank of known passwords
// (--passwords): the answer "known" with its line for every kind that has a
// check, "required" under a bank without the password, no password text in
// any output unless --show-passwords, and re-sweeps under another bank.
#include "cfb_writer.h"
#include "crypto/crypto.h"
#include "little_endian_writer.h"
#include "rar_writer.h"
#include "run_program.h"
#include "temp_dir.h"
#include "verifier_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path docs = ENCCHECK_DOCS;
const fs::path pdfs = ENCCHECK_PDFS;
const fs::path bank_files = ENCCHECK_BANK;

// A locked fixture, where it comes from, and the line of bank.txt whose
// password opens it (0: none does).
struct Locked {
	const fs::path *from;
	const char *file;
	const char *kind;
	std::size_t line;
};

// One file of each kind that has a check, opened by bank.txt or not
// (tests/data/bank/README.md; the documents' password "enccheck" is line 6).
const std::vector<Locked> &locked_files()
{
	static const std::vector<Locked> files = {
	    {&docs, "agile-oct.xlsx", "ooxml-agile", 6},
	    {&docs, "standard-lo.docx", "ooxml-standard", 6},
	    {&docs, "wrapped-oct.doc", "ooxml-agile", 6},
	    {&docs, "rc4-lo.xls", "xls-rc4", 6},
	    {&docs, "rc4-lo.doc", "doc-rc4", 6},
	    {&docs, "encrypted-lo.odt", "odf", 6},
	    {&docs, "zipcrypto-zip.docx", "zip", 6},
	    {&docs, "vs-agile-oct.docx", "ooxml-agile", 0},
	    {&pdfs, "aes-256-user-qpdf.pdf", "pdf-aes-256", 6},
	    {&bank_files, "pdf-r4-cafe.pdf", "pdf-aes-128", 4},
	    {&bank_files, "pdf-r6-nbsp.pdf", "pdf-aes-256", 8},
	    {&bank_files, "pdf-r6-outside.pdf", "pdf-aes-256", 0},
	    {&bank_files, "zip-trad-cp437.zip", "zip", 4},
	    {&bank_files, "zip-trad-deflated.zip", "zip", 2},
	    {&bank_files, "zip-trad-outside.zip", "zip", 0},
	    {&bank_files, "zip-aes256.zip", "zip-aes", 3},
	    {&bank_files, "zip-aes-outside.zip", "zip-aes", 0},
	    {&bank_files, "odf-blowfish.odt", "odf", 5},
	    {&bank_files, "odf-outside.odt", "odf", 0},
	    {&bank_files, "7z-aes.7z", "7z-aes", 9},
	    {&bank_files, "7z-aes-names.7z", "7z-aes-names", 9},
	    {&bank_files, "7z-aes-outside.7z", "7z-aes", 0},
	    {&bank_files, "7z-aes-names-outside.7z", "7z-aes-names", 0},
	};
	return files;
}

// A folder "p" in `dir` with every locked file and one that opens with
// Excel's built-in password, and beside it the bank "bank.txt".
void make_tree(const TempDir &dir)
{
	fs::create_directory(dir.path() / "p");
	for (const Locked &f : locked_files())
		fs::copy_file(*f.from / f.file, dir.path() / "p" / f.file);
	fs::copy_file(docs / "vs-rc4-lo.xls", dir.path() / "p" / "vs-rc4-lo.xls");
	fs::copy_file(bank_files / "bank.txt", dir.path() / "bank.txt");
}

// The passwords of bank.txt, each as its bytes.
std::vector<std::string> bank_passwords()
{
	std::ifstream in(bank_files / "bank.txt", std::ios::binary);
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// The records of a JSON run by their file's name.
std::map<std::string, nlohmann::json> by_name(const std::string &out)
{
	std::map<std::string, nlohmann::json> records;
	for (const nlohmann::json &r : json_lines(out)) {
		// The last component, after either separator: Windows joins by '\\'.
		const std::string path = r["path"].get<std::string>();
		records[path.substr(path.find_last_of("/\\") + 1)] = r;
	}
	return records;
}

void write_file(const fs::path &p, const std::string &text)
{
	std::ofstream(p, std::ios::binary) << text;
}

TEST(Bank, EveryKindWithACheckSaysKnownWithItsLine)
{
	TempDir dir;
	make_tree(dir);
	const Result r = run(dir.path(), {.args = {"--json", "--passwords", "bank.txt", "p"}});
	EXPECT_EQ(r.status, 1) << r.err;
	EXPECT_EQ(r.err, "");
	std::map<std::string, nlohmann::json> records = by_name(r.out);
	ASSERT_EQ(records.size(), locked_files().size() + 1);
	for (const Locked &f : locked_files()) {
		const nlohmann::json &j = records[f.file];
		EXPECT_EQ(j["kind"], f.kind) << f.file;
		EXPECT_EQ(j["password"], f.line ? "known" : "required") << f.file;
		EXPECT_EQ(j["password_line"], f.line ? nlohmann::json(f.line) : nlohmann::json()) << f.file;
		EXPECT_TRUE(j["bank"].is_string()) << f.file;
		EXPECT_FALSE(j.contains("password_text")) << f.file;
	}
	// Excel's built-in password comes first, and the bank is not asked.
	EXPECT_EQ(records["vs-rc4-lo.xls"]["password"], "default");
	EXPECT_TRUE(records["vs-rc4-lo.xls"]["password_line"].is_null());
	EXPECT_TRUE(records["vs-rc4-lo.xls"]["bank"].is_null());

	// A bank without any of the passwords: each needs one, as without a bank.
	write_file(dir.path() / "other.txt", "no-such-password\r\nEnccheck\n\nODF-PW");
	const Result other = run(dir.path(), {.args = {"--json", "--passwords", "other.txt", "p"}});
	records = by_name(other.out);
	for (const Locked &f : locked_files()) {
		EXPECT_EQ(records[f.file]["password"], "required") << f.file;
		EXPECT_TRUE(records[f.file]["password_line"].is_null()) << f.file;
	}
}

// The binary Office kinds that no tool here writes, built by
// verifier_writer.h with "enccheck": known by the bank's line 6, but for XOR
// obfuscation (Excel's and Word's), whose 16-bit verifier one wrong password in 65,536 matches:
// it still needs a password, as without a bank.
// A Word document encrypted as its FIB's `flags` say (0x0100: encrypted,
// table 0; 0x8100 obfuscated too), its table stream opening with `header`.
std::string word_document(std::uint16_t flags, const std::string &header)
{
	std::string fib = le16_bytes(0xA5EC) + le16_bytes(0x00C1) + le16_bytes(0) + le16_bytes(0x0409) +
			  le16_bytes(0) + le16_bytes(flags);
	CfbWriter w;
	w.stream("WordDocument", fib + std::string(5000 - fib.size(), '\0'));
	w.stream("0Table", header + std::string(4500 - header.size(), '\x22'));
	return w.build();
}

TEST(Bank, SyntheticBinaryOfficeKinds)
{
	TempDir dir;
	fs::create_directory(dir.path() / "s");
	fs::copy_file(bank_files / "bank.txt", dir.path() / "bank.txt");
	const std::string session = crypt_session(cryptoapi_header(u"enccheck", 128, counting(16, 1), counting(16, 2)));
	struct Case {
		const char *name;
		std::string bytes;
		const char *kind;
		const char *password;
	};
	const std::vector<Case> cases = {
	    {"cryptoapi.xls", xls_with_filepass(cryptoapi_filepass(u"enccheck")), "xls-cryptoapi", "known"},
	    {"cryptoapi-40.xls", xls_with_filepass(cryptoapi_filepass(u"enccheck", 40)), "xls-cryptoapi", "known"},
	    {"rc4.xls", xls_with_filepass(rc4_filepass(u"enccheck")), "xls-rc4", "known"},
	    {"cryptoapi.ppt", ppt_with_crypt_session(session), "ppt-cryptoapi", "known"},
	    {"other.ppt", ppt_with_crypt_session(crypt_session(cryptoapi_header(u"elsewhere", 128, counting(16, 3),
										      counting(16, 4)))),
	     "ppt-cryptoapi", "required"},
	    {"xor.xls", xls_with_filepass(xor_filepass(u"enccheck")), "xls-xor", "required"},
	    {"cryptoapi.doc",
	     word_document(0x0100, cryptoapi_header(u"enccheck", 128, counting(16, 5), counting(16, 6))),
	     "doc-cryptoapi", "known"},
	    {"other.doc",
	     word_document(0x0100, cryptoapi_header(u"elsewhere", 128, counting(16, 7), counting(16, 8))),
	     "doc-cryptoapi", "required"},
	    {"xor.doc", word_document(0x8100, xor_filepass(u"enccheck")), "doc-xor", "required"},
	};
	for (const Case &c : cases)
		write_file(dir.path() / "s" / c.name, c.bytes);
	const Result r = run(dir.path(), {.args = {"--json", "--passwords", "bank.txt", "s"}});
	EXPECT_EQ(r.err, "");
	std::map<std::string, nlohmann::json> records = by_name(r.out);
	for (const Case &c : cases) {
		EXPECT_EQ(records[c.name]["kind"], c.kind) << c.name;
		EXPECT_EQ(records[c.name]["password"], c.password) << c.name;
		EXPECT_EQ(records[c.name]["password_line"],
			  std::string(c.password) == "known" ? nlohmann::json(6) : nlohmann::json())
		    << c.name;
	}
}

TEST(Bank, LinesLockedNamesSummaryAndStatus)
{
	TempDir dir;
	make_tree(dir);
	const Result lines = run(dir.path(), {.args = {"--passwords", "bank.txt", "p"}});
	EXPECT_NE(lines.out.find(shown("p/rc4-lo.doc") + ": encrypted (doc-rc4, opens with password 6 of the bank)\n"),
		  std::string::npos)
	    << lines.out;
	EXPECT_NE(lines.out.find(shown("p/zip-aes256.zip") + ": encrypted (zip-aes, opens with password 3 of the bank)\n"),
		  std::string::npos);
	EXPECT_NE(lines.out.find(shown("p/odf-outside.odt") + ": encrypted (odf)\n"), std::string::npos);

	// --locked leaves out what the bank opens, as it does Excel's own
	// password: the names of the files that open with none of them.
	const Result locked = run(dir.path(), {.args = {"-l", "--locked", "--passwords", "bank.txt", "p"}});
	std::vector<std::string> got_names, want_names;
	std::istringstream names(locked.out);
	for (std::string name; std::getline(names, name);)
		got_names.push_back(name);
	for (const Locked &f : locked_files())
		if (f.line == 0)
			want_names.push_back(shown(std::string("p/") + f.file));
	std::sort(got_names.begin(), got_names.end());
	std::sort(want_names.begin(), want_names.end());
	EXPECT_EQ(got_names, want_names);
	EXPECT_EQ(locked.status, 1);
	for (const Locked &f : locked_files())
		if (f.line == 0)
			fs::remove(dir.path() / "p" / f.file);
	const Result none = run(dir.path(), {.args = {"--locked", "--summary", "--passwords", "bank.txt", "p"}});
	EXPECT_EQ(none.status, 0) << none.out;
	std::size_t opened = 0;
	for (const Locked &f : locked_files())
		opened += f.line != 0;
	EXPECT_NE(none.err.find("Need a password: 0, open without one: 1, unknown: 0, open with the bank: " +
				std::to_string(opened) + (windows_program() ? "\r\n" : "\n")),
		  std::string::npos)
	    << none.err;
}

TEST(Bank, NoPasswordIsPrintedUnlessAskedFor)
{
	TempDir dir;
	make_tree(dir);
	std::vector<std::string> passwords = bank_passwords();
	ASSERT_EQ(passwords.size(), 9u);
	const std::vector<std::vector<std::string>> forms = {
	    {}, {"--json"}, {"--csv"}, {"-l"}, {"--summary"}, {"--progress"}, {"--json", "--encrypted-only"}};
	for (std::vector<std::string> args : forms) {
		args.insert(args.end(), {"--passwords", "bank.txt", "p"});
		const Result r = run(dir.path(), {.args = args});
		EXPECT_EQ(r.status, 1) << args[0];
		for (const std::string &p : passwords) {
			EXPECT_EQ(r.out.find(p), std::string::npos) << p << " in " << r.out;
			// The program's own name starts its messages: "enccheck: ".
			if (p != "enccheck") {
				EXPECT_EQ(r.err.find(p), std::string::npos) << p << " in " << r.err;
			}
		}
	}
	// Standard input gives the same bank; a damaged one is refused by its
	// line's number alone.
	const Result in = run(dir.path(), {.args = {"--json", "--passwords", "-", "p"},
					   .input = read_all(dir.path() / "bank.txt")});
	EXPECT_EQ(by_name(in.out)["agile-oct.xlsx"]["password_line"], 6);
	write_file(dir.path() / "bad.txt", "secret-one\nsecret\xFFtwo\n");
	const Result bad = run(dir.path(), {.args = {"--passwords", "bad.txt", "p"}});
	EXPECT_EQ(bad.status, 2);
	EXPECT_EQ(bad.out, "");
	EXPECT_NE(bad.err.find("bad.txt: line 2"), std::string::npos) << bad.err;
	EXPECT_EQ(bad.err.find("secret"), std::string::npos) << bad.err;

	// Asked for: JSON and CSV give the text of the password that opens.
	const Result shown_json = run(dir.path(), {.args = {"--json", "--show-passwords", "--passwords", "bank.txt", "p"}});
	std::map<std::string, nlohmann::json> records = by_name(shown_json.out);
	for (const Locked &f : locked_files())
		EXPECT_EQ(records[f.file]["password_text"],
			  f.line ? nlohmann::json(passwords[f.line - 1]) : nlohmann::json())
		    << f.file;
	const Result shown_csv = run(dir.path(), {.args = {"--csv", "--show-passwords", "--passwords", "bank.txt", "p"}});
	EXPECT_NE(shown_csv.out.find(",password_line,password_text,bank,"), std::string::npos);
	EXPECT_NE(shown_csv.out.find(",known,,3,winzip-aes-pw,"), std::string::npos) << shown_csv.out;
	EXPECT_EQ(run(dir.path(), {.args = {"--show-passwords", "p"}}).status, 2);
}

// A bank saved as Windows tools save text: UTF-8 with a byte-order mark
// (Notepad's "UTF-8 with BOM"), UTF-16LE with its mark (Windows PowerShell
// 5.1's `>`), UTF-16BE with its mark; from a file or standard input, its
// passwords on their lines as in plain UTF-8, the first one too.
TEST(Bank, BanksAsWindowsToolsSaveThem)
{
	TempDir dir;
	fs::create_directory(dir.path() / "p");
	fs::copy_file(docs / "agile-oct.xlsx", dir.path() / "p/agile-oct.xlsx");
	fs::copy_file(bank_files / "zip-trad-cp437.zip", dir.path() / "p/zip-trad-cp437.zip");
	for (const char *bank : {"bank-bom.txt", "bank-utf16le.txt", "bank-utf16be.txt"}) {
		fs::copy_file(bank_files / bank, dir.path() / bank);
		for (const bool piped : {false, true}) {
			const Result r = run(dir.path(), {.args = {"--json", "--passwords", piped ? "-" : bank, "p"},
							   .input = piped ? read_all(bank_files / bank) : ""});
			EXPECT_EQ(r.status, 1) << bank << r.err;
			EXPECT_EQ(r.err, "") << bank;
			std::map<std::string, nlohmann::json> records = by_name(r.out);
			EXPECT_EQ(records["agile-oct.xlsx"]["password_line"], 1) << bank << " " << piped;
			EXPECT_EQ(records["zip-trad-cp437.zip"]["password_line"], 2) << bank << " " << piped;
		}
	}
}

// A password longer than any application takes is refused as the bank is
// read, by its line's number alone: a 7z try hashes a password 2^19
// times, and a line of 64 KiB made one last 42 s.
TEST(Bank, OverlongPasswordIsRefusedByItsLine)
{
	TempDir dir;
	fs::create_directory(dir.path() / "p");
	fs::copy_file(bank_files / "7z-aes-names.7z", dir.path() / "p/7z-aes-names.7z");
	write_file(dir.path() / "long.txt", "7z-aes-pw\nsecret" + std::string(64 * 1024, 'x') + "\n");
	const Result r = run(dir.path(), {.args = {"--passwords", "long.txt", "p"}});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	EXPECT_TRUE(r.err.starts_with("enccheck: long.txt: line 2 is longer than 1024 bytes")) << r.err;
	EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
}

// RAR archives, which no tool here writes, built by rar_writer.h: RAR 5
// with the check value of "rar5-pw" that Python's hashlib derives (and
// 7-Zip takes), RAR 4 with encrypted headers: known by their lines,
// required with a bank without them.
TEST(Bank, SyntheticRarArchives)
{
	TempDir dir;
	fs::create_directory(dir.path() / "r");
	std::string check;
	for (const unsigned v : {0x9au, 0xa2u, 0x5au, 0x79u, 0xa4u, 0x62u, 0x11u, 0xfau, 0xa7u, 0xb0u, 0x6eu, 0x9bu})
		check += static_cast<char>(v);
	RarLayout layout;
	layout.rar5_check = check;
	write_file(dir.path() / "r/entries.rar", rar5_archive({{"b.txt", "locked data", true}}, layout));
	write_file(dir.path() / "other.txt", "autumn\n");
	// RAR 4 with its headers encrypted under the key and IV of "rar4-pw"
	// that Python's hashlib derives (7-Zip lists such an archive with it).
	RarLayout hidden;
	hidden.encrypted_headers = true;
	hidden.encrypt_header = [](const std::string &plain) {
		const auto bytes = [](const std::string &x) {
			return crypto::Bytes(reinterpret_cast<const unsigned char *>(x.data()), x.size());
		};
		std::string key, iv, out(plain.size(), '\0');
		for (const unsigned v : {0xeeu, 0xe8u, 0x0bu, 0x65u, 0x03u, 0xf4u, 0x54u, 0x7cu, 0x6eu, 0xc7u, 0xadu, 0x24u,
					 0xd8u, 0x49u, 0x5bu, 0x19u})
			key += static_cast<char>(v);
		for (const unsigned v : {0xbcu, 0xd1u, 0x42u, 0x1fu, 0x83u, 0x89u, 0x5fu, 0x37u, 0x42u, 0x0fu, 0x8eu, 0xffu,
					 0xe7u, 0x54u, 0xdcu, 0x5cu})
			iv += static_cast<char>(v);
		EXPECT_TRUE(crypto::aes_cbc_encrypt(bytes(key), bytes(iv), bytes(plain),
						    {reinterpret_cast<unsigned char *>(out.data()), out.size()}));
		return out;
	};
	write_file(dir.path() / "r/names.rar", rar4_archive({{"secret.txt", "minutes\n", false}}, hidden));
	write_file(dir.path() / "bank.txt", "autumn\nrar5-pw\nrar4-pw\n");
	const Result r = run(dir.path(), {.args = {"--passwords", "bank.txt", "r"}});
	EXPECT_EQ(r.out, shown("r/entries.rar") + ": encrypted (rar5, opens with password 2 of the bank)\n" +
				 shown("r/names.rar") + ": encrypted (rar4-names, opens with password 3 of the bank)\n");
	const Result other = run(dir.path(), {.args = {"--passwords", "other.txt", "r"}});
	EXPECT_EQ(other.out, shown("r/entries.rar") + ": encrypted (rar5)\n" + shown("r/names.rar") +
				     ": encrypted (rar4-names)\n");
}

// The members of archives (-z) are tried against the bank as files are:
// each says "known" with its line, in lines, JSON and CSV, its member keys
// and the bank's each in their place, and --locked leaves them out.
TEST(Bank, MembersOfArchivesAreKnownToo)
{
	TempDir dir;
	fs::create_directory(dir.path() / "t");
	fs::copy_file(docs.parent_path() / "inside/nested-zip.zip", dir.path() / "t/nested.zip");
	fs::copy_file(bank_files / "bank.txt", dir.path() / "bank.txt");
	const std::string n = shown("t/nested.zip");
	const std::string known = ", opens with password 6 of the bank)\n";
	const Result lines = run(dir.path(), {.args = {"-z", "--passwords", "bank.txt", "t"}});
	EXPECT_EQ(lines.out, n + ": regular\n" + n + "//bundle.zip: regular\n" + n +
				 "//bundle.zip//in/report.pdf: encrypted (pdf-aes-256" + known + n +
				 "//bundle.zip//book.xlsx: encrypted (ooxml-agile" + known + n +
				 "//bundle.zip//plain.docx: regular\n" + n + "//old.doc: encrypted (doc-rc4" + known);
	EXPECT_EQ(lines.status, 1);
	const Result locked = run(dir.path(), {.args = {"-z", "-l", "--locked", "--passwords", "bank.txt", "t"}});
	EXPECT_EQ(locked.out, "");
	EXPECT_EQ(locked.status, 0);

	const Result json = run(dir.path(), {.args = {"-z", "--json", "--passwords", "bank.txt", "t"}});
	const std::vector<nlohmann::json> objects = json_lines(json.out);
	ASSERT_EQ(objects.size(), 6u) << json.out;
	EXPECT_EQ(objects[3]["member"], "bundle.zip//book.xlsx");
	EXPECT_EQ(objects[3]["password"], "known");
	EXPECT_EQ(objects[3]["password_line"], 6);
	EXPECT_TRUE(objects[3]["bank"].is_string());
	EXPECT_EQ(objects[5]["member"], "old.doc");
	EXPECT_EQ(objects[5]["password_line"], 6);
	EXPECT_TRUE(objects[4]["password_line"].is_null());
	const nlohmann::ordered_json first = nlohmann::ordered_json::parse(json.out.substr(0, json.out.find('\n')));
	std::vector<std::string> keys;
	for (const auto &item : first.items())
		keys.push_back(item.key());
	EXPECT_EQ(keys, (std::vector<std::string>{"path", "path_hex", "member", "member_hex", "verdict", "kind",
						  "password", "default_password", "password_line", "bank", "error",
						  "unrecognized", "size", "mtime", "owner", "type"}));
	// Each option's keys alone without the other.
	const Result members = run(dir.path(), {.args = {"-z", "--json", "t"}});
	EXPECT_EQ(members.out.find("password_line"), std::string::npos) << members.out;
	EXPECT_EQ(json_lines(members.out)[3]["password"], "required");
	const Result bank = run(dir.path(), {.args = {"--json", "--passwords", "bank.txt", "t"}});
	EXPECT_EQ(bank.out.find("member"), std::string::npos) << bank.out;

	const Result csv = run(dir.path(), {.args = {"-z", "--csv", "--show-passwords", "--passwords", "bank.txt", "t"}});
	EXPECT_TRUE(csv.out.starts_with("\xEF\xBB\xBFpath,path_hex,member,member_hex,verdict,kind,password,"
					"default_password,password_line,password_text,bank,"))
	    << csv.out;
	EXPECT_NE(csv.out.find(",old.doc,6f6c642e646f63,encrypted,doc-rc4,known,,6,enccheck,"), std::string::npos)
	    << csv.out;

	// A 7z archive's members alike.
	fs::create_directory(dir.path() / "s");
	fs::copy_file(docs.parent_path() / "inside/bundle-7z.7z", dir.path() / "s/b.7z");
	const Result sevenz = run(dir.path(), {.args = {"-z", "--passwords", "bank.txt", "s"}});
	EXPECT_NE(sevenz.out.find(shown("s/b.7z") + "//in/secret.docx: encrypted (ooxml-agile" + known),
		  std::string::npos)
	    << sevenz.out;
	// And an encrypted 7z archive as a member: its own check, by line 9.
	fs::copy_file(bank_files / "7z-in.zip", dir.path() / "s/z.zip");
	const Result member = run(dir.path(), {.args = {"-z", "--passwords", "bank.txt", "s/z.zip"}});
	EXPECT_EQ(member.out, shown("s/z.zip") + ": regular\n" + shown("s/z.zip") +
				  "//7z-aes-names.7z: encrypted (7z-aes-names, opens with password 9 of the bank)\n");
}

// A bank past the 1,000 tries of a file: line 1,000 is tried, line 1,001
// is not, and the run says so once, leaving the exit status alone.
TEST(Bank, LongBankIsTriedToItsBound)
{
	TempDir dir;
	fs::copy_file(bank_files / "zip-trad-stored.zip", dir.path() / "a.zip");
	std::string lines;
	for (int k = 1; k < 1000; ++k)
		lines += "wrong " + std::to_string(k) + "\n";
	write_file(dir.path() / "at.txt", lines + "zip-crypto-pw\n");
	write_file(dir.path() / "past.txt", lines + "wrong\nzip-crypto-pw\n");
	const Result at = run(dir.path(), {.args = {"--passwords", "at.txt", "a.zip"}});
	EXPECT_EQ(at.out, "a.zip: encrypted (zip, opens with password 1000 of the bank)\n");
	EXPECT_EQ(at.err, "");
	const Result past = run(dir.path(), {.args = {"--passwords", "past.txt", "a.zip"}});
	EXPECT_EQ(past.out, "a.zip: encrypted (zip)\n");
	EXPECT_NE(past.err.find("enccheck: past.txt: only its first 1000 passwords are tried on each file"),
		  std::string::npos)
	    << past.err;
	EXPECT_EQ(past.status, 1);
}

TEST(Bank, ReSweepTakesAnAnswerAgainOnlyUnderTheSameBank)
{
	TempDir dir;
	make_tree(dir);
	const Result first = run(dir.path(), {.args = {"--json", "--passwords", "bank.txt", "p"}});
	write_file(dir.path() / "r1.jsonl", first.out);

	// Reused, each record, the bank's keys kept: the same bank.
	const Result same = run(dir.path(), {.args = {"--json", "--since", "r1.jsonl", "--passwords", "bank.txt", "p"}});
	std::map<std::string, nlohmann::json> records = by_name(same.out);
	for (const Locked &f : locked_files()) {
		EXPECT_EQ(records[f.file]["reused"], true) << f.file;
		EXPECT_EQ(records[f.file]["password_line"], f.line ? nlohmann::json(f.line) : nlohmann::json())
		    << f.file;
	}

	// Another bank, one line moved: what the bank answered is checked again,
	// the lines follow; Excel's own password was not the bank's answer.
	write_file(dir.path() / "moved.txt", "first\n" + read_all(dir.path() / "bank.txt"));
	const Result moved = run(dir.path(), {.args = {"--json", "--since", "r1.jsonl", "--passwords", "moved.txt", "p"}});
	records = by_name(moved.out);
	for (const Locked &f : locked_files()) {
		EXPECT_EQ(records[f.file]["reused"], false) << f.file;
		EXPECT_EQ(records[f.file]["password_line"], f.line ? nlohmann::json(f.line + 1) : nlohmann::json())
		    << f.file;
	}
	EXPECT_EQ(records["vs-rc4-lo.xls"]["reused"], true);

	// No bank: "known" is checked again and needs a password; "required"
	// holds without a bank.
	const Result without = run(dir.path(), {.args = {"--json", "--since", "r1.jsonl", "p"}});
	records = by_name(without.out);
	for (const Locked &f : locked_files()) {
		EXPECT_EQ(records[f.file]["reused"], f.line == 0) << f.file;
		EXPECT_EQ(records[f.file]["password"], "required") << f.file;
	}

	// A report of no bank, then a bank: every "required" is checked again.
	write_file(dir.path() / "r2.jsonl", without.out);
	const Result later = run(dir.path(), {.args = {"--json", "--since", "r2.jsonl", "--passwords", "bank.txt", "p"}});
	records = by_name(later.out);
	for (const Locked &f : locked_files()) {
		EXPECT_EQ(records[f.file]["reused"], false) << f.file;
		EXPECT_EQ(records[f.file]["password"], f.line ? "known" : "required") << f.file;
	}
}

// A report of the program from before 7z and RAR had checks of the bank:
// "required" for a 7z archive under the same bank, with the digest that
// program wrote for bank.txt. A re-sweep under that bank checks it again,
// since those checks could not try the bank on it.
TEST(Bank, ReSweepChecksAgainWhatChecksBeforeTheseCouldNotTry)
{
	TempDir dir;
	fs::create_directory(dir.path() / "p");
	fs::copy_file(bank_files / "7z-aes.7z", dir.path() / "p" / "7z-aes.7z");
	fs::copy_file(bank_files / "bank.txt", dir.path() / "bank.txt");
	const Result now = run(dir.path(), {.args = {"--json", "--passwords", "bank.txt", "p"}});
	std::vector<nlohmann::json> records = json_lines(now.out);
	ASSERT_EQ(records.size(), 1u);
	nlohmann::json earlier = records[0];
	ASSERT_EQ(earlier["password_line"], 9);
	earlier["password"] = "required";
	earlier["password_line"] = nullptr;
	earlier["bank"] = "ea04c2df6c2ab4c0";
	write_file(dir.path() / "old.jsonl", earlier.dump() + "\n");

	const Result again =
	    run(dir.path(), {.args = {"--json", "--since", "old.jsonl", "--passwords", "bank.txt", "p"}});
	records = json_lines(again.out);
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0]["reused"], false);
	EXPECT_EQ(records[0]["password"], "known");
	EXPECT_EQ(records[0]["password_line"], 9);
}

} // namespace
