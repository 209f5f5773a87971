// Draws the library screen's pictures into a course player bundle: the background, the delete
// badge, the two states of the library/favourites switch, the play overlay, slide switch and stars
// of the details card and the tile's fallback picture. Each is drawn from point geometry, in the standard folder at its
// size in points and in the double-density folder at twice the pixels, smoothed by sampling each pixel sixteen times.
// Run from the repository root:
//     build/tools/images/library-pictures samples/CoursePlayer.app

#include "tools/images/ImageFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using tapestry::images::Bytes;

struct Colour {
    double r, g, b, a;
};

Colour rgb(uint32_t value, double alpha = 1)
{
    return { double((value >> 16) & 0xFF), double((value >> 8) & 0xFF), double(value & 0xFF), alpha };
}

Colour mix(Colour a, Colour b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t };
}

// A picture as a colour of each point (x, y) of its size in points.
using Drawing = std::function<Colour(double x, double y)>;

void write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The drawing at `scale` pixels per point, each pixel the mean of 4 x 4 samples.
tapestry::images::Rgba render(int width, int height, int scale, const Drawing& draw)
{
    tapestry::images::Rgba image;
    image.width = width * scale;
    image.height = height * scale;
    for (int py = 0; py < image.height; ++py)
        for (int px = 0; px < image.width; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    Colour c = draw((px + (i + 0.5) / 4) / scale, (py + (j + 0.5) / 4) / scale);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
            image.pixels.push_back(a > 0 ? byte(r / a) : 0);
            image.pixels.push_back(a > 0 ? byte(g / a) : 0);
            image.pixels.push_back(a > 0 ? byte(b / a) : 0);
            image.pixels.push_back(byte(255 * a / 16));
        }
    return image;
}

void png(const std::filesystem::path& assets, const std::string& name, int width, int height, const Drawing& draw)
{
    for (auto [folder, scale] : { std::pair { "standard", 1 }, std::pair { "retina", 2 } })
        write(assets / folder / name, tapestry::images::writeRgbaPng(render(width, height, scale, draw), true));
}

void jpeg(const std::filesystem::path& assets, const std::string& name, int width, int height, const Drawing& draw)
{
    for (auto [folder, scale] : { std::pair { "standard", 1 }, std::pair { "retina", 2 } }) {
        tapestry::images::Rgba image = render(width, height, scale, draw);
        tapestry::images::JpegFile file;
        file.width = image.width;
        file.height = image.height;
        file.quality = 88;
        for (size_t i = 0; i < image.pixels.size(); i += 4)
            file.pixels.insert(file.pixels.end(), { image.pixels[i], image.pixels[i + 1], image.pixels[i + 2] });
        write(assets / folder / name, tapestry::images::writeJpeg(file));
    }
}

bool inRoundRect(double x, double y, double left, double top, double w, double h, double radius)
{
    if (x < left || y < top || x > left + w || y > top + h)
        return false;
    double cx = std::clamp(x, left + radius, left + w - radius);
    double cy = std::clamp(y, top + radius, top + h - radius);
    return std::hypot(x - cx, y - cy) <= radius;
}

// Distance from (x, y) to the segment (ax, ay)-(bx, by).
double toSegment(double x, double y, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// A five-pointed star of outer radius r centred on (cx, cy), by the even-odd rule of its outline.
bool inStar(double x, double y, double cx, double cy, double r)
{
    double px[10], py[10];
    for (int i = 0; i < 10; ++i) {
        double angle = -M_PI / 2 + i * M_PI / 5;
        double radius = i % 2 ? r * 0.45 : r;
        px[i] = cx + radius * std::cos(angle);
        py[i] = cy + radius * std::sin(angle);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++)
        if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i])
            inside = !inside;
    return inside;
}

// The library's backdrop: a dark gradient with a soft light at the top centre.
Colour background(double x, double y)
{
    Colour base = mix(rgb(0x2E3238), rgb(0x17191C), y / 768);
    double glow = std::max(0.0, 1 - std::hypot((x - 512) / 620, (y + 40) / 420));
    return mix(base, rgb(0x4A5059), glow * 0.6);
}

// The delete badge: a dark round badge with a white rim and a white cross.
Colour badge(double x, double y)
{
    double d = std::hypot(x - 12.5, y - 12.5);
    if (d > 12)
        return { 0, 0, 0, 0 };
    if (d > 10.5)
        return rgb(0xF2F2F2);
    double cross = std::min(toSegment(x, y, 8.5, 8.5, 16.5, 16.5), toSegment(x, y, 16.5, 8.5, 8.5, 16.5));
    return cross <= 1.3 ? rgb(0xFFFFFF) : mix(rgb(0x555A61), rgb(0x24272B), y / 25);
}

// The switch: two segments, the selected one lit; a grid of four squares marks the library, a star
// the favourites.
Drawing toggle(int selected)
{
    return [selected](double x, double y) -> Colour {
        if (!inRoundRect(x, y, 0.5, 0.5, 202, 38, 7))
            return { 0, 0, 0, 0 };
        if (!inRoundRect(x, y, 1.5, 1.5, 200, 36, 6))
            return rgb(0x0E0F11);
        int segment = x < 101.5 ? 0 : 1;
        Colour ground = segment == selected ? mix(rgb(0x6A717B), rgb(0x454A52), y / 39)
                                            : mix(rgb(0x33373D), rgb(0x24272B), y / 39);
        if (std::fabs(x - 101.5) < 0.5)
            return rgb(0x0E0F11);
        Colour mark = segment == selected ? rgb(0xFFFFFF) : rgb(0x9A9FA6);
        if (segment == 0) {
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    if (inRoundRect(x, y, 40 + i * 11, 9 + j * 11, 9, 9, 1.5))
                        return mark;
        } else if (inStar(x, y, 152, 19.5, 11)) {
            return mark;
        }
        return ground;
    };
}

// The play overlay: a translucent dark disc with a white ring and a white triangle.
Colour playOverlay(double x, double y)
{
    double d = std::hypot(x - 40, y - 40);
    if (d > 38)
        return { 0, 0, 0, 0 };
    if (d > 34)
        return rgb(0xFFFFFF, 0.9);
    bool triangle = x >= 31 && x <= 57 && std::fabs(y - 40) <= 15 * (57 - x) / 26;
    return triangle ? rgb(0xFFFFFF, 0.95) : rgb(0x000000, 0.45);
}

// The slide switch's sliding part: the green YES half, the round knob, the grey NO half.
Colour greenSlider(double x, double y)
{
    if (std::hypot(x - 64, y - 13.5) <= 13)
        return std::hypot(x - 64, y - 13.5) > 12 ? rgb(0x8C8C8C) : mix(rgb(0xFDFDFD), rgb(0xD4D4D4), y / 27);
    if (x < 64)
        return mix(rgb(0x5FB336), rgb(0x3E8A1E), y / 27);
    return mix(rgb(0xEDEDED), rgb(0xC9C9C9), y / 27);
}

// The favourite star: grey outline-lit when off, yellow when on.
Drawing star(uint32_t top, uint32_t bottom)
{
    return [top, bottom](double x, double y) -> Colour {
        if (!inStar(x, y, 11, 10.5, 10))
            return { 0, 0, 0, 0 };
        return mix(rgb(top), rgb(bottom), y / 20);
    };
}

// The tile's fallback: a grey card with a framed landscape (hills and a sun).
Colour missing(double x, double y)
{
    Colour ground = mix(rgb(0x5B6068), rgb(0x3C4046), y / 151);
    bool frame = x >= 70 && x <= 131 && y >= 45 && y <= 106;
    bool inner = x >= 73 && x <= 128 && y >= 48 && y <= 103;
    if (frame && !inner)
        return rgb(0xC9CCD1);
    if (inner) {
        if (std::hypot(x - 113, y - 62) <= 6)
            return rgb(0xE6E8EB);
        double hill = 92 - 14 * std::sin((x - 73) / 55 * M_PI);
        return y > hill ? rgb(0xA4A9B0) : rgb(0x6F757D);
    }
    return ground;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BUNDLE\n", argv[0]);
        return 2;
    }
    std::filesystem::path assets = std::filesystem::path(argv[1]) / "assets";
    jpeg(assets, "library_bg.jpg", 1024, 768, background);
    png(assets, "delete.png", 25, 25, badge);
    png(assets, "toggle_library_selected.png", 203, 39, toggle(0));
    png(assets, "toggle_favorites_selected.png", 203, 39, toggle(1));
    png(assets, "play_overlay.png", 80, 80, playOverlay);
    png(assets, "green_slider.png", 128, 27, greenSlider);
    png(assets, "favorite_grey.png", 22, 20, star(0xB5B5B5, 0x8A8A8A));
    png(assets, "favorite_yellow.png", 22, 20, star(0xFFE066, 0xF2B705));
    // The fallback is looked up at "assets/missing.png" itself, in one resolution.
    write(assets / "missing.png", tapestry::images::writeRgbaPng(render(201, 151, 1, missing), true));
    return 0;
}
