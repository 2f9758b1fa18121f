// Direct3D 9 shaders: HLSL compiled through D3DX, constant tables and the standard matrix uniforms.
#include <cstring>
#include <string>

#include "CMemMan.h"
#include "DXGD3DX.h"
#include "DXGDevice.h"
#include "GShaderRegistry.h"
#include "LogFile.h"

namespace {

// Where a named constant lives: the constant table that owns it and its handle there. Find returns
// it with found false and both pointers null when neither table has the name.
struct ConstantRef {
    bool found = false;
    ID3DXConstantTable* table = nullptr;
    D3DXHANDLE handle = nullptr;
};

// Which product UploadMatrices builds for a standard uniform; WORLD_ROT uploads the same world
// matrix as MODEL.
enum MatrixChoice { MVP, VIEW_PROJECTION, MODEL_VIEW, MODEL, VIEW, PROJECTION, WORLD_ROT };

// One row of kStandardUniforms; row i pairs with SShaderApiData::standard[i], which holds where
// that name was found in the loaded shader.
struct StandardUniform {
    const char* name;
    bool transpose;  // SetMatrixTranspose rather than SetMatrix
    MatrixChoice matrix;
};

// Slot order of the standard uniforms; a shader source uses any subset of them by name.
constexpr StandardUniform kStandardUniforms[] = {
    {"ModelViewProjectionMatrix", true, MVP},         // T(V.W).P
    {"ViewProjectionMatrix", true, VIEW_PROJECTION},  // T(V).P
    {"ModelViewMatrix", true, MODEL_VIEW},            // W.V
    {"ModelMatrix", false, MODEL},
    {"ViewMatrix", true, VIEW},
    {"ProjectionMatrix", true, PROJECTION},
    {"WorldRotMatrix[0]", false, WORLD_ROT},
};
// Seven rows, which also sizes SShaderApiData::standard.
constexpr int kStandardCount = sizeof kStandardUniforms / sizeof kStandardUniforms[0];

// The shader last bound by Use, or null after UseFixedFunction. UploadMatrices reads its cached
// slots, and the destructor and Load compare against it so they can unbind before releasing the
// stages.
G::Shader* g_currentShader = nullptr;
// Lets Find log a name it cannot find; Load turns it off while probing the standard names.
bool g_missingUniformWarnings = true;

// Releases a COM reference and nulls the pointer, so a second call or a null pointer does nothing.
template <class T>
void ReleaseRef(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The code of a compiled file, or null; with logging the failures and warnings are reported.
ID3DXBuffer* CompileFile(const std::string& file, const char* profile, bool logging, ID3DXConstantTable** table) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    // Entry point "main" with no macros or include handler; when table is non-null, D3DX writes
    // the constant table for this compile into it.
    HRESULT result =
        DXG::D3DX::CompileShaderFromFileA(file.c_str(), nullptr, nullptr, "main", profile, 0, &code, &messages, table);
    // A success that still yields no code counts as a failure too.
    if (FAILED(result) || !code) {
        if (logging) {
            ShaderLog << "Failed to compile shader: " << file << ":\n";
            // The message buffer need not end in a nul, so strnlen caps the text at the buffer
            // size.
            if (messages)
                ShaderLog << std::string(
                    static_cast<const char*>(messages->GetBufferPointer()),
                    strnlen(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize()));
            ErrorLog << "Failed to compile shader: " << file << "\n";
        }
        ReleaseRef(messages);
        ReleaseRef(code);
        // Drops any table from the failed compile, so on failure the caller's pointer is left null
        // and no reference is held.
        if (table) ReleaseRef(*table);
        return nullptr;
    }
    // Messages after a successful compile are warnings: logged only with logging, but released in
    // either case.
    if (messages) {
        if (logging) {
            ShaderLog << "Shader warning(s) (" << file << "):\n"
                      << std::string(
                             static_cast<const char*>(messages->GetBufferPointer()),
                             strnlen(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize()))
                      << "\n";
        }
        ReleaseRef(messages);
    }
    // The caller owns the returned buffer and must Release it.
    return code;
}

void LogCreateFailure(const std::string& file) {
    ShaderLog << "Failed to create shader (" << file
              << "), though it did compile... hardware can't handle it "
                 "probably.\n";
}

// One compile and create with one profile. On any failure *table is null and nothing is held; on
// success the caller owns both the shader and its table.
IDirect3DVertexShader9* MakeVertexAttempt(const std::string& file, const char* profile, bool logging,
                                          ID3DXConstantTable** table) {
    *table = nullptr;
    ID3DXBuffer* code = CompileFile(file, profile, logging, table);
    if (!code) return nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    IDirect3DDevice9* device = DXG::Device();
    // A missing device counts as a creation failure. The bytecode buffer is released on both
    // paths; only the shader and the table are handed back.
    if (!device || FAILED(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader)) ||
        !shader) {
        if (logging) LogCreateFailure(file);
        ReleaseRef(code);
        ReleaseRef(*table);
        return nullptr;
    }
    ReleaseRef(code);
    return shader;
}

// Tries vs_2_0, then vs_1_0, without logging; only the last try, vs_3_0, logs. A source that needs
// vs_3_0 therefore fails the first two quietly and is reported, or loaded, by the third.
IDirect3DVertexShader9* MakeVertexShader(const std::string& file, ID3DXConstantTable** table) {
    if (IDirect3DVertexShader9* shader = MakeVertexAttempt(file, "vs_2_0", false, table)) return shader;
    if (IDirect3DVertexShader9* shader = MakeVertexAttempt(file, "vs_1_0", false, table)) return shader;
    IDirect3DVertexShader9* shader = MakeVertexAttempt(file, "vs_3_0", true, table);
    // The note is written only when the startup caps report a vertex shader major version below 3.
    if (shader && DXG::StartupCaps.vertexShaderMajor < 3)
        ShaderLog << "note: " << file << " loaded, but likely running in software.\n";
    return shader;
}

// Tries ps_2_0 and then ps_2_a, both with logging, so a source that needs ps_2_a logs its ps_2_0
// failure before it loads. A creation failure is always logged.
IDirect3DPixelShader9* MakePixelShader(const std::string& file, ID3DXConstantTable** table) {
    *table = nullptr;
    ID3DXBuffer* code = CompileFile(file, "ps_2_0", true, table);
    if (!code) code = CompileFile(file, "ps_2_a", true, table);
    if (!code) return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    IDirect3DDevice9* device = DXG::Device();
    if (!device || FAILED(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader)) ||
        !shader) {
        LogCreateFailure(file);
        ReleaseRef(code);
        ReleaseRef(*table);
        return nullptr;
    }
    ReleaseRef(code);
    return shader;
}

// The engine's matrices and D3DX's are both 16 floats row by row.
void ReadMatrix(void (*getter)(Mat4*), D3DXMATRIX* out) {
    // Filled through the engine's getter, then copied into the D3DX matrix; the static_assert
    // below checks the D3DX side of the layout.
    float elements[16];
    getter(reinterpret_cast<Mat4*>(elements));
    *out = D3DXMATRIX(elements);
}

}  // namespace

// The Direct3D state a G::Shader owns through m_api: both constant tables, both stage objects, and
// the cached standard uniform slots that a successful Load fills.
struct SShaderApiData {
    ID3DXConstantTable* vertexTable = nullptr;
    ID3DXConstantTable* pixelTable = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    ConstantRef standard[kStandardCount];

    // Drops the four COM objects but leaves standard as it is. Those slots are read only while the
    // shader is loaded and current, and Load refills them before it sets m_loaded.
    void Release() {
        ReleaseRef(vertexTable);
        ReleaseRef(pixelTable);
        ReleaseRef(vertexShader);
        ReleaseRef(pixelShader);
    }

    // Searches the vertex table first, then the pixel table. A name present in both resolves to
    // the vertex constant and logs a warning with the call stack.
    ConstantRef Find(const std::string& name) const {
        ConstantRef result;
        if (vertexTable) {
            if (D3DXHANDLE handle = vertexTable->GetConstantByName(nullptr, name.c_str())) {
                if (pixelTable && pixelTable->GetConstantByName(nullptr, name.c_str())) {
                    std::string line = "Warning: constant name(" + name +
                                       ") exists in both fragment and vertex shader... fragment constant is "
                                       "unreachable.\n";
                    ErrorLog << line;
                    ShaderLog << line << "  -call stack:\n" << GetCallStack() << "\n";
                }
                result.found = true;
                result.table = vertexTable;
                result.handle = handle;
                return result;
            }
        }
        if (pixelTable) {
            if (D3DXHANDLE handle = pixelTable->GetConstantByName(nullptr, name.c_str())) {
                result.found = true;
                result.table = pixelTable;
                result.handle = handle;
                return result;
            }
        }
        // With no table at all the lookup fails silently; otherwise a miss is logged only while
        // warnings are on.
        if (g_missingUniformWarnings && (vertexTable || pixelTable)) {
            ShaderLog << "Warning: Asking for constant (" << name << ") in a shader, but it's not there.\n"
                      << "  -call stack:\n"
                      << GetCallStack() << "\n";
        }
        return result;
    }
};

// ReadMatrix and SetMatrixElements build a D3DXMATRIX from a plain 16-float array, which needs
// this size.
static_assert(sizeof(D3DXMATRIX) == 16 * sizeof(float), "a D3DX matrix is 16 floats");

namespace G {

// Registers with ShaderRegistry at once; the shader stays unloaded, and Use falls back to fixed
// function, until Load succeeds.
Shader::Shader() : m_api(new2(SShaderApiData, SShaderApiData)), m_loaded(false) { ShaderRegistry::Add(this); }

// Unbinds first if this is the current shader, so the device is not left bound to stages that are
// about to be released.
Shader::~Shader() {
    ShaderRegistry::Remove(this);
    if (g_currentShader == this) UseFixedFunction();
    m_api->Release();
    delete2(m_api);
}

// Loads name + ".hlsl_v" and/or name + ".hlsl_f"; an empty name skips that stage. It succeeds only
// when every requested stage was made. With both names given and only the vertex stage built it
// returns false; with an empty fragment name and a vertex stage built it returns true.
bool Shader::Load(const std::string& vertexName, const std::string& fragmentName) {
    // Records the file names before any early return, so the registry holds them even when this
    // load fails.
    ShaderRegistry::SetFiles(this, vertexName, fragmentName);
    // The stages about to be released may be bound: drop them from the device first.
    if (g_currentShader == this) UseFixedFunction();
    m_api->Release();
    m_loaded = false;
    // The previous stages are already released here, so a failure leaves the shader unloaded
    // rather than keeping its old code.
    if (!DXG::CheckInitialized("G::Shader::Load")) return false;

    if (!vertexName.empty()) m_api->vertexShader = MakeVertexShader(vertexName + ".hlsl_v", &m_api->vertexTable);
    if (!fragmentName.empty()) {
        std::string file = fragmentName + ".hlsl_f";
        // Without pixel shader support in the startup caps, pixelShader stays null, so a requested
        // fragment stage makes Load fail below.
        if (DXG::StartupCaps.pixelShaders) {
            m_api->pixelShader = MakePixelShader(file, &m_api->pixelTable);
        } else {
            std::string line = "Cannot compile Fragment Shader on this hardware: " + file + "\n";
            ErrorLog << line;
            ShaderLog << line;
        }
    }
    if (!m_api->vertexShader && !m_api->pixelShader) {
        m_api->Release();
        return false;
    }
    // A stage counts as satisfied when it was made or was never requested.
    if ((m_api->vertexShader || vertexName.empty()) && (m_api->pixelShader || fragmentName.empty())) {
        // Shaders use any subset of the standard names, so missing ones are probed without
        // warnings; warnings are restored before returning.
        g_missingUniformWarnings = false;
        for (int i = 0; i < kStandardCount; ++i) m_api->standard[i] = m_api->Find(kStandardUniforms[i].name);
        g_missingUniformWarnings = true;
        m_loaded = true;
        return true;
    }
    m_api->Release();
    return false;
}

// An unloaded shader binds fixed function instead. Otherwise both stages are bound, and a null
// stage falls back to fixed function for that stage only.
void Shader::Use() {
    if (!m_loaded) {
        UseFixedFunction();
        return;
    }
    if (IDirect3DDevice9* device = DXG::Device()) {
        device->SetVertexShader(m_api->vertexShader);
        device->SetPixelShader(m_api->pixelShader);
    }
    // Must come before UploadMatrices, which reads its slots through g_currentShader rather than
    // this.
    g_currentShader = this;
    UploadMatrices();
}

void Shader::UseFixedFunction() {
    if (IDirect3DDevice9* device = DXG::Device()) {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    g_currentShader = nullptr;
}

Shader* Shader::GetCurrent() { return g_currentShader; }

// Reads the engine's projection, view and world matrices on every call and writes each standard
// uniform the current shader has. It does nothing with no current shader or no device.
void Shader::UploadMatrices() {
    IDirect3DDevice9* device = DXG::Device();
    if (!g_currentShader || !device) return;
    D3DXMATRIX P, V, W, product;
    ReadMatrix(GetProjectionMatrix, &P);
    ReadMatrix(GetViewMatrix, &V);
    ReadMatrix(GetWorldMatrix, &W);

    // Slots the shader lacks are skipped, so only the products it uses are computed.
    for (int i = 0; i < kStandardCount; ++i) {
        const ConstantRef& slot = g_currentShader->m_api->standard[i];
        if (!slot.found) continue;
        D3DXMATRIX matrix;
        switch (kStandardUniforms[i].matrix) {
            case MVP:
                DXG::D3DX::MatrixMultiply(&product, &V, &W);
                DXG::D3DX::MatrixTranspose(&product, &product);
                DXG::D3DX::MatrixMultiply(&matrix, &product, &P);
                break;
            case VIEW_PROJECTION:
                DXG::D3DX::MatrixTranspose(&product, &V);
                DXG::D3DX::MatrixMultiply(&matrix, &product, &P);
                break;
            case MODEL_VIEW:
                DXG::D3DX::MatrixMultiply(&matrix, &W, &V);
                break;
            case MODEL:
            case WORLD_ROT:
                matrix = W;
                break;
            case VIEW:
                matrix = V;
                break;
            case PROJECTION:
                matrix = P;
                break;
        }
        // The row's transpose flag picks the upload call; the products above are built in D3DX's
        // row-major order.
        if (kStandardUniforms[i].transpose)
            slot.table->SetMatrixTranspose(device, slot.handle, &matrix);
        else
            slot.table->SetMatrix(device, slot.handle, &matrix);
    }
}

// A miss here also logs, because warnings are on outside Load.
bool Shader::FindConstant(const std::string& name) { return m_api->Find(name).found; }

void Shader::SetInt(const std::string&, const int&) { ErrorLog << "Shader::SetInt not implemented yet in DX.\n"; }

// Looks the name up on every call. A missing constant, no device or null values does nothing;
// count is in floats, so SetFloat3 writes three.
static void SetFloats(SShaderApiData* api, const std::string& name, const float* values, UINT count) {
    ConstantRef ref = api->Find(name);
    IDirect3DDevice9* device = DXG::Device();
    if (ref.found && device && values) ref.table->SetFloatArray(device, ref.handle, values, count);
}

void Shader::SetFloat1(const std::string& name, const float* values) { SetFloats(m_api, name, values, 1); }
void Shader::SetFloat2(const std::string& name, const float* values) { SetFloats(m_api, name, values, 2); }
void Shader::SetFloat3(const std::string& name, const float* values) { SetFloats(m_api, name, values, 3); }
void Shader::SetFloat4(const std::string& name, const float* values) { SetFloats(m_api, name, values, 4); }

// The constant table reads a whole 4 x 4 matrix: smaller ones go in its top-left corner, zeros elsewhere.
static void SetMatrixElements(SShaderApiData* api, const std::string& name, const float* elements, int n,
                              bool transpose) {
    ConstantRef ref = api->Find(name);
    IDirect3DDevice9* device = DXG::Device();
    if (!ref.found || !device || !elements) return;
    float full[16] = {};
    // Row r and column c of the n by n source go to full[r * 4 + c]. For n = 3, source element 5
    // (row 1, column 2) lands at full[6].
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) full[r * 4 + c] = elements[r * n + c];
    D3DXMATRIX matrix(full);
    if (transpose)
        ref.table->SetMatrixTranspose(device, ref.handle, &matrix);
    else
        ref.table->SetMatrix(device, ref.handle, &matrix);
}

// The Mat2 is read as 4 floats, row by row.
void Shader::SetMatrix(const std::string& name, const Mat2* matrix, bool transpose) {
    SetMatrixElements(m_api, name, reinterpret_cast<const float*>(matrix), 2, transpose);
}
void Shader::SetMatrix(const std::string& name, const Mat3* matrix, bool transpose) {
    SetMatrixElements(m_api, name, reinterpret_cast<const float*>(matrix), 3, transpose);
}
void Shader::SetMatrix(const std::string& name, const Mat4* matrix, bool transpose) {
    SetMatrixElements(m_api, name, reinterpret_cast<const float*>(matrix), 4, transpose);
}

void Shader::SetSampler(const std::string&, int) {}

}  // namespace G
