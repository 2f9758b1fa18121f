// D3DX 9 loaded at run time, as Direct3D 9 is: the back end calls every D3DX function through a
// pointer looked up by name, so a machine without the library reaches the start-up check's
// warning instead of being refused by the system before the program starts.
#pragma once
#include <d3dx9.h>

namespace DXG {

// The library file: D3DX 9, its version 28.
extern const char kD3DXLibrary[];

// Loads the library (once; it stays loaded) and looks up every function below. False when the
// library or one of its functions is missing; the functions looked up before stay in use.
bool LoadD3DX();
// The library LoadD3DX loads: tests name one that is not there; null restores kD3DXLibrary.
void SetD3DXLibraryForTests(const char* name);
// The library LoadD3DX loads now.
const char* D3DXLibraryName();

// The D3DX functions of the back end, same arguments and results. Before a successful LoadD3DX
// the HRESULT ones return D3DERR_NOTAVAILABLE, the others null.
namespace D3DX {
HRESULT CompileShaderFromFileA(LPCSTR file, const D3DXMACRO* defines, ID3DXInclude* include, LPCSTR function,
                               LPCSTR profile, DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** messages,
                               ID3DXConstantTable** constantTable);
LPCSTR GetVertexShaderProfile(IDirect3DDevice9* device);
LPCSTR GetPixelShaderProfile(IDirect3DDevice9* device);
HRESULT GetImageInfoFromFileA(LPCSTR file, D3DXIMAGE_INFO* info);
HRESULT CreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height, UINT mipLevels,
                                 DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                 D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                 IDirect3DTexture9** texture);
HRESULT CreateRenderToSurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, BOOL depthStencil,
                              D3DFORMAT depthStencilFormat, ID3DXRenderToSurface** out);
HRESULT CreateRenderToEnvMap(IDirect3DDevice9* device, UINT size, UINT mipLevels, D3DFORMAT format, BOOL depthStencil,
                             D3DFORMAT depthStencilFormat, ID3DXRenderToEnvMap** out);
D3DXMATRIX* MatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
D3DXMATRIX* MatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
}  // namespace D3DX

}  // namespace DXG
