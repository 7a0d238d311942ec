// Built only by the layers test, which passes when this does not build: a
// reader of formats/ that includes the scanner, a layer above it.
#include "formats/zip/reader.h"
#include "scanner/options.h"
