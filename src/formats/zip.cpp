// The ZIP side of the structural check.
#include "formats/zip.h"

Classification classify_zip(ByteSource &, const unsigned char *, std::size_t)
{
	return {};
}
