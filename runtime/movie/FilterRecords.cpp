#include "runtime/movie/FilterRecords.h"

#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/TagReader.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/FilterList.h"

#include <algorithm>
#include <bit>

namespace tapestry {

namespace {

// The numeric fields of one record: once a field cannot be read whole, it and every later one read
// as 0 without touching the data.
class RecordFields {
public:
    explicit RecordFields(TagReader& reader)
        : m_reader(reader)
    {
    }

    uint8_t u8() { return hold(1) ? m_reader.readU8() : 0; }
    uint16_t u16() { return hold(2) ? m_reader.readU16() : 0; }
    uint32_t u32() { return hold(4) ? m_reader.readU32() : 0; }
    float f32() { return std::bit_cast<float>(u32()); }
    // Red, green, blue, alpha bytes as an ARGB word.
    uint32_t rgba()
    {
        if (!hold(4))
            return 0;
        uint32_t red = m_reader.readU8();
        uint32_t green = m_reader.readU8();
        uint32_t blue = m_reader.readU8();
        uint32_t alpha = m_reader.readU8();
        return alpha << 24 | red << 16 | green << 8 | blue;
    }
    // 16.16 read unsigned, at most 255.
    double blur() { return std::min(u32() / 65536.0, 255.0); }
    // 16.16 read signed.
    double fixed() { return static_cast<int32_t>(u32()) / 65536.0; }

    // The flag byte's fields, most significant bit first, from the current position.
    void startBits() { m_reader.resetBits(); }
    bool bit() { return m_reader.readBit() != 0; }
    uint32_t bits(int32_t n) { return m_reader.getBits(n); }
    void endBits() { m_reader.returnUnusedBits(); }

private:
    bool hold(int32_t bytes)
    {
        if (m_failed)
            return false;
        int64_t limit = m_reader.tagEnd();
        int32_t loaded = m_reader.dataLength();
        if (loaded != MovieDataBuffer::kUnboundedLength)
            limit = std::min<int64_t>(limit, loaded);
        int64_t position = m_reader.position();
        if (position < 0 || position + bytes > limit) {
            m_failed = true;
            m_reader.setOverrun();
            return false;
        }
        return true;
    }

    TagReader& m_reader;
    bool m_failed = false;
};

// The fields the drop-shadow family shares after its colours: blurs, then angle and distance when
// the record has them, then strength.
void readShadowNumbers(RecordFields& fields, DropShadowFilter& filter, bool hasPlacement)
{
    filter.blurX = fields.blur();
    filter.blurY = fields.blur();
    if (hasPlacement) {
        filter.angle = fields.fixed();
        filter.distance = fields.fixed();
    }
    filter.strength = fields.u16();
}

// inner, knockout, composite source, [on top], passes.
void readShadowFlags(RecordFields& fields, DropShadowFilter& filter, bool hasOnTop)
{
    fields.startBits();
    filter.inner = fields.bit();
    filter.knockout = fields.bit();
    filter.compositeSource = fields.bit();
    if (hasOnTop) {
        filter.onTop = fields.bit();
        filter.quality = static_cast<int32_t>(fields.bits(4));
    } else {
        filter.quality = static_cast<int32_t>(fields.bits(5));
    }
    fields.endBits();
}

std::unique_ptr<BitmapFilter> readDropShadow(RecordFields& fields)
{
    auto filter = std::make_unique<DropShadowFilter>();
    filter->colour = fields.rgba();
    readShadowNumbers(fields, *filter, true);
    readShadowFlags(fields, *filter, false);
    return filter;
}

std::unique_ptr<BitmapFilter> readBlur(RecordFields& fields)
{
    auto filter = std::make_unique<BlurFilter>();
    filter->blurX = fields.blur();
    filter->blurY = fields.blur();
    fields.startBits();
    filter->quality = static_cast<int32_t>(fields.bits(5));
    fields.bits(3);
    fields.endBits();
    return filter;
}

std::unique_ptr<BitmapFilter> readGlow(RecordFields& fields)
{
    auto filter = std::make_unique<GlowFilter>();
    filter->colour = fields.rgba();
    readShadowNumbers(fields, *filter, false);
    readShadowFlags(fields, *filter, false);
    return filter;
}

std::unique_ptr<BitmapFilter> readBevel(RecordFields& fields)
{
    auto filter = std::make_unique<BevelFilter>();
    filter->colour = fields.rgba();
    filter->secondColour = fields.rgba();
    readShadowNumbers(fields, *filter, true);
    readShadowFlags(fields, *filter, true);
    return filter;
}

std::unique_ptr<BitmapFilter> readGradient(RecordFields& fields, bool bevel)
{
    auto filter = std::make_unique<GradientFilter>(bevel);
    int32_t count = fields.u8();
    GradientStops& gradient = filter->gradient;
    gradient.stopCount = static_cast<uint8_t>(std::min(count, static_cast<int32_t>(GradientStops::kMaxStops)));
    // Stops beyond the 16th are read and dropped.
    for (int32_t i = 0; i < count; ++i) {
        uint32_t colour = fields.rgba();
        if (i < GradientStops::kMaxStops)
            gradient.colours[i] = colour;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t ratio = fields.u8();
        if (i < GradientStops::kMaxStops)
            gradient.ratios[i] = ratio;
    }
    filter->rebuildRamp();
    readShadowNumbers(fields, *filter, true);
    readShadowFlags(fields, *filter, true);
    return filter;
}

std::unique_ptr<BitmapFilter> readConvolution(RecordFields& fields)
{
    auto filter = std::make_unique<ConvolutionFilter>();
    int32_t columns = fields.u8();
    int32_t rows = fields.u8();
    filter->divisor = fields.f32();
    filter->bias = fields.f32();
    // At most 255 x 255 elements.
    filter->resetMatrix(columns, rows);
    for (float& value : filter->matrix)
        value = fields.f32();
    filter->colour = fields.rgba();
    uint8_t flags = fields.u8();
    filter->preserveAlpha = flags & 1;
    filter->clamp = flags & 2;
    return filter;
}

std::unique_ptr<BitmapFilter> readColorMatrix(RecordFields& fields)
{
    auto filter = std::make_unique<ColorMatrixFilter>();
    for (float& value : filter->m)
        value = fields.f32();
    filter->prepare();
    return filter;
}

} // namespace

std::unique_ptr<BitmapFilter> readFilterRecord(TagReader& reader, int32_t id)
{
    RecordFields fields(reader);
    switch (id) {
    case BitmapFilter::kDropShadow:
        return readDropShadow(fields);
    case BitmapFilter::kBlur:
        return readBlur(fields);
    case BitmapFilter::kGlow:
        return readGlow(fields);
    case BitmapFilter::kBevel:
        return readBevel(fields);
    case BitmapFilter::kGradientGlow:
        return readGradient(fields, false);
    case BitmapFilter::kConvolution:
        return readConvolution(fields);
    case BitmapFilter::kColorMatrix:
        return readColorMatrix(fields);
    case BitmapFilter::kGradientBevel:
        return readGradient(fields, true);
    default:
        return nullptr;
    }
}

int32_t ReadFilterList(FilterList& list, TagReader& reader)
{
    auto exhausted = [&reader] {
        int32_t loaded = reader.dataLength();
        return reader.overrun() || reader.position() < 0
            || (loaded != MovieDataBuffer::kUnboundedLength && reader.position() >= loaded);
    };
    if (exhausted()) {
        reader.setOverrun();
        return reader.position();
    }
    int32_t count = reader.readU8();
    for (int32_t i = 0; i < count; ++i) {
        if (reader.position() >= reader.tagEnd())
            return 0;
        if (exhausted()) {
            reader.setOverrun();
            return 0;
        }
        int32_t id = reader.readU8();
        if (std::unique_ptr<BitmapFilter> filter = readFilterRecord(reader, id))
            list.append(filter.release());
    }
    return reader.position();
}

} // namespace tapestry
