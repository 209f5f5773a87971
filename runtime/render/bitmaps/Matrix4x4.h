#pragma once

#include <cstdint>

namespace tapestry {

struct MATRIX;

// A four-component float quaternion (x, y, z, w).
struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;
};

// A 4x4 single-precision matrix: element (r, c) is m[4r + c]; points are row vectors, p' = p x M,
// so row 3 holds the translation (12, 13, 14) and column 3 the projective terms. This is the raw
// data order of the script Matrix3D (raw index i is element i, column by column in its
// column-vector view). Every operation rounds each float operation on its own; sines, cosines and
// square roots are taken in double and stored as floats.
//
// Builders take `set`: true replaces the matrix, false appends the new transform (M := M x N).
struct Matrix4x4 {
    float m[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

    float& at(int r, int c) { return m[4 * r + c]; }
    float at(int r, int c) const { return m[4 * r + c]; }
    bool operator==(const Matrix4x4&) const = default;

    static Matrix4x4 identity() { return {}; }

    static void copy(Matrix4x4& dst, const Matrix4x4& src) { dst = src; }
    // Rows (a, b, 0, 0), (c, d, 0, 0), (0, 0, zScale, 0), (tx, ty, 0, 1) with tx, ty in twips; the
    // entries come from the fixed form (/ 65536) for form flags 0 and 2, the float form for 1; any
    // other flag leaves dst unchanged.
    static void fromMATRIX(Matrix4x4& dst, const MATRIX& matrix, float zScale = 1.0f);
    static void setScaledIdentity(Matrix4x4& dst, float v);
    static void fromDoubles(Matrix4x4& dst, const double values[16]);
    static void load(Matrix4x4& dst, const float values[16], bool set);

    // Gauss-Jordan elimination with partial pivoting; false, m unchanged, when a pivot is 0.
    static bool invert(Matrix4x4& m);
    static void transpose(Matrix4x4& m);
    // The determinant: m15 times the 3x3 one when column 3 is (0, 0, 0, m15), else by 2x2 minors.
    static float determinant(const Matrix4x4& m);
    // The determinant older content sees: expansion along column 3 into the fixed table of row pairs,
    // whose (2, 3) entry makes it differ from the true value (the identity gives -1).
    static float legacyDeterminant(const Matrix4x4& m);

    // Rotation about axis 0, 1 or 2 (any other axis does nothing).
    static void axisRotation(Matrix4x4& dst, int axis, double angle, bool set);
    // m := R x m (the rotation applies before m).
    static void prependAxisRotation(Matrix4x4& m, int axis, double angle);
    // The right-handed rotation about a unit axis (not normalised here).
    static void axisAngleRotation(Matrix4x4& dst, double angle, float x, float y, float z, bool set);
    static void fromQuaternion(Matrix4x4& dst, const Quaternion& q, bool set);
    static Quaternion toQuaternion(const Matrix4x4& m, bool normalise);
    static void scaling(Matrix4x4& dst, float sx, float sy, float sz, bool set);
    static void translation(Matrix4x4& dst, float tx, float ty, float tz, bool set);
    // Rows (e, 0, 0, 0), (0, e a / b, 0, 0), (0, 0, 1, 1), (0, 0, 0, 0) with e = cot(fov / 2);
    // returns the focal length a e. a and b are half the viewport's width and height.
    static float perspective(Matrix4x4& dst, float a, float b, double fieldOfView, bool set);

    // Both upper 3x3 parts as normalised quaternions, slerped at t; the translation interpolated
    // linearly. Scale and shear are not carried over.
    static void interpolate(Matrix4x4& m, const Matrix4x4& target, float t);

    // Classical Gram-Schmidt on rows 0-2; false when the upper 3x3 determinant is 0.
    struct Decomposition;
    static bool orthonormalize(const Matrix4x4& m, Decomposition& out);
    // The shear matrices H1 and H2 besides the orthonormal parts.
    struct ShearDecomposition;
    static bool decomposeWithShear(const Matrix4x4& m, ShearDecomposition& out);
    // Turns m about its translation so that its z axis points at the target, keeping its scale and
    // shear; false (m unchanged) when it cannot be decomposed, the target is the position, or up is
    // parallel to the direction.
    static bool pointAt(Matrix4x4& m, const float target[3], const float up[3]);

    static bool canScale(const Matrix4x4& m, float sx, float sy, float sz);
    static bool scaleRows(Matrix4x4& m, float sx, float sy, float sz, bool check);

    // (x, y, z) doubles through the first three columns plus the translation, in double.
    static void transformPoints(const Matrix4x4& m, const double* in, double* out, int32_t count);
    // Four-component float rows: out = in x M (no division); out may equal in.
    static void transformVectors4(const Matrix4x4& m, float* out, const float* in, int32_t count);
    // Reads (x, y, z) float triples strideBytes apart and writes the four-component rows
    // (x, y, z, 1) x M, packed.
    static void transformStridedPoints(
        const Matrix4x4& m, const void* in, int32_t strideBytes, int32_t count, float* out);
    // (x, y, z, 1) x M; x' and y' divided by w' when it is not 0.
    static void projectPoint(const Matrix4x4& m, const float point[3], float out[4]);
    // (a, b, 0, 1) x N with N = m x extra (m alone without extra); x' and y' times 1 / w' when w' is
    // not 0, rounded half to even. Results beyond the int32 range saturate, NaN gives 0.
    static void projectPoint2DToInt(const Matrix4x4& m, int32_t a, int32_t b, const Matrix4x4* extra, int32_t out[2]);
    // The same for a 3-D point, giving x, y and z.
    static void projectPoint3DToInt(const Matrix4x4& m, const float point[3], const Matrix4x4* extra, int32_t out[3]);

    // orthonormalize, then the Euler angles of the rotation basis.
    struct EulerDecomposition;
    static bool decomposeEuler(const Matrix4x4& m, EulerDecomposition& out);
};

// Translation (x, y, z, 0), a rotation basis (rows 0-2 unit vectors, row 3 (0, 0, 0, 1)) and the
// three scale factors.
struct Matrix4x4::Decomposition {
    float translation[4] = {};
    Matrix4x4 basis;
    float scale[3] = { 1, 1, 1 };
};

struct Matrix4x4::EulerDecomposition {
    float translation[4] = {};
    float euler[3] = {};
    float scale[3] = { 1, 1, 1 };
};

struct Matrix4x4::ShearDecomposition {
    Decomposition parts;
    Matrix4x4 shear1;
    Matrix4x4 shear2;
};

// out = A x B (row vectors: A applies first); out may be A or B.
void multiplyMatrix4x4(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b);

Quaternion slerpQuaternion(Quaternion q0, Quaternion q1, float t);

// angle = 2 acos(w); the axis is (x, y, z) / sin(angle / 2), or (0, 0, 0) when that sine is 0.
struct AxisAngle {
    float axis[4] = { 0, 0, 0, 1 };
    double angle = 0;
};
AxisAngle quaternionToAxisAngle(const Quaternion& q);

// Euler angles (x, y, z) in radians of a rotation basis.
void rotationToEuler(const Matrix4x4& basis, float out[3]);

// All four components scaled by 1 / |(x, y, z)|; a zero (x, y, z) is left unchanged.
void normalizeVector3(float v[4]);

// Rows 0-2 are a.x b, a.y b, a.z b (three components), row 3 (0, 0, 0, 1).
Matrix4x4 outerProductMatrix(const float a[4], const float b[4]);

} // namespace tapestry
