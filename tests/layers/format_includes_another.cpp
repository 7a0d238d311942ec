// Built only by the layers test, which passes when this does not build: a
// file of the ZIP folder that includes the compound file's reader.
#include "formats/zip/reader.h"
#include "formats/cfb/reader.h"
