// Neutral services for the back ends, and the one place that names every item of the back-end
// contract (GBackEnd.h), so a back end that lacks one fails to link.
#include "GBackEnd.h"

namespace G {

namespace {
// Whether the current render target lacks a stencil buffer; it starts false.
bool g_targetWithoutStencil = false;
}  // namespace

// The neutral Clear reads this and then does not pass a stencil request on to BackEnd::Clear.
bool IsTargetWithoutStencil() { return g_targetWithoutStencil; }
// By the contract, a back end's RenderTexture::Set sets this for a target without a stencil, and
// EndRender clears it.
void SetTargetWithoutStencil(bool withoutStencil) { g_targetWithoutStencil = withoutStencil; }

// Never called. It names each function and member a back end defines, so that a program or test
// program linked with a back end that lacks one fails to link with that name, even when nothing
// else in the program uses it.
void NameTheBackEndContract(Texture& texture, RenderTexture& renderTexture, Shader& shader, VertexBuffer& vertexBuffer,
                            IndexBuffer& indexBuffer) {
    // These locals only give each call below an argument of the right type; the function never
    // runs, so their values never matter.
    std::string text;
    int number = 0;
    float values[16] = {};
    Mat4 matrix;
    Viewport viewport = {};
    uint32_t word = 0;
    void* bits = nullptr;

    // Start-up check and device calls, as declared in GDevice.h.
    CheckSystem(&number, &text);
    IsApiMissing();
    Init(nullptr, nullptr);
    Shutdown();
    HasFailed();
    IsInitialized();
    IsColor32();
    HasStencil();
    CanTwoSidedStencil();
    GetSetup();
    ChangeResolution(0, 0);
    BeginFrame(0, false, false);
    EndFrame0();
    EndFrame1();

    // Calls that only the neutral layer makes, hence the BackEnd qualifier.
    BackEnd::SetState(STATE_DEPTH_TEST, false);
    BackEnd::GetState(STATE_DEPTH_TEST);
    BackEnd::SetCullMode(CULL_NONE);
    BackEnd::SetDepthFunc(COMPARE_NEVER);
    BackEnd::SetAlphaFunc(COMPARE_NEVER);
    BackEnd::SetStencilFunc(COMPARE_NEVER, 0);
    BackEnd::SetStencilOp(false, STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP);
    BackEnd::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
    BackEnd::Clear(0, false, false, false, 0);
    BackEnd::SetProjectionMatrix(matrix);
    BackEnd::GetProjectionMatrix(matrix);
    BackEnd::SetViewMatrix(matrix);
    BackEnd::GetViewMatrix(matrix);
    BackEnd::SetWorldMatrix(matrix);
    BackEnd::GetWorldMatrix(matrix);
    BackEnd::SetViewport(viewport);
    BackEnd::GetViewport(viewport);
    BackEnd::PixelSampleOffset();
    BackEnd::ResourceWord();
    // Render-state readers and draw calls that the back end defines for GRenderState.h and
    // GDraw.h.
    GetCullMode();
    GetDepthFunc();
    GetAlphaFunc();
    SetAlphaRef(0);
    GetAlphaRef();
    GetStencilFunc(false);
    GetStencilRef(false);
    GetStencilFailOp(false);
    GetStencilDepthFailOp(false);
    GetStencilPassOp(false);
    RenderTris(0, 0);
    RenderLines(0);
    RenderPoints(0);
    RenderIndTris(0);

    // Every immediate-mode entry point; the v forms take their values from an array.
    IMBegin(PRIM_POINTS);
    IMEnd();
    IMPosition2(0, 0);
    IMPosition2v(values);
    IMPosition3(0, 0, 0);
    IMPosition3v(values);
    IMPosition4(0, 0, 0, 0);
    IMPosition4v(values);
    IMColor(0);
    IMColor3(0, 0, 0);
    IMColor3v(values);
    IMColor4(0, 0, 0, 0);
    IMColor4v(values);
    IMNormal3(0, 0, 0);
    IMNormal3v(values);
    IMTexCoord1(0);
    IMTexCoord2(0, 0);
    IMTexCoord2v(values);
    IMTexCoord3(0, 0, 0);
    IMTexCoord3v(values);
    IMTexCoord4(0, 0, 0, 0);
    IMTexCoord4v(values);

    {
        // Declaring a buffer here also names the back end's destructor, which runs at the end of
        // this block.
        VertexBuffer other;
        vertexBuffer.Create(0, VertexFormat(), 0, false, false);
        vertexBuffer.Set();
        VertexBuffer::Unset();
        vertexBuffer.SRFreeData();
        VertexBuffer::HandleDeviceLost();
        VertexBuffer::HandleDeviceRestored();
        // A lock named only by its construction also names its destructor, which runs at the
        // closing brace.
        VertexBufferLock lock(&vertexBuffer, false);
    }
    // Index-buffer members, named the same way as the vertex buffer above.
    indexBuffer.Create(0, false, false);
    indexBuffer.Set();
    IndexBuffer::Unset();
    indexBuffer.SRFreeData();
    IndexBuffer::HandleDeviceLost();
    IndexBuffer::HandleDeviceRestored();
    { IndexBufferLock lock(&indexBuffer, false); }

    // The two calls that the neutral Texture::LoadFile and Texture::Create forward to.
    BackEnd::LoadTextureFile(texture, text, false, TEXTYPE_FILE, false, false, nullptr);
    BackEnd::CreateTexture(texture, 0, 0, TEXTYPE_RGBA, 0, false, nullptr);
    GetTextureLimits();
    texture.Load(text, TEXTYPE_FILE, false, false);
    texture.LoadCC(text);
    texture.Recreate();
    texture.Set(0);
    Texture::Unset(0);
    texture.SetWrap(false, false, false);
    texture.SetFilter(0);
    texture.IsEmpty();
    texture.SRFreeData();
    Texture::ReleaseAll();
    {
        // One scoped lock names the texture lock's constructor, its destructor and both data
        // getters.
        TextureLock lock(&texture, false, false);
        lock.GetData(&bits, &word, &word, &word, &word, &word, &word);
        lock.GetCubeFaceData(0, &bits, &word, &word, &word, &word);
    }

    { RenderTexture other; }
    // Render-texture members; the block above names the default constructor.
    renderTexture.Create(0, 0, false, false);
    renderTexture.BeginRender(false, 0, 0, &viewport, 0);
    renderTexture.EndRender();
    renderTexture.Set(0);
    RenderTexture::GetCubeFaceViewMatrix(0, Vector3());
    renderTexture.SRFreeData();

    { Shader other; }
    // Shader members; the block above names the constructor and destructor.
    shader.Load(text, text);
    shader.Use();
    Shader::UseFixedFunction();
    Shader::UploadMatrices();
    Shader::GetCurrent();
    shader.FindConstant(text);
    shader.SetInt(text, number);
    shader.SetFloat1(text, values);
    shader.SetFloat2(text, values);
    shader.SetFloat3(text, values);
    shader.SetFloat4(text, values);
    // The pointer type picks the SetMatrix overload, so a typed null names the Mat2 and Mat3 forms
    // and &matrix names the Mat4 one.
    shader.SetMatrix(text, static_cast<const Mat2*>(nullptr), false);
    shader.SetMatrix(text, static_cast<const Mat3*>(nullptr), false);
    shader.SetMatrix(text, &matrix, false);
    shader.SetSampler(text, 0);

    // The packing-order query that the colour packers of GBColor.cpp follow.
    PackedColorRedHigh();
}

}  // namespace G
