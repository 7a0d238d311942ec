// The floor that the program's cost is measured against, one file at a time:
//   enccheck_floor              for each name in tmp-list.txt, open the file,
//                               read its first 4097 bytes and close it
//   enccheck_floor --walk PATH  walk PATH recursively and do the same for
//                               each regular file found
// with no cleaning beyond the line end, no scan, no sorting and no report;
// and the floor of a walk on a share, many requests at once:
//   enccheck_floor --parallel N [--ext LIST] PATH
//                               N threads take work from one stack: a
//                               folder to list, whose folders and regular
//                               files (those whose extension is in the
//                               comma-separated LIST, in any case, when
//                               given) they push, or a file whose head they
//                               read, opened relative to its folder; in no
//                               order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

unsigned char buf[4097];
unsigned long sum = 0;

void read_head(const char *name)
{
	const int fd = open(name, O_RDONLY);
	if (fd < 0)
		return;
	if (read(fd, buf, sizeof buf) > 0)
		sum += buf[0];
	close(fd);
}

int read_list()
{
	std::FILE *list = std::fopen("tmp-list.txt", "r");
	if (list == nullptr)
		return 1;
	char line[1024];
	while (std::fgets(line, 1023, list) != nullptr) {
		line[std::strcspn(line, "\r\n")] = '\0';
		if (line[0] != '\0')
			read_head(line);
	}
	std::fclose(list);
	return 0;
}

// Opens files by their full path, as a walker that reports paths would.
void walk(const std::string &dir_path)
{
	DIR *dir = opendir(dir_path.c_str());
	if (dir == nullptr)
		return;
	while (const dirent *d = readdir(dir)) {
		if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
			continue;
		const std::string path = dir_path + "/" + d->d_name;
		unsigned char type = d->d_type;
		if (type == DT_UNKNOWN) {
			struct stat st{};
			if (lstat(path.c_str(), &st) != 0)
				continue;
			type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
		}
		if (type == DT_DIR)
			walk(path);
		else if (type == DT_REG)
			read_head(path.c_str());
	}
	closedir(dir);
}

// A folder of the parallel walk, open while work in it waits.
struct Folder {
	int fd = -1;
	~Folder()
	{
		if (fd >= 0)
			close(fd);
	}
};

// One piece of work: a folder to list or a file to read, by its name in
// its open folder.
struct Work {
	std::shared_ptr<Folder> in;
	std::string name;
	bool folder;
};

// The parallel walk's shared state: work to do, and how many threads are
// doing some, so that the walk ends when none is left and none busy.
struct Shared {
	std::mutex lock;
	std::condition_variable more;
	std::vector<Work> work;
	unsigned busy = 0;
	std::set<std::string> exts; // lower case; empty: every file
	std::atomic<unsigned long> sum{0};
};

bool wanted(const Shared &s, const char *name)
{
	if (s.exts.empty())
		return true;
	const char *dot = std::strrchr(name, '.');
	if (dot == nullptr)
		return false;
	std::string ext(dot + 1);
	for (char &c : ext)
		c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
	return s.exts.count(ext) != 0;
}

// Lists the folder `name` in `in` (or the path `name` when `in` is null)
// into `found`.
void list(const Shared &s, const Work &w, std::vector<Work> &found)
{
	const int at = w.in ? w.in->fd : AT_FDCWD;
	auto folder = std::make_shared<Folder>();
	folder->fd = openat(at, w.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (folder->fd < 0)
		return;
	DIR *dir = fdopendir(dup(folder->fd));
	if (dir == nullptr)
		return;
	while (const dirent *d = readdir(dir)) {
		if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
			continue;
		unsigned char type = d->d_type;
		if (type == DT_UNKNOWN) {
			struct stat st{};
			if (fstatat(folder->fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
				continue;
			type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
		}
		if (type == DT_DIR || (type == DT_REG && wanted(s, d->d_name)))
			found.push_back({folder, d->d_name, type == DT_DIR});
	}
	closedir(dir);
}

void parallel_worker(Shared &s)
{
	unsigned char head[4097];
	std::unique_lock<std::mutex> hold(s.lock);
	for (;;) {
		s.more.wait(hold, [&s] { return !s.work.empty() || s.busy == 0; });
		if (s.work.empty())
			return;
		Work w = std::move(s.work.back());
		s.work.pop_back();
		++s.busy;
		hold.unlock();
		std::vector<Work> found;
		if (w.folder) {
			list(s, w, found);
		} else {
			const int fd = openat(w.in->fd, w.name.c_str(), O_RDONLY | O_CLOEXEC);
			if (fd >= 0) {
				if (read(fd, head, sizeof head) > 0)
					s.sum += head[0];
				close(fd);
			}
		}
		w.in.reset();
		hold.lock();
		--s.busy;
		for (Work &f : found)
			s.work.push_back(std::move(f));
		if (!found.empty() || s.busy == 0)
			s.more.notify_all();
	}
}

unsigned long parallel_walk(unsigned threads, const std::string &exts, char **roots, int count)
{
	Shared s;
	for (std::size_t at = 0; at <= exts.size() && !exts.empty();) {
		const std::size_t comma = std::min(exts.find(',', at), exts.size());
		s.exts.insert(exts.substr(at, comma - at));
		at = comma + 1;
	}
	for (int k = 0; k < count; ++k)
		s.work.push_back({nullptr, roots[k], true});
	std::vector<std::thread> pool;
	for (unsigned k = 0; k < threads; ++k)
		pool.emplace_back(parallel_worker, std::ref(s));
	for (std::thread &t : pool)
		t.join();
	return s.sum;
}

} // namespace

int main(int argc, char **argv)
{
	int status = 0;
	if (argc >= 3 && std::strcmp(argv[1], "--parallel") == 0) {
		const unsigned threads = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
		int first = 3;
		std::string exts;
		if (argc >= 5 && std::strcmp(argv[3], "--ext") == 0) {
			exts = argv[4];
			first = 5;
		}
		sum = parallel_walk(threads, exts, argv + first, argc - first);
	} else if (argc >= 2 && std::strcmp(argv[1], "--walk") == 0) {
		for (int k = 2; k < argc; ++k)
			walk(argv[k]);
	} else {
		status = read_list();
	}
	// Printing a value that depends on the reads keeps them in the program.
	std::printf("%lu\n", sum);
	return status;
}
