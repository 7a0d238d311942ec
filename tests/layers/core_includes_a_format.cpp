// Built only by the layers test, which passes when this does not build: a
// file of formats/core, which every format uses, that includes a format.
#include "formats/core/verdict.h"
#include "formats/zip/reader.h"
