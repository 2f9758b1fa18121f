// Vector and matrix math: worked values, alias safety, inverse without row exchange.
#include <gtest/gtest.h>

#include <cmath>

#include "Math3D.h"
#include "TestFiles.h"

namespace {

// Holds on the SSE and the x87 build alike.
const float kTol = 1e-4f;

// Compares all 16 elements one by one so that a failure names both the case label and the element
// index. A tolerance of 0 demands exact equality.
void ExpectMatNear(const Mat4& a, const Mat4& b, float tol, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << what << " element " << i;
}

// Builds a fixed matrix with no symmetry, so swapping rows and columns changes the product.
// Element i gets base + ((7i) mod 11) - 3(i mod 3); for example, i = 4 gives base + 6 - 3 = base +
// 3.
Mat4 Sample(float base) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = base + static_cast<float>((i * 7) % 11) - 3.0f * (i % 3);
    return m;
}

// The reference product is a plain triple loop over a[r][k] * b[k][c]. Mat4Multiply must match it
// exactly in three setups: with a separate output, with the output being A itself, and with the
// output being B itself. An implementation that overwrote an input before it had finished reading
// it would fail the two aliased cases.
TEST(Math3D, MultiplyIsRowByColumnAndAliasSafe) {
    Mat4 a = Sample(1), b = Sample(-2), expected;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[r][k] * b[k][c];
            expected[r][c] = sum;
        }
    Mat4 separate;
    Mat4Multiply(separate, a, b);
    ExpectMatNear(separate, expected, 0, "separate");
    Mat4 intoA = a;
    Mat4Multiply(intoA, intoA, b);
    ExpectMatNear(intoA, expected, 0, "out is A");
    Mat4 intoB = b;
    Mat4Multiply(intoB, a, intoB);
    ExpectMatNear(intoB, expected, 0, "out is B");
    ExpectMatNear(a * b, expected, 0, "member form");

    Vector4 v;
    // The expected y is row 1 of a dotted with (1, 2, 3, 4), so the matrix multiplies a column
    // vector standing on its right.
    Mat4MulVec4(v, a, Vector4(1, 2, 3, 4));
    EXPECT_FLOAT_EQ(v.y, a[1][0] + 2 * a[1][1] + 3 * a[1][2] + 4 * a[1][3]);
    Vector2 r;
    // Read row by row, Mat2(0, -1, 1, 0) is a quarter turn: (2, 3) maps to (0*2 - 1*3, 1*2 + 0*3)
    // = (-3, 2).
    Mat2MulVec2(r, Mat2(0, -1, 1, 0), Vector2(2, 3));
    EXPECT_FLOAT_EQ(r.x, -3);
    EXPECT_FLOAT_EQ(r.y, 2);
}

// Worked values: 1*4 - 2*3 = -2. For the 3x3, 2(3*2 - 2*1) - 0 + 1(1*1 - 3*1) = 8 - 2 = 6. One row
// swap of the identity gives -1. The last 4x4 is lower triangular, so its determinant is 2*3*4*5 =
// 120.
TEST(Math3D, Determinants) {
    EXPECT_FLOAT_EQ(Mat2Determinant(Mat2(1, 2, 3, 4)), -2);
    EXPECT_FLOAT_EQ(Mat3Determinant(Mat3(2, 0, 1, 1, 3, 2, 1, 1, 2)), 6);
    EXPECT_FLOAT_EQ(Mat4Determinant(Mat4Identity()), 1);
    Mat4 swapped(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_FLOAT_EQ(Mat4Determinant(swapped), -1);
    Mat4 m(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 5);
    EXPECT_FLOAT_EQ(Mat4Determinant(m), 120);
}

// Looking from the origin along +z with +y up gives the identity. The table holds the expected
// [0][0] and [1][1] for each flag pair. negateRight alone flips both entries, and adding negateUp
// turns [1][1] back to 1.
TEST(Math3D, LookAtFlags) {
    struct Case {
        bool negateUp, negateRight;
        float row0, row1;
    } cases[] = {{false, false, 1, 1}, {false, true, -1, -1}, {true, true, -1, 1}, {true, false, 1, -1}};
    for (const Case& c : cases) {
        Mat4 view;
        ASSERT_TRUE(Mat4LookAt(view, Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0), c.negateUp, c.negateRight));
        Mat4 expected = Mat4Identity();
        expected[0][0] = c.row0;
        expected[1][1] = c.row1;
        ExpectMatNear(view, expected, 0, c.negateRight ? "negateRight" : "plain");
    }
    // Translation stands in the fourth column.
    Mat4 view;
    // The eye sits at (1, 2, 3) and looks along +z, so the rotation part stays the identity and
    // the fourth column is just the negated eye, (-1, -2, -3).
    ASSERT_TRUE(Mat4LookAt(view, Vector3(1, 2, 3), Vector3(1, 2, 10), Vector3(0, 1, 0), false, false));
    EXPECT_NEAR(view[0][3], -1, kTol);
    EXPECT_NEAR(view[1][3], -2, kTol);
    EXPECT_NEAR(view[2][3], -3, kTol);
}

// Three failing calls are checked: eye equal to target, a zero up vector, and the inverse of a
// default-constructed Mat4. Each must return false and leave out exactly equal to its earlier
// Sample(5) copy. Each must also write its own line to _error.txt, which the LogWatch collects.
TEST(Math3D, DegenerateLookAtAndSingularInverseLogAndLeaveOutput) {
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    Mat4 out = Sample(5), before = out;
    EXPECT_FALSE(Mat4LookAt(out, Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(0, 1, 0), false, false));
    EXPECT_FALSE(Mat4LookAt(out, Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 0, 0), false, false));
    EXPECT_FALSE(Mat4Inverse(out, Mat4()));
    ExpectMatNear(out, before, 0, "untouched");
    EXPECT_TRUE(log.Has("Pelkin's making another attempt to construct a singularity camera.\r\n"));
    EXPECT_TRUE(log.Has("Pelkin's trying to make a camera with no orientation.\r\n"));
    EXPECT_TRUE(log.Has("Attempt to take the inverse of a matrix that doesn't have an inverse.\r\n"));
}

// Worked values for fov π/4, aspect 0.75, near 1 and far 100. cot(π/8) = 2.4142134 goes to [1][1],
// and [0][0] = 2.4142134 * 0.75 = 1.8106601. [2][2] = far / (far - near) = 100/99. [3][2] =
// -near*far / (far - near) = -100/99. [2][3] holds 1.
TEST(Math3D, Perspective) {
    Mat4 p;
    Mat4Perspective(p, 3.1415927f * 0.25f, 600.0f / 800.0f, 1, 100);
    Mat4 expected;
    expected[0][0] = 1.8106601f;
    expected[1][1] = 2.4142134f;
    expected[2][2] = 1.010101f;
    expected[2][3] = 1;
    expected[3][2] = -1.010101f;
    ExpectMatNear(p, expected, 1e-5f, "perspective");
}

// Both matrices have 0 at the first pivot. The inverse must still succeed without row exchange,
// and the product in both orders must come back to the identity.
TEST(Math3D, InverseRepairsZeroPivotByAddingRows) {
    Mat4 swapped(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Mat4 inverse;
    ASSERT_TRUE(Mat4Inverse(inverse, swapped));
    ExpectMatNear(inverse * swapped, Mat4Identity(), 1e-6f, "swap");
    Mat4 m(0, 2, 1, 0, 3, 0, 0, 1, 1, 1, 0, 2, 0, 4, 1, 1);
    ASSERT_TRUE(Mat4Inverse(inverse, m));
    ExpectMatNear(inverse * m, Mat4Identity(), 1e-4f, "general");
    ExpectMatNear(m * inverse, Mat4Identity(), 1e-4f, "general, other side");
}

// With normal (0, 0, 1) and d = -2, the plane is z = 2, from n·p + d = 0. A ray along +x runs
// parallel, returns false and leaves hit at (9, 9, 9). A ray from z = 5 pointing down meets the
// plane at (0, 0, 2).
TEST(Math3D, RayPlane) {
    Plane plane;
    plane.normal = Vector3(0, 0, 1);
    plane.d = -2;
    Vector3 hit(9, 9, 9);
    EXPECT_FALSE(RayPlaneIntersect(Ray(Vector3(0, 0, 5), Vector3(1, 0, 0)), plane, hit));
    EXPECT_EQ(hit.x, 9);
    ASSERT_TRUE(RayPlaneIntersect(Ray(Vector3(0, 0, 5), Vector3(0, 0, -1)), plane, hit));
    EXPECT_FLOAT_EQ(hit.x, 0);
    EXPECT_FLOAT_EQ(hit.z, 2);

    // The normal (0, 0, 4) comes out normalized to (0, 0, 1), and d = -n·p = -3.
    Plane built;
    built.FromPointAndNormal(Vector3(0, 0, 3), Vector3(0, 0, 4));
    EXPECT_FLOAT_EQ(built.normal.z, 1);
    EXPECT_FLOAT_EQ(built.d, -3);
}

// A non-zero vector normalizes quietly to (0, 0, 1). A zero vector yields NaN components plus a
// log line, and does not throw. The in-place and returning forms each write their own message.
TEST(Math3D, Normalize) {
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    Vector3 v(0, 0, 10);
    Vector3NormalizeInPlace(v);
    EXPECT_FLOAT_EQ(v.z, 1);
    EXPECT_EQ(log.Added(), "");

    Vector3 zero;
    Vector3NormalizeInPlace(zero);
    EXPECT_TRUE(std::isnan(zero.x));
    EXPECT_TRUE(log.Has("Attepmt to divide by 0 while normalizing.\r\n  -call stack"));
    Vector3 n = Vector3Normalize(Vector3());
    EXPECT_TRUE(std::isnan(n.z));
    EXPECT_TRUE(log.Has("Attepmt to divide by 0 while doing normal.\r\n"));

    // x cross y gives z. With a as both input and output, (1, 2, 3) × (0, 0, 1) = (2*1 - 3*0, 3*0
    // - 1*1, 0) = (2, -1, 0). That result only holds if both inputs are read before out is
    // written.
    Vector3 c;
    Vector3Cross(c, Vector3(1, 0, 0), Vector3(0, 1, 0));
    EXPECT_FLOAT_EQ(c.z, 1);
    Vector3 a(1, 2, 3);
    Vector3Cross(a, a, Vector3(0, 0, 1));  // out aliasing an input
    EXPECT_FLOAT_EQ(a.x, 2);
    EXPECT_FLOAT_EQ(a.y, -1);
    EXPECT_FLOAT_EQ((Vector3(2, 4, 6) / 2).y, 2);
}

TEST(Math3D, RandomUnitFloatReachesOne) {
    // rand() returns 32767 at most, and that times the float 1/32767 rounds to exactly 1
    // (volatile: stored as a float on the x87 build too).
    volatile float inverse = 1.0f / 32767.0f;
    volatile float top = 32767.0f * inverse;
    EXPECT_EQ(top, 1.0f);
    // 1000 draws must all lie in the closed range [0, 1]; the check above shows that 1 itself can
    // come out.
    for (int i = 0; i < 1000; ++i) {
        volatile float f = RandomUnitFloat();
        ASSERT_GE(f, 0);
        ASSERT_LE(f, 1);
    }
}

}  // namespace
