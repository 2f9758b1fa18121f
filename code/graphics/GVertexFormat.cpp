// Vertex format sizes, common to both back ends.
#include "GVertexFormat.h"

#include "LogFile.h"

namespace G {

uint32_t VertexElementSize(uint32_t type) {
    // Indexed by VertexElementType: 1-4 floats, then the packed colour.
    static constexpr uint32_t kSizes[] = {4, 8, 12, 16, 4};
    static_assert(sizeof kSizes / sizeof kSizes[0] == VET_COUNT, "one size per element type");
    return type < VET_COUNT ? kSizes[type] : 0;
}

}  // namespace G

uint32_t VertexFormatSize(const G::VertexFormat& format) {
    uint32_t size = 0;
    for (const G::VertexElement& element : format) {
        if (element.type >= G::VET_COUNT) {
            ErrorLog << "Bad type found in vertex format.\n  -call stack:\n" << GetCallStack() << "\n";
            continue;
        }
        size += G::VertexElementSize(element.type);
    }
    return size;
}
