// Built only by the layers test, which passes when this does not build: the
// look inside archives including the scanner above it.
#include "inside/inside.h"
#include "scanner/options.h"
