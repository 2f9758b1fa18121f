// Vector and matrix operations; errors go to the error log and leave the outputs untouched.
#include "Math3D.h"

#include <cmath>
#include <cstdlib>

#include "LogFile.h"

// The single near-zero threshold for every test in this file: vector lengths, the determinant,
// pivots, elimination factors and the ray-plane denominator. It is absolute, so a valid but very
// small input (a camera offset of 1e-6, say) counts as zero.
static const float kEpsilon = 1e-5f;

float Vector2::Length() const { return sqrtf(LengthSq()); }

float Vector3::Length() const { return sqrtf(LengthSq()); }

// Goes through the same path as Vector3NormalizeInPlace, so a near-zero vector logs the warning
// and is still divided.
void Vector3::Normalize() { Vector3NormalizeInPlace(*this); }

// A zero vector still gets divided (it becomes NaN): callers rely on the warning, not a substitute.
static void NormalizeWithWarning(Vector3& v, const char* warning) {
    float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    float length = sqrtf(sq);
    // The check only logs: a vector of length 1e-6 warns yet still comes out as a unit vector,
    // while a zero vector becomes NaN.
    if (length < kEpsilon) ErrorLog << warning << "  -call stack" << GetCallStack() << "\n";
    float inverse = 1.0f / length;
    v.x *= inverse;
    v.y *= inverse;
    v.z *= inverse;
}

void Vector3NormalizeInPlace(Vector3& v) { NormalizeWithWarning(v, "Attepmt to divide by 0 while normalizing.\n"); }

Vector3 Vector3Normalize(const Vector3& v) {
    Vector3 result = v;
    NormalizeWithWarning(result, "Attepmt to divide by 0 while doing normal.\n");
    return result;
}

void Vector3Cross(Vector3& out, const Vector3& a, const Vector3& b) {
    // All three components are built from a and b before the assignment, so out may be a or b.
    out = Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

Vector2 Mat2::operator*(const Vector2& v) const {
    Vector2 out;
    Mat2MulVec2(out, *this, v);
    return out;
}

Mat4 Mat4::operator*(const Mat4& b) const {
    Mat4 out;
    Mat4Multiply(out, *this, b);
    return out;
}

Vector4 Mat4::operator*(const Vector4& v) const {
    Vector4 out;
    Mat4MulVec4(out, *this, v);
    return out;
}

Mat3 Mat3Identity() { return Mat3(1, 0, 0, 0, 1, 0, 0, 0, 1); }

Mat4 Mat4Identity() { return Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

void Mat4Multiply(Mat4& out, const Mat4& a, const Mat4& b) {
    // Results go to a temporary first, so out may alias a or b; element (r, c) is row r of a
    // dotted with column c of b.
    Mat4 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r * 4 + c] = a.m[r * 4] * b.m[c] + a.m[r * 4 + 1] * b.m[4 + c] + a.m[r * 4 + 2] * b.m[8 + c] +
                             a.m[r * 4 + 3] * b.m[12 + c];
    out = t;
}

void Mat4MulVec4(Vector4& out, const Mat4& m, const Vector4& v) {
    Vector4 t;
    // v is taken as a column: each component is row r of m dotted with v, so a w of 0 drops the
    // fourth column.
    for (int r = 0; r < 4; ++r)
        t[r] = m.m[r * 4] * v.x + m.m[r * 4 + 1] * v.y + m.m[r * 4 + 2] * v.z + m.m[r * 4 + 3] * v.w;
    out = t;
}

void Mat2MulVec2(Vector2& out, const Mat2& m, const Vector2& v) {
    Vector2 t(m.m[0] * v.x + m.m[1] * v.y, m.m[2] * v.x + m.m[3] * v.y);
    out = t;
}

float Mat2Determinant(const Mat2& m) { return m.m[3] * m.m[0] - m.m[2] * m.m[1]; }

float Mat3Determinant(const Mat3& m) {
    // Cofactor expansion along the first row.
    return m.m[0] * (m.m[4] * m.m[8] - m.m[5] * m.m[7]) - m.m[1] * (m.m[3] * m.m[8] - m.m[5] * m.m[6]) +
           m.m[2] * (m.m[3] * m.m[7] - m.m[4] * m.m[6]);
}

float Mat4Determinant(const Mat4& m) {
    float result = 0;
    float sign = 1;
    // Expansion along row 0: each minor takes rows 1 to 3 without column col, and the signs
    // alternate +, -, +, -. For the identity only col 0 contributes, 1 * 1.
    for (int col = 0; col < 4; ++col) {
        Mat3 minor;
        int k = 0;
        for (int r = 1; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (c != col) minor.m[k++] = m.m[r * 4 + c];
        result += sign * m.m[col] * Mat3Determinant(minor);
        sign = -sign;
    }
    return result;
}

// Gauss-Jordan without row exchanges: a zero pivot is repaired by adding the rows below it.
bool Mat4Inverse(Mat4& out, const Mat4& m) {
    if (fabsf(Mat4Determinant(m)) < kEpsilon) {
        ErrorLog << "Attempt to take the inverse of a matrix that doesn't have an inverse.\n";
        return false;
    }
    Mat4 a = m;
    Mat4 inv = Mat4Identity();
    for (int i = 0; i < 4; ++i) {
        // Adding lower rows to row i (in a and inv alike) changes neither matrix's row space, so
        // the inverse being built stays valid.
        for (int j = i + 1; fabsf(a[i][i]) < kEpsilon && j < 4; ++j)
            for (int c = 0; c < 4; ++c) {
                a[i][c] += a[j][c];
                inv[i][c] += inv[j][c];
            }
        float pivot = a[i][i];
        // Scaling makes the pivot 1; after the whole forward pass a is upper triangular with a
        // unit diagonal.
        for (int c = 0; c < 4; ++c) {
            a[i][c] /= pivot;
            inv[i][c] /= pivot;
        }
        for (int j = i + 1; j < 4; ++j) {
            float factor = a[j][i];
            if (fabsf(factor) <= kEpsilon) continue;
            for (int c = 0; c < 4; ++c) {
                a[j][c] -= factor * a[i][c];
                inv[j][c] -= factor * inv[i][c];
            }
        }
    }
    // Back substitution left to right: each lower row already has a unit diagonal. For
    // [[1,2],[0,1]], subtracting 2 times row 1 leaves inv row 0 as [1,-2].
    for (int r = 0; r < 3; ++r)
        for (int c = r + 1; c < 4; ++c) {
            float factor = a[r][c];
            for (int k = 0; k < 4; ++k) {
                a[r][k] -= factor * a[c][k];
                inv[r][k] -= factor * inv[c][k];
            }
        }
    // out is written only here, so every failure leaves it as it was.
    out = inv;
    return true;
}

bool Mat4LookAt(Mat4& out, const Vector3& eye, const Vector3& target, const Vector3& up, bool negateUp,
                bool negateRight) {
    if ((eye - target).Length() < kEpsilon) {
        ErrorLog << "Pelkin's making another attempt to construct a singularity camera.\n";
        return false;
    }
    if (up.Length() < kEpsilon) {
        ErrorLog << "Pelkin's trying to make a camera with no orientation.\n";
        return false;
    }
    Vector3 forward = target - eye;
    Vector3NormalizeInPlace(forward);
    Vector3 right;
    Vector3Cross(right, up, forward);
    Vector3NormalizeInPlace(right);
    // Flipping right before the next cross product also flips upAxis. negateRight alone turns both
    // axes; with negateUp as well, only right ends up turned.
    if (negateRight) right = -right;
    Vector3 upAxis;
    // forward and right are perpendicular unit vectors, so their cross product already has unit
    // length.
    Vector3Cross(upAxis, forward, right);
    if (negateUp) upAxis = -upAxis;
    // Each row is an axis and its fourth entry is minus axis·eye, so the product with (eye, 1) is
    // (0, 0, 0, 1).
    out = Mat4(right.x, right.y, right.z, -right.Dot(eye), upAxis.x, upAxis.y, upAxis.z, -upAxis.Dot(eye), forward.x,
               forward.y, forward.z, -forward.Dot(eye), 0, 0, 0, 1);
    return true;
}

void Mat4Perspective(Mat4& out, float fovY, float aspect, float nearZ, float farZ) {
    // c is the cotangent of half the field of view: a fovY of pi/2 gives 1.
    float c = static_cast<float>(1.0 / tan(static_cast<double>(fovY * 0.5f)));
    out = Mat4();
    out[0][0] = aspect * c;
    out[1][1] = c;
    // For a row vector (x, y, z, 1), z' = z·f/(f-n) + n·f/(n-f) and w' = z. So z = n gives depth 0
    // and z = f gives f/f = 1.
    out[2][2] = farZ / (farZ - nearZ);
    out[2][3] = 1;
    out[3][2] = nearZ * farZ / (nearZ - farZ);
}

bool RayPlaneIntersect(const Ray& ray, const Plane& plane, Vector3& out) {
    float denominator = plane.normal.Dot(ray.direction);
    // Written as a negated comparison so that a NaN denominator is rejected along with
    // near-parallel rays.
    if (!(fabsf(denominator) > kEpsilon)) return false;
    // This is the solution of normal·(origin + t·direction) + d = 0. A negative t, a hit behind
    // the origin, is still returned.
    float t = -(plane.normal.Dot(ray.origin) + plane.d) / denominator;
    out = ray.origin + ray.direction * t;
    return true;
}

void Plane::FromPointAndNormal(const Vector3& point, const Vector3& n) {
    normal = n;
    Vector3NormalizeInPlace(normal);
    // With the normal at unit length, normal·x + d is the signed distance of x. For example, a
    // point of (0,5,0) and a normal of (0,2,0) give (0,1,0) and d = -5.
    d = -normal.Dot(point);
}

// The divisor is fixed: 32767 maps to exactly 1 only where RAND_MAX is 32767, as in the Microsoft
// C runtime.
float RandomUnitFloat() { return static_cast<float>(rand()) * (1.0f / 32767.0f); }
