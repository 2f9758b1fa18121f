// 2D drawing built on immediate mode, common to both back ends.
#include "GDraw2D.h"

#include <cmath>

#include "GImmediate.h"
#include "GRenderState.h"
#include "GRenderTexture.h"
#include "GShader.h"
#include "GTexture.h"
#include "LogFile.h"
#include "LogRepeats.h"

namespace G {

namespace {

// NaN counts as 0.
float ClampAlpha(float alpha) {
    // One comparison folds negatives and NaN to 0, and the next line caps the top, so -0.3 gives 0
    // and 1.7 gives 1.
    if (!(alpha >= 0.0f)) return 0.0f;
    return alpha > 1.0f ? 1.0f : alpha;
}

// White with the alpha in the top byte; alpha is already clamped to 0..1.
uint32_t WhiteWithAlpha(float alpha) { return uint32_t(double(alpha) * 4278190080.0) | 0x00FFFFFFu; }

// Turns the depth test off for one draw and puts back what was there.
class DepthTestOff {
public:
    // The state is read before it is switched off, so the destructor puts back exactly what the
    // caller had, on or off.
    DepthTestOff() : m_was(GetState(STATE_DEPTH_TEST)) { SetState(STATE_DEPTH_TEST, false); }
    ~DepthTestOff() { SetState(STATE_DEPTH_TEST, m_was); }

private:
    bool m_was;
};

// A texture whose load failed stays blank for the whole run, and the scenes draw theirs at every frame
// (the chooser's cursor, the chat's scroll bar): the run's limit writes the first draws whole and
// counts the others, since a call stack walked at every frame would take the frame rate with it.
bool IsBlank(const Texture& texture) {
    // Both a handle with no record and a record marked TEXTYPE_FREE count as blank.
    const TextureData* data = texture.GetData();
    if (data && data->type != TEXTYPE_FREE) return false;
    // The message is also the repeat key, so every blank draw in the run shares one count,
    // whichever texture caused it.
    RunRepeats().WriteWithCallStack(kBlankTextureDraw, std::string(kBlankTextureDraw) + "\n");
    return true;
}

// One quad vertex: position in the current transform and a packed colour.
struct Corner {
    float x, y;
    uint32_t color;
};

// A fan over four corners with the texture coordinates (0,0) (1,0) (1,1) (0,1).
void TexturedQuad(const Corner corners[4]) {
    // The texture coordinates go with the corners in the order top-left, top-right, bottom-right,
    // bottom-left, so callers must pass corners in that order; the four-vertex fan makes triangles
    // (0,1,2) and (0,2,3).
    static const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    IMBegin(PRIM_TRIANGLE_FAN);
    for (int i = 0; i < 4; ++i) {
        IMColor(corners[i].color);
        IMTexCoord2v(texCoords[i]);
        IMPosition2(corners[i].x, corners[i].y);
    }
    IMEnd();
}

void StretchedQuad(float x1, float y1, float x2, float y2, const Texture& texture, const uint32_t colors[4]) {
    if (IsBlank(texture)) return;
    // Both corners move by the same 0.005, so the size is unchanged: a quad from 10 to 20 becomes
    // 10.005 to 20.005.
    x1 += 0.005f;
    y1 += 0.005f;
    x2 += 0.005f;
    y2 += 0.005f;
    texture.Set(0);
    Shader::UseFixedFunction();
    // Culling is turned off so the quad shows whichever way its corners wind, for example with x2
    // left of x1, and the caller's mode is restored afterwards.
    CullMode cull = GetCullMode();
    SetCullMode(CULL_NONE);
    {
        // The inner block restores the depth test before the cull mode, undoing the changes in
        // reverse order.
        DepthTestOff depth;
        const Corner corners[4] = {{x1, y1, colors[0]}, {x2, y1, colors[1]}, {x2, y2, colors[2]}, {x1, y2, colors[3]}};
        TexturedQuad(corners);
    }
    SetCullMode(cull);
}

void CenteredQuad(float centerX, float centerY, float angle, float scaleX, float scaleY, const Texture& texture,
                  const uint32_t colors[4]) {
    if (IsBlank(texture)) return;
    // Half extents come from the texture size: a 64-pixel-wide texture at scale 0.5 gives hw 16,
    // so the corners sit at -16 and 16.
    const float hw = float(texture.GetWidth()) * 0.5f * scaleX;
    const float hh = float(texture.GetHeight()) * 0.5f * scaleY;
    Corner corners[4] = {{-hw, -hh, colors[0]}, {hw, -hh, colors[1]}, {hw, hh, colors[2]}, {-hw, hh, colors[3]}};
    // The corners are still relative to the origin here, so the rotation turns the quad about its
    // own centre; the trigonometry is skipped when the angle is exactly 0.
    if (angle != 0.0f) {
        const float c = std::cos(angle), s = std::sin(angle);
        for (Corner& corner : corners) {
            const float x = corner.x, y = corner.y;
            // For example, the corner (16,0) at an angle of pi/2 moves to about (0,16).
            corner.x = c * x - s * y;
            corner.y = s * x + c * y;
        }
    }
    // Translation comes after rotation; done the other way round, the quad would swing about the
    // origin instead of spinning in place.
    for (Corner& corner : corners) {
        corner.x += centerX;
        corner.y += centerY;
    }
    texture.Set(0);
    Shader::UseFixedFunction();
    // Unlike StretchedQuad, the cull mode is left as the caller set it.
    DepthTestOff depth;
    TexturedQuad(corners);
}

}  // namespace

void DrawPoint2D(float x, float y, uint32_t color) {
    // The texture on stage 0 is unbound so only the vertex colour shows.
    Texture::Unset(0);
    Shader::UseFixedFunction();
    DepthTestOff depth;
    IMBegin(PRIM_POINTS);
    IMColor(color);
    IMPosition2(x, y);
    IMEnd();
}

// The 3D forms leave the depth test as it is.
void DrawPoint3D(float x, float y, float z, uint32_t color) {
    Texture::Unset(0);
    Shader::UseFixedFunction();
    IMBegin(PRIM_POINTS);
    IMColor(color);
    IMPosition3(x, y, z);
    IMEnd();
}

void DrawLine2D(float x1, float y1, uint32_t color1, float x2, float y2, uint32_t color2) {
    Texture::Unset(0);
    Shader::UseFixedFunction();
    DepthTestOff depth;
    IMBegin(PRIM_LINES);
    IMColor(color1);
    IMPosition2(x1, y1);
    IMColor(color2);
    IMPosition2(x2, y2);
    IMEnd();
}

void DrawLine3D(float x1, float y1, float z1, uint32_t color1, float x2, float y2, float z2, uint32_t color2) {
    Texture::Unset(0);
    Shader::UseFixedFunction();
    IMBegin(PRIM_LINES);
    IMColor(color1);
    IMPosition3(x1, y1, z1);
    IMColor(color2);
    IMPosition3(x2, y2, z2);
    IMEnd();
}

void DrawRect(float x, float y, float width, float height, uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft,
              uint32_t bottomRight) {
    Texture::Unset(0);
    Shader::UseFixedFunction();
    // Each channel of the centre is the mean of the four corners, rounded down.
    uint32_t center = 0;
    // Each channel's sum is at most 1,020, so it fits. For example, channel bytes 0xFF, 0x00, 0x00
    // and 0x01 sum to 256, giving 64 at the centre.
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = ((topLeft >> shift) & 255) + ((topRight >> shift) & 255) + ((bottomLeft >> shift) & 255) +
                       ((bottomRight >> shift) & 255);
        center |= (sum / 4) << shift;
    }
    DepthTestOff depth;
    // The centre vertex followed by the four corners, closed back at top-left, makes four
    // triangles. Each edge blends between its two corners toward the averaged centre.
    IMBegin(PRIM_TRIANGLE_FAN);
    IMColor(center);
    IMPosition2(x + width * 0.5f, y + height * 0.5f);
    IMColor(topLeft);
    IMPosition2(x, y);
    IMColor(topRight);
    IMPosition2(x + width, y);
    IMColor(bottomRight);
    IMPosition2(x + width, y + height);
    IMColor(bottomLeft);
    IMPosition2(x, y + height);
    IMColor(topLeft);
    IMPosition2(x, y);
    IMEnd();
}

void DrawTexture(float x, float y, const Texture& texture, float alpha) {
    if (IsBlank(texture)) return;
    // The quad takes the texture's own size, one unit per texel in the current transform.
    const float w = float(texture.GetWidth()), h = float(texture.GetHeight());
    // An alpha of 0.5 gives 0x7FFFFFFF, and 1 gives 0xFFFFFFFF.
    const uint32_t color = WhiteWithAlpha(ClampAlpha(alpha));
    x += 0.005f;
    y += 0.005f;
    texture.Set(0);
    Shader::UseFixedFunction();
    DepthTestOff depth;
    const Corner corners[4] = {{x, y, color}, {x + w, y, color}, {x + w, y + h, color}, {x, y + h, color}};
    TexturedQuad(corners);
}

void DrawTextureStretched(float x1, float y1, float x2, float y2, const Texture& texture, float alpha) {
    const uint32_t color = WhiteWithAlpha(ClampAlpha(alpha));
    const uint32_t colors[4] = {color, color, color, color};
    StretchedQuad(x1, y1, x2, y2, texture, colors);
}

void DrawTextureStretchedColors(float x1, float y1, float x2, float y2, const Texture& texture, uint32_t topLeft,
                                uint32_t topRight, uint32_t bottomRight, uint32_t bottomLeft) {
    // This order puts bottom-right before bottom-left, unlike DrawRect, which takes bottomLeft
    // first.
    const uint32_t colors[4] = {topLeft, topRight, bottomRight, bottomLeft};
    StretchedQuad(x1, y1, x2, y2, texture, colors);
}

void DrawTextureCentered(float centerX, float centerY, float angle, float scale, const Texture& texture, float alpha) {
    const uint32_t color = WhiteWithAlpha(ClampAlpha(alpha));
    const uint32_t colors[4] = {color, color, color, color};
    // The single scale is used for both axes.
    CenteredQuad(centerX, centerY, angle, scale, scale, texture, colors);
}

void DrawTextureCenteredColors(float centerX, float centerY, float angle, float scaleX, float scaleY,
                               const Texture& texture, uint32_t topLeft, uint32_t topRight, uint32_t bottomRight,
                               uint32_t bottomLeft) {
    const uint32_t colors[4] = {topLeft, topRight, bottomRight, bottomLeft};
    CenteredQuad(centerX, centerY, angle, scaleX, scaleY, texture, colors);
}

// There is no blank check here, and the shader, depth test and cull mode are not touched, so the
// quad draws with whatever state is current.
void DrawRenderTexture(float x, float y, const RenderTexture& texture, float alpha) {
    const float w = float(texture.GetWidth()), h = float(texture.GetHeight());
    const uint32_t color = WhiteWithAlpha(ClampAlpha(alpha));
    x += 0.005f;
    y += 0.005f;
    texture.Set(0);
    const Corner corners[4] = {{x, y, color}, {x + w, y, color}, {x + w, y + h, color}, {x, y + h, color}};
    TexturedQuad(corners);
}

}  // namespace G
