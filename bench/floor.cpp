// The floor that the program's cost is measured against, one file at a time:
//   enccheck_floor              for each name in tmp-list.txt, open the file,
//                               read its first 4097 bytes and close it
//   enccheck_floor --walk PATH  walk PATH recursively and do the same for
//                               each regular file found
// with no cleaning beyond the line end, no scan, no sorting and no report.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

int main(int argc, char **argv)
{
	int status = 0;
	if (argc >= 2 && std::strcmp(argv[1], "--walk") == 0) {
		for (int k = 2; k < argc; ++k)
			walk(argv[k]);
	} else {
		status = read_list();
	}
	// Printing a value that depends on the reads keeps them in the program.
	std::printf("%lu\n", sum);
	return status;
}
