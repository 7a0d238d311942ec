// latencyfs: a read-only passthrough file system that waits a fixed time on
// every request a network share would answer over the wire, so that the
// benchmarks can show what checks in flight buy on a slow share.
//
//   latencyfs SOURCE MOUNTPOINT [-f] [-o delay_us=N] [-o attr_ms=N] [-o max_threads=N]
//
// Waits delay_us microseconds (default 1000) before answering each lookup,
// getattr, open, flush, read, release, opendir, readdir and releasedir.
// Entries are valid for 0 seconds, so every path walk asks again;
// attributes for attr_ms milliseconds (default 0: every stat asks again; a
// Linux SMB client keeps them 1 s by default, actimeo=1, and NFS 3 s); files are opened with direct_io, so every read reaches this daemon
// and none is served by the page cache. max_threads (default 256) bounds the
// threads that serve requests at once.
#define FUSE_USE_VERSION 312

#include <fuse_lowlevel.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

struct options {
	const char *source = nullptr;
	unsigned delay_us = 1000;
	unsigned attr_ms = 0;
};

// Paths relative to the source folder by inode number; inode 1 is the
// source itself. Entries are never dropped: the trees served are small.
class inode_table {
public:
	inode_table()
	{
		// Inode 0 is never given; inode 1 is the source folder.
		paths_.emplace_back();
		paths_.emplace_back(".");
		numbers_.emplace(".", 1);
	}

	// Returns the inode number of `path`, giving it the next one when new.
	// Example: the first call with "a/b.xlsx" returns 2.
	fuse_ino_t find_or_add(const std::string &path)
	{
		{
			std::shared_lock lock(mutex_);
			const auto it = numbers_.find(path);
			if (it != numbers_.end())
				return it->second;
		}
		std::unique_lock lock(mutex_);
		const auto [it, added] = numbers_.emplace(path, paths_.size());
		if (added)
			paths_.push_back(path);
		return it->second;
	}

	// Returns the path of inode `ino`, or an empty string when unknown.
	// Example: path(1) returns ".".
	std::string path(fuse_ino_t ino) const
	{
		std::shared_lock lock(mutex_);
		return ino < paths_.size() ? paths_[ino] : std::string();
	}

private:
	mutable std::shared_mutex mutex_;
	std::vector<std::string> paths_;
	std::unordered_map<std::string, fuse_ino_t> numbers_;
};

// A directory's entries, read in full at opendir so that readdir can resume
// at any offset.
struct dir_listing {
	std::vector<std::string> names;
	std::vector<mode_t> types;
};

options opts;
int source_fd = -1;
inode_table inodes;

void wait_delay()
{
	timespec t{};
	t.tv_sec = static_cast<time_t>(opts.delay_us / 1000000);
	t.tv_nsec = static_cast<long>(opts.delay_us % 1000000) * 1000;
	while (nanosleep(&t, &t) != 0 && errno == EINTR) {
	}
}

std::string child_path(const std::string &parent, const char *name)
{
	return parent == "." ? std::string(name) : parent + "/" + name;
}

void ll_init(void *, fuse_conn_info *conn)
{
	// Releases go to the daemon in the background: let many wait at once.
	conn->max_background = 256;
	conn->congestion_threshold = 192;
	if (conn->capable & FUSE_CAP_PARALLEL_DIROPS)
		conn->want |= FUSE_CAP_PARALLEL_DIROPS;
}

void ll_lookup(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	wait_delay();
	const std::string dir = inodes.path(parent);
	// The kernel resolves "." and ".." itself; neither may lead out of the source.
	if (dir.empty() || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
		fuse_reply_err(req, ENOENT);
		return;
	}
	const std::string path = child_path(dir, name);
	fuse_entry_param e{};
	if (fstatat(source_fd, path.c_str(), &e.attr, AT_SYMLINK_NOFOLLOW) != 0) {
		fuse_reply_err(req, errno);
		return;
	}
	e.ino = inodes.find_or_add(path);
	e.attr.st_ino = e.ino;
	e.attr_timeout = opts.attr_ms / 1000.0;
	e.entry_timeout = 0;
	fuse_reply_entry(req, &e);
}

void ll_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *)
{
	wait_delay();
	const std::string path = inodes.path(ino);
	struct stat st{};
	if (path.empty() || fstatat(source_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
		fuse_reply_err(req, path.empty() ? ENOENT : errno);
		return;
	}
	st.st_ino = ino;
	fuse_reply_attr(req, &st, opts.attr_ms / 1000.0);
}

void ll_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
{
	wait_delay();
	if ((fi->flags & O_ACCMODE) != O_RDONLY) {
		fuse_reply_err(req, EROFS);
		return;
	}
	const std::string path = inodes.path(ino);
	const int fd = path.empty() ? -1 : openat(source_fd, path.c_str(), O_RDONLY | O_NOFOLLOW);
	if (fd < 0) {
		fuse_reply_err(req, path.empty() ? ENOENT : errno);
		return;
	}
	fi->fh = static_cast<std::uint64_t>(fd);
	// Every read comes here and waits; none is answered from the page cache.
	fi->direct_io = 1;
	fi->keep_cache = 0;
	fuse_reply_open(req, fi);
}

void ll_read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info *fi)
{
	wait_delay();
	thread_local std::vector<char> buf;
	buf.resize(size);
	const ssize_t n = pread(static_cast<int>(fi->fh), buf.data(), size, off);
	if (n < 0)
		fuse_reply_err(req, errno);
	else
		fuse_reply_buf(req, buf.data(), static_cast<size_t>(n));
}

void ll_flush(fuse_req_t req, fuse_ino_t, fuse_file_info *)
{
	// A share answers each close over the wire; the kernel waits for this.
	wait_delay();
	fuse_reply_err(req, 0);
}

void ll_release(fuse_req_t req, fuse_ino_t, fuse_file_info *fi)
{
	wait_delay();
	close(static_cast<int>(fi->fh));
	fuse_reply_err(req, 0);
}

void ll_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
{
	wait_delay();
	const std::string path = inodes.path(ino);
	const int fd = path.empty() ? -1 : openat(source_fd, path.c_str(), O_RDONLY | O_DIRECTORY);
	DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
	if (dir == nullptr) {
		const int err = path.empty() ? ENOENT : errno;
		if (fd >= 0)
			close(fd);
		fuse_reply_err(req, err);
		return;
	}
	auto *listing = new dir_listing;
	errno = 0;
	while (const dirent *d = readdir(dir)) {
		if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
			continue;
		struct stat st{};
		if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
			continue;
		listing->names.emplace_back(d->d_name);
		listing->types.push_back(st.st_mode & S_IFMT);
	}
	const int err = errno;
	closedir(dir);
	if (err != 0) {
		delete listing;
		fuse_reply_err(req, err);
		return;
	}
	fi->fh = reinterpret_cast<std::uintptr_t>(listing);
	fuse_reply_open(req, fi);
}

void ll_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *fi)
{
	wait_delay();
	const auto *listing = reinterpret_cast<const dir_listing *>(static_cast<std::uintptr_t>(fi->fh));
	const std::string dir = inodes.path(ino);
	std::vector<char> buf(size);
	size_t used = 0;
	for (auto k = static_cast<size_t>(off); k < listing->names.size(); ++k) {
		struct stat st{};
		st.st_ino = inodes.find_or_add(child_path(dir, listing->names[k].c_str()));
		st.st_mode = listing->types[k];
		const size_t n = fuse_add_direntry(req, buf.data() + used, size - used,
						   listing->names[k].c_str(), &st,
						   static_cast<off_t>(k + 1));
		if (n > size - used)
			break;
		used += n;
	}
	fuse_reply_buf(req, buf.data(), used);
}

void ll_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info *fi)
{
	wait_delay();
	delete reinterpret_cast<dir_listing *>(static_cast<std::uintptr_t>(fi->fh));
	fuse_reply_err(req, 0);
}

const fuse_opt option_specs[] = {
	{"delay_us=%u", offsetof(options, delay_us), 0},
	{"attr_ms=%u", offsetof(options, attr_ms), 0},
	FUSE_OPT_END,
};

// Takes the first argument that is not an option as the source folder and
// leaves the rest, the mount point among them, to libfuse.
int take_source(void *data, const char *arg, int key, fuse_args *)
{
	auto *o = static_cast<options *>(data);
	if (key == FUSE_OPT_KEY_NONOPT && o->source == nullptr) {
		o->source = arg;
		return 0;
	}
	return 1;
}

} // namespace

int main(int argc, char **argv)
{
	fuse_args args = FUSE_ARGS_INIT(argc, argv);
	if (fuse_opt_parse(&args, &opts, option_specs, take_source) != 0)
		return 1;
	// Defaults that the command line can override: later options win.
	fuse_opt_insert_arg(&args, 1, "-omax_threads=256,max_idle_threads=256");
	fuse_opt_add_arg(&args, "-oro,fsname=latencyfs,subtype=latencyfs");
	fuse_cmdline_opts cmd{};
	if (fuse_parse_cmdline(&args, &cmd) != 0)
		return 1;
	if (cmd.show_help || opts.source == nullptr || cmd.mountpoint == nullptr) {
		std::fputs("usage: latencyfs SOURCE MOUNTPOINT [-f] [-d] [-o delay_us=N]"
			   " [-o attr_ms=N] [-o max_threads=N]\n",
			   stderr);
		return cmd.show_help ? 0 : 1;
	}
	source_fd = open(opts.source, O_RDONLY | O_DIRECTORY);
	if (source_fd < 0) {
		std::fprintf(stderr, "latencyfs: %s: %s\n", opts.source, std::strerror(errno));
		return 1;
	}
	// Sleeps of 1 ms must not grow by the default 50 us of timer slack.
	prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

	fuse_lowlevel_ops ops{};
	ops.init = ll_init;
	ops.lookup = ll_lookup;
	ops.getattr = ll_getattr;
	ops.open = ll_open;
	ops.read = ll_read;
	ops.flush = ll_flush;
	ops.release = ll_release;
	ops.opendir = ll_opendir;
	ops.readdir = ll_readdir;
	ops.releasedir = ll_releasedir;

	int status = 1;
	fuse_session *se = fuse_session_new(&args, &ops, sizeof ops, nullptr);
	if (se != nullptr) {
		if (fuse_set_signal_handlers(se) == 0) {
			if (fuse_session_mount(se, cmd.mountpoint) == 0) {
				fuse_daemonize(cmd.foreground);
				fuse_loop_config *config = fuse_loop_cfg_create();
				fuse_loop_cfg_set_max_threads(config, cmd.max_threads);
				fuse_loop_cfg_set_idle_threads(config, cmd.max_idle_threads);
				status = fuse_session_loop_mt(se, config) == 0 ? 0 : 1;
				fuse_loop_cfg_destroy(config);
				fuse_session_unmount(se);
			}
			fuse_remove_signal_handlers(se);
		}
		fuse_session_destroy(se);
	}
	std::free(cmd.mountpoint);
	fuse_opt_free_args(&args);
	close(source_fd);
	return status;
}
