/*
 * Stands in for a drawing's graphics and display so that a test can check the result without
 * rendering. Each graphics call becomes a line in `calls`; line styles, gradients and bitmap
 * matrices, which a line shows only in part, are also kept whole. border() and fill() lead to the
 * newest layer of the newest container, so addContainer() has to come before them. clearDrawing()
 * drops the containers and renews the hot recorder, while bitmaps, texts, traces and counters keep
 * growing over the display's life.
 */
#pragma once

#include "courseplayer/vector/VectorInterpreter.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The course test kit's recording Graphics: every drawing call written as one line of text, and a
// display tree of the course vector drawing made of such recorders, so that a test reads what a
// command stream drew where.
namespace tapestry::test {

// Six significant digits hide rounding noise: 0.1 + 0.2 gives "0.3", while 1234567 gives
// "1.23457e+06".
inline std::string drawingNumber(double v)
{
    // The C library's own text for NaN varies by platform and may carry a sign, so it is spelled
    // out here.
    if (std::isnan(v))
        return "NaN";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

class RecordingGraphics : public vector::VectorGraphics {
public:
    std::vector<std::string> calls;
    std::vector<vector::LineStyle> lineStyles;
    // Fill and line gradients share this list in call order, so an index counts both kinds.
    std::vector<vector::Gradient> gradients;
    // Holds an entry only for fills given a matrix, so its indexes can lag behind the
    // beginBitmapFill lines.
    std::vector<vector::Matrix> bitmapMatrices;

    // Adds a line like the other calls; what was recorded before it stays.
    void clear() override { add("clear"); }
    void moveTo(double x, double y) override { add("moveTo " + xy(x, y)); }
    void lineTo(double x, double y) override { add("lineTo " + xy(x, y)); }
    void cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override
    {
        add("cubicCurveTo " + xy(c1x, c1y) + " " + xy(c2x, c2y) + " " + xy(x, y));
    }
    void drawRect(double x, double y, double w, double h) override { add("drawRect " + xy(x, y) + " " + xy(w, h)); }
    void drawEllipse(double x, double y, double w, double h) override
    {
        add("drawEllipse " + xy(x, y) + " " + xy(w, h));
    }
    void beginFill(uint32_t color, double alpha) override
    {
        char text[48];
        // The colour is padded to six digits: 0xFF at alpha 1 gives "beginFill 0000FF 1".
        std::snprintf(text, sizeof text, "beginFill %06X %s", color, drawingNumber(alpha).c_str());
        add(text);
    }
    void beginGradientFill(const vector::Gradient& g) override
    {
        gradients.push_back(g);
        add("beginGradientFill " + g.type + " " + std::to_string(g.colors.size()));
    }
    void beginBitmapFill(int32_t bitmap, const vector::Matrix* m, bool repeat, bool smooth) override
    {
        if (m)
            bitmapMatrices.push_back(*m);
        // A dash holds the place of an absent part: bitmap 3 with a matrix, smooth but not
        // repeated, gives "beginBitmapFill 3 matrix - smooth".
        add("beginBitmapFill " + std::to_string(bitmap) + (m ? " matrix" : " -") + (repeat ? " repeat" : " -")
            + (smooth ? " smooth" : " -"));
    }
    void lineStyle(const vector::LineStyle& s) override
    {
        lineStyles.push_back(s);
        add("lineStyle " + drawingNumber(s.thickness) + " " + drawingNumber(s.alpha)
            + (s.pixelHinting ? " hinted" : ""));
    }
    void lineGradientStyle(const vector::Gradient& g) override
    {
        gradients.push_back(g);
        add("lineGradientStyle " + g.type);
    }
    void endFill() override { add("endFill"); }

    // The calls that draw geometry (moves, lines, curves, shapes), in order.
    std::vector<std::string> geometry() const
    {
        std::vector<std::string> out;
        // Matches by prefix: "draw" takes in both drawRect and drawEllipse, while "lineTo" is
        // spelled out so that lineStyle and lineGradientStyle stay out.
        for (const std::string& call : calls)
            if (call.rfind("moveTo", 0) == 0 || call.rfind("lineTo", 0) == 0 || call.rfind("cubic", 0) == 0
                || call.rfind("draw", 0) == 0)
                out.push_back(call);
        return out;
    }

private:
    static std::string xy(double x, double y) { return drawingNumber(x) + "," + drawingNumber(y); }
    void add(std::string call) { calls.push_back(std::move(call)); }
};

// A drawing's display tree as the interpreter builds it: containers holding fill and border
// recorders, the hot area, registered pictures and the bitmaps made from them.
class RecordingDisplay : public vector::VectorDisplay {
public:
    // Fill and border record separately, so the order of calls between the two is not kept.
    struct Layer {
        RecordingGraphics fill, border;
    };
    struct Container {
        double scale = 1;
        // Held by pointer so that a recorder reference from fill() or border() survives later
        // layers and containers, until clearDrawing().
        std::vector<std::unique_ptr<Layer>> layers;
    };
    struct Bitmap {
        std::u16string image;
        int32_t width = 0, height = 0;
        std::vector<vector::Matrix> copies;
        double alpha = 1;
    };

    explicit RecordingDisplay(bool withHotArea = false)
    {
        if (withHotArea)
            hotArea = std::make_unique<RecordingGraphics>();
    }

    std::vector<Container> containers;
    std::unique_ptr<RecordingGraphics> hotArea;
    // Filled by the test itself; image() answers null for an id not in it.
    std::map<std::u16string, vector::VectorImageInfo> images;
    std::vector<Bitmap> bitmaps;
    bool slideBackground = false;
    int slideBackgroundFills = 0;
    int clears = 0;
    int raisedTexts = 0;
    std::vector<std::u16string> texts;
    std::vector<std::u16string> addedImages;
    std::vector<std::string> traces;

    void clearDrawing() override
    {
        ++clears;
        containers.clear();
        // A pointer taken from hot() earlier dangles after this.
        if (hotArea)
            hotArea = std::make_unique<RecordingGraphics>();
    }
    void addContainer(double scale) override
    {
        containers.emplace_back();
        containers.back().scale = scale;
        // The first layer comes with the container, so border() and fill() work at once.
        addFillAndBorder();
    }
    // Needs a container: back() on an empty list is undefined behaviour.
    void addFillAndBorder() override { containers.back().layers.push_back(std::make_unique<Layer>()); }
    vector::VectorGraphics& border() override { return current().border; }
    vector::VectorGraphics& fill() override { return current().fill; }
    vector::VectorGraphics* hot() override { return hotArea.get(); }
    const vector::VectorImageInfo* image(std::u16string_view id) override
    {
        auto found = images.find(std::u16string(id));
        return found == images.end() ? nullptr : &found->second;
    }
    int32_t makeBitmap(std::u16string_view id, int32_t width, int32_t height, const std::vector<vector::Matrix>& copies,
        double alpha) override
    {
        bitmaps.push_back({ std::u16string(id), width, height, copies, alpha });
        // The handle is the index into `bitmaps`, from 0; it keeps rising across clearDrawing().
        return int32_t(bitmaps.size()) - 1;
    }
    bool hasSlideBackground() override { return slideBackground; }
    void startSlideBackgroundFill(vector::VectorGraphics&) override { ++slideBackgroundFills; }
    void addText(std::u16string_view id, double, double, double, bool, bool) override { texts.emplace_back(id); }
    void addImage(std::u16string_view id, double, double, double, double, int32_t, bool, bool) override
    {
        addedImages.emplace_back(id);
    }
    void raiseTexts() override { ++raisedTexts; }
    // Each UTF-16 unit is narrowed to one char, so only ASCII lines read back unchanged.
    void trace(std::u16string_view line) override { traces.emplace_back(line.begin(), line.end()); }

    Layer& current() { return *containers.back().layers.back(); }
    // The fill and border recorders of container c, layer l.
    Layer& layer(size_t c, size_t l = 0) { return *containers.at(c).layers.at(l); }
};

} // namespace tapestry::test
