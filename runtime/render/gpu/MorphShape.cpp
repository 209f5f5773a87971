/*
 * Records morph geometry as bytes and replays it as an ordinary shape at a given ratio. The
 * recorder appends commands to one array and start and end coordinates to another; finish hands
 * the morph over. On render, prepare replays both arrays into the shared builder when the ratio
 * has changed, takes the finished path and lends it the styles. One path is kept at a time, and
 * the styles carry the ratio of that path.
 */
#include "runtime/render/gpu/MorphShape.h"

#include "runtime/render/gpu/GPUShapePath.h"

#include <cmath>

namespace tapestry {

MorphShape::MorphShape(ShapePathBuilder* target)
    : m_target(target)
{
}

// The path holds borrowed style pointers and is declared before the style tables, so as a plain
// member it would be destroyed after them. Dropping it here puts it first.
MorphShape::~MorphShape() { releasePath(); }

void MorphShape::reserveStyles(int32_t fillCount, int32_t lineCount)
{
    // Slot 0 stands for no style, so 3 fills make a table of 4, and fillStyleCount counts that
    // empty slot too.
    if (fillCount > 0)
        m_fillStyles.resize(size_t(fillCount) + 1);
    if (lineCount > 0)
        m_lineStyles.resize(size_t(lineCount) + 1);
}

void MorphShape::setFillStyle(int32_t id, std::unique_ptr<Paint> paint)
{
    // An id inside the table replaces its slot, the id just past the end extends it, and others
    // are dropped along with their paint: in a table of 4, id 4 is appended and id 5 ignored.
    if (id >= 1 && size_t(id) < m_fillStyles.size())
        m_fillStyles[size_t(id)] = std::move(paint);
    else if (id >= 1 && size_t(id) == m_fillStyles.size())
        m_fillStyles.push_back(std::move(paint));
}

void MorphShape::setLineStyle(int32_t id, std::unique_ptr<StrokeStyle> style)
{
    if (id >= 1 && size_t(id) < m_lineStyles.size())
        m_lineStyles[size_t(id)] = std::move(style);
    else if (id >= 1 && size_t(id) == m_lineStyles.size())
        m_lineStyles.push_back(std::move(style));
}

size_t MorphShape::memorySize() const
{
    return m_commands.capacity() + m_coordinates.capacity() * sizeof(int32_t)
        + (m_fillStyles.capacity() + m_lineStyles.capacity()) * sizeof(void*) + (m_path ? m_path->memorySize() : 0);
}

// The count must fit the command, 4 for a move or line and 8 for a curve, because replay derives
// it from the command alone.
void MorphShape::append(Command command, const int32_t* coordinates, int count)
{
    m_commands.push_back(command);
    m_coordinates.insert(m_coordinates.end(), coordinates, coordinates + count);
}

void MorphShape::appendSelection(Command narrow, uint32_t index)
{
    if (index < 256) {
        m_commands.push_back(narrow);
        m_commands.push_back(uint8_t(index));
        return;
    }
    // Each wide command is its narrow one plus 3, followed by four bytes, lowest first: fill 0
    // with index 300 is stored as 6, 44, 1, 0, 0.
    m_commands.push_back(uint8_t(narrow + 3));
    for (int i = 0; i < 4; ++i)
        m_commands.push_back(uint8_t(index >> (8 * i)));
}

void MorphShape::releasePath()
{
    // The path borrows the morph's styles: it must not delete them.
    m_path.reset();
}

void MorphShape::replay(float ratio)
{
    // The difference is taken in double, where it cannot overflow, and its scaled value is cut
    // toward zero: 10 to 15 at 0.5 gives 12, 15 to 10 gives 13.
    auto v = [ratio](int32_t s, int32_t e) { return int32_t(s + int64_t(double(ratio) * (double(e) - s))); };
    size_t c = 0, at = 0;
    auto coordinates = [&](int n) { return at + size_t(n) <= m_coordinates.size(); };
    while (c < m_commands.size()) {
        uint8_t command = m_commands[c++];
        switch (command) {
        case kMoveTo:
        case kLineTo: {
            if (!coordinates(4))
                return;
            const int32_t* p = &m_coordinates[at];
            at += 4;
            int32_t x = v(p[0], p[2]), y = v(p[1], p[3]);
            if (command == kMoveTo)
                m_target->moveTo(x, y);
            else
                m_target->lineTo(x, y);
            break;
        }
        case kCurveTo: {
            if (!coordinates(8))
                return;
            const int32_t* p = &m_coordinates[at];
            at += 8;
            // The start control and anchor points come first, then the end ones, so each value
            // pairs with the one four places on.
            m_target->curveTo(v(p[0], p[4]), v(p[1], p[5]), v(p[2], p[6]), v(p[3], p[7]));
            break;
        }
        default: {
            // An unknown command has no known length, so the replay stops there, as it does when
            // operands run short.
            if (command > kLineWide)
                return;
            bool wide = command >= kFill0Wide;
            size_t bytes = wide ? 4 : 1;
            if (c + bytes > m_commands.size())
                return;
            uint32_t index = 0;
            for (size_t i = 0; i < bytes; ++i)
                index |= uint32_t(m_commands[c + i]) << (8 * i);
            c += bytes;
            int32_t id = int32_t(index);
            switch (wide ? command - 3 : command) {
            case kFill0:
                m_target->setFill0(id, 1);
                break;
            case kFill1:
                m_target->setFill1(id, 1);
                break;
            default:
                m_target->setLine(id);
            }
        }
        }
    }
}

bool MorphShape::prepare(float ratio)
{
    // After a failed build m_path is null, so the same ratio is tried again rather than taken as
    // current.
    if ((m_path && ratio == m_ratio) || !m_target)
        return m_path != nullptr;
    releasePath();
    m_ratio = ratio;
    m_target->setNoGpuBuffers(1);
    m_target->begin(fillStyleCount(), lineStyleCount());
    replay(ratio);
    ++m_replays;
    m_path = m_target->finishShape();
    // Switched back before the null check, so the shared builder leaves this mode on failure too.
    m_target->setNoGpuBuffers(0);
    if (!m_path)
        return false;
    for (int32_t id = 1; id < fillStyleCount(); ++id) {
        Paint* paint = m_fillStyles[size_t(id)].get();
        if (paint)
            paint->setRatio(ratio);
        m_path->lendFillStyle(id, paint);
    }
    for (int32_t id = 1; id < lineStyleCount(); ++id) {
        StrokeStyle* style = m_lineStyles[size_t(id)].get();
        if (style)
            style->setRatio(ratio);
        m_path->lendLineStyle(id, style);
    }
    return true;
}

int MorphShape::render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, float ratio)
{
    if (!prepare(ratio))
        return 0;
    return m_path->draw(renderer, context, nullptr, scale9);
}

void MorphPathRecorder::setWideCoordinates(int32_t on)
{
    // Goes straight to the target and is not recorded in the stream.
    if (m_target)
        m_target->setWideCoordinates(on);
}

void MorphPathRecorder::begin(int32_t fillCount, int32_t lineCount)
{
    // A morph begun earlier and not yet finished is discarded here.
    m_shape = std::make_unique<MorphShape>(m_target);
    m_shape->reserveStyles(fillCount, lineCount);
}

void MorphPathRecorder::setFill0(uint32_t index)
{
    if (m_shape)
        m_shape->appendSelection(MorphShape::kFill0, index);
}

void MorphPathRecorder::setFill1(uint32_t index)
{
    if (m_shape)
        m_shape->appendSelection(MorphShape::kFill1, index);
}

void MorphPathRecorder::setLine(uint32_t index)
{
    if (m_shape)
        m_shape->appendSelection(MorphShape::kLine, index);
}

void MorphPathRecorder::moveTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey)
{
    const int32_t p[4] = { sx, sy, ex, ey };
    if (m_shape)
        m_shape->append(MorphShape::kMoveTo, p, 4);
}

void MorphPathRecorder::lineTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey)
{
    const int32_t p[4] = { sx, sy, ex, ey };
    if (m_shape)
        m_shape->append(MorphShape::kLineTo, p, 4);
}

void MorphPathRecorder::curveTo(
    int32_t scx, int32_t scy, int32_t sx, int32_t sy, int32_t ecx, int32_t ecy, int32_t ex, int32_t ey)
{
    const int32_t p[8] = { scx, scy, sx, sy, ecx, ecy, ex, ey };
    if (m_shape)
        m_shape->append(MorphShape::kCurveTo, p, 8);
}

// The base is initialised before m_shape, so the size is read while the parameter still owns the
// morph. It is taken once, and a path built later is not added to it.
MorphShapeGroup::MorphShapeGroup(std::unique_ptr<MorphShape> shape)
    : ShapeCacheEntry(shape ? shape->memorySize() : 0)
    , m_shape(std::move(shape))
{
}

void MorphShapeGroup::render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, float ratio)
{
    if (m_shape)
        m_shape->render(renderer, context, scale9, ratio);
    touch();
}

} // namespace tapestry
