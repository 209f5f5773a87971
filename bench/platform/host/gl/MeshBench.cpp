// A textured triangle mesh of drawing content through the GPU renderer over EGL beside SDL2's
// SDL_RenderGeometry on the same driver: a 1024 x 768 frame covered by 100 x 50 cells of two
// triangles each (10,000 triangles, 5,151 vertices with texture coordinates over a 64 x 64
// texture), drawn as built and under a scale-9 grid (each vertex mapped through its cell on the CPU
// before the draw). Each frame ends with a one-pixel read so that both sides have finished.

#include "bench/platform/host/gl/GLBenchSupport.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/TriangleMesh.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RenderContext.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using glbench::finishGL;

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kColumns = 100;
constexpr int32_t kRows = 50;

// 64 x 64 opaque 32-bit pixels of the benchmarks' pattern.
class MeshBenchBitmap final : public FillBitmap {
public:
    MeshBenchBitmap()
        : m_pixels(glbench::patternPixels(64 * 64))
    {
    }
    int32_t width() const override { return 64; }
    int32_t height() const override { return 64; }
    bool hasAlpha() const override { return false; }
    int32_t format() const override { return 5; }
    int32_t rowBytes() const override { return 256; }
    bool hasBits() const override { return true; }
    uint8_t* getPixels() override { return reinterpret_cast<uint8_t*>(m_pixels.data()); }

private:
    std::vector<uint32_t> m_pixels;
};

// The grid's vertices (pixels) and texture coordinates, and its triangles' indices.
struct MeshGrid {
    std::vector<float> xy, uv;
    std::vector<int32_t> indices;
    MeshGrid()
    {
        for (int32_t r = 0; r <= kRows; ++r) {
            for (int32_t c = 0; c <= kColumns; ++c) {
                xy.push_back(static_cast<float>(c * kWidth) / kColumns);
                xy.push_back(static_cast<float>(r * kHeight) / kRows);
                uv.push_back(static_cast<float>(c) / kColumns);
                uv.push_back(static_cast<float>(r) / kRows);
            }
        }
        for (int32_t r = 0; r < kRows; ++r) {
            for (int32_t c = 0; c < kColumns; ++c) {
                const int32_t k = r * (kColumns + 1) + c;
                indices.insert(indices.end(), { k, k + 1, k + kColumns + 2, k, k + kColumns + 2, k + kColumns + 1 });
            }
        }
    }
};

const MeshGrid& meshGrid()
{
    static const MeshGrid grid;
    return grid;
}

struct MeshEngine : glbench::GPULayerEngine {
    MeshBenchBitmap bitmap;
    std::unique_ptr<TriangleMesh> mesh;
    bool ready = false;

    MeshEngine()
        : GPULayerEngine(kWidth, kHeight)
    {
        if (!started)
            return;
        const MeshGrid& grid = meshGrid();
        MeshBitmapFill fill;
        fill.bitmap = &bitmap;
        TriangleMeshBuilder builder;
        builder.setVertices(grid.xy.data(), static_cast<int32_t>(grid.xy.size() / 2));
        builder.setIndices(grid.indices.data(), static_cast<int32_t>(grid.indices.size()));
        builder.setTextureCoordinates(grid.uv.data(), 2);
        builder.setBitmapFill(&fill);
        mesh = builder.build();
        ready = mesh != nullptr;
    }
};

void BM_GPUMesh(benchmark::State& state, bool underGrid)
{
    MeshEngine* ready = glbench::readyEngine<MeshEngine>(state);
    if (!ready)
        return;
    MeshEngine& e = *ready;
    // A grid whose right column and bottom row move 16 pixels, all scaled by 0.95 at the root.
    GPUScale9 grid;
    grid.inner = SRECT { 100, 900, 100, 700 };
    for (MATRIX& slice : grid.slices)
        slice.setFromDoubles(1, 0, 0, 1, 0, 0);
    for (int32_t i = 0; i < 3; ++i) {
        grid.slices[3 * i + 2].setFromDoubles(1, 0, 0, 1, 16, i == 2 ? 16 : 0);
        grid.slices[6 + i].setFromDoubles(1, 0, 0, 1, i == 2 ? 16 : 0, 16);
    }
    grid.toRoot.setFromDoubles(0.95, 0, 0, 0.95, 0, 0);
    grid.composite.setFromDoubles(1, 0, 0, 1, 0, 0);
    const SRECT whole { 0, kWidth, 0, kHeight };
    RenderContext placed;
    placed.matrix.setFromDoubles(1, 0, 0, 1, 0, 0);
    for (auto _ : state) {
        e.renderer->beginFrame(e.target, whole, true);
        e.mesh->render(e.renderer, placed, underGrid ? &grid : nullptr);
        e.renderer->endFrame();
        finishGL();
    }
    state.SetItemsProcessed(state.iterations() * kColumns * kRows * 2);
}

struct SdlMeshPeer : glbench::SdlGles2Renderer {
    SDL_Texture* texture = nullptr;
    std::vector<SDL_Vertex> vertices;
    bool ready = false;

    SdlMeshPeer()
        : SdlGles2Renderer(kWidth, kHeight)
    {
        if (!renderer)
            return;
        texture = patternTexture();
        if (!texture)
            return;
        const MeshGrid& grid = meshGrid();
        for (size_t i = 0; i < grid.xy.size() / 2; ++i) {
            vertices.push_back(SDL_Vertex { SDL_FPoint { grid.xy[2 * i], grid.xy[2 * i + 1] },
                SDL_Color { 255, 255, 255, 255 }, SDL_FPoint { grid.uv[2 * i], grid.uv[2 * i + 1] } });
        }
        ready = true;
    }
};

void BM_SdlGeometry(benchmark::State& state)
{
    SdlMeshPeer* found = glbench::readyPeer<SdlMeshPeer>(state);
    if (!found)
        return;
    SdlMeshPeer& peer = *found;
    const MeshGrid& grid = meshGrid();
    for (auto _ : state) {
        SDL_RenderGeometry(peer.renderer, peer.texture, peer.vertices.data(), static_cast<int>(peer.vertices.size()),
            grid.indices.data(), static_cast<int>(grid.indices.size()));
        glbench::finishSdl(peer.renderer);
    }
    state.SetItemsProcessed(state.iterations() * kColumns * kRows * 2);
}

BENCHMARK_CAPTURE(BM_GPUMesh, asBuilt, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GPUMesh, underScale9, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlGeometry)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
