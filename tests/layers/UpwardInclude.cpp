// Compiled as a source of the database layer, which lies below the conversion:
// the build must refuse this include.
#include "conversion/DatenObjektAlsTolvane.h"
