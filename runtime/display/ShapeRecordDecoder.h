#pragma once

#include "runtime/render/gpu/Paint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class GPURenderer;
class GPUShapePath;
class MorphPathBuilder;
class MorphShapeGroup;
class ShapeGroup;
class ShapeCacheEntry;
class ShapeParser;
class ShapePathBuilder;

// Decodes a character's shape records from its tag straight into the GPU renderer's shape builder:
// a shape definition into a group of one shape per style group, a glyph into one shape without
// styles, a morph definition into a recorded morph shape. A read past the tag's end keeps what was
// decoded; an unknown fill style type fails the whole definition.
class ShapeRecordDecoder {
public:
    explicit ShapeRecordDecoder(ShapeParser& reader)
        : m_reader(reader)
    {
    }

    std::unique_ptr<ShapeGroup> decodeShapes(ShapePathBuilder& builder, bool lineStyle2, bool wide);
    std::unique_ptr<GPUShapePath> decodeGlyph(ShapePathBuilder& builder, bool wide);
    std::unique_ptr<MorphShapeGroup> decodeMorph(MorphPathBuilder& recorder, bool lineStyle2, bool wide);

    // The decoders the character renderer asks for on the GPU path: a shape's, a morph shape's and a
    // glyph's GPU form from the parser, through the renderer's shape builder (null without one).
    static ShapeCacheEntry* gpuShapes(GPURenderer* renderer, ShapeParser& parser, bool lineStyle2, bool wide);
    static ShapeCacheEntry* gpuMorph(GPURenderer* renderer, ShapeParser& parser, bool lineStyle2, bool wide);
    static ShapeCacheEntry* gpuGlyph(GPURenderer* renderer, ShapeParser& parser, bool lineStyle2, bool wide);

private:
    struct Pending {
        bool fill0 = false, fill1 = false, line = false;
        int32_t fill0Id = 0, fill1Id = 0, lineId = 0;
    };

    void align();
    uint32_t readColor();
    int32_t readCount();
    bool readFillStyles();
    bool readLineStyles(bool lineStyle2);
    std::unique_ptr<Paint> readFillStyle();
    std::unique_ptr<Paint> readGradient(GradientPaint::Type type, bool focal);
    std::unique_ptr<Paint> readBitmapFill(uint8_t type);
    std::unique_ptr<StrokeStyle> readLineStyle(bool lineStyle2);
    // The caps, join and miter limit of a second-form line style; answers its flags byte.
    uint8_t readCapsAndJoin(StrokeStyle& style);
    // One style group's records: the shape, with `ended` set at the end record.
    std::unique_ptr<GPUShapePath> decode(ShapePathBuilder& builder, bool wide, bool& ended);

    bool readMorphFillStyles(std::vector<std::unique_ptr<Paint>>& out);
    std::unique_ptr<Paint> readMorphFillStyle();
    std::unique_ptr<StrokeStyle> readMorphLineStyle(bool lineStyle2);

    ShapeParser& m_reader;
    bool m_evenOdd = true;
    std::vector<std::unique_ptr<Paint>> m_fills;
    std::vector<std::unique_ptr<StrokeStyle>> m_lines;
    int32_t m_penX = 0, m_penY = 0;
    Pending m_pending;
};

} // namespace tapestry
