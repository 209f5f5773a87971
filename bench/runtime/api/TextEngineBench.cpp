// A paragraph laid into 400-pixel lines by the text engine (a TextBlock with one TextElement, lines
// made with DoCreateTextLine until the content is used up): 100 KB of Latin text in Liberation Sans
// (/0) and 20 KB of Arabic text in Noto Naskh Arabic (/1), 12 pixels, through the phone's device
// fonts; beside HarfBuzz shaping the same paragraph with the same font file and ICU's line breaker
// filling lines greedily from the shaped advances, in the same run.
#include "generated/api/ApiLibrary/Ids/ElementFormat.h"
#include "generated/api/ApiLibrary/Ids/FontDescription.h"
#include "generated/api/ApiLibrary/Ids/TextBlock.h"
#include "generated/api/ApiLibrary/Ids/TextElement.h"
#include "generated/api/ApiLibrary/TextBlock.h"
#include "platform/ios/runtime/PlatformShellServices.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/TextEngineObjects.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tapestry;
using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// In pixels, as is the size below. The HarfBuzz side works in 1/64 pixel, where the width becomes
// 25,600 and the size 768.
constexpr double kLineWidth = 400;
constexpr double kSize = 12;

using QuietPlayer = test::QuietTestPlayer;

struct Sample {
    const char* fontName; // the movie's name of the device font
    const char* fontPath; // the installed file that serves it
    std::u16string words;
    // At two bytes a unit, 50 * 1024 units are the 100 KB of Latin text and 10 * 1024 units the 20
    // KB of Arabic.
    size_t units; // UTF-16 code units of the paragraph
};

// The index is the benchmark's argument and is not checked here; DenseRange(0, 1) in both
// registrations keeps it within the two samples.
const Sample& sample(int64_t which)
{
    static const Sample samples[] = {
        { "_sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
            u"The quick brown fox jumps over the lazy dog while the course player lays out its lines one width "
            u"at a time, breaking only where words allow it; office affluent fjord, AVATAR Type Wave. ",
            50 * 1024 },
        { "Geeza Pro", "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
            u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0648\u0631\u062D\u0645\u0629 "
            u"\u0627\u0644\u0644\u0647. \u0643\u062A\u0628 \u0627\u0644\u0637\u0627\u0644\u0628 "
            u"\u0631\u0633\u0627\u0644\u0629 \u0637\u0648\u064A\u0644\u0629 \u0625\u0644\u0649 "
            u"\u0635\u062F\u064A\u0642\u0647\u060C ",
            10 * 1024 },
    };
    return samples[which];
}

std::u16string paragraph(const Sample& s)
{
    std::u16string text;
    // Whole repetitions are added until the length is reached, then the excess is cut, perhaps in
    // mid-word. The words must not be empty, or the loop would never end. They hold no surrogate
    // pairs, so the cut cannot split a character.
    while (text.size() < s.units)
        text += s.words;
    text.resize(s.units);
    return text;
}

// Each run of the benchmark function makes its own World and destroys it on return. Members go in
// reverse order, so the core is destroyed before the shell, and the shell before the player.
struct World {
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    PlatformShellServices shell;
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
    Atom held[2] = { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom };
    std::unique_ptr<tbgc::GCRoot> root;

    World()
    {
        // The player only borrows the shell, which this World owns. It is set before the core is
        // created.
        player.platformServices().shell = &shell;
        core = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
        toplevel = core->createPlayerToplevel();
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, held, sizeof held);
    }
    // Runs before any member is destroyed. The player outlives the shell, so without this it would
    // be left with a pointer to a destroyed object.
    ~World() { player.platformServices().shell = nullptr; }
    // Constructs an API class by its number. The class goes first in argv and is not counted: an
    // ElementFormat from a description and a size has three atoms in argv and an argument count of
    // 2.
    Atom make(uint32_t number, std::initializer_list<Atom> arguments)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        std::vector<Atom> argv { cls->toAtom() };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return cls->construct(static_cast<int32_t>(arguments.size()), argv.data());
    }
    void hold(int index, Atom value) { mvmplus::atomStoreBarrier(fixture.gc, nullptr, &held[index], value); }
};

void BM_TextEngineLines(benchmark::State& state)
{
    const Sample& s = sample(state.range(0));
    World world;
    std::u16string text = paragraph(s);
    world.hold(0, mvmplus::stringAtom(world.core->newStringUTF16(text.data(), static_cast<int32_t>(text.size()))));
    Atom description
        = world.make(ids::FontDescription, { mvmplus::stringAtom(world.core->internConstantString(s.fontName)) });
    Atom format = world.make(ids::ElementFormat, { description, mvmplus::numberAtom(world.core.get(), kSize) });
    Atom element = world.make(ids::TextElement, { world.held[0], format });
    int64_t lines = 0;
    for (auto _ : state) {
        // Every iteration fills a new block from its first line. Storing it in slot 1 replaces the
        // block of the iteration before, while slot 0 keeps the text throughout.
        world.hold(1, world.make(ids::TextBlock, { element }));
        auto* block = static_cast<TextBlockObject*>(mvmplus::atomObject(world.held[1]));
        TextLineObject* previous = nullptr;
        lines = 0;
        // A null previous line asks for the first line. Each line is then handed back as the
        // previous one, so the next continues after it, until null ends the paragraph.
        while (TextLineObject* line
            = mvmplus::api::native::TextBlock_DoCreateTextLine(block, previous, kLineWidth, 0, false, nullptr)) {
            previous = line;
            ++lines;
        }
        // With no line made there is nothing worth timing, so the run ends with an error in place
        // of a very short time.
        if (lines == 0) {
            state.SkipWithError("no line was made (is the font installed?)");
            return;
        }
        // The next block takes the element: this one lets it go.
        mvmplus::api::native::TextBlock_content_set(block, nullptr);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * text.size()));
}
BENCHMARK(BM_TextEngineLines)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Shapes the whole paragraph once, turns the glyph advances into running sums by text position,
// then walks ICU's break opportunities and closes a line whenever the next one no longer fits.
void BM_HarfBuzzAndIcuLines(benchmark::State& state)
{
    const Sample& s = sample(state.range(0));
    std::ifstream in(s.fontPath, std::ios::binary);
    // A file that cannot be opened yields no characters, so the empty vector below stands for a
    // missing font.
    std::vector<char> bytes { std::istreambuf_iterator<char>(in), {} };
    if (bytes.empty()) {
        state.SkipWithError("the font is not installed");
        return;
    }
    // The blob refers to the vector's bytes without copying them, so the vector must stay
    // unchanged until the blob is destroyed.
    hb_blob_t* blob
        = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    // Advances in 1/64 pixel at the size.
    hb_font_set_scale(font, static_cast<int>(kSize * 64), static_cast<int>(kSize * 64));
    std::u16string text = paragraph(s);
    // This constructor aliases the text read-only; false says that no terminating zero is
    // promised. The text must outlive the string and not change.
    icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(icu::BreakIterator::createLineInstance(icu::Locale::getUS(), status));
    hb_buffer_t* buffer = hb_buffer_create();
    // One slot more than the text has units, because the last break opportunity lies at the text's
    // end. Once summed, slot i holds the width of everything before unit i.
    std::vector<int64_t> advanceBefore(text.size() + 1);
    int64_t lines = 0;
    for (auto _ : state) {
        // Shaping leaves glyphs in the buffer, and text can be added again only after they are
        // cleared.
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
            static_cast<int>(text.size()));
        // Clearing also drops the script and direction, so they are guessed from the text in each
        // iteration; Arabic comes out right to left.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // The advance of each character's cluster, summed in text order.
        std::fill(advanceBefore.begin(), advanceBefore.end(), 0);
        // Right-to-left glyphs come in visual order, so each is placed by its cluster, the index
        // of its first code unit. Cluster 3 adds to slot 4: the sum before unit 4 includes it, the
        // sum before unit 3 does not. A ligature of units 10 to 12 puts its whole width in slot
        // 11.
        for (unsigned i = 0; i < count; ++i)
            advanceBefore[infos[i].cluster + 1] += positions[i].x_advance;
        for (size_t i = 1; i < advanceBefore.size(); ++i)
            advanceBefore[i] += advanceBefore[i - 1];
        // Greedy lines: the last break opportunity whose width from the line's start fits.
        breaker->setText(unicode);
        lines = 0;
        int32_t lineStart = 0, lastFit = -1;
        const int64_t width = static_cast<int64_t>(kLineWidth * 64);
        // Starts at the first opportunity after 0, so the start of the text is not taken for a
        // break.
        for (int32_t at = breaker->following(0); at != icu::BreakIterator::DONE; at = breaker->next()) {
            if (advanceBefore[static_cast<size_t>(at)] - advanceBefore[static_cast<size_t>(lineStart)] <= width) {
                lastFit = at;
                continue;
            }
            ++lines;
            // If the line starts at 0, the break at 90 fits and the one at 100 does not, the line
            // ends at 90 and the piece from 90 to 100 opens the next. When nothing has fitted
            // since the line's start, the line runs to the current break, so the walk still
            // advances.
            lineStart = lastFit > lineStart ? lastFit : at;
            lastFit = at;
        }
        // The last line is ended by the text, not by an overflow, so the loop has not counted it.
        ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * text.size()));
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}
BENCHMARK(BM_HarfBuzzAndIcuLines)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace
