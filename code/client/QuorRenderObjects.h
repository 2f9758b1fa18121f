// The item renderer: the objects of the map cells as 3D models chosen through "data\items\items.txt".
#pragma once
#include <string>
#include <vector>

#include "GBMesh.h"
#include "GShader.h"

class LogRepeats;

namespace QUOR {

class RenderObjects {
public:
    // Object numbers are 16-bit: the item list's highest number is clamped to this.
    static constexpr int kMaxObjectNumber = 65535;
    // A map object that is never drawn as an item.
    static constexpr int kHiddenObject = 2400;

    // Loads the shader, the placeholder model and the item list with its models.
    RenderObjects();
    ~RenderObjects();
    RenderObjects(const RenderObjects&) = delete;
    RenderObjects& operator=(const RenderObjects&) = delete;

    // Cells x0 <= x < x1, y0 <= y < y1.
    void SetRange(int x0, int x1, int y0, int y1);
    void Render();

    // One entry per object number from 0 to the item list's highest; entry 0 is empty.
    const std::vector<G::Model>& GetModels() const { return m_models; }

private:
    void ReadItemLine(int lineNumber, const std::string& line, int highest, LogRepeats& repeats);

    std::vector<G::Model> m_models;
    int m_x0 = 0;
    int m_x1 = 0;
    int m_y0 = 0;
    int m_y1 = 0;
    G::Shader m_shader;  // declared last: freed before the models
};

}  // namespace QUOR
