// Compiled as a source of the database layer: its own headers and those of the
// layer below are there.
#include "db/QXDataSet.h"
#include "platform/IniFile.h"
