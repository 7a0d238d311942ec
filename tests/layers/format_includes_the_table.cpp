// Built only by the layers test, which passes when this does not build: a
// file of the compound file's folder that includes the table of formats
// above it.
#include "formats/cfb/reader.h"
#include "formats/format_table.h"
