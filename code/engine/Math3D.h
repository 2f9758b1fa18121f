// Small float vectors, row-major matrices, rays and planes for cameras, bones and picking.
#pragma once

// Indexing and the float* conversions treat x and y as a two-float array.
struct Vector2 {
    float x, y;

    Vector2() : x(0), y(0) {}
    Vector2(float x_, float y_) : x(x_), y(y_) {}

    // The component count, given without an object.
    static int size() { return 2; }
    // Index 0 is x and 1 is y; there is no range check.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    Vector2 operator-() const { return Vector2(-x, -y); }
    Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
    // Multiplies by the reciprocal; no check for s = 0, which gives infinities.
    Vector2 operator/(float s) const { return *this * (1.0f / s); }
    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2& operator/=(float s) { return *this *= 1.0f / s; }
    float Dot(const Vector2& o) const { return x * o.x + y * o.y; }
    float LengthSq() const { return x * x + y * y; }
    float Length() const;
};

// Laid out like Vector2: x, y and z read as a three-float array.
struct Vector3 {
    float x, y, z;

    Vector3() : x(0), y(0), z(0) {}
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static int size() { return 3; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    Vector3 operator/(float s) const { return *this * (1.0f / s); }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { return *this *= 1.0f / s; }
    float Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    float LengthSq() const { return x * x + y * y + z * z; }
    float Length() const;
    // Logs when the length is under 1e-5; a zero vector becomes NaN.
    void Normalize();
    Vector3 Add(const Vector3& o) const { return *this + o; }
};

// Has no arithmetic but Dot; the default w is 0.
struct Vector4 {
    float x, y, z, w;

    Vector4() : x(0), y(0), z(0), w(0) {}
    Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Use w = 1 for a point so that a Mat4's fourth column, such as LookAt's translation, applies
    // in Mat4MulVec4; with w = 0 it drops out.
    Vector4(const Vector3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    static int size() { return 4; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    float Dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
};

// Row by row: element (r, c) is m[r * 2 + c].
struct Mat2 {
    float m[4];

    // The zero matrix, not the identity; Mat4Perspective relies on this for the entries it leaves
    // unset.
    Mat2() : m{} {}
    Mat2(float m00, float m01, float m10, float m11) : m{m00, m01, m10, m11} {}
    // Returns a row pointer, so a[r][c] reads m[r * 2 + c].
    float* operator[](int row) { return m + row * 2; }
    const float* operator[](int row) const { return m + row * 2; }
    Vector2 operator*(const Vector2& v) const;
};

// Row by row as well: (r, c) is m[r * 3 + c].
struct Mat3 {
    float m[9];

    Mat3() : m{} {}
    Mat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : m{m00, m01, m02, m10, m11, m12, m20, m21, m22} {}
    float* operator[](int row) { return m + row * 3; }
    const float* operator[](int row) const { return m + row * 3; }
};

// Row by row: (r, c) is m[r * 4 + c]. Multiplication, inversion and LookAt's fourth-column
// translation all use this layout.
struct Mat4 {
    float m[16];

    // Zeroed, as with Mat2 and Mat3.
    Mat4() : m{} {}
    Mat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20, float m21,
         float m22, float m23, float m30, float m31, float m32, float m33)
        : m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33} {}
    float* operator[](int row) { return m + row * 4; }
    const float* operator[](int row) const { return m + row * 4; }
    // Goes through Mat4Multiply: row r of this matrix against column c of b.
    Mat4 operator*(const Mat4& b) const;
    // v is taken as a column; see Mat4MulVec4.
    Vector4 operator*(const Vector4& v) const;
};

// Built from nine explicit values, row by row.
Mat3 Mat3Identity();
Mat4 Mat4Identity();

struct Ray {
    Vector3 origin;
    Vector3 direction;  // need not be of unit length

    Ray() {}
    Ray(const Vector3& o, const Vector3& d) : origin(o), direction(d) {}
};

// Points x on the plane satisfy normal . x + d = 0.
struct Plane {
    Vector3 normal;
    // A default Plane has a zero normal, so RayPlaneIntersect always returns false for it.
    float d = 0;

    // normal is normalized first and d set to minus normal·point.
    void FromPointAndNormal(const Vector3& point, const Vector3& normal);
};

// out = A.B; out may be A or B.
void Mat4Multiply(Mat4& out, const Mat4& a, const Mat4& b);
void Mat4MulVec4(Vector4& out, const Mat4& m, const Vector4& v);
void Mat2MulVec2(Vector2& out, const Mat2& m, const Vector2& v);
float Mat2Determinant(const Mat2& m);
float Mat3Determinant(const Mat3& m);
float Mat4Determinant(const Mat4& m);
// False (and out untouched) when the matrix has no inverse; the reason goes to the error log.
bool Mat4Inverse(Mat4& out, const Mat4& m);
// Left-handed view matrix with its translation in the fourth column; false (out untouched) when
// eye and target coincide or up is zero.
bool Mat4LookAt(Mat4& out, const Vector3& eye, const Vector3& target, const Vector3& up, bool negateUp,
                bool negateRight);
// Laid out for row vectors, as Direct3D takes it; aspect is height / width.
void Mat4Perspective(Mat4& out, float fovY, float aspect, float nearZ, float farZ);

// False when |normal·direction| is at most 1e-5. This depends on direction's length too, since it
// is not normalized. Otherwise out is the hit, even one behind the origin.
bool RayPlaneIntersect(const Ray& ray, const Plane& plane, Vector3& out);

// Logs with the call stack when the length is under 1e-5, then divides anyway.
void Vector3NormalizeInPlace(Vector3& v);
Vector3 Vector3Normalize(const Vector3& v);
// out may be a or b.
void Vector3Cross(Vector3& out, const Vector3& a, const Vector3& b);
inline Vector3 Vector3Add(const Vector3& a, const Vector3& b) { return a + b; }

// From 0 to 1, both included.
float RandomUnitFloat();
