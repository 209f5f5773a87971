/*
 * Builds, combines, inverts, decomposes and applies 4x4 float matrices for row vectors, where the
 * left factor of a product acts first. Most builders fill a local matrix and hand it to
 * applyBuilt, which either replaces the destination or appends to it through multiplyMatrix4x4.
 * The decompositions all start from orthonormalize: shear extraction, pointAt, the scale check and
 * the Euler split depend on its unit basis and on its refusal of a zero 3x3 determinant. Results
 * are gathered in locals and stored last, so a failed call leaves its output as it was. There is
 * no shared state.
 */
#include "runtime/render/bitmaps/Matrix4x4.h"

#include "runtime/render/raster/MATRIX.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace tapestry {

namespace {

// Because the product is dst x built, the new transform acts after whatever dst already did to a
// point.
void applyBuilt(Matrix4x4& dst, const Matrix4x4& built, bool set)
{
    if (set)
        dst = built;
    else
        multiplyMatrix4x4(dst, dst, built);
}

float sqrtf64(float value) { return static_cast<float>(std::sqrt(static_cast<double>(value))); }

// The explicit grouping fixes the order of the float additions, and so the rounding of the result.
float dot4(const float* a, const float* b) { return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3]; }

float length3(const float* v)
{
    float squared = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
    // A zero vector gives length 0, so callers that divide by the result must exclude that case
    // first, as orthonormalize does with its determinant test.
    return squared <= 0 ? 0.0f : sqrtf64(squared);
}

void cross3(const float* a, const float* b, float* out)
{
    // The products go through locals, so out may be a or b. With a = (0, 1, 0) and b = (0, 0, 1)
    // the result is (1, 0, 0).
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = 0;
}

// The upper-left 3x3 determinant, expanded along its first column.
float determinant3(const Matrix4x4& m)
{
    return (m.at(0, 0) * (m.at(1, 1) * m.at(2, 2) - m.at(1, 2) * m.at(2, 1))
               - m.at(1, 0) * (m.at(0, 1) * m.at(2, 2) - m.at(0, 2) * m.at(2, 1)))
        + m.at(2, 0) * (m.at(0, 1) * m.at(1, 2) - m.at(0, 2) * m.at(1, 1));
}

// Rounds half to even; saturates beyond the int32 range, NaN gives 0.
int32_t roundToInt(float value)
{
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range and NaN tests must come
    // before the cast, since converting an out-of-range double to int32_t is undefined.
    double rounded = std::nearbyint(static_cast<double>(value));
    if (std::isnan(rounded))
        return 0;
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

// (x, y, z, 1) x (m x extra), the first `count` components divided by w' when it is not 0 and
// rounded.
void projectToInt(const Matrix4x4& m, const float point[3], const Matrix4x4* extra, int32_t* out, int count)
{
    Matrix4x4 combined = m;
    // The point passes through m first and extra second; the product is formed in a copy because m
    // is const.
    if (extra)
        multiplyMatrix4x4(combined, m, *extra);
    const float in[4] = { point[0], point[1], point[2], 1 };
    float projected[4];
    Matrix4x4::transformVectors4(combined, projected, in, 1);
    float w = projected[3];
    // With w' = 4 each component is multiplied by 0.25, so 10 becomes 2.5 and is stored as 2. A
    // zero w' skips the division and the raw components are rounded.
    float k = w != 0 ? 1 / w : 1;
    for (int i = 0; i < count; ++i)
        out[i] = roundToInt(w != 0 ? projected[i] * k : projected[i]);
}

// A scale within 0.001 of 1 is taken as exactly 1.
float snapScale(float s) { return (s - 1 < 0.001f && 1 - s < 0.001f) ? 1.0f : s; }

} // namespace

void multiplyMatrix4x4(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b)
{
    // The product is completed in a local before out is written; otherwise a call with out equal
    // to a or b would read entries it had already overwritten.
    Matrix4x4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result.at(r, c) = ((a.at(r, 0) * b.at(0, c) + a.at(r, 1) * b.at(1, c)) + a.at(r, 2) * b.at(2, c))
                + a.at(r, 3) * b.at(3, c);
    out = result;
}

void Matrix4x4::fromMATRIX(Matrix4x4& dst, const MATRIX& matrix, float zScale)
{
    float a, b, c, d;
    if (matrix.isFloat == 0 || matrix.isFloat == 2) {
        // The fixed form counts in units of 1/65536, so 98304 becomes 1.5. The division is done in
        // double and rounded to float once.
        a = static_cast<float>(matrix._fixed.a / 65536.0);
        b = static_cast<float>(matrix._fixed.b / 65536.0);
        c = static_cast<float>(matrix._fixed.c / 65536.0);
        d = static_cast<float>(matrix._fixed.d / 65536.0);
    } else if (matrix.isFloat == 1) {
        a = matrix._fp.a;
        b = matrix._fp.b;
        c = matrix._fp.c;
        d = matrix._fp.d;
    } else {
        return;
    }
    // The translation is converted to float without any division, in both forms.
    dst = Matrix4x4 { { a, b, 0, 0, c, d, 0, 0, 0, 0, zScale, 0, static_cast<float>(matrix.tx),
        static_cast<float>(matrix.ty), 0, 1 } };
}

void Matrix4x4::setScaledIdentity(Matrix4x4& dst, float v)
{
    // The last diagonal entry is v too, so w' becomes v and a later division by w' cancels the
    // scale. Use scaling for a matrix that really enlarges points.
    dst = Matrix4x4 { { v, 0, 0, 0, 0, v, 0, 0, 0, 0, v, 0, 0, 0, 0, v } };
}

void Matrix4x4::fromDoubles(Matrix4x4& dst, const double values[16])
{
    for (int i = 0; i < 16; ++i)
        dst.m[i] = static_cast<float>(values[i]);
}

void Matrix4x4::load(Matrix4x4& dst, const float values[16], bool set)
{
    // Copying the values first lets load share applyBuilt with the other builders, so set = false
    // multiplies instead of overwriting.
    Matrix4x4 built;
    for (int i = 0; i < 16; ++i)
        built.m[i] = values[i];
    applyBuilt(dst, built, set);
}

bool Matrix4x4::invert(Matrix4x4& m)
{
    // Augmented row i: column i of m, then the i-th unit vector.
    float rows[4][8];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Taking columns as rows means the transpose is what gets inverted. The inverse of a
            // transpose is the transpose of the inverse, so the final copy, which uses the same
            // index swap, puts the result back in the right order.
            rows[i][j] = m.m[4 * j + i];
            rows[i][4 + j] = i == j ? 1.0f : 0.0f;
        }
    }
    for (int k = 0; k < 3; ++k) {
        // The largest entry bubbles up from the bottom; equal entries keep their order.
        for (int r = 3; r > k; --r)
            if (std::fabs(rows[r][k]) > std::fabs(rows[r - 1][k]))
                std::swap(rows[r], rows[r - 1]);
        // The bubbling pass has brought the largest entry of column k to row k, so a zero here
        // means the whole remaining column is zero and the matrix is singular.
        float pivot = rows[k][k];
        if (pivot == 0)
            return false;
        for (int r = k + 1; r < 4; ++r) {
            float factor = rows[r][k] / pivot;
            for (int j = k; j < 4; ++j)
                rows[r][j] -= rows[k][j] * factor;
            for (int j = 4; j < 8; ++j) {
                // In the first two steps a zero on the right-hand side is skipped, so it leaves
                // the entry below untouched, even when factor is not finite and the product would
                // be NaN.
                if (k < 2 && rows[k][j] == 0)
                    continue;
                rows[r][j] -= rows[k][j] * factor;
            }
        }
    }
    // The loop above tests only the first three pivots; the last one needs its own test before the
    // back substitution divides by it.
    if (rows[3][3] == 0)
        return false;
    // Back substitution runs from the bottom up: row i is scaled to a unit pivot, then removed
    // from the rows above it. After the last step the left half is the identity and the right half
    // holds the inverse.
    for (int i = 3; i >= 0; --i) {
        float scale = 1.0f / rows[i][i];
        for (int j = 0; j < 8; ++j)
            rows[i][j] *= scale;
        for (int r = 0; r < i; ++r) {
            float factor = rows[r][i];
            for (int j = 0; j < 8; ++j)
                rows[r][j] -= rows[i][j] * factor;
        }
    }
    // m is written only here, after every pivot test has passed.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[4 * j + i] = rows[i][4 + j];
    return true;
}

void Matrix4x4::transpose(Matrix4x4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(m.m[4 * r + c], m.m[4 * c + r]);
}

float Matrix4x4::determinant(const Matrix4x4& m)
{
    // With these three entries zero, the expansion along column 3 has just one term left, so the
    // shorter 3x3 form is enough.
    if (m.m[3] == 0 && m.m[7] == 0 && m.m[11] == 0)
        return m.m[15] * determinant3(m);
    // Expansion along column 0 with the 2x2 minors of columns (2, 3) of the other rows.
    auto minor2 = [&](int r0, int r1) { return m.at(r0, 2) * m.at(r1, 3) - m.at(r0, 3) * m.at(r1, 2); };
    // Collects the three rows other than skip in ascending order and expands their 3x3 minor along
    // column 1. For skip = 1 the rows are 0, 2 and 3.
    auto minor3 = [&](int skip) {
        int r[3];
        for (int i = 0, n = 0; i < 4; ++i)
            if (i != skip)
                r[n++] = i;
        return (m.at(r[0], 1) * minor2(r[1], r[2]) - m.at(r[1], 1) * minor2(r[0], r[2]))
            + m.at(r[2], 1) * minor2(r[0], r[1]);
    };
    // The signs alternate down column 0, starting with plus for row 0.
    return ((m.at(0, 0) * minor3(0) - m.at(1, 0) * minor3(1)) + m.at(2, 0) * minor3(2)) - m.at(3, 0) * minor3(3);
}

float Matrix4x4::legacyDeterminant(const Matrix4x4& m)
{
    static constexpr int kPairs[4][4][2] = {
        { { 0, 0 }, { 2, 3 }, { 1, 3 }, { 1, 2 } },
        { { 2, 3 }, { 0, 0 }, { 0, 3 }, { 0, 2 } },
        { { 1, 3 }, { 0, 3 }, { 0, 0 }, { 0, 2 } },
        { { 1, 2 }, { 0, 2 }, { 0, 1 }, { 0, 0 } },
    };
    float result = 0;
    for (int i = 0; i < 4; ++i) {
        float weight = m.at(i, 3);
        if (weight == 0)
            continue;
        float minor = 0;
        float sign = 1;
        for (int j = 0; j < 4; ++j) {
            if (j == i)
                continue;
            float entry = m.at(j, 2);
            if (entry != 0) {
                int e = kPairs[i][j][0];
                int o = kPairs[i][j][1];
                minor += sign * (entry * (m.at(e, 0) * m.at(o, 1) - m.at(e, 1) * m.at(o, 0)));
            }
            sign = -sign;
        }
        // Odd rows are negated. For the identity only i = 3 has a weight and only j = 2 has an
        // entry; the minor is 1 and the result is -1.
        result += (i % 2 ? -weight : weight) * minor;
    }
    return result;
}

void Matrix4x4::axisRotation(Matrix4x4& dst, int axis, double angle, bool set)
{
    // The test comes before dst is touched, so a bad axis leaves dst alone even when set is true.
    if (axis < 0 || axis > 2)
        return;
    float c = static_cast<float>(std::cos(angle));
    float s = static_cast<float>(std::sin(angle));
    Matrix4x4 built;
    // The signs suit row vectors: about axis 2 with a quarter turn, row 0 becomes (0, 1, 0), so
    // the point (1, 0, 0) moves to (0, 1, 0).
    if (axis == 0) {
        built.at(1, 1) = c;
        built.at(1, 2) = s;
        built.at(2, 1) = -s;
        built.at(2, 2) = c;
    } else if (axis == 1) {
        built.at(0, 0) = c;
        built.at(0, 2) = -s;
        built.at(2, 0) = s;
        built.at(2, 2) = c;
    } else {
        built.at(0, 0) = c;
        built.at(0, 1) = s;
        built.at(1, 0) = -s;
        built.at(1, 1) = c;
    }
    applyBuilt(dst, built, set);
}

void Matrix4x4::prependAxisRotation(Matrix4x4& m, int axis, double angle)
{
    // Starts as the identity, so an axis that axisRotation rejects leaves the values of m as they
    // were.
    Matrix4x4 rotation;
    axisRotation(rotation, axis, angle, true);
    multiplyMatrix4x4(m, rotation, m);
}

void Matrix4x4::axisAngleRotation(Matrix4x4& dst, double angle, float x, float y, float z, bool set)
{
    double c = std::cos(angle);
    double s = std::sin(angle);
    double t = 1 - c;
    double dx = x, dy = y, dz = z;
    // Equals a * a + c * (1 - a * a), which is a rotation entry only when the axis has length 1.
    // For the axis (0, 0, 1) the x and y diagonals are c and the z diagonal is 1, matching
    // axisRotation about axis 2.
    auto diagonal = [c](double a) { return a * a + c * (1 - a * a); };
    Matrix4x4 built;
    built.at(0, 0) = static_cast<float>(diagonal(dx));
    built.at(0, 1) = static_cast<float>(t * dx * dy + s * dz);
    built.at(0, 2) = static_cast<float>(t * dx * dz - s * dy);
    built.at(1, 0) = static_cast<float>(t * dx * dy - s * dz);
    built.at(1, 1) = static_cast<float>(diagonal(dy));
    built.at(1, 2) = static_cast<float>(t * dy * dz + s * dx);
    built.at(2, 0) = static_cast<float>(t * dx * dz + s * dy);
    built.at(2, 1) = static_cast<float>(t * dy * dz - s * dx);
    built.at(2, 2) = static_cast<float>(diagonal(dz));
    applyBuilt(dst, built, set);
}

// Expects a unit quaternion, as nothing is normalised here. For z = w = 0.7071 the first row comes
// out as about (0, 1, 0), a quarter turn about z.
void Matrix4x4::fromQuaternion(Matrix4x4& dst, const Quaternion& q, bool set)
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4x4 built;
    built.at(0, 0) = 1 - 2 * (y * y + z * z);
    built.at(0, 1) = 2 * (x * y + w * z);
    built.at(0, 2) = 2 * (x * z - w * y);
    built.at(1, 0) = 2 * (x * y - w * z);
    built.at(1, 1) = 1 - 2 * (z * z + x * x);
    built.at(1, 2) = 2 * (y * z + w * x);
    built.at(2, 0) = 2 * (w * y + x * z);
    built.at(2, 1) = 2 * (y * z - w * x);
    built.at(2, 2) = 1 - 2 * (y * y + x * x);
    applyBuilt(dst, built, set);
}

Quaternion Matrix4x4::toQuaternion(const Matrix4x4& m, bool normalise)
{
    Quaternion q;
    float trace = (m.at(0, 0) + m.at(1, 1)) + m.at(2, 2);
    // For a rotation, trace + 1 is 4 * w * w, so s is twice w. A positive trace keeps s above 1
    // and the division by it well behaved; the identity has trace 3, s = 2 and w = 1.
    if (trace > 0) {
        float s = sqrtf64(trace + 1);
        q.w = s / 2;
        float k = 0.5f / s;
        q.x = k * (m.at(1, 2) - m.at(2, 1));
        q.y = k * (m.at(2, 0) - m.at(0, 2));
        q.z = k * (m.at(0, 1) - m.at(1, 0));
    } else {
        // With a small or negative trace w may be near 0, so the component with the largest
        // diagonal entry is solved first and the others are derived from it. A half turn about z
        // has the diagonal (-1, -1, 1), giving i = 2, s = 2, z = 1 and w = 0.
        int i = m.at(1, 1) > m.at(0, 0) ? 1 : 0;
        if (m.at(2, 2) > m.at(i, i))
            i = 2;
        // j and k follow i cyclically, which keeps the sign of the difference used for w the same
        // for every i.
        int j = (i + 1) % 3;
        int k = (j + 1) % 3;
        float v[3];
        float s = sqrtf64((m.at(i, i) - (m.at(j, j) + m.at(k, k))) + 1);
        v[i] = s / 2;
        float f = s == 0 ? 0.0f : 0.5f / s;
        q.w = f * (m.at(j, k) - m.at(k, j));
        v[j] = f * (m.at(j, i) + m.at(i, j));
        v[k] = f * (m.at(k, i) + m.at(i, k));
        q.x = v[0];
        q.y = v[1];
        q.z = v[2];
    }
    if (normalise) {
        float squared = ((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w;
        // A zero quaternion cannot be normalised and is returned as it is; one already of squared
        // length 1 skips a needless rounding.
        if (squared != 0 && squared != 1) {
            float k = static_cast<float>(1.0 / std::sqrt(static_cast<double>(squared)));
            q = { q.x * k, q.y * k, q.z * k, q.w * k };
        }
    }
    return q;
}

Quaternion slerpQuaternion(Quaternion q0, Quaternion q1, float t)
{
    float d = ((q0.x * q1.x + q0.y * q1.y) + q0.z * q1.z) + q0.w * q1.w;
    // q and -q stand for the same rotation, so flipping one sign makes the blend take the shorter
    // arc.
    if (d < 0) {
        q1 = { -q1.x, -q1.y, -q1.z, -q1.w };
        d = -d;
    }
    // Nearly equal rotations are blended linearly, because sin(theta) would approach 0 in the
    // divisions below. It also catches a dot product rounded above 1, which acos could not take.
    // The result is not renormalised.
    if (1 - d <= 0.01f) {
        float u = 1 - t;
        return { u * q0.x + t * q1.x, u * q0.y + t * q1.y, u * q0.z + t * q1.z, u * q0.w + t * q1.w };
    }
    double theta = std::acos(static_cast<double>(d));
    double sinTheta = std::sin(theta);
    double k0 = std::sin((1 - static_cast<double>(t)) * theta) / sinTheta;
    double k1 = std::sin(static_cast<double>(t) * theta) / sinTheta;
    auto blend = [&](float a, float b) { return static_cast<float>(a * k0 + b * k1); };
    return { blend(q0.x, q1.x), blend(q0.y, q1.y), blend(q0.z, q1.z), blend(q0.w, q1.w) };
}

AxisAngle quaternionToAxisAngle(const Quaternion& q)
{
    AxisAngle result;
    // w must lie in [-1, 1] for acos. With w = 0 the angle is pi, its half has sine 1 and the axis
    // is (x, y, z) itself.
    result.angle = 2 * std::acos(static_cast<double>(q.w));
    double s = std::sin(result.angle / 2);
    if (s != 0) {
        double k = 1 / s;
        result.axis[0] = static_cast<float>(q.x * k);
        result.axis[1] = static_cast<float>(q.y * k);
        result.axis[2] = static_cast<float>(q.z * k);
    }
    return result;
}

void Matrix4x4::scaling(Matrix4x4& dst, float sx, float sy, float sz, bool set)
{
    // The local starts as the identity, so row 3 and column 3 stay neutral and an append also
    // scales the translation dst already had.
    Matrix4x4 built;
    built.at(0, 0) = sx;
    built.at(1, 1) = sy;
    built.at(2, 2) = sz;
    applyBuilt(dst, built, set);
}

void Matrix4x4::translation(Matrix4x4& dst, float tx, float ty, float tz, bool set)
{
    Matrix4x4 built;
    built.at(3, 0) = tx;
    built.at(3, 1) = ty;
    built.at(3, 2) = tz;
    applyBuilt(dst, built, set);
}

float Matrix4x4::perspective(Matrix4x4& dst, float a, float b, double fieldOfView, bool set)
{
    // A field of view of pi / 2 gives e = 1; with a = 200 and b = 100 the second diagonal entry is
    // 2 and the returned focal length is 200. The angle must not make the sine 0.
    float e = static_cast<float>(std::cos(fieldOfView / 2) / std::sin(fieldOfView / 2));
    // The 1 at the end of row 2 copies z into w', so the later division by w' shrinks distant
    // points.
    Matrix4x4 built { { e, 0, 0, 0, 0, e * (a / b), 0, 0, 0, 0, 1, 1, 0, 0, 0, 0 } };
    applyBuilt(dst, built, set);
    return a * e;
}

void Matrix4x4::interpolate(Matrix4x4& m, const Matrix4x4& target, float t)
{
    Quaternion from = toQuaternion(m, true);
    Quaternion to = toQuaternion(target, true);
    // Saved before fromQuaternion, which replaces the whole matrix and resets row 3. At t = 0.25 a
    // move from 0 to 8 gives 2.
    float translation[3] = { m.m[12], m.m[13], m.m[14] };
    fromQuaternion(m, slerpQuaternion(from, to, t), true);
    for (int i = 0; i < 3; ++i)
        m.m[12 + i] = t * target.m[12 + i] + (1 - t) * translation[i];
    m.m[15] = 1;
}

bool Matrix4x4::orthonormalize(const Matrix4x4& m, Decomposition& out)
{
    // A non-zero determinant means rows 0-2 are independent, which the three divisions by row
    // lengths below rely on.
    if (determinant3(m) == 0)
        return false;
    Decomposition result;
    result.translation[0] = m.at(3, 0);
    result.translation[1] = m.at(3, 1);
    result.translation[2] = m.at(3, 2);
    result.translation[3] = 0;
    float* b0 = &result.basis.m[0];
    float* b1 = &result.basis.m[4];
    float* b2 = &result.basis.m[8];
    const float* row0 = &m.m[0];
    const float* row1 = &m.m[4];
    const float* row2 = &m.m[8];

    float sx = length3(row0);
    float inverse = 1.0f / sx;
    for (int i = 0; i < 4; ++i)
        b0[i] = row0[i] * inverse;

    float v[4];
    // Removes the part of row 1 that lies along b0. For rows (2, 0, 0) and (1, 3, 0), b0 is (1, 0,
    // 0), d10 is 1, the remainder is (0, 3, 0) and sy is 3.
    float d10 = dot4(row1, b0);
    for (int i = 0; i < 4; ++i)
        v[i] = row1[i] - d10 * b0[i];
    float sy = length3(v);
    for (int i = 0; i < 4; ++i)
        b1[i] = v[i] / sy;

    // Both projections are taken from the original row 2, before either is subtracted.
    float d20 = dot4(row2, b0);
    float d21 = dot4(row2, b1);
    for (int i = 0; i < 4; ++i)
        v[i] = (row2[i] - d20 * b0[i]) - d21 * b1[i];
    float sz = length3(v);
    for (int i = 0; i < 4; ++i)
        b2[i] = v[i] / sz;

    // Snapping happens after the basis rows were divided by the exact lengths, so it does not
    // disturb their unit length.
    result.scale[0] = snapScale(sx);
    result.scale[1] = snapScale(sy);
    result.scale[2] = snapScale(sz);

    float c[4];
    cross3(b1, b2, c);
    // The triple product of the basis is about 1 for a rotation and -1 for a mirrored one.
    // Negating both b2 and its scale moves the mirror into the scale and leaves their product
    // unchanged: row 2 = (0, 0, -1) under an identity gives b2 = (0, 0, 1) with scale -1.
    float handedness = (b0[0] * c[0] + b0[1] * c[1]) + b0[2] * c[2];
    if (std::fabs(handedness + 1) <= 1e-5f) {
        result.scale[2] = -result.scale[2];
        for (int i = 0; i < 3; ++i)
            b2[i] = -b2[i];
    }
    out = result;
    return true;
}

Matrix4x4 outerProductMatrix(const float a[4], const float b[4])
{
    Matrix4x4 result;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            result.at(r, c) = a[r] * b[c];
        result.at(r, 3) = 0;
    }
    return result;
}

bool Matrix4x4::decomposeWithShear(const Matrix4x4& m, ShearDecomposition& out)
{
    ShearDecomposition result;
    if (!orthonormalize(m, result.parts))
        return false;
    const float* r0 = &result.parts.basis.m[0];
    const float* r1 = &result.parts.basis.m[4];
    const float* r2 = &result.parts.basis.m[8];
    const float* scale = result.parts.scale;

    // The shear matrices start as the identity, so adding a scaled outer product gives I + k *
    // outer.
    auto addScaled = [](Matrix4x4& target, const Matrix4x4& outer, float k) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                target.at(r, c) += k * outer.at(r, c);
    };
    // The part of row 1 along r0, relative to the y scale. With rows (2, 0, 0) and (1, 3, 0), k1
    // is 1/3, so r1 is sheared to (1/3, 1, 0) and scaling by 3 restores row 1.
    float k1 = dot4(r0, &m.m[4]) / scale[1];
    addScaled(result.shear1, outerProductMatrix(r1, r0), k1);

    float p = dot4(&m.m[8], r1);
    float e = dot4(&m.m[8], r0);
    // p and e are the parts of row 2 along r1 and r0; norm is the length of that in-plane part and
    // u below is its unit direction.
    float norm = sqrtf64(p * p + e * e);
    float q = norm / scale[2];
    // Without shear norm is 0, and computing u would divide by it; shear2 then stays the identity.
    if (q != 0) {
        float u[4];
        for (int i = 0; i < 3; ++i)
            u[i] = (p * r1[i] + e * r0[i]) / norm;
        u[3] = 0;
        addScaled(result.shear2, outerProductMatrix(r2, u), q);
    }
    out = result;
    return true;
}

bool Matrix4x4::pointAt(Matrix4x4& m, const float target[3], const float up[3])
{
    ShearDecomposition parts;
    if (!decomposeWithShear(m, parts))
        return false;
    const float* t = parts.parts.translation;
    // An equal target and position would leave dir without a direction.
    if (target[0] == t[0] && target[1] == t[1] && target[2] == t[2])
        return false;
    float dir[4] = { target[0] - t[0], target[1] - t[1], target[2] - t[2], 0 };
    normalizeVector3(dir);
    float upVector[4] = { up[0], up[1], up[2], 0 };
    float right[4];
    // For up (0, 1, 0) and dir (0, 0, 1), right is (1, 0, 0) and the second cross product gives up
    // again.
    cross3(upVector, dir, right);
    normalizeVector3(right);
    // normalizeVector3 leaves a zero cross product at zero, so this detects an up vector parallel
    // to dir.
    if ((right[0] * right[0] + right[1] * right[1]) + right[2] * right[2] < 1e-5f)
        return false;
    float newUp[4];
    // Needs no normalising, since dir and right are perpendicular unit vectors.
    cross3(dir, right, newUp);
    Matrix4x4 rotation { { right[0], right[1], right[2], 0, newUp[0], newUp[1], newUp[2], 0, dir[0], dir[1], dir[2], 0,
        0, 0, 0, 1 } };
    Matrix4x4 result;
    // Built from the last transform to the first, each step multiplying on the left. The final
    // order for a point is scale, rotation, shear1, shear2, translation, the order in which
    // decomposeWithShear took m apart, with the new rotation in place of the old basis.
    translation(result, t[0], t[1], t[2], true);
    multiplyMatrix4x4(result, parts.shear2, result);
    multiplyMatrix4x4(result, parts.shear1, result);
    multiplyMatrix4x4(result, rotation, result);
    // Passing false skips canScale, so a very small existing scale is restored instead of being
    // refused.
    scaleRows(result, parts.parts.scale[0], parts.parts.scale[1], parts.parts.scale[2], false);
    m = result;
    return true;
}

bool Matrix4x4::canScale(const Matrix4x4& m, float sx, float sy, float sz)
{
    float ax = std::fabs(sx), ay = std::fabs(sy), az = std::fabs(sz);
    if (ax < 1e-5f || ay < 1e-5f || az < 1e-5f)
        return false;
    // Factors that all enlarge are accepted without looking at m. The comparison is strict, so (1,
    // 1, 1) still goes through the decomposition.
    if (ax > 1 && ay > 1 && az > 1)
        return true;
    Decomposition parts;
    if (!orthonormalize(m, parts))
        return false;
    // These are the scales m already has, not their products with the requested factors.
    for (float s : parts.scale)
        if (std::fabs(s) < 1e-5f)
            return false;
    return true;
}

bool Matrix4x4::scaleRows(Matrix4x4& m, float sx, float sy, float sz, bool check)
{
    if (check && !canScale(m, sx, sy, sz))
        return false;
    const float factors[3] = { sx, sy, sz };
    // Scaling rows 0-2 equals multiplying by a scale on the left, so it acts before m and the
    // translation in row 3 does not change.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.at(r, c) *= factors[r];
    return true;
}

// Reads the angles back for a rotation about x, then y, then z, with the signs axisRotation uses:
// for a turn about y alone, entry (0, 2) is minus the sine, hence the negated asin.
void rotationToEuler(const Matrix4x4& basis, float out[3])
{
    double y = -std::asin(static_cast<double>(basis.at(0, 2)));
    double x = std::atan2(basis.at(1, 2), basis.at(2, 2));
    double z = std::atan2(basis.at(0, 1), basis.at(0, 0));
    if (std::isnan(std::cos(y))) {
        x = std::atan2(basis.at(1, 0), basis.at(1, 1));
        z = 0;
    }
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = static_cast<float>(z);
}

void normalizeVector3(float v[4])
{
    float squared = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
    if (squared == 0)
        return;
    // For (3, 4, 0) the squared length is 25 and k is 0.2, giving (0.6, 0.8, 0).
    float k = static_cast<float>(1.0 / std::sqrt(static_cast<double>(squared)));
    for (int i = 0; i < 4; ++i)
        v[i] *= k;
}

void Matrix4x4::transformPoints(const Matrix4x4& m, const double* in, double* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // All three coordinates are read before any is written, so in and out may be the same
        // array.
        double x = in[3 * i], y = in[3 * i + 1], z = in[3 * i + 2];
        for (int c = 0; c < 3; ++c)
            out[3 * i + c] = ((x * m.at(0, c) + y * m.at(1, c)) + z * m.at(2, c)) + m.at(3, c);
    }
}

void Matrix4x4::transformVectors4(const Matrix4x4& m, float* out, const float* in, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // The copy is what makes the in-place call from projectToInt-style code possible: each
        // output component needs all four inputs.
        float v[4] = { in[4 * i], in[4 * i + 1], in[4 * i + 2], in[4 * i + 3] };
        for (int c = 0; c < 4; ++c)
            out[4 * i + c] = ((v[0] * m.at(0, c) + v[1] * m.at(1, c)) + v[2] * m.at(2, c)) + v[3] * m.at(3, c);
    }
}

void Matrix4x4::transformStridedPoints(
    const Matrix4x4& m, const void* in, int32_t strideBytes, int32_t count, float* out)
{
    const auto* bytes = static_cast<const unsigned char*>(in);
    for (int32_t i = 0; i < count; ++i) {
        float point[4];
        // memcpy reads the floats without needing them aligned, and the ptrdiff_t product keeps a
        // large index times the stride from overflowing 32 bits. With a stride of 20 the third
        // point starts at byte 40.
        std::memcpy(point, bytes + static_cast<ptrdiff_t>(i) * strideBytes, 3 * sizeof(float));
        point[3] = 1;
        transformVectors4(m, out + 4 * static_cast<ptrdiff_t>(i), point, 1);
    }
}

void Matrix4x4::projectPoint2DToInt(const Matrix4x4& m, int32_t a, int32_t b, const Matrix4x4* extra, int32_t out[2])
{
    // With z = 0, row 2 of the matrix has no effect on the result.
    const float point[3] = { static_cast<float>(a), static_cast<float>(b), 0 };
    projectToInt(m, point, extra, out, 2);
}

void Matrix4x4::projectPoint3DToInt(const Matrix4x4& m, const float point[3], const Matrix4x4* extra, int32_t out[3])
{
    projectToInt(m, point, extra, out, 3);
}

bool Matrix4x4::decomposeEuler(const Matrix4x4& m, EulerDecomposition& out)
{
    Decomposition parts;
    if (!orthonormalize(m, parts))
        return false;
    EulerDecomposition result;
    std::copy(std::begin(parts.translation), std::end(parts.translation), result.translation);
    std::copy(std::begin(parts.scale), std::end(parts.scale), result.scale);
    // orthonormalize has already moved any mirroring into the z scale, so the basis given here is
    // a proper rotation.
    rotationToEuler(parts.basis, result.euler);
    out = result;
    return true;
}

void Matrix4x4::projectPoint(const Matrix4x4& m, const float point[3], float out[4])
{
    const float in[4] = { point[0], point[1], point[2], 1 };
    transformVectors4(m, out, in, 1);
    // Only x' and y' are divided; z' and w' stay as computed, so (4, 6, 8, 2) becomes (2, 3, 8,
    // 2).
    if (out[3] != 0) {
        float k = 1 / out[3];
        out[0] *= k;
        out[1] *= k;
    }
}

} // namespace tapestry
