// D3DX 9 loaded at run time: each function the back end calls, looked up by name in d3dx9_28.dll.
#include "DXGD3DX.h"

#include <type_traits>

namespace DXG {

// The default name LoadD3DX asks for; g_library points here until a test names another library,
// and SetD3DXLibraryForTests points it back here when given null.
const char kD3DXLibrary[] = "d3dx9_28.dll";

namespace {

// Each pointer has the type of the headers' own declaration, calling convention included (WINAPI:
// stdcall on the i686 build, where calling through a cdecl pointer would corrupt the stack).
// Naming the declarations in decltype only reads their types; nothing is imported.
struct Functions {
    // Every member stays null until a LoadD3DX call finds all nine names. Each wrapper in D3DX
    // tests its own member first, so a call made before a complete load returns
    // D3DERR_NOTAVAILABLE or null instead of jumping through a null pointer.
    decltype(&::D3DXCompileShaderFromFileA) compileShaderFromFile = nullptr;
    decltype(&::D3DXGetVertexShaderProfile) getVertexShaderProfile = nullptr;
    decltype(&::D3DXGetPixelShaderProfile) getPixelShaderProfile = nullptr;
    decltype(&::D3DXGetImageInfoFromFileA) getImageInfoFromFile = nullptr;
    decltype(&::D3DXCreateTextureFromFileExA) createTextureFromFileEx = nullptr;
    decltype(&::D3DXCreateRenderToSurface) createRenderToSurface = nullptr;
    decltype(&::D3DXCreateRenderToEnvMap) createRenderToEnvMap = nullptr;
    decltype(&::D3DXMatrixMultiply) matrixMultiply = nullptr;
    decltype(&::D3DXMatrixTranspose) matrixTranspose = nullptr;
};
// A build-time check on one member: if the headers declared the functions with another calling
// convention, the build stops here instead of calling with the wrong stack cleanup at run time.
static_assert(std::is_same<decltype(Functions::matrixMultiply),
                           D3DXMATRIX*(WINAPI*)(D3DXMATRIX*, const D3DXMATRIX*, const D3DXMATRIX*)>::value,
              "D3DX functions are WINAPI");

// Replaced only as a whole, by a LoadD3DX whose lookups all succeeded, so it never holds a mix of
// pointers from a failed lookup. After a failed retry, the set from an earlier complete load stays
// in place.
Functions g_functions;
// The pointer is stored, not the text, so a name given to SetD3DXLibraryForTests must outlive
// every later LoadD3DX call.
const char* g_library = kD3DXLibrary;

// Casts GetProcAddress's FARPROC through void* to the exact pointer type of the member. out is
// written either way, null when the name is not exported, and the result says whether it was
// found.
template <class Pointer>
bool Find(HMODULE library, const char* name, Pointer* out) {
    *out = reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return *out != nullptr;
}

}  // namespace

void SetD3DXLibraryForTests(const char* name) { g_library = name ? name : kD3DXLibrary; }

const char* D3DXLibraryName() { return g_library; }

bool LoadD3DX() {
    // GetModuleHandleA reuses a copy already in the process without taking a reference; otherwise
    // LoadLibraryA maps it. The handle is never freed, so the stored pointers stay valid for the
    // whole run.
    HMODULE library = GetModuleHandleA(g_library);
    if (!library) library = LoadLibraryA(g_library);
    if (!library) return false;
    // Lookups fill a local set. The && chain stops at the first missing name, so later members of
    // found stay null, and found is then discarded.
    Functions found;
    const bool complete = Find(library, "D3DXCompileShaderFromFileA", &found.compileShaderFromFile) &&
                          Find(library, "D3DXGetVertexShaderProfile", &found.getVertexShaderProfile) &&
                          Find(library, "D3DXGetPixelShaderProfile", &found.getPixelShaderProfile) &&
                          Find(library, "D3DXGetImageInfoFromFileA", &found.getImageInfoFromFile) &&
                          Find(library, "D3DXCreateTextureFromFileExA", &found.createTextureFromFileEx) &&
                          Find(library, "D3DXCreateRenderToSurface", &found.createRenderToSurface) &&
                          Find(library, "D3DXCreateRenderToEnvMap", &found.createRenderToEnvMap) &&
                          Find(library, "D3DXMatrixMultiply", &found.matrixMultiply) &&
                          Find(library, "D3DXMatrixTranspose", &found.matrixTranspose);
    if (complete) g_functions = found;
    return complete;
}

namespace D3DX {

HRESULT CompileShaderFromFileA(LPCSTR file, const D3DXMACRO* defines, ID3DXInclude* include, LPCSTR function,
                               LPCSTR profile, DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** messages,
                               ID3DXConstantTable** constantTable) {
    // Same arguments in the same order as the D3DX function; only the availability check is added.
    if (!g_functions.compileShaderFromFile) return D3DERR_NOTAVAILABLE;
    return g_functions.compileShaderFromFile(file, defines, include, function, profile, flags, shader, messages,
                                             constantTable);
}

LPCSTR GetVertexShaderProfile(IDirect3DDevice9* device) {
    return g_functions.getVertexShaderProfile ? g_functions.getVertexShaderProfile(device) : nullptr;
}

LPCSTR GetPixelShaderProfile(IDirect3DDevice9* device) {
    return g_functions.getPixelShaderProfile ? g_functions.getPixelShaderProfile(device) : nullptr;
}

HRESULT GetImageInfoFromFileA(LPCSTR file, D3DXIMAGE_INFO* info) {
    if (!g_functions.getImageInfoFromFile) return D3DERR_NOTAVAILABLE;
    return g_functions.getImageInfoFromFile(file, info);
}

HRESULT CreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height, UINT mipLevels,
                                 DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                 D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                 IDirect3DTexture9** texture) {
    if (!g_functions.createTextureFromFileEx) return D3DERR_NOTAVAILABLE;
    return g_functions.createTextureFromFileEx(device, file, width, height, mipLevels, usage, format, pool, filter,
                                               mipFilter, colorKey, info, palette, texture);
}

HRESULT CreateRenderToSurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, BOOL depthStencil,
                              D3DFORMAT depthStencilFormat, ID3DXRenderToSurface** out) {
    if (!g_functions.createRenderToSurface) return D3DERR_NOTAVAILABLE;
    return g_functions.createRenderToSurface(device, width, height, format, depthStencil, depthStencilFormat, out);
}

HRESULT CreateRenderToEnvMap(IDirect3DDevice9* device, UINT size, UINT mipLevels, D3DFORMAT format, BOOL depthStencil,
                             D3DFORMAT depthStencilFormat, ID3DXRenderToEnvMap** out) {
    if (!g_functions.createRenderToEnvMap) return D3DERR_NOTAVAILABLE;
    return g_functions.createRenderToEnvMap(device, size, mipLevels, format, depthStencil, depthStencilFormat, out);
}

// Before a complete load this returns null and leaves out untouched, rather than returning out as
// the library function does.
D3DXMATRIX* MatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    return g_functions.matrixMultiply ? g_functions.matrixMultiply(out, m1, m2) : nullptr;
}

D3DXMATRIX* MatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    return g_functions.matrixTranspose ? g_functions.matrixTranspose(out, m) : nullptr;
}

}  // namespace D3DX

}  // namespace DXG
