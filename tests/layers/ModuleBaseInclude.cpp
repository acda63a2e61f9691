// Compiled as a source of the module base, which lies below the connection and
// conversion modules that build on it: the build must refuse this include.
#include "connection/DatenDBBasis.h"
