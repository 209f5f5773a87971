// A device-font field's 40 runs of text a frame on a GPU stage: the text device drawing them through
// its run cache (each run a quad of its cached texture) and with the cache emptied before every
// frame (each run rasterised, its coverage uploaded and drawn), beside SDL2's OpenGL ES 2 renderer
// on the same driver drawing the same runs rendered by FreeType, from textures made once and from
// textures filled again every frame. Each frame ends with a one-pixel read so that both sides have
// finished their GL work.

#include "bench/platform/host/gl/GLBenchSupport.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/text/DeviceTextRunCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using glbench::finishGL;

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kRuns = 40;
constexpr int32_t kPixels = 18;
constexpr uint32_t kInk = 0xff202830u;
const char* kSansPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::u16string runText(int32_t i)
{
    const std::string text = "Run " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog";
    return std::u16string(text.begin(), text.end());
}

int32_t runBaseline(int32_t i) { return 24 + i * 18; }

struct TextEngine : glbench::GPULayerEngine {
    std::unique_ptr<TextDevice> text;
    PixelBuffer scratch { kWidth, kHeight, PixelBuffer::kARGB32 };
    bool ready = false;

    TextEngine()
        : GPULayerEngine(kWidth, kHeight)
    {
        if (!started)
            return;
        text = std::make_unique<TextDevice>(nullptr, true);
        ECharFormat format;
        format.reset();
        format.font.face = "_sans";
        format.size = -kPixels * 20;
        format.color = kInk;
        text->setFormat(format, 10);
        ready = text->font() != nullptr;
    }
    // One frame of the runs through the device on the stage.
    void frame()
    {
        const SRECT whole { 0, kWidth, 0, kHeight };
        renderer->beginFrame(target, whole, true);
        const DeviceTextGpuTarget stage { renderer, &scratch, whole };
        text->setGpuTarget(&stage);
        text->begin(nullptr, nullptr);
        for (int32_t i = 0; i < kRuns; ++i) {
            const std::u16string run = runText(i);
            text->drawText(8, runBaseline(i), reinterpret_cast<const uint16_t*>(run.data()),
                static_cast<int32_t>(run.size()), kInk, 10);
        }
        text->end();
        text->setGpuTarget(nullptr);
        renderer->endFrame();
        finishGL();
    }
};

void BM_DeviceTextRuns(benchmark::State& state, bool cached)
{
    TextEngine* ready = glbench::readyEngine<TextEngine>(state);
    if (!ready)
        return;
    TextEngine& e = *ready;
    delete e.text->runCache();
    e.frame();
    for (auto _ : state) {
        if (!cached)
            delete e.text->runCache();
        e.frame();
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
}

// A run's coverage as FreeType renders it at the same size, as white ARGB pixels whose alpha is the
// coverage, in a box of the run's advance and the face's line height.
struct FreeTypeRun {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

struct SdlTextPeer : glbench::SdlGles2Renderer {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<SDL_Texture*> textures;
    std::vector<FreeTypeRun> runs;
    bool ready = false;

    SdlTextPeer()
        : SdlGles2Renderer(kWidth, kHeight)
    {
        if (!renderer || FT_Init_FreeType(&library) || FT_New_Face(library, kSansPath, 0, &face)
            || FT_Set_Pixel_Sizes(face, 0, kPixels))
            return;
        for (int32_t i = 0; i < kRuns; ++i) {
            runs.push_back(render(runText(i)));
            SDL_Texture* texture = SDL_CreateTexture(
                renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, runs.back().width, runs.back().height);
            if (!texture)
                return;
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureColorMod(texture, kInk >> 16 & 0xff, kInk >> 8 & 0xff, kInk & 0xff);
            textures.push_back(texture);
            upload(i);
        }
        ready = true;
    }
    FreeTypeRun render(const std::u16string& text) const
    {
        FreeTypeRun run;
        const int32_t ascent = static_cast<int32_t>(face->size->metrics.ascender >> 6);
        run.height = static_cast<int32_t>((face->size->metrics.ascender - face->size->metrics.descender) >> 6) + 8;
        int32_t pen = 0;
        for (char16_t c : text) {
            if (!FT_Load_Char(face, c, FT_LOAD_DEFAULT))
                pen += static_cast<int32_t>(face->glyph->advance.x >> 6);
        }
        run.width = pen + 4;
        run.pixels.assign(static_cast<size_t>(run.width) * static_cast<size_t>(run.height), 0x00ffffffu);
        pen = 0;
        for (char16_t c : text) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER))
                continue;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            for (uint32_t row = 0; row < bitmap.rows; ++row) {
                const int32_t y = ascent - face->glyph->bitmap_top + static_cast<int32_t>(row);
                for (uint32_t column = 0; column < bitmap.width; ++column) {
                    const int32_t x = pen + face->glyph->bitmap_left + static_cast<int32_t>(column);
                    if (x < 0 || y < 0 || x >= run.width || y >= run.height)
                        continue;
                    const uint32_t coverage = bitmap.buffer[static_cast<ptrdiff_t>(row) * bitmap.pitch + column];
                    uint32_t& p = run.pixels[static_cast<size_t>(y) * static_cast<size_t>(run.width) + x];
                    p = std::max(p >> 24, coverage) << 24 | 0x00ffffffu;
                }
            }
            pen += static_cast<int32_t>(face->glyph->advance.x >> 6);
        }
        return run;
    }
    void upload(int32_t i) { SDL_UpdateTexture(textures[i], nullptr, runs[i].pixels.data(), runs[i].width * 4); }
    void draw(int32_t i)
    {
        const SDL_Rect place { 8, runBaseline(i) - 17, runs[i].width, runs[i].height };
        SDL_RenderCopy(renderer, textures[i], nullptr, &place);
    }
};

void BM_SdlTextRuns(benchmark::State& state, bool cached)
{
    SdlTextPeer* found = glbench::readyPeer<SdlTextPeer>(state);
    if (!found)
        return;
    SdlTextPeer& peer = *found;
    for (auto _ : state) {
        SDL_SetRenderDrawColor(peer.renderer, 255, 255, 255, 255);
        SDL_RenderClear(peer.renderer);
        for (int32_t i = 0; i < kRuns; ++i) {
            if (!cached) {
                peer.runs[i] = peer.render(runText(i));
                peer.upload(i);
            }
            peer.draw(i);
        }
        glbench::finishSdl(peer.renderer);
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
}

BENCHMARK_CAPTURE(BM_DeviceTextRuns, cached, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SdlTextRuns, cached, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DeviceTextRuns, rasterised, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SdlTextRuns, rasterised, false)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tapestry
