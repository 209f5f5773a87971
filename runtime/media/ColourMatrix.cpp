/*
 * Derives a 3 x 3 YUV-to-RGB matrix from a colour space's luma weights. buildColourMatrix takes
 * the rows of buildYuvMatrix and multiplies them in place, first by a table of primaries, then by
 * the output table; the order matters because matrix products do not commute.
 */
#include "runtime/media/ColourMatrix.h"

namespace tapestry {

void multiply3x3(float a[9], const float b[9])
{
    // Collected apart from a, because each product needs a whole old row of a after its first
    // element would already have been replaced.
    float product[9];
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            product[row * 3 + column]
                = a[row * 3] * b[column] + a[row * 3 + 1] * b[3 + column] + a[row * 3 + 2] * b[6 + column];
    for (int i = 0; i < 9; ++i)
        a[i] = product[i];
}

void buildYuvMatrix(int32_t code, bool fullRange, float out[9])
{
    double kb = 0.114;
    double kr = 0.299;
    if (code == 1) {
        kb = 0.0722;
        kr = 0.2126;
    } else if (code == 2) {
        kb = 0.087;
        kr = 0.212;
    } else if (code == 3) {
        kb = 0.11;
        kr = 0.30;
    }
    const double y = fullRange ? 1.0 : 1.1643835;
    const double c = fullRange ? 1.0 : 1.1383928571428572;
    // For BT.601 in full range e is 1.772, f is 1.402 and g is 0.587, so green takes about -0.344
    // of Cb and -0.714 of Cr.
    const double e = c * (2.0 - 2.0 * kb);
    const double f = c * (2.0 - 2.0 * kr);
    const double g = 1.0 - kr - kb;
    const float base[9] = { float(y), float(e), 0.0f, float(y), g != 0 ? float(-kb * e / g) : 0.0f,
        g != 0 ? float(-kr * f / g) : 0.0f, float(y), 0.0f, float(f) };
    for (int i = 0; i < 9; ++i)
        out[i] = base[i];
}

void buildColourMatrix(int32_t code, bool fullRange, float out[9])
{
    static constexpr float kPrimaries601[9]
        = { 0.4306f, 0.3415f, 0.1783f, 0.222f, 0.7066f, 0.0713f, 0.0202f, 0.1296f, 0.9391f };
    static constexpr float kPrimaries709[9]
        = { 0.4125f, 0.3576f, 0.1804f, 0.2127f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9503f };
    static constexpr float kPrimaries240[9]
        = { 0.3936f, 0.3652f, 0.1916f, 0.2124f, 0.701f, 0.0865f, 0.0187f, 0.1119f, 0.9582f };
    static constexpr float kOutput[9]
        = { 3.2405f, -1.5371f, -0.4985f, -0.9683f, 1.876f, 0.0416f, 0.0556f, -0.204f, 1.0572f };
    buildYuvMatrix(code, fullRange, out);
    // Code 3 shares the table of code 2; a code outside 0..3 goes straight to the output step.
    if (code >= 0 && code <= 3)
        multiply3x3(out, code == 0 ? kPrimaries601 : code == 1 ? kPrimaries709 : kPrimaries240);
    multiply3x3(out, kOutput);
}

} // namespace tapestry
