// The graphics back-end contract: everything a back end (code/d3d9, code/opengl) defines, and
// the neutral services it may use.
//
// Each program links the neutral layer (code/graphics) and exactly one back end. A back end
// includes this header and defines every function and member listed below, with the signatures
// of their one declaration: here for the calls that only the neutral layer makes (namespace
// BackEnd and the neutral services), in the neutral header named by each group for the rest. One
// that lacks any of them fails to link, naming what is missing (GBackEnd.cpp names each item once,
// so this holds even where the program itself never calls it). Each group says what the neutral
// layer has already done before it calls in; a back end repeats none of it.
//
// A back end also defines its parts of the shared records, which the neutral headers only
// declare: STex_API_Data (textures), SVB_API_Data and SIB_API_Data (buffers), SRendTex_API_Data
// (render textures) and SShaderApiData (shaders).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "GBColor.h"
#include "GDevice.h"
#include "GDraw.h"
#include "GImmediate.h"
#include "GIndexBuffer.h"
#include "GRenderState.h"
#include "GRenderTexture.h"
#include "GShader.h"
#include "GTexture.h"
#include "GTransform.h"
#include "GVertexBuffer.h"
#include "GViewport.h"
#include "Math3D.h"

namespace G {

// ==== Start-up check ====
// Run by the entry once before Init. Neutral: nothing; the entry shows the warning and stops
// when IsApiMissing is true. The back end defines (GDevice.h):
//   CheckSystem, IsApiMissing

// ==== Device and frames ====
// Neutral (GDevice.cpp): the three callback lists, the device-lost flag (SetDeviceLost runs the
// lost or restored callbacks on a change), the graphics lock, the at-exit check and
// DefaultWindowedSetup. The back end's Init applies ResetRenderState once its device works; its
// Shutdown starts with CallShutdownCallbacks; its BeginFrame reports loss and recovery through
// SetDeviceLost. The back end defines (GDevice.h):
//   Init, Shutdown, HasFailed, IsInitialized, IsColor32, HasStencil, CanTwoSidedStencil,
//   GetSetup, ChangeResolution, BeginFrame, EndFrame0, EndFrame1

// ==== Render states, transforms and draw calls ====
// Neutral (GRenderState.cpp, GTransform.cpp): SetCullFlip and GetCullFlip (the flag lives in the
// neutral layer), ResetRenderState, the viewport rectangles, ResetViewport, Begin2D and
// Begin2DFullScreen; each is made of the calls below.
namespace BackEnd {
// Neutral: state < STATE_COUNT (other values set nothing and read false).
void SetState(State state, bool on);
bool GetState(State state);
// Neutral: mode is 0, 1 or 2 (any other value arrives as CULL_NONE). Honours GetCullFlip().
void SetCullMode(CullMode mode);
// Neutral: func < COMPARE_COUNT (other values set nothing).
void SetDepthFunc(CompareFunc func);
void SetAlphaFunc(CompareFunc func);
void SetStencilFunc(CompareFunc func, int reference);
// Neutral: each op < STENCIL_OP_COUNT (otherwise nothing is set).
void SetStencilOp(bool backFace, StencilOp fail, StencilOp depthFail, StencilOp pass);
// Neutral: each factor is at most BLEND_SRC_ALPHA_SAT (larger values arrive as that).
void SetBlendFunc(BlendFactor source, BlendFactor destination);
// Neutral: stencilBuffer is set only when the caller asked for it, the Setup has a stencil
// (HasStencil) and the current target has one (IsTargetWithoutStencil false).
void Clear(uint32_t color, bool colorBuffer, bool depthBuffer, bool stencilBuffer, uint32_t stencilValue);
// Neutral: the matrix, viewport and out pointers are not null.
void SetProjectionMatrix(const Mat4& matrix);
void GetProjectionMatrix(Mat4& out);
void SetViewMatrix(const Mat4& matrix);
void GetViewMatrix(Mat4& out);
void SetWorldMatrix(const Mat4& matrix);
void GetWorldMatrix(Mat4& out);
void SetViewport(const Viewport& viewport);
void GetViewport(Viewport& out);
// Where the rasteriser samples pixel x, measured from x in pixels: 0.5 where pixel x is the square
// from x to x + 1 and sampled in its middle (OpenGL), 0 where it is sampled at x itself (Direct3D
// 9). Begin2D moves its rectangle by the difference to 0.5, so that both back ends draw a sprite at
// whole coordinates on the same pixels, one texel a pixel.
float PixelSampleOffset();
}  // namespace BackEnd
// Neutral: nothing (the back ends read and report these differently). The back end defines
// (GRenderState.h):
//   GetCullMode, GetDepthFunc, GetAlphaFunc, SetAlphaRef, GetAlphaRef, GetStencilFunc,
//   GetStencilRef, GetStencilFailOp, GetStencilDepthFailOp, GetStencilPassOp
// Neutral: nothing; each back end reports missing buffers in its own words. The back end defines
// (GDraw.h):
//   RenderTris, RenderLines, RenderPoints, RenderIndTris

// ==== Immediate mode ====
// Neutral (GImmediate.cpp): CheckColorRange, which the colour calls use on float components; the
// 2D drawing of GDraw2D.h is built on these. Neutral: nothing else (the back ends keep their own
// block and type checks). The back end defines (GImmediate.h):
//   IMBegin, IMEnd, IMPosition2, IMPosition2v, IMPosition3, IMPosition3v, IMPosition4,
//   IMPosition4v, IMColor, IMColor3, IMColor3v, IMColor4, IMColor4v, IMNormal3, IMNormal3v,
//   IMTexCoord1, IMTexCoord2, IMTexCoord2v, IMTexCoord3, IMTexCoord3v, IMTexCoord4, IMTexCoord4v

// ==== Vertex and index buffers ====
// Neutral (GVertexBuffer.cpp, GIndexBuffer.cpp): the current-buffer slots (GetCurrent, and the
// setters below for the back end), Free (drops the record, clears the slots naming the handle),
// the accessors, ~IndexBuffer (Free), the records' Empty, and the locks' GetData (hands out the
// address the back end's lock stored in m_data and marks the record written).
// The back end defines these members:
//   VertexBuffer::~VertexBuffer()    ends with Free()
//   bool VertexBuffer::Create(uint32_t vertexCount, const VertexFormat&, uint32_t stride,
//                             bool dynamic, bool writeOnly, LogRepeats*)
//   void VertexBuffer::Set()          sets the slot through SetCurrentVertexBuffer
//   static void VertexBuffer::Unset()
//   void VertexBuffer::SRFreeData()
//   static void VertexBuffer::HandleDeviceLost(), HandleDeviceRestored()
//   VertexBufferLock::VertexBufferLock(VertexBuffer*, bool discard, LogRepeats*), ~VertexBufferLock()
//   bool IndexBuffer::Create(uint16_t indexCount, bool dynamic, bool writeOnly, LogRepeats*)
//   void IndexBuffer::Set()           sets the slot through SetCurrentIndexBuffer
//   static void IndexBuffer::Unset()
//   void IndexBuffer::SRFreeData()
//   static void IndexBuffer::HandleDeviceLost(), HandleDeviceRestored()
//   IndexBufferLock::IndexBufferLock(IndexBuffer*, bool discard, LogRepeats*), ~IndexBufferLock()
// Each reports its failures through the LogRepeats* it is given (null: straight to the log).
// Neutral services for the back end:
void SetCurrentVertexBuffer(VertexBuffer* buffer);
void SetCurrentIndexBuffer(IndexBuffer* buffer);

// ==== Textures ====
// Neutral (GTexture.cpp): the handle's constructor and destructor with their misuse reports,
// ClearInfo, the lock's pixel access, and these two, which call the back end:
//   Texture::LoadFile: returns at once when the handle already holds that file (ignoring case);
//     otherwise releases the handle's record, refuses type TEXTYPE_FREE, takes the graphics lock
//     and shares a record already loaded under that name; only then calls LoadTextureFile, still
//     under the lock, with an empty handle.
//   Texture::Create: releases the handle's record and refuses sides or depth that are not powers
//     of two; then calls CreateTexture with an empty handle. The cube checks stay with each back
//     end (their texts differ).
namespace BackEnd {
// ".t3d" layer lists go to Load3DTexture (ImageLoader.h); images pass CheckImageFile before any
// decoder opens them, and CheckImageSides. Every failure goes through repeats (null: straight to the log).
bool LoadTextureFile(Texture& texture, const std::string& file, bool colourKey, TextureType type, bool mipmaps,
                     bool smooth, LogRepeats* repeats);
// Its failures go through repeats (null: straight to the log).
bool CreateTexture(Texture& texture, uint32_t width, uint32_t height, TextureType type, uint32_t depth, bool mipmaps,
                   LogRepeats* repeats);
// What the texture reports call the platform objects a texture holds: "d3d" or "GL".
const char* ResourceWord();
}  // namespace BackEnd
// The back end defines these members (no neutral check before them):
//   bool Texture::Load(const std::string&, TextureType, bool mipmaps, bool smooth)
//   bool Texture::LoadCC(const std::string&)
//   bool Texture::Recreate()
//   void Texture::Set(int stage) const
//   static void Texture::Unset(int stage)
//   void Texture::SetWrap(bool wrapU, bool wrapV, bool wrapW)
//   void Texture::SetFilter(int mode)
//   bool Texture::IsEmpty() const
//   void Texture::SRFreeData()
//   static void Texture::ReleaseAll()
//   TextureLock::TextureLock(Texture*, bool read, bool write, LogRepeats*), ~TextureLock()
//     (both report through m_repeats)
//   bool TextureLock::GetData(void** bits, uint32_t* pitch, uint32_t* slicePitch,
//                             uint32_t* bitsPerPixel, uint32_t* width, uint32_t* height, uint32_t* depth)
//   bool TextureLock::GetCubeFaceData(int face, void** bits, uint32_t* pitch,
//                                     uint32_t* bitsPerPixel, uint32_t* width, uint32_t* height)
// Neutral services for the back end:
inline bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }
// The image-file rule shared by both back ends: sides must be powers of two; otherwise logs
// "Unable to load image" with the reason and the call stack (through repeats when given), and returns false.
bool CheckImageSides(const std::string& file, uint32_t width, uint32_t height, LogRepeats* repeats = nullptr);

// ==== Image decoding and 3D textures ====
// Neutral (ImageLoader.cpp): CheckImageFile (the name and header check every image passes before a
// decoder opens it), LoadedImage (GDI+ decoding) and Load3DTexture, which checks every layer's
// header (a volume's against GetTextureLimits, the sum against the image bound), then builds the
// volume through Texture::Create and fills it through a TextureLock, one decoded layer at a time.
// The back end defines (GTexture.h): the device's largest texture sides and volume extent as its
// start-up check found them, 0 before it ran and a volume extent of 0 without volume textures:
//   TextureLimits GetTextureLimits()

// ==== Render textures ====
// Neutral (GRenderTexture.h): the handle's destructor and Free, the accessors, Mat4MakeLookAt.
// The back end defines these members (no neutral check before them):
//   RenderTexture::RenderTexture()
//   bool RenderTexture::Create(uint32_t width, uint32_t height, bool cube, bool stencil)
//   bool RenderTexture::BeginRender(bool setProjection, float nearZ, float farZ,
//                                   const Viewport*, int face)
//   void RenderTexture::EndRender()          clears the target-without-stencil flag
//   void RenderTexture::Set(int stage) const sets it when the target has no stencil
//   static Mat4 RenderTexture::GetCubeFaceViewMatrix(int face, const Vector3& position)
//   void RenderTexture::SRFreeData()
// Neutral services for the back end: the flag Clear reads before it calls BackEnd::Clear.
bool IsTargetWithoutStencil();
void SetTargetWithoutStencil(bool withoutStencil);

// ==== Shaders ====
// Neutral (GShaderRegistry.cpp): the registry of live shaders; the back end's constructor adds
// the shader, its destructor removes it and its Load records the names (ShaderRegistry::SetFiles).
// The back end adds its own file suffixes. It defines these members (no neutral check before them):
//   Shader::Shader(), ~Shader()
//   bool Shader::Load(const std::string& vertexName, const std::string& fragmentName)
//   void Shader::Use()
//   static void Shader::UseFixedFunction()
//   static void Shader::UploadMatrices()
//   static Shader* Shader::GetCurrent()
//   bool Shader::FindConstant(const std::string&)
//   void Shader::SetInt(const std::string&, const int&)
//   void Shader::SetFloat1 .. SetFloat4(const std::string&, const float*)
//   void Shader::SetMatrix(const std::string&, const Mat2* | const Mat3* | const Mat4*, bool transpose)
//   void Shader::SetSampler(const std::string&, int unit)

// ==== Colour packing ====
// Neutral (GBColor.cpp): ColorFromBytes, ColorFromFloats and ColorByteFromFloat, which pack in
// the order PackedColorRedHigh answers. The back end defines (GBColor.h):
//   PackedColorRedHigh

// Names every item above once (GBackEnd.cpp); never called.
void NameTheBackEndContract(Texture& texture, RenderTexture& renderTexture, Shader& shader, VertexBuffer& vertexBuffer,
                            IndexBuffer& indexBuffer);

}  // namespace G
