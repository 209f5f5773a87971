// The GPU display-list renderer over EGL beside SDL2's OpenGL ES 2 renderer on the same driver:
// 10,000 textured quads (a 64 x 64 texture drawn through a bitmap fill and drawRect, against
// SDL_RenderCopy) and 10,000 solid rectangles (against SDL_RenderFillRect) per 1024 x 768 frame, and
// the program selection of 100,000 keys. Each frame ends with a one-pixel read so that both sides
// have finished their GL work.

#include "bench/platform/host/gl/GLBenchSupport.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/raster/RenderContext.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using glbench::finishGL;

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kPrimitives = 10000;

// Where primitive i goes: 64 x 48 rectangles spread over the frame.
SRECT placeOf(int32_t i)
{
    // The remainders keep each rectangle inside the frame: x is at most 959, and 959 + 64 = 1023.
    // Primitive 100 gets x = 3700 % 960 = 820 and y = 5300 % 720 = 260.
    const int32_t x = (i * 37) % (kWidth - 64);
    const int32_t y = (i * 53) % (kHeight - 48);
    return SRECT { x, x + 64, y, y + 48 };
}

struct Engine : glbench::GPULayerEngine {
    std::unique_ptr<GLTexture> texture;
    bool ready = false;

    Engine()
        : GPULayerEngine(kWidth, kHeight)
    {
        if (!started)
            return;
        texture = renderer->createTexture(1);
        const std::vector<uint32_t> pixels = glbench::patternPixels(64 * 64);
        // The upload runs only if the allocation succeeded, and 256 is the byte length of a row,
        // 64 pixels of 4 bytes. A failure of either leaves ready false and the benchmarks using
        // this engine are skipped.
        ready = texture->allocate(64, 64, 11) && texture->upload(0, 0, 64, 64, pixels.data(), 256, 11);
    }
};

void BM_GPURenderer(benchmark::State& state, bool textured)
{
    Engine* ready = glbench::readyEngine<Engine>(state);
    if (!ready)
        return;
    Engine& e = *ready;
    const SRECT whole { 0, kWidth, 0, kHeight };
    RenderContext placed;
    GPUBitmapPaint bitmap;
    bitmap.texture = e.texture.get();
    GPUColorPaint colour;
    for (auto _ : state) {
        e.renderer->beginFrame(e.target, whole, true);
        for (int32_t i = 0; i < kPrimitives; ++i) {
            const SRECT r = placeOf(i);
            // Hides the engine pointer of the same name above; here it tells whether a fill
            // program was set for this primitive, and the rectangle is drawn only if it was.
            bool ready;
            if (textured) {
                // Maps the texture onto the rectangle: x is unscaled, y is scaled by 0.75 so that
                // 64 rows cover 48 pixels, and the last two entries move it to the corner.
                // Primitive 100 gets { 1, 0, 0, 0.75, 820, 260 }.
                const float m[6] = { 1, 0, 0, 0.75f, static_cast<float>(r.xmin), static_cast<float>(r.ymin) };
                std::copy(m, m + 6, bitmap.matrix);
                // Reset along with every new matrix, as one paint object is reused for all the
                // quads.
                bitmap.cachedValid = 0;
                ready = e.renderer->setFillProgram(placed, nullptr, 0, bitmap, nullptr, 0, nullptr);
            } else {
                // The product wraps at 32 bits and the shift leaves 24 of them for the colour,
                // with the top byte free for full alpha. Primitive 1 gives 0xff9e3779.
                colour.argb = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
                ready = e.renderer->setFillProgram(placed, nullptr, 0, colour, nullptr, 0, nullptr);
            }
            if (ready)
                e.renderer->drawRect(static_cast<float>(r.xmin), static_cast<float>(r.ymin), static_cast<float>(r.xmax),
                    static_cast<float>(r.ymax));
        }
        e.renderer->endFrame();
        finishGL();
    }
    state.SetItemsProcessed(state.iterations() * kPrimitives);
}

// The unnamed namespace keeps this type, and so the single instance readyPeer makes of it, apart
// from the SdlPeer of the CPU engine's benchmark.
struct SdlPeer : glbench::SdlGles2Renderer {
    SDL_Texture* texture = nullptr;
    bool ready = false;

    SdlPeer()
        : SdlGles2Renderer(kWidth, kHeight)
    {
        if (!renderer)
            return;
        texture = patternTexture();
        ready = texture != nullptr;
    }
};

void BM_SdlRenderer(benchmark::State& state, bool textured)
{
    SdlPeer* found = glbench::readyPeer<SdlPeer>(state);
    if (!found)
        return;
    SdlPeer& peer = *found;
    for (auto _ : state) {
        for (int32_t i = 0; i < kPrimitives; ++i) {
            const SRECT r = placeOf(i);
            const SDL_Rect area { r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin };
            if (textured) {
                // A null source takes the whole 64 x 64 texture, which SDL squeezes into the 64 x
                // 48 area, as the 0.75 in the bitmap matrix does on the other side.
                SDL_RenderCopy(peer.renderer, peer.texture, nullptr, &area);
            } else {
                // Yields the same 24 colour bits as the GPU side for the same i; alpha is passed
                // separately as 255.
                const uint32_t c = static_cast<uint32_t>(i * 2654435761u >> 8);
                SDL_SetRenderDrawColor(peer.renderer, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                    static_cast<uint8_t>(c), 255);
                SDL_RenderFillRect(peer.renderer, &area);
            }
        }
        glbench::finishSdl(peer.renderer);
    }
    state.SetItemsProcessed(state.iterations() * kPrimitives);
}

// 100,000 selections over the display list's program keys (all cached after the first round).
void BM_ProgramSelection(benchmark::State& state)
{
    // The same type as in BM_GPURenderer, so both benchmarks use one engine when they run in the
    // same process.
    Engine* ready = glbench::readyEngine<Engine>(state);
    if (!ready)
        return;
    Engine& e = *ready;
    std::vector<ProgramKey> keys;
    // Three kinds, 15 blend modes and two stroke kinds give 90 distinct keys.
    for (uint32_t kind : { ProgramKey::kSolidFill, ProgramKey::kBitmapFill, ProgramKey::kGradientFill }) {
        for (int32_t mode = 0; mode < 15; ++mode) {
            for (int32_t stroke : { 0, 3 }) {
                ProgramKey key;
                key.kind = kind;
                key.owner = reinterpret_cast<uintptr_t>(e.renderer);
                key.setBlendMode(mode);
                key.setStrokeKind(stroke);
                keys.push_back(key);
            }
        }
    }
    // One untimed pass over all keys, so that the cost of first selecting each program stays out
    // of the loop below.
    for (const ProgramKey& key : keys)
        e.renderer->selectProgram(key);
    for (auto _ : state) {
        // Cycles through the keys in order: 100,000 selections are 1,111 full rounds of 90 and 10
        // more. DoNotOptimize keeps each result in use, so that the calls cannot be dropped.
        for (int32_t i = 0; i < 100000; ++i)
            benchmark::DoNotOptimize(e.renderer->selectProgram(keys[static_cast<size_t>(i) % keys.size()]));
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// The variants pair up across the two renderers: quads with copy for the textured case, and rects
// with fillRect for the solid one.
BENCHMARK_CAPTURE(BM_GPURenderer, quads, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GPURenderer, rects, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SdlRenderer, copy, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SdlRenderer, fillRect, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramSelection)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
