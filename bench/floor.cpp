// The floor that the program's cost is measured against: for each name in
// tmp-list.txt, open the file, read its first 4097 bytes and close it, with
// no cleaning beyond the line end, no scan and no report.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main()
{
	std::FILE *list = std::fopen("tmp-list.txt", "r");
	if (list == nullptr)
		return 1;
	char line[1024];
	unsigned char buf[4097];
	unsigned long sum = 0;

	while (std::fgets(line, 1023, list) != nullptr) {
		line[std::strcspn(line, "\r\n")] = '\0';
		if (line[0] == '\0')
			continue;
		const int fd = open(line, O_RDONLY);
		if (fd < 0)
			continue;
		if (read(fd, buf, sizeof buf) > 0)
			sum += buf[0];
		close(fd);
	}
	// Printing a value that depends on the reads keeps them in the program.
	std::printf("%lu\n", sum);
	return 0;
}
