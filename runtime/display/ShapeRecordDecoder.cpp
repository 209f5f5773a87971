#include "runtime/display/ShapeRecordDecoder.h"

#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/movie/MovieJpegTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/GPUShapePath.h"
#include "runtime/render/gpu/MorphShape.h"

namespace tapestry {

namespace {

constexpr uint32_t kMissingBitmap = 0xffff0000u;
constexpr uint32_t kMissingMorphBitmap = 0xff0000ffu;

// A coordinate moved by a record's delta: records of a hostile movie may carry a pen past the 32-bit
// range, where it wraps instead of overflowing.
int32_t gpuDecoderStep(int32_t coordinate, int32_t delta)
{
    return static_cast<int32_t>(static_cast<uint32_t>(coordinate) + static_cast<uint32_t>(delta));
}

// The pixels of a bitmap character, decoded on first use; null when the id names none.
BitmapBits* bitmapOf(ShapeParser& reader, uint16_t id)
{
    ScriptPlayer* movie = reader.movie();
    SCharacter* character = movie ? movie->findCharacter(id) : nullptr;
    if (!character || character->type != SCharacter::kBitmap || !character->payload)
        return nullptr;
    auto* bits = static_cast<BitmapBits*>(character->payload);
    if (bits->dataBuffer() && !bits->hasBits()) {
        CorePlayer* player = movie->player();
        MovieJpegTables* tables = movie->jpegTables();
        ImageDecodeContext::decodeCharacter(*bits, player, nullptr, tables ? tables->decoder() : nullptr, false);
        if (player && player->abortRequested()) {
            reader.setOverrun();
            return nullptr;
        }
    }
    return bits->width() && bits->height() ? bits : nullptr;
}

std::unique_ptr<Paint> solid(uint32_t argb)
{
    auto paint = std::make_unique<ColorPaint>();
    paint->setColor(argb);
    return paint;
}

int32_t spreadOf(uint32_t header)
{
    uint32_t bits = (header >> 6) & 3;
    return bits == 1 ? 2 : bits == 2 ? 1 : 0;
}

} // namespace

void ShapeRecordDecoder::align()
{
    m_reader.returnUnusedBits();
    m_reader.resetBits();
}

uint32_t ShapeRecordDecoder::readColor() { return m_reader.readRgb(m_reader.rgbaColours); }

int32_t ShapeRecordDecoder::readCount()
{
    int32_t count = m_reader.readU8();
    if (count == 255)
        count = m_reader.readU16();
    return m_reader.overrun() ? 0 : count;
}

bool ShapeRecordDecoder::readFillStyles()
{
    m_fills.clear();
    int32_t count = readCount();
    m_fills.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        m_fills[size_t(i)] = readFillStyle();
        if (!m_fills[size_t(i)])
            return false;
    }
    return true;
}

bool ShapeRecordDecoder::readLineStyles(bool lineStyle2)
{
    m_lines.clear();
    int32_t count = readCount();
    m_lines.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        m_lines[size_t(i)] = readLineStyle(lineStyle2);
        if (!m_lines[size_t(i)])
            return false;
    }
    return true;
}

std::unique_ptr<Paint> ShapeRecordDecoder::readFillStyle()
{
    uint8_t type = m_reader.readU8();
    switch (type) {
    case 0x00:
        return solid(readColor());
    case 0x10:
        return readGradient(GradientPaint::kLinear, false);
    case 0x12:
        return readGradient(GradientPaint::kRadial, false);
    case 0x13:
        return readGradient(GradientPaint::kFocal, true);
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        return readBitmapFill(type);
    default:
        return nullptr;
    }
}

std::unique_ptr<Paint> ShapeRecordDecoder::readGradient(GradientPaint::Type type, bool focal)
{
    auto paint = std::make_unique<GradientPaint>(type);
    MATRIX m;
    m_reader.readMatrix(m);
    align();
    paint->setMatrix(m);
    uint32_t header = m_reader.readU8();
    int32_t count = int32_t(header & 15);
    uint32_t colors[16];
    uint8_t ratios[16];
    for (int32_t i = 0; i < count; ++i) {
        ratios[i] = m_reader.readU8();
        colors[i] = readColor();
    }
    paint->setStops(count, colors, ratios);
    paint->setSpread(spreadOf(header));
    paint->setInterpolation(((header >> 4) & 3) == 1 ? 1 : 0);
    if (focal) {
        int32_t point = int16_t(m_reader.readU16());
        paint->setFocalRatio(float(double(point) * 256.0 / 65535.0));
    }
    return paint;
}

std::unique_ptr<Paint> ShapeRecordDecoder::readBitmapFill(uint8_t type)
{
    uint16_t id = m_reader.readU16();
    MATRIX m;
    m_reader.readMatrix(m);
    align();
    BitmapBits* bits = bitmapOf(m_reader, id);
    if (!bits)
        return solid(kMissingBitmap);
    auto paint = std::make_unique<BitmapFillPaint>();
    paint->setBitmap(bits, bits->hasAlpha());
    paint->setMatrixFixed(m);
    paint->repeat = type == 0x40 || type == 0x42 ? 1 : 0;
    paint->smooth = type == 0x40 || type == 0x41 || m_reader.forceSmoothing ? 1 : 0;
    return paint;
}

uint8_t ShapeRecordDecoder::readCapsAndJoin(StrokeStyle& style)
{
    const uint8_t flags = m_reader.readU8();
    const uint8_t more = m_reader.readU8();
    style.startCap = (flags >> 6) & 3;
    style.join = (flags >> 4) & 3;
    style.endCap = more & 3;
    if (style.join == 2)
        style.setMiterLimit(m_reader.readU16());
    else
        style.miterLimit = 1.0f;
    return flags;
}

std::unique_ptr<StrokeStyle> ShapeRecordDecoder::readLineStyle(bool lineStyle2)
{
    auto style = std::make_unique<StrokeStyle>();
    style->setWidth(m_reader.readU16());
    if (!lineStyle2) {
        style->setPaint(solid(readColor()));
        return style;
    }
    const uint8_t flags = readCapsAndJoin(*style);
    style->scaleMode = flags & 6;
    if (flags & 0x08) {
        std::unique_ptr<Paint> fill = readFillStyle();
        if (!fill)
            return nullptr;
        style->setPaint(std::move(fill));
    } else {
        style->setPaint(solid(readColor()));
    }
    return style;
}

std::unique_ptr<GPUShapePath> ShapeRecordDecoder::decode(ShapePathBuilder& builder, bool wide, bool& ended)
{
    ended = false;
    ShapeParser& r = m_reader;
    builder.setWideCoordinates(wide ? 1 : 0);
    r.resetBits();
    int32_t fillBits = int32_t(r.getBits(4)), lineBits = int32_t(r.getBits(4));
    builder.begin(int32_t(m_fills.size()), int32_t(m_lines.size()));
    Pending carried = m_pending;
    m_pending = Pending();
    if (carried.fill0)
        builder.setFill0(carried.fill0Id, m_evenOdd);
    if (carried.fill1)
        builder.setFill1(carried.fill1Id, m_evenOdd);
    if (carried.line)
        builder.setLine(carried.lineId);
    builder.moveTo(m_penX, m_penY);
    while (!r.overrun()) {
        uint32_t v = r.getBits(6);
        if (r.overrun())
            break;
        if (v < 32) {
            if (v == 0) {
                align();
                ended = true;
                return builder.finishShape();
            }
            if (v & 1) {
                int32_t n = int32_t(r.getBits(5));
                m_penX = r.getSignedBits(n);
                m_penY = r.getSignedBits(n);
            }
            Pending p;
            if (v & 2) {
                p.fill0 = true;
                p.fill0Id = int32_t(r.getBits(fillBits));
            }
            if (v & 4) {
                p.fill1 = true;
                p.fill1Id = int32_t(r.getBits(fillBits));
            }
            if (v & 8) {
                p.line = true;
                p.lineId = int32_t(r.getBits(lineBits));
            }
            if (v & 16) {
                m_pending = p;
                align();
                return builder.finishShape();
            }
            if (p.fill0)
                builder.setFill0(p.fill0Id, m_evenOdd);
            if (p.fill1)
                builder.setFill1(p.fill1Id, m_evenOdd);
            if (p.line)
                builder.setLine(p.lineId);
            if (v & 1)
                builder.moveTo(m_penX, m_penY);
            continue;
        }
        int32_t n = int32_t(v & 15) + 2;
        bool draws = fillBits != 0 || lineBits != 0;
        if (!(v & 16)) {
            int32_t cx = gpuDecoderStep(m_penX, r.getSignedBits(n));
            int32_t cy = gpuDecoderStep(m_penY, r.getSignedBits(n));
            m_penX = gpuDecoderStep(cx, r.getSignedBits(n));
            m_penY = gpuDecoderStep(cy, r.getSignedBits(n));
            if (draws)
                builder.curveTo(cx, cy, m_penX, m_penY);
            continue;
        }
        if (r.getBits(1)) {
            m_penX = gpuDecoderStep(m_penX, r.getSignedBits(n));
            m_penY = gpuDecoderStep(m_penY, r.getSignedBits(n));
        } else if (r.getBits(1)) {
            m_penY = gpuDecoderStep(m_penY, r.getSignedBits(n));
        } else {
            m_penX = gpuDecoderStep(m_penX, r.getSignedBits(n));
        }
        if (draws)
            builder.lineTo(m_penX, m_penY);
    }
    align();
    ended = r.overrun();
    return builder.finishShape();
}

std::unique_ptr<ShapeGroup> ShapeRecordDecoder::decodeShapes(ShapePathBuilder& builder, bool lineStyle2, bool wide)
{
    m_evenOdd = !m_reader.nonZeroWinding;
    m_penX = m_penY = 0;
    m_pending = Pending();
    std::unique_ptr<ShapeGroup> group;
    for (;;) {
        align();
        if (!readFillStyles() || !readLineStyles(lineStyle2))
            return nullptr;
        bool ended = false;
        std::unique_ptr<GPUShapePath> shape = decode(builder, wide, ended);
        if (!shape)
            return nullptr;
        for (size_t i = 0; i < m_fills.size(); ++i)
            shape->setFillStyle(int32_t(i + 1), std::move(m_fills[i]));
        for (size_t i = 0; i < m_lines.size(); ++i)
            shape->setLineStyle(int32_t(i + 1), std::move(m_lines[i]));
        if (!group)
            group = std::make_unique<ShapeGroup>();
        group->add(shape.release());
        if (ended)
            return group;
    }
}

std::unique_ptr<GPUShapePath> ShapeRecordDecoder::decodeGlyph(ShapePathBuilder& builder, bool wide)
{
    m_evenOdd = false;
    m_penX = m_penY = 0;
    m_pending = Pending();
    m_fills.clear();
    m_fills.resize(1);
    m_lines.clear();
    align();
    bool ended = false;
    return decode(builder, wide, ended);
}

// ---- Morphs ----

bool ShapeRecordDecoder::readMorphFillStyles(std::vector<std::unique_ptr<Paint>>& out)
{
    int32_t count = readCount();
    out.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        out[size_t(i)] = readMorphFillStyle();
        if (!out[size_t(i)])
            return false;
    }
    return true;
}

std::unique_ptr<Paint> ShapeRecordDecoder::readMorphFillStyle()
{
    uint8_t type = m_reader.readU8();
    if (type == 0x00) {
        auto paint = std::make_unique<MorphColorPaint>();
        paint->startColor = readColor();
        paint->endColor = readColor();
        paint->setColor(paint->startColor);
        return paint;
    }
    if (type == 0x10 || type == 0x12) {
        auto paint
            = std::make_unique<MorphGradientPaint>(type == 0x10 ? GradientPaint::kLinear : GradientPaint::kRadial);
        MATRIX start, end;
        m_reader.readMatrix(start);
        align();
        m_reader.readMatrix(end);
        align();
        paint->startMatrix = FixedMatrix::fromMatrix(start);
        paint->endMatrix = FixedMatrix::fromMatrix(end);
        uint32_t header = m_reader.readU8();
        paint->morphStopCount = int32_t(header & 15);
        paint->spread = (header & 0x40) ? 2 : (header & 0x80) ? 1 : 0;
        for (int32_t i = 0; i < paint->morphStopCount; ++i) {
            paint->startRatios[i] = m_reader.readU8();
            paint->startColors[i] = readColor();
            paint->endRatios[i] = m_reader.readU8();
            paint->endColors[i] = readColor();
        }
        return paint;
    }
    if (type < 0x40 || type > 0x43)
        return nullptr;
    uint16_t id = m_reader.readU16();
    MATRIX start, end;
    m_reader.readMatrix(start);
    align();
    m_reader.readMatrix(end);
    align();
    BitmapBits* bits = bitmapOf(m_reader, id);
    if (!bits) {
        auto paint = std::make_unique<MorphColorPaint>();
        paint->startColor = paint->endColor = kMissingMorphBitmap;
        paint->setColor(kMissingMorphBitmap);
        return paint;
    }
    auto paint = std::make_unique<MorphBitmapPaint>();
    paint->setBitmap(bits, bits->hasAlpha());
    paint->repeat = type == 0x40 || type == 0x42 ? 1 : 0;
    paint->smooth = type == 0x40 || type == 0x41 ? 1 : 0;
    paint->startMatrix = FixedMatrix::fromMatrix(start);
    paint->endMatrix = m_reader.contentVersion() < 8 ? paint->startMatrix : FixedMatrix::fromMatrix(end);
    paint->setMatrixFixed(paint->startMatrix);
    return paint;
}

std::unique_ptr<StrokeStyle> ShapeRecordDecoder::readMorphLineStyle(bool lineStyle2)
{
    auto style = std::make_unique<MorphStrokeStyle>();
    style->startWidth = m_reader.readU16();
    style->endWidth = m_reader.readU16();
    style->width = style->startWidth;
    auto colours = [&]() {
        auto paint = std::make_unique<MorphColorPaint>();
        paint->startColor = readColor();
        paint->endColor = readColor();
        paint->setColor(paint->startColor);
        return paint;
    };
    if (!lineStyle2) {
        style->setPaint(colours());
        return style;
    }
    const uint8_t flags = readCapsAndJoin(*style);
    if (flags & 0x08) {
        std::unique_ptr<Paint> fill = readMorphFillStyle();
        if (!fill)
            return nullptr;
        style->setPaint(std::move(fill));
    } else {
        style->setPaint(colours());
    }
    return style;
}

std::unique_ptr<MorphShapeGroup> ShapeRecordDecoder::decodeMorph(MorphPathBuilder& recorder, bool lineStyle2, bool wide)
{
    ShapeParser& r = m_reader;
    align();
    uint32_t offset = r.readU32();
    int32_t endStart = r.position();
    if (r.overrun() || int64_t(endStart) + offset > int64_t(r.end()))
        return nullptr;
    TagReader ends;
    ends.share(r, endStart + int32_t(offset), r.end());
    std::vector<std::unique_ptr<Paint>> fills;
    if (!readMorphFillStyles(fills))
        return nullptr;
    int32_t lineCount = readCount();
    std::vector<std::unique_ptr<StrokeStyle>> lines(static_cast<size_t>(lineCount));
    for (int32_t i = 0; i < lineCount; ++i) {
        lines[size_t(i)] = readMorphLineStyle(lineStyle2);
        if (!lines[size_t(i)])
            return nullptr;
    }
    if (r.overrun())
        return nullptr;

    recorder.setWideCoordinates(wide ? 1 : 0);
    r.resetBits();
    ends.resetBits();
    int32_t fillBits = int32_t(r.getBits(4)), lineBits = int32_t(r.getBits(4));
    ends.getBits(8);
    recorder.begin(int32_t(fills.size()), int32_t(lines.size()));
    recorder.moveTo(0, 0, 0, 0);
    int32_t sx = 0, sy = 0, ex = 0, ey = 0;
    bool movePending = false;
    // One edge of a stream: straight edges morph as curves through their midpoints.
    auto readEdge = [](TagReader& in, int32_t& x, int32_t& y, int32_t& cx, int32_t& cy) {
        bool straight = in.getBits(1);
        int32_t n = int32_t(in.getBits(4)) + 2;
        if (!straight) {
            cx = gpuDecoderStep(x, in.getSignedBits(n));
            cy = gpuDecoderStep(y, in.getSignedBits(n));
            x = gpuDecoderStep(cx, in.getSignedBits(n));
            y = gpuDecoderStep(cy, in.getSignedBits(n));
            return true;
        }
        int32_t ox = x, oy = y;
        if (in.getBits(1)) {
            x = gpuDecoderStep(x, in.getSignedBits(n));
            y = gpuDecoderStep(y, in.getSignedBits(n));
        } else if (in.getBits(1)) {
            y = gpuDecoderStep(y, in.getSignedBits(n));
        } else {
            x = gpuDecoderStep(x, in.getSignedBits(n));
        }
        // The midpoint of ends near the 32-bit limits, in 64 bits.
        cx = static_cast<int32_t>((int64_t { ox } + x) >> 1);
        cy = static_cast<int32_t>((int64_t { oy } + y) >> 1);
        return false;
    };
    bool startEdge = r.getBits(1), endEdge = ends.getBits(1);
    while (!r.overrun() && !ends.overrun()) {
        if (startEdge && endEdge) {
            if (movePending)
                recorder.moveTo(sx, sy, ex, ey);
            movePending = false;
            int32_t scx, scy, ecx, ecy;
            bool startCurve = readEdge(r, sx, sy, scx, scy);
            bool endCurve = readEdge(ends, ex, ey, ecx, ecy);
            if (fillBits || lineBits) {
                if (startCurve || endCurve)
                    recorder.curveTo(scx, scy, sx, sy, ecx, ecy, ex, ey);
                else
                    recorder.lineTo(sx, sy, ex, ey);
            }
            startEdge = r.getBits(1);
            endEdge = ends.getBits(1);
        } else if (startEdge) {
            uint32_t flags = ends.getBits(5);
            if (flags == 0 || (flags & 16))
                break;
            if (flags & 1) {
                int32_t n = int32_t(ends.getBits(5));
                ex = ends.getSignedBits(n);
                ey = ends.getSignedBits(n);
                movePending = true;
            }
            ends.getBits(((flags & 2) ? fillBits : 0) + ((flags & 4) ? fillBits : 0) + ((flags & 8) ? lineBits : 0));
            endEdge = ends.getBits(1);
        } else {
            uint32_t flags = r.getBits(5);
            if (flags == 0 || (flags & 16))
                break;
            if (flags & 1) {
                int32_t n = int32_t(r.getBits(5));
                sx = r.getSignedBits(n);
                sy = r.getSignedBits(n);
                movePending = true;
            }
            if (flags & 2)
                recorder.setFill0(r.getBits(fillBits));
            if (flags & 4)
                recorder.setFill1(r.getBits(fillBits));
            if (flags & 8)
                recorder.setLine(r.getBits(lineBits));
            startEdge = r.getBits(1);
        }
    }
    std::unique_ptr<MorphShape> shape = recorder.finish();
    if (!shape)
        return nullptr;
    for (size_t i = 0; i < fills.size(); ++i)
        shape->setFillStyle(int32_t(i + 1), std::move(fills[i]));
    for (size_t i = 0; i < lines.size(); ++i)
        shape->setLineStyle(int32_t(i + 1), std::move(lines[i]));
    return std::make_unique<MorphShapeGroup>(std::move(shape));
}

// ---- The GPU decoders of the character renderer ----

namespace {

ShapePathBuilder* builderOf(GPURenderer* renderer)
{
    return renderer ? dynamic_cast<ShapePathBuilder*>(renderer->pathBuilder()) : nullptr;
}

} // namespace

ShapeCacheEntry* ShapeRecordDecoder::gpuShapes(GPURenderer* renderer, ShapeParser& parser, bool lineStyle2, bool wide)
{
    ShapePathBuilder* builder = builderOf(renderer);
    return builder ? ShapeRecordDecoder(parser).decodeShapes(*builder, lineStyle2, wide).release() : nullptr;
}

ShapeCacheEntry* ShapeRecordDecoder::gpuGlyph(GPURenderer* renderer, ShapeParser& parser, bool, bool wide)
{
    ShapePathBuilder* builder = builderOf(renderer);
    if (!builder)
        return nullptr;
    std::unique_ptr<GPUShapePath> glyph = ShapeRecordDecoder(parser).decodeGlyph(*builder, wide);
    if (!glyph || glyph->isEmpty())
        return nullptr;
    auto group = std::make_unique<ShapeGroup>();
    group->add(glyph.release());
    return group.release();
}

ShapeCacheEntry* ShapeRecordDecoder::gpuMorph(GPURenderer* renderer, ShapeParser& parser, bool lineStyle2, bool wide)
{
    ShapePathBuilder* builder = builderOf(renderer);
    if (!builder)
        return nullptr;
    // The renderer's own recorder when it has one; a renderer without one records through its builder.
    MorphPathRecorder local(builder);
    MorphPathBuilder* recorder = renderer->morphRecorder();
    if (!recorder)
        recorder = &local;
    ShapeCacheEntry* entry = ShapeRecordDecoder(parser).decodeMorph(*recorder, lineStyle2, wide).release();
    // A morph the decoder gave up on leaves nothing behind in the shared recorder.
    recorder->finish();
    return entry;
}

} // namespace tapestry
