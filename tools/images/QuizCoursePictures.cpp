// Draws the quiz course's picture into its content folder: the library tile's picture (a flame
// over an extinguisher's red body on a blue ground), drawn from point geometry at its size in
// points, smoothed by sampling each pixel sixteen times.
// Run from the repository root:
//     build/tools/images/quiz-course-pictures samples/courses/quiz/quiz_content

#include "tools/images/ImageFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

struct QuizColour {
    double r, g, b;
};

QuizColour quizRgb(uint32_t value)
{
    return { double((value >> 16) & 0xFF), double((value >> 8) & 0xFF), double(value & 0xFF) };
}

QuizColour quizMix(QuizColour a, QuizColour b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

using QuizDrawing = std::function<QuizColour(double x, double y)>;

// An opaque picture of width x height points, each pixel the mean of 4 x 4 samples.
tapestry::images::Rgba renderQuiz(int width, int height, const QuizDrawing& draw)
{
    tapestry::images::Rgba image;
    image.width = width;
    image.height = height;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            double r = 0, g = 0, b = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    QuizColour c = draw(px + (i + 0.5) / 4, py + (j + 0.5) / 4);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v / 16), 0L, 255L)); };
            image.pixels.insert(image.pixels.end(), { byte(r), byte(g), byte(b), 255 });
        }
    return image;
}

// The ground, the extinguisher's body with its nozzle, and a flame beside it, 320 x 240.
QuizColour tile(double x, double y)
{
    QuizColour colour = quizMix(quizRgb(0x1F5FA8), quizRgb(0x0E3560), y / 240);
    bool body = x > 70 && x < 130 && y > 70 && y < 210 && std::hypot(x - 100, std::max(0.0, 100 - y)) < 30;
    bool nozzle = (x > 92 && x < 108 && y > 48 && y < 70) || (y > 48 && y < 58 && x > 108 && x < 150);
    // A flame: a drop whose point is at the top, narrowing upwards.
    double cx = 225, base = 200, height = 130;
    double t = (base - y) / height;
    double half
        = t >= 0 && t <= 1 ? 42 * std::sqrt(1 - t) * (0.35 + 0.65 * std::sin(M_PI * std::min(1.0, t * 1.6 + 0.2))) : -1;
    bool flame = std::abs(x - cx) < half;
    bool core = flame && std::abs(x - cx) < half * 0.45 && t < 0.55;
    if (body)
        colour = quizRgb(0xC0392B);
    if (nozzle)
        colour = quizRgb(0x333333);
    if (flame)
        colour = quizRgb(0xF28C28);
    if (core)
        colour = quizRgb(0xFFD23F);
    return colour;
}

bool writeQuizPicture(const std::filesystem::path& path, const tapestry::images::Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quiz-course-pictures CONTENT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "images";
    if (!writeQuizPicture(folder / "tile.png", tapestry::images::writeRgbaPng(renderQuiz(320, 240, tile), false))) {
        std::fprintf(stderr, "quiz-course-pictures: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
