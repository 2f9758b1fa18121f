// The process-wide memory manager.
#include "CMemMan.h"

void CMemMan::CheckTypeName(const char*, const char*) {}
