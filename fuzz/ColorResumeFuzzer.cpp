// libFuzzer target: the resume text of the two colour effects as a stage object hands it back from
// its resume data. The first byte picks the effect (even: the colour transform of tint and
// brightness, odd: the colour matrix); every following byte is one character of the chunk's payload.
// Every input ends in values: nothing may crash, read outside the input or hang. What comes out must
// hold what the readers promise: the brightness of a transform lies in [-1, 1] and its colour in 24
// bits, and one written again reads back alike (a colour only where a tint is set); a matrix's values read back written
// and read again unchanged, and its 20 numbers are finite.
#include "courseplayer/animation/ColorEffects.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::u16string payload(data + 1, data + size);
    namespace anim = tapestry::animation;
    if ((data[0] & 1) == 0) {
        anim::TintValues current;
        current.tintColor = 0x123456;
        anim::TintValues read = anim::readTintResumeData(payload, current);
        if (!(read.brightness >= -1 && read.brightness <= 1) || read.tintColor > 0xFFFFFF)
            std::abort();
        anim::ColorParts parts = anim::tintParts(read);
        for (double v : parts.multiplier)
            if (!std::isfinite(v))
                std::abort();
        anim::TintValues again = anim::readTintResumeData(anim::tintResumeData(read), current);
        if (again.text != read.text || again.border != read.border || again.fill != read.fill
            || again.brightness != read.brightness)
            std::abort();
        if (read.tintFraction >= 0 && read.tintFraction * 100 <= 2047
            && (again.tintFraction != read.tintFraction
                || (read.tintFraction != 0 && again.tintColor != read.tintColor)))
            std::abort();
        return 0;
    }
    anim::MatrixValues read = anim::readMatrixResumeData(payload);
    anim::MatrixValues again = anim::readMatrixResumeData(anim::matrixResumeData(read));
    if (again.text != read.text || again.border != read.border || again.fill != read.fill
        || again.saturation != read.saturation || again.brightness != read.brightness || again.contrast != read.contrast
        || again.hue != read.hue)
        std::abort();
    for (double v : anim::colorMatrixOf(read))
        if (!std::isfinite(v))
            std::abort();
    return 0;
}
