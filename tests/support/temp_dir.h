// A fresh temporary folder for one test, removed with everything in it.
#ifndef ENCCHECK_TEMP_DIR_H
#define ENCCHECK_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class TempDir {
public:
	TempDir()
	{
		std::string tmpl =
		    (std::filesystem::temp_directory_path() / "enccheck-test-XXXXXX").string();
		if (mkdtemp(tmpl.data()) == nullptr)
			throw std::runtime_error("mkdtemp failed");
		path_ = tmpl;
	}
	~TempDir()
	{
		std::error_code ec;
		std::filesystem::remove_all(path_, ec);
	}
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;

	const std::filesystem::path &path() const { return path_; }

	// Writes `bytes` to the file `name` in the folder and returns its path.
	std::filesystem::path write(const std::string &name, const std::string &bytes) const
	{
		const auto p = path_ / name;
		std::ofstream(p, std::ios::binary) << bytes;
		return p;
	}

private:
	std::filesystem::path path_;
};

#endif
