// The names of the volumes of split archives, as each format's reader tells
// them, and whether a walk checks a file of such a name.
#include "formats/rar/reader.h"
#include "formats/sevenz/reader.h"
#include "scanner/document_name.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveNames, VolumesAndExtensionsThatAWalkChecks)
{
	struct Case {
		const char *name;
		unsigned sevenz_volume;
		bool rar_old_volume;
		bool walked;
	} cases[] = {
	    {"a.7z", 0, false, true},	     {"a.RAR", 0, false, true},	      {"a.part1.rar", 0, false, true},
	    {"a.7z.001", 1, false, true},    {"dir/a.7Z.0042", 42, false, true}, {"a.r00", 0, true, true},
	    {"a.S12", 0, true, true},	     {"a.001", 0, false, false},	      {"a.7z.00x", 0, false, false},
	    {"a.7z.01", 0, false, false},    {"a.r0", 0, false, false},	      {"a.rx0", 0, false, false},
	    {"x7z.001", 0, false, false},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(sevenz_volume_number(c.name), c.sevenz_volume) << c.name;
		EXPECT_EQ(is_rar_old_volume_name(c.name), c.rar_old_volume) << c.name;
		EXPECT_EQ(is_document_name(c.name), c.walked) << c.name;
	}
}

} // namespace
