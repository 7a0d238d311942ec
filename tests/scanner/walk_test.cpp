// The walk of the paths given on the command line: the order of names, what
// is skipped, the roots that are files, links, FIFOs or missing, and the
// folders that cannot be read.
#include "formats/format_table.h"
#include "platform/path.h"
#include "scanner/document_name.h"
#include "scanner/walk.h"
#include "scanner/check_entry.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries walk_all(std::vector<std::string> roots, bool all_files = false, unsigned jobs = 1)
{
	ScopeOptions scope;
	scope.all_files = all_files;
	Walk walk(std::move(roots), Scope(scope), jobs);
	Entries got;
	for (NameEntry e; walk.next(e);)
		got.emplace_back(e.path, e.error);
	return got;
}

// The jobs the walks below are run with: one folder read at a time, a few
// read ahead, and many more readers than folders at any time.
constexpr unsigned jobs_cases[] = {1, 2, 3, 64};

// What a walk of the folder `dir` should give, walked plainly one folder at
// a time: its names in byte order, symbolic links and other files skipped,
// a folder that cannot be listed or that is one of those it is in given
// with its reason.
void plain_walk(const fs::path &dir, bool all_files, std::vector<fs::path> &above, Entries &out)
{
	std::error_code ec;
	fs::directory_iterator it(dir, ec);
	const auto same = [&dir](const fs::path &up) { return fs::equivalent(up, dir); };
	if (!ec && std::any_of(above.begin(), above.end(), same)) {
		out.emplace_back(dir.string(), "folder loop");
		return;
	}
	std::vector<std::string> names;
	for (; !ec && it != fs::directory_iterator(); it.increment(ec))
		names.push_back(it->path().filename().string());
	if (ec) {
		out.emplace_back(dir.string(), std::strerror(ec.value()));
		return;
	}
	std::sort(names.begin(), names.end());
	above.push_back(dir);
	for (const std::string &name : names) {
		const fs::path p = dir / name;
		const fs::file_status st = fs::symlink_status(p);
		if (fs::is_directory(st))
			plain_walk(p, all_files, above, out);
		else if (fs::is_regular_file(st) && (all_files || is_document_name(name)))
			out.emplace_back(p.string(), "");
	}
	above.pop_back();
}

Entries plain_walk(const fs::path &dir, bool all_files = false)
{
	std::vector<fs::path> above;
	Entries out;
	plain_walk(dir, all_files, above, out);
	return out;
}

// A name of `k` that sorts in byte order differently from its number.
std::string odd_name(int k)
{
	static const char *const stems[] = {"b", "B", "b-", "b.", "\xC3\xA9", "\xFF", "a b", "Z"};
	return stems[k % 8] + std::to_string(k * 7 % 11);
}

// Leaves a socket file at `p`, as a server that has gone away does.
void make_socket(const fs::path &p)
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	const std::string s = p.string();
	ASSERT_LT(s.size(), sizeof addr.sun_path);
	std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
	const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
	close(fd);
}

// A folder `a` whose names test the order and the skipping: "b" holds a
// document, and "b-c.doc" sorts before "b.xlsx" but after "b" itself, where
// a sort of whole paths would put "a/b-c.doc" before "a/b/x.xlsx".
class WalkTree : public testing::Test {
protected:
	void SetUp() override
	{
		fs::create_directories(dir.path() / "a/b");
		fs::create_directories(dir.path() / "a/empty");
		for (const char *name : {"a/b/x.xlsx", "a/b.xlsx", "a/b-c.doc", "a/B.DOCX",
					 "a/notes.txt", "a/xlsx", "a/new\nline.xls",
					 "a/\xC3\xA9.odt", "a/\xFF\xFE.ods"})
			dir.write(name, "x");
		fs::create_directory_symlink(".", dir.path() / "a/loop");
		fs::create_symlink("b.xlsx", dir.path() / "a/link.xlsx");
		ASSERT_EQ(mkfifo((dir.path() / "a/fifo.xlsx").c_str(), 0600), 0);
		make_socket(dir.path() / "a/sock.xlsx");
	}

	std::string at(const std::string &rel) const { return (dir.path() / rel).string(); }

	TempDir dir;
};

// Documents come in byte order, a folder's contents in its place; links,
// the FIFO, the socket and other files are skipped, odd bytes kept.
TEST_F(WalkTree, DocumentsInByteOrder)
{
	const Entries want = {
		{at("a/B.DOCX"), ""},
		{at("a/b/x.xlsx"), ""},
		{at("a/b-c.doc"), ""},
		{at("a/b.xlsx"), ""},
		{at("a/new\nline.xls"), ""},
		{at("a/\xC3\xA9.odt"), ""},
		{at("a/\xFF\xFE.ods"), ""},
	};
	EXPECT_EQ(walk_all({at("a")}), want);
}

// With all_files every regular file comes, and still no link or FIFO.
TEST_F(WalkTree, AllFiles)
{
	const Entries want = {
		{at("a/B.DOCX"), ""},
		{at("a/b/x.xlsx"), ""},
		{at("a/b-c.doc"), ""},
		{at("a/b.xlsx"), ""},
		{at("a/new\nline.xls"), ""},
		{at("a/notes.txt"), ""},
		{at("a/xlsx"), ""},
		{at("a/\xC3\xA9.odt"), ""},
		{at("a/\xFF\xFE.ods"), ""},
	};
	EXPECT_EQ(walk_all({at("a")}, true), want);
}

// Each kind of root on its own: files whatever their name, links followed,
// folders walked with one separator, and errors for what cannot be checked.
TEST_F(WalkTree, Roots)
{
	const std::string no_such = std::strerror(ENOENT);
	const std::string not_dir = std::strerror(ENOTDIR);
	const struct {
		std::string root;
		Entries want;
	} cases[] = {
		{at("a/notes.txt"), {{at("a/notes.txt"), ""}}},
		{at("a/link.xlsx"), {{at("a/link.xlsx"), ""}}},
		{at("a/b"), {{at("a/b/x.xlsx"), ""}}},
		{at("a/b/"), {{at("a/b/x.xlsx"), ""}}},
		{at("a/b//"), {{at("a/b/x.xlsx"), ""}}},
		{at("a/b////"), {{at("a/b/x.xlsx"), ""}}},
		{at("a/b.xlsx//"), {{at("a/b.xlsx/"), not_dir}}},
		{at("a/empty"), {}},
		{at("a/fifo.xlsx"), {{at("a/fifo.xlsx"), "not a regular file"}}},
		{at("a/sock.xlsx"), {{at("a/sock.xlsx"), "not a regular file"}}},
		{"/dev/null", {{"/dev/null", "not a regular file"}}},
		{at("missing"), {{at("missing"), no_such}}},
		{at("a/b.xlsx/x"), {{at("a/b.xlsx/x"), not_dir}}},
		{"", {{"", no_such}}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(walk_all({c.root}), c.want) << c.root;
}

// A root's trailing separators fold to the first, and nothing else of it
// changes.
TEST(Walk, FoldedRoot)
{
	const std::string s(1, path_separators[0]);
	const struct {
		std::string root, folded;
	} cases[] = {
		{"tree", "tree"},
		{"tree" + s, "tree" + s},
		{"tree" + s + s, "tree" + s},
		{"tree" + s + s + s + s, "tree" + s},
		{s, s},
		{s + s, s},
		{s + s + s, s},
		{s + "a" + s + s + "b" + s + s, s + "a" + s + s + "b" + s},
		{"", ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(folded_root(c.root), c.folded) << c.root;
#ifdef _WIN32
	EXPECT_EQ(folded_root("C:\\\\"), "C:\\");
	EXPECT_EQ(folded_root("\\\\server\\share\\/\\"), "\\\\server\\share\\");
#endif
}

// A root that is a link to a folder is walked through the link, and the
// link loop inside it is not followed.
TEST_F(WalkTree, LinkedFolderRoot)
{
	const Entries got = walk_all({at("a/loop")});
	ASSERT_EQ(got.size(), 7u);
	EXPECT_EQ(got[1].first, at("a/loop/b/x.xlsx"));
	EXPECT_EQ(got[6].first, at("a/loop/\xFF\xFE.ods"));
}

// Roots come in the order given, a missing one in its place.
TEST_F(WalkTree, RootsInOrder)
{
	const Entries want = {
		{at("a/b/x.xlsx"), ""},
		{at("none"), std::strerror(ENOENT)},
		{at("a/b.xlsx"), ""},
	};
	EXPECT_EQ(walk_all({at("a/b/"), at("none"), at("a/b.xlsx")}), want);
}

// current_folder names the folder whose names are being visited.
TEST_F(WalkTree, CurrentFolder)
{
	Walk walk({at("a/b.xlsx"), at("a")}, Scope());
	NameEntry e;
	ASSERT_TRUE(walk.next(e));
	EXPECT_EQ(walk.current_folder(), "");
	ASSERT_TRUE(walk.next(e));
	EXPECT_EQ(e.path, at("a/B.DOCX"));
	EXPECT_EQ(walk.current_folder(), at("a"));
	ASSERT_TRUE(walk.next(e));
	EXPECT_EQ(walk.current_folder(), at("a/b"));
	ASSERT_TRUE(walk.next(e));
	EXPECT_EQ(e.path, at("a/b-c.doc"));
	EXPECT_EQ(walk.current_folder(), at("a"));
	while (walk.next(e)) {
	}
	EXPECT_EQ(walk.current_folder(), "");
}

// A folder is read when the walk enters it, not before: a file made in a
// later folder after the walk began is found.
TEST(Walk, ReadsEachFolderOnEntry)
{
	TempDir dir;
	fs::create_directories(dir.path() / "a");
	fs::create_directories(dir.path() / "z");
	dir.write("a/x.doc", "x");
	Walk walk({dir.path().string()}, Scope());
	NameEntry e;
	ASSERT_TRUE(walk.next(e));
	EXPECT_EQ(e.path, (dir.path() / "a/x.doc").string());
	dir.write("z/y.doc", "x");
	ASSERT_TRUE(walk.next(e));
	EXPECT_EQ(e.path, (dir.path() / "z/y.doc").string());
	EXPECT_FALSE(walk.next(e));
}

// A tree of 400 folders, some deep, some wide, some empty, with names whose
// byte order is not their number's, links, FIFOs and files that are no
// documents: every number of jobs gives the plain walk's names in its
// order, with and without all_files.
TEST(Walk, ReadAheadKeepsTheOrder)
{
	TempDir dir;
	const fs::path t = dir.path() / "t";
	fs::create_directories(t);
	std::vector<fs::path> folders = {t};
	unsigned seed = 7;
	const auto random = [&seed](unsigned n) {
		seed = seed * 1103515245u + 12345u;
		return (seed >> 16) % n;
	};
	for (int k = 0; folders.size() < 400; ++k) {
		// Half of them go one down from the last made: chains past the
		// window of open folders.
		const fs::path up = random(2) == 0 ? folders.back()
						   : folders[random(static_cast<unsigned>(folders.size()))];
		const fs::path p = up / odd_name(k);
		if (fs::exists(p))
			continue;
		fs::create_directory(p);
		folders.push_back(p);
		const unsigned files = random(5);
		for (unsigned f = 0; f < files; ++f)
			std::ofstream(p / (odd_name(k + static_cast<int>(f)) + (f % 3 == 2 ? ".txt" : ".docx"))) << "x";
		if (k % 17 == 0)
			fs::create_directory_symlink(up, p / "up.xlsx");
		if (k % 29 == 0) {
			ASSERT_EQ(mkfifo((p / "fifo.xlsx").c_str(), 0600), 0);
		}
	}
	for (const bool all : {false, true}) {
		const Entries want = plain_walk(t, all);
		ASSERT_GT(want.size(), 400u);
		for (const unsigned jobs : jobs_cases)
			EXPECT_EQ(walk_all({t.string()}, all, jobs), want) << jobs << " jobs, all " << all;
	}
}

// A folder moved out of the tree while the walk is in an earlier one, a
// folder added then to one already read and a file to a later folder: with
// one job each folder is read when the walk comes to it, so the folder
// moved out is an error in its place and the file added is found; with
// more, a later folder may have been read before, and gives what it held
// then, whole, in its place; a folder added to one already read is never
// found.
TEST(Walk, TreeChangedWhileWalked)
{
	for (const unsigned jobs : jobs_cases) {
		SCOPED_TRACE(jobs);
		TempDir dir;
		const fs::path t = dir.path() / "t";
		for (const char *f : {"a", "m/sub", "z"})
			fs::create_directories(t / f);
		for (const char *f : {"a/x.doc", "m/1.doc", "m/sub/2.doc", "m/3.doc", "z/y.doc"})
			dir.write(std::string("t/") + f, "x");
		const auto at = [&t](const char *rel) { return (t / rel).string(); };
		const Entries m_read = {{at("m/1.doc"), ""}, {at("m/3.doc"), ""}, {at("m/sub/2.doc"), ""}};
		const Entries m_gone = {{at("m"), std::strerror(ENOENT)}};
		const Entries z_late = {{at("z/late.doc"), ""}, {at("z/y.doc"), ""}};
		const Entries z_read = {{at("z/y.doc"), ""}};
		ASSERT_EQ(plain_walk(t).size(), 5u);

		Walk walk({t.string()}, Scope(), jobs);
		NameEntry e;
		ASSERT_TRUE(walk.next(e));
		ASSERT_EQ(e.path, at("a/x.doc"));
		// A rename takes the folder out at once, never half of it.
		fs::rename(t / "m", dir.path() / "m-gone");
		fs::create_directories(t / "b");
		dir.write("t/b/new.doc", "x");
		dir.write("t/z/late.doc", "x");
		Entries got;
		while (walk.next(e))
			got.emplace_back(e.path, e.error);

		bool matched = false;
		for (const Entries *m : {&m_gone, &m_read})
			for (const Entries *z : {&z_late, &z_read}) {
				Entries want = *m;
				want.insert(want.end(), z->begin(), z->end());
				if (jobs == 1 && (m != &m_gone || z != &z_late))
					continue;
				matched |= got == want;
			}
		EXPECT_TRUE(matched) << testing::PrintToString(got);
	}
}

// Runs a walk of `roots` in a child process after `setup`, which returns
// false when the child cannot be set up; then the test is skipped.
bool walk_in_child(const std::function<bool()> &setup, const std::vector<std::string> &roots,
		   Entries &got, unsigned jobs = 1)
{
	int fds[2];
	if (pipe(fds) != 0)
		return false;
	const pid_t pid = fork();
	if (pid == 0) {
		close(fds[0]);
		if (!setup())
			_exit(2);
		std::string out;
		for (const auto &[path, error] : walk_all(roots, false, jobs)) {
			out.append(path).push_back('\0');
			out.append(error).push_back('\0');
		}
		const bool ok = write(fds[1], out.data(), out.size()) ==
				static_cast<ssize_t>(out.size());
		_exit(ok ? 0 : 1);
	}
	close(fds[1]);
	std::string in;
	char buf[4096];
	for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
		in.append(buf, static_cast<std::size_t>(n));
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status) == 2)
		return false;
	EXPECT_EQ(WEXITSTATUS(status), 0);
	std::vector<std::string> words;
	for (std::size_t k = 0; k < in.size();) {
		const std::size_t z = in.find('\0', k);
		words.push_back(in.substr(k, z - k));
		k = z + 1;
	}
	for (std::size_t k = 0; k + 1 < words.size(); k += 2)
		got.emplace_back(words[k], words[k + 1]);
	return true;
}

// Drops to nobody when the tests run as root, since root reads any folder.
bool drop_privileges()
{
	return geteuid() != 0 ||
	       (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
}

// A folder that cannot be read is one error, as a root or met in a walk, and
// the walk goes on; a folder that can be listed but not entered still gives
// its names, whose checks will then fail to open them.
TEST(Walk, UnreadableFolders)
{
	TempDir dir;
	const auto at = [&dir](const char *rel) { return (dir.path() / rel).string(); };
	fs::create_directories(dir.path() / "locked/sub");
	fs::create_directories(dir.path() / "listed/sub");
	fs::create_directories(dir.path() / "ok");
	dir.write("locked/a.doc", "x");
	dir.write("listed/f.doc", "x");
	dir.write("ok/d.doc", "x");
	chmod(dir.path().c_str(), 0755);
	chmod(at("locked").c_str(), 0);
	chmod(at("listed").c_str(), 0644);

	const std::string denied = std::strerror(EACCES);
	const Entries want = {
		{at("listed/f.doc"), ""},
		{at("listed/sub"), denied},
		{at("locked"), denied},
		{at("ok/d.doc"), ""},
		{at("locked"), denied},
	};
	for (const unsigned jobs : jobs_cases) {
		Entries got;
		const bool ran =
			walk_in_child(drop_privileges, {dir.path().string(), at("locked")}, got, jobs);
		if (!ran) {
			chmod(at("locked").c_str(), 0755);
			chmod(at("listed").c_str(), 0755);
			GTEST_SKIP() << "cannot run as nobody";
		}
		EXPECT_EQ(got, want) << jobs << " jobs";
	}
	chmod(at("locked").c_str(), 0755);
	chmod(at("listed").c_str(), 0755);
}

// A folder met again inside itself, here through a bind mount, is an error
// and is not walked twice.
TEST(Walk, FolderLoop)
{
	TempDir dir;
	const std::string a = (dir.path() / "a").string();
	fs::create_directories(dir.path() / "a/sub");
	dir.write("a/x.doc", "x");
	const auto bind = [&a] {
		return unshare(CLONE_NEWNS) == 0 &&
		       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
		       mount(a.c_str(), (a + "/sub").c_str(), nullptr, MS_BIND, nullptr) == 0;
	};
	const Entries want = {{a + "/sub", "folder loop"}, {a + "/x.doc", ""}};
	for (const unsigned jobs : jobs_cases) {
		Entries got;
		if (!walk_in_child(bind, {a}, got, jobs))
			GTEST_SKIP() << "cannot bind-mount in a mount namespace";
		EXPECT_EQ(got, want) << jobs << " jobs";
	}
}

// A loop below folders read ahead, the plain walk's view of it beside: the
// bind mount of a folder two levels up inside a folder of a sibling's.
TEST(Walk, FolderLoopBelowFoldersReadAhead)
{
	TempDir dir;
	const std::string a = (dir.path() / "a").string();
	for (const char *f : {"a/b/c/d", "a/b/e", "a/f"})
		fs::create_directories(dir.path() / f);
	for (const char *f : {"a/b/c/1.doc", "a/b/c/d/2.doc", "a/b/e/3.doc", "a/f/4.doc"})
		dir.write(f, "x");
	const auto bind = [&a] {
		return unshare(CLONE_NEWNS) == 0 &&
		       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
		       mount((a + "/b").c_str(), (a + "/b/c/d").c_str(), nullptr, MS_BIND, nullptr) == 0;
	};
	const Entries want = {{a + "/b/c/1.doc", ""}, {a + "/b/c/d", "folder loop"},
			      {a + "/b/e/3.doc", ""}, {a + "/f/4.doc", ""}};
	for (const unsigned jobs : jobs_cases) {
		Entries got;
		if (!walk_in_child(bind, {a}, got, jobs))
			GTEST_SKIP() << "cannot bind-mount in a mount namespace";
		EXPECT_EQ(got, want) << jobs << " jobs";
	}
}

// The extension test: the last component's bytes after its last dot, in
// any case, against the extensions of the table of formats.
TEST(IsDocumentName, Table)
{
	// The table of formats' extensions (README's list is checked against
	// it in tables_test).
	for (const std::string_view ext : document_extensions())
		EXPECT_TRUE(is_document_name("dir/a." + std::string(ext))) << ext;
	const struct {
		const char *name;
		bool want;
	} cases[] = {
		{"A.XLSX", true},     {"a.XlSm", true},   {"a.tar.doc", true},
		{".ods", true},       {"dir.d/x.pot", true}, {"a.txt", false},
		{"xlsx", false},      {"a.", false},      {"", false},
		{"a.xlsx.bak", false}, {"a.xlsxx", false}, {"a.xl", false},
		{"dir.xlsx/file", false}, {"a.xlsx/", false}, {"a.\xC3\xA9xl", false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(is_document_name(c.name), c.want) << c.name;
}

} // namespace

namespace {

// The verdict on `e` in the words of a report line: the reason of an error,
// else "regular" or "encrypted".
std::string verdict_of(const NameEntry &e)
{
	const Classification c = check_entry(e, false).classification;
	if (c.verdict == Classification::Verdict::error)
		return c.reason;
	return c.verdict == Classification::Verdict::regular ? "regular" : "encrypted";
}

std::string doc(const char *name)
{
	std::ifstream in(fs::path(ENCCHECK_DOCS) / name, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// A name swapped, after its folder was listed and before its check opens
// it, for a link to a file outside the tree, a link to a device or a FIFO,
// is not a regular file: nothing outside the tree is read, nothing blocks.
// The walk hands the name over before the check opens it, which makes the
// swap certain.
TEST(Walk, NameSwappedAfterTheListingIsNotFollowed)
{
	TempDir dir;
	dir.write("outside.xlsx", doc("agile-oct.xlsx"));
	struct Swap {
		const char *what;
		std::function<void(const fs::path &)> swap;
	};
	const Swap swaps[] = {
		{"link outside", [&](const fs::path &p) { fs::create_symlink(dir.path() / "outside.xlsx", p); }},
		{"link to /dev/zero", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }},
		{"FIFO", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
		{"folder", [](const fs::path &p) { fs::create_directory(p); }},
	};
	for (const Swap &s : swaps) {
		SCOPED_TRACE(s.what);
		fs::remove_all(dir.path() / "t");
		fs::create_directory(dir.path() / "t");
		dir.write("t/a.xlsx", doc("plain.xlsx"));
		Walk walk({(dir.path() / "t").string()}, Scope());
		NameEntry e;
		ASSERT_TRUE(walk.next(e));
		ASSERT_EQ(e.path, (dir.path() / "t/a.xlsx").string()) << e.error;
		EXPECT_EQ(verdict_of(e), "regular") << "as listed";
		fs::remove(dir.path() / "t/a.xlsx");
		s.swap(dir.path() / "t/a.xlsx");
		EXPECT_EQ(verdict_of(e), "not a regular file");
	}
}

// A folder swapped for a link after the folder above it was listed is not
// entered: it is reported, and the walk does not leave the tree.
TEST(Walk, FolderSwappedForALinkIsNotEntered)
{
	TempDir dir;
	fs::create_directories(dir.path() / "elsewhere");
	fs::create_directories(dir.path() / "t/sub");
	dir.write("elsewhere/secret.xlsx", "x");
	dir.write("t/a.xlsx", "x");
	dir.write("t/sub/b.xlsx", "x");
	const std::string t = (dir.path() / "t").string();
	for (const unsigned jobs : jobs_cases) {
		SCOPED_TRACE(jobs);
		Walk walk({t}, Scope(), jobs);
		NameEntry e;
		ASSERT_TRUE(walk.next(e));
		EXPECT_EQ(e.path, t + "/a.xlsx");
		// Moved out whole: a reader finds it there, or not at all.
		fs::rename(dir.path() / "t/sub", dir.path() / "sub-was");
		fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "t/sub");
		ASSERT_TRUE(walk.next(e));
		if (jobs > 1 && e.error.empty()) {
			// Read ahead before the swap: the folder that was there.
			EXPECT_EQ(e.path, t + "/sub/b.xlsx");
		} else {
			EXPECT_EQ(e.path, t + "/sub");
			if (jobs == 1 || e.error != std::strerror(ENOENT)) {
				EXPECT_EQ(e.error, "not a regular file");
			}
		}
		EXPECT_FALSE(walk.next(e));
		fs::remove(dir.path() / "t/sub");
		fs::rename(dir.path() / "sub-was", dir.path() / "t/sub");
	}
}

// Paths longer than the system's 4,096 bytes, folders deeper than the
// descriptors the walk holds open: every file is yielded and opens, those
// met on the way back up through folders opened again too.
TEST(Walk, PathsPastTheSystemLimit)
{
	TempDir dir;
	const std::string name(200, 'd');
	const std::string plain = doc("plain.xlsx");
	constexpr int depth = 30;
	int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
	ASSERT_GE(fd, 0);
	std::string expected_path = dir.path().string();
	std::vector<std::string> want;
	for (int k = 0; k < depth; ++k) {
		// Each level holds a folder, then a file that sorts after it.
		const int file = openat(fd, "z.xlsx", O_WRONLY | O_CREAT, 0600);
		ASSERT_GE(file, 0);
		ASSERT_EQ(write(file, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
		close(file);
		want.insert(want.begin(), expected_path + "/z.xlsx");
		ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
		const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
		close(fd);
		ASSERT_GE(next, 0);
		fd = next;
		expected_path += "/" + name;
	}
	close(fd);
	for (const unsigned jobs : {1u, 64u}) {
		Walk walk({dir.path().string()}, Scope(), jobs);
		std::vector<std::string> got;
		for (NameEntry e; walk.next(e);) {
			EXPECT_EQ(e.error, "") << e.path.size();
			EXPECT_EQ(verdict_of(e), "regular") << e.path.size();
			got.push_back(e.path);
		}
		EXPECT_EQ(got, want) << jobs << " jobs";
		ASSERT_FALSE(got.empty());
		EXPECT_GT(got.front().size(), 4096u);
	}
	static_assert(depth > static_cast<int>(Walk::open_window));
	// The tree is too deep for std::filesystem to remove by path.
	ASSERT_EQ(std::system(("rm -rf '" + dir.path().string() + "'/d*").c_str()), 0);
}
