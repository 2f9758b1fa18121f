// Matrix transposition for the transforms the back ends hand over.
#include "GTransform.h"

Mat4 Mat4Transpose(const Mat4& matrix) {
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = matrix[c][r];
    return out;
}

void Mat4TransposeInPlace(Mat4& matrix) { matrix = Mat4Transpose(matrix); }
