// enccheck: with no argument, the classic run over the workbooks named in
// tmp-list.txt; with arguments, the scanner over paths or a list.
#include "classic/run.h"
#include "crypto/crypto.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/status.h"
#include "scanner/exit_status.h"
#include "scanner/scanner.h"

#include <cstdio>
#include <string>

namespace {

// Starts the crypto library before the scanner opens any file: libgcrypt
// reads /proc/sys/crypto/fips_enabled as it starts and aborts the process
// when it cannot, as when the open files are at their limit. Returns false,
// having said why on standard error, when it cannot start.
bool start_crypto()
{
	if (const int e = open_file_refused(); e != 0) {
		std::fputs(("enccheck: " + Status::system(e, "cannot start the crypto library").text() + "\n").c_str(),
			   stderr);
		return false;
	}
	if (!crypto::ready()) {
		std::fputs("enccheck: cannot start the crypto library\n", stderr);
		return false;
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	// Scripts read the output byte for byte: no "\r" before each "\n".
	set_binary_mode(stdout);
	if (argc > 1) {
		if (!start_crypto())
			return exit_code(ExitStatus::something_failed);
		return exit_code(run_scanner(argc, argv));
	}
	return run_classic();
}
