// The name test of the texture registry.
#include "SharedResource_TCPP.h"

#include <cstring>

bool SharedResourceNameMatches(const std::string& recordName, const std::string& name) {
    return !recordName.empty() && _stricmp(recordName.c_str(), name.c_str()) == 0;
}
