#pragma once

#include "runtime/render/gpu/Paint.h"
#include "runtime/render/gpu/ShapeCache.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class GPURenderer;
class GPUShapePath;
class ShapePathBuilder;
struct RenderContext;
struct GPUScale9;

// A morph shape recorded as a command stream with start and end coordinates. Drawn at a ratio
// other than the last one, it replays the stream with interpolated coordinates into the renderer's
// shape builder and lends its morph paints and stroke styles, set to the ratio, to the new path.
class MorphShape {
public:
    enum Command : uint8_t {
        kMoveTo = 0,
        kLineTo = 1,
        kCurveTo = 2,
        kFill0 = 3,
        kFill1 = 4,
        kLine = 5,
        kFill0Wide = 6,
        kFill1Wide = 7,
        kLineWide = 8,
    };

    explicit MorphShape(ShapePathBuilder* target);
    ~MorphShape();
    MorphShape(const MorphShape&) = delete;
    MorphShape& operator=(const MorphShape&) = delete;

    // Draws at the ratio (0 start, 1 end): the path's result, or 0 when no path could be built.
    int render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, float ratio);
    // Builds the path for the ratio unless it is the current one: whether a path exists.
    bool prepare(float ratio);

    void reserveStyles(int32_t fillCount, int32_t lineCount);
    int32_t fillStyleCount() const { return int32_t(m_fillStyles.size()); }
    int32_t lineStyleCount() const { return int32_t(m_lineStyles.size()); }
    void setFillStyle(int32_t id, std::unique_ptr<Paint> paint);
    void setLineStyle(int32_t id, std::unique_ptr<StrokeStyle> style);
    size_t memorySize() const;

    void append(Command command, const int32_t* coordinates, int count);
    void appendSelection(Command narrow, uint32_t index);
    const std::vector<uint8_t>& commands() const { return m_commands; }
    GPUShapePath* path() const { return m_path.get(); }
    // The number of times the stream was replayed.
    int32_t replays() const { return m_replays; }

private:
    void releasePath();
    void replay(float ratio);

    std::vector<int32_t> m_coordinates;
    std::vector<uint8_t> m_commands;
    std::unique_ptr<GPUShapePath> m_path;
    ShapePathBuilder* m_target;
    std::vector<std::unique_ptr<Paint>> m_fillStyles;
    std::vector<std::unique_ptr<StrokeStyle>> m_lineStyles;
    float m_ratio = 0;
    int32_t m_replays = 0;
};

// What a morph's records drive: the style selections and the segments of the morph, each point
// given at its start and at its end (signed 32-bit shape units; ids from 1, 0 none). finish hands
// the morph over (null when none was begun).
class MorphPathBuilder {
public:
    virtual ~MorphPathBuilder() = default;
    virtual void setWideCoordinates(int32_t on) = 0;
    virtual void begin(int32_t fillCount, int32_t lineCount) = 0;
    virtual std::unique_ptr<MorphShape> finish() = 0;
    virtual void setFill0(uint32_t index) = 0;
    virtual void setFill1(uint32_t index) = 0;
    virtual void setLine(uint32_t index) = 0;
    virtual void moveTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey) = 0;
    virtual void lineTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey) = 0;
    virtual void curveTo(
        int32_t scx, int32_t scy, int32_t sx, int32_t sy, int32_t ecx, int32_t ecy, int32_t ex, int32_t ey)
        = 0;
};

// Records a morph's geometry (start and end points together) into a MorphShape that replays into
// the target builder. The recording calls do nothing while no morph is begun.
class MorphPathRecorder final : public MorphPathBuilder {
public:
    explicit MorphPathRecorder(ShapePathBuilder* target)
        : m_target(target)
    {
    }

    void setWideCoordinates(int32_t on) override;
    void begin(int32_t fillCount, int32_t lineCount) override;
    std::unique_ptr<MorphShape> finish() override { return std::move(m_shape); }
    void setFill0(uint32_t index) override;
    void setFill1(uint32_t index) override;
    void setLine(uint32_t index) override;
    void moveTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey) override;
    void lineTo(int32_t sx, int32_t sy, int32_t ex, int32_t ey) override;
    void curveTo(
        int32_t scx, int32_t scy, int32_t sx, int32_t sy, int32_t ecx, int32_t ecy, int32_t ex, int32_t ey) override;
    MorphShape* shape() const { return m_shape.get(); }
    ShapePathBuilder* target() const { return m_target; }

private:
    std::unique_ptr<MorphShape> m_shape;
    ShapePathBuilder* m_target;
};

// The decoded morph of a character in the renderer's shape cache.
class MorphShapeGroup final : public ShapeCacheEntry {
public:
    explicit MorphShapeGroup(std::unique_ptr<MorphShape> shape);
    void render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, float ratio) override;
    MorphShape* shape() const { return m_shape.get(); }

private:
    std::unique_ptr<MorphShape> m_shape;
};

} // namespace tapestry
