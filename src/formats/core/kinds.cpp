// The lookup of a kind's row by its name.
#include "formats/core/kinds.h"

const EncryptionKind *find_kind(std::string_view name)
{
	for (const EncryptionKind &k : encryption_kinds)
		if (name == k.name)
			return &k;
	return nullptr;
}
