// The OpenDocument side of the structural check: whether a package's
// manifest declares that its files are encrypted.
#ifndef ENCCHECK_ODF_H
#define ENCCHECK_ODF_H

#include <string_view>

// The namespace of the manifest's elements.
inline constexpr std::string_view manifest_namespace =
    "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

// Returns whether the manifest text `xml` (the bytes of META-INF/manifest.xml,
// or the first part of them) holds an element whose local name is
// "encryption-data" in the manifest namespace, under whatever prefix, or none
// when that namespace is the default one. Comments, CDATA sections and
// processing instructions are skipped; the text need not be well formed, so
// a manifest cut short is checked as far as it goes.
// Example: `<m:manifest xmlns:m="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">
// <m:file-entry><m:encryption-data/></m:file-entry></m:manifest>` gives true;
// the same with m bound to another namespace gives false.
bool manifest_declares_encryption(std::string_view xml);

#endif
