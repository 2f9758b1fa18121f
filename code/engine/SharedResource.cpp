// The lookup tests of the shared-record registries.
#include "SharedResource_TCPP.h"

#include <cstring>

bool SharedResourceNameMatches(const std::string& recordName, const std::string& name) {
    return !recordName.empty() && _stricmp(recordName.c_str(), name.c_str()) == 0;
}

namespace G {

bool ModelKeyMatches(const ModelKey& key, const std::string& recordPath, bool recordReadable, bool recordIsInstance) {
    if (key.instance || recordIsInstance || key.path.empty()) return false;
    return _stricmp(recordPath.c_str(), key.path.c_str()) == 0 && (key.readable != 0) == recordReadable;
}

}  // namespace G
