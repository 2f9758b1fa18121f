// The colour-range report both back ends' immediate modes use.
#include "GImmediate.h"

#include "LogFile.h"

namespace G {

void CheckColorRange(const float* value) {
    if (*value < 0.0f || *value > 1.0f)
        ErrorLog << "Invalid float range for a color: " << double(*value) << "\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
}

}  // namespace G
