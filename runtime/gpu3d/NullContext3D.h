#pragma once

#include "runtime/gpu3d/Context3DState.h"

namespace tapestry {

// The placeholder back end, for render modes that have no GPU back end and for disposed contexts:
// everything succeeds without drawing. Its description is "Invalid" or "Empty"; drawing an
// "Invalid" context into a bitmap fills each row with one pseudo-random green shade.
class NullContext3D final : public Context3DState {
public:
    explicit NullContext3D(bool invalid, int32_t profile = kBaseline)
        : Context3DState(profile)
        , m_invalid(invalid)
    {
    }
    bool execute() override { return true; }
    Texture2D* createTexture(int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture,
        int32_t streamingLevels) override;
    CubeTexture* createCubeTexture(
        int32_t size, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels) override;
    RectangleTexture* createRectangleTexture(int32_t, int32_t, int32_t, bool) override { return nullptr; }
    VideoTexture3D* createVideoTexture() override { return nullptr; }
    ProgramResource* createProgram() override;
    IndexBufferBase* createIndexBuffer(int32_t numIndices, bool dynamic) override;
    VertexBufferBase* createVertexBuffer(
        int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement) override;
    bool drawToBitmapData(PixelStore* bitmap) override;
    int32_t backEndKind() const override { return 23; }
    void driverInfo(std::string& text) override { text += m_invalid ? "Invalid" : "Empty"; }
    int32_t maxBackBufferDimension() const override { return 2048; }
    int32_t maxTextureSize() const override { return profile() < kBaselineExtended ? 2048 : 4096; }
    uint32_t capabilityFlags() const override { return 0; }
    RenderSurface3D* createRenderSurface(int32_t) override { return nullptr; }

private:
    bool m_invalid;
};

} // namespace tapestry
