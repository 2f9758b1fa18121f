// Moving the engine's 4 x 4 matrices (16 floats, row by row) into and out of Direct3D matrices.
#pragma once
#include <d3d9.h>

#include <cstring>

namespace DXG {

inline void IdentityD3D(D3DMATRIX* out) {
    memset(out, 0, sizeof *out);
    out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
}

// Direct3D applies matrices to row vectors, the engine to column vectors: world and view
// matrices cross over transposed.
inline void MatrixToD3D(const float* elements, bool transpose, D3DMATRIX* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = transpose ? elements[c * 4 + r] : elements[r * 4 + c];
}

inline void MatrixFromD3D(const D3DMATRIX& d3d, bool transpose, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = transpose ? d3d.m[c][r] : d3d.m[r][c];
}

}  // namespace DXG
