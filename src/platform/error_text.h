// The words of the C library for an error number, safe to call from any
// thread.
#ifndef ENCCHECK_ERROR_TEXT_H
#define ENCCHECK_ERROR_TEXT_H

#include <string>

// Returns what strerror says of `errnum`, without strerror's shared buffer.
// Example: error_text(ENOENT) gives "No such file or directory".
std::string error_text(int errnum);

#endif
