// The manifest check: encryption data found under any prefix bound to the
// manifest namespace, and not in comments, foreign namespaces or out of scope.
#include "formats/odf.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string ns = "\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"";

struct Case {
	const char *what;
	std::string xml;
	bool encrypted;
};

// Each manifest gives the verdict of its case.
TEST(ManifestDeclaresEncryption, Table)
{
	const Case cases[] = {
	    {"the usual prefix", manifest_xml("manifest", true), true},
	    {"the usual prefix, no encryption", manifest_xml("manifest", false), false},
	    {"another prefix", manifest_xml("m", true), true},
	    {"the default namespace", manifest_xml("", true), true},
	    {"the default namespace, no encryption", manifest_xml("", false), false},
	    {"a whole package encrypted",
	     "<manifest:manifest xmlns:manifest=" + ns +
		 "><manifest:file-entry manifest:full-path=\"/\"/><manifest:file-entry "
		 "manifest:full-path=\"encrypted-package\"><manifest:encryption-data><manifest:"
		 "keyinfo/></manifest:encryption-data></manifest:file-entry></manifest:manifest>",
	     true},
	    {"single quotes and spaces around =",
	     "<q:manifest xmlns:q = '" + ns.substr(1, ns.size() - 2) +
		 "'><q:encryption-data\n/></q:manifest>",
	     true},
	    {"a prefix bound to another namespace",
	     "<manifest:manifest xmlns:manifest=" + ns +
		 " xmlns:x=\"urn:example\"><x:encryption-data/></manifest:manifest>",
	     false},
	    {"a prefix bound on the element itself",
	     "<a xmlns=\"urn:example\"><x:encryption-data xmlns:x=" + ns + "/></a>", true},
	    {"a binding out of scope after its element ends",
	     "<r><a xmlns:x=" + ns + "></a><x:encryption-data/></r>", false},
	    {"a binding made later", "<r><x:encryption-data/><a xmlns:x=" + ns + "/></r>", false},
	    {"an inner element rebinding the prefix",
	     "<m:manifest xmlns:m=" + ns +
		 "><m:file-entry "
		 "xmlns:m=\"urn:example\"><m:encryption-data/></m:file-entry></m:manifest>",
	     false},
	    {"the outer binding back after the rebinding element",
	     "<m:manifest xmlns:m=" + ns +
		 "><m:file-entry xmlns:m=\"urn:example\"/><m:encryption-data/></m:manifest>",
	     true},
	    {"no prefix without a default namespace",
	     "<manifest:manifest xmlns:manifest=" + ns + "><encryption-data/></manifest:manifest>",
	     false},
	    {"a comment",
	     "<m:manifest xmlns:m=" + ns + "><!-- <m:encryption-data/> --></m:manifest>", false},
	    {"a CDATA section",
	     "<m:manifest xmlns:m=" + ns + "><![CDATA[<m:encryption-data/>]]></m:manifest>", false},
	    {"a processing instruction",
	     "<m:manifest xmlns:m=" + ns + "><?pi <m:encryption-data/> ?></m:manifest>", false},
	    {"an attribute value",
	     "<m:manifest xmlns:m=" + ns + "><m:file-entry m:full-path=\"<m:encryption-data/>\"/>",
	     false},
	    {"a longer name", "<m:manifest xmlns:m=" + ns + "><m:encryption-database/>", false},
	    {"cut short after the name", "<m:manifest xmlns:m=" + ns + "><m:encryption-data m:ch",
	     true},
	    {"cut short in the name", "<m:manifest xmlns:m=" + ns + "><m:encryption-data", false},
	    {"an unclosed comment", "<m:manifest xmlns:m=" + ns + "><!-- <m:encryption-data/>",
	     false},
	    {"empty", "", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(manifest_declares_encryption(c.xml), c.encrypted) << c.what << "\n"
									    << c.xml;
}

// Deep nesting: 100000 open elements binding the prefix elsewhere hide the
// manifest namespace until an element binds it on itself.
TEST(ManifestDeclaresEncryption, DeepNesting)
{
	std::string xml;
	for (int k = 0; k < 100000; ++k)
		xml += "<a xmlns:p=\"urn:example\">";
	for (int k = 0; k < 100000; ++k)
		xml += "<p:encryption-data/>";
	EXPECT_FALSE(manifest_declares_encryption(xml));
	xml += "<p:encryption-data xmlns:p=" + ns + "/>";
	EXPECT_TRUE(manifest_declares_encryption(xml));
}

} // namespace
