// lumen.text.engine blocks and lines over the phone's device fonts (fontconfig's installed faces):
// lines made, fitted and recreated, their validity and the block's line list, atoms and baselines,
// the font name lists, the dump, and the oracle that Latin line ends are ICU break opportunities.

#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/ContentElement.h"
#include "generated/api/ApiLibrary/Ids/ElementFormat.h"
#include "generated/api/ApiLibrary/Ids/FontDescription.h"
#include "generated/api/ApiLibrary/Ids/GraphicElement.h"
#include "generated/api/ApiLibrary/Ids/GroupElement.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/TextBlock.h"
#include "generated/api/ApiLibrary/Ids/TextElement.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "platform/ios/runtime/PlatformShellServices.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/TextEngineHost.h"
#include "runtime/api/natives/TextEngineObjects.h"
#include "runtime/display/CrispGlyphNode.h"
#include "runtime/display/TextLineGlyphs.h"
#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/fonts/textlayout/GlyphString.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/fonts/TestFonts.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// The phone's shell, recording the device font names the text engine asks for.
class RecordingShell final : public ShellServices {
public:
    fonts::FontFace* textEngineDeviceFace(const std::string& name, bool bold, bool italic) override
    {
        asked.push_back(name);
        return real.textEngineDeviceFace(name, bold, italic);
    }
    fonts::FontFace* textEngineDefaultFace() override { return real.textEngineDefaultFace(); }
    const fonts::FontFallbackTable* textEngineFallbackTable() override { return real.textEngineFallbackTable(); }
    bool scalesFontsNonLinearly() override { return nonLinear; }

    PlatformShellServices real;
    std::vector<std::string> asked;
    bool nonLinear = false;
};

const char* const kParagraph = "The quick brown fox jumps over the lazy dog while the patient course player lays "
                               "out its lines one width at a time, breaking only where words allow it.";

class TextEngineLines : public test::PlayerCoreTest {
protected:
    TextEngineLines()
        : PlayerCoreTest(true)
    {
        player.platformServices().shell = &shell;
    }
    // A player of the runtime globals, which reads their developer settings.
    explicit TextEngineLines(CTGlobals& globals)
        : PlayerCoreTest(globals)
    {
        player.platformServices().shell = &shell;
    }
    ~TextEngineLines() override { player.platformServices().shell = nullptr; }

    Atom make(uint32_t number, const std::vector<Atom>& arguments = {}) { return hold(construct(number, arguments)); }
    Atom real(double value) { return hold(mvmplus::numberAtom(core.get(), value)); }
    Atom integer(int32_t value) { return hold(mvmplus::intAtom(core.get(), value)); }
    Atom format(double size = 12, const char* fontName = "_sans")
    {
        Atom description = make(ids::FontDescription, { stringAtom(fontName) });
        return make(ids::ElementFormat, { description, real(size) });
    }
    Atom textElement(const char* text, Atom elementFormat)
    {
        return make(ids::TextElement, { stringAtom(text), elementFormat });
    }
    Atom blockOf(Atom content) { return make(ids::TextBlock, { content }); }
    Atom call(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        return hold(callMethod(receiver, name, arguments));
    }
    Atom createLine(Atom block, Atom previous, double width, bool fit = false)
    {
        return call(
            block, "createTextLine", { previous, real(width), real(0), fit ? mvmplus::trueAtom : mvmplus::falseAtom });
    }
    // Every line of the block at one width.
    std::vector<Atom> layOut(Atom block, double width)
    {
        std::vector<Atom> lines;
        Atom previous = mvmplus::nullObjectAtom;
        for (;;) {
            Atom line = createLine(block, previous, width);
            if (mvmplus::atomIsNull(line))
                break;
            lines.push_back(line);
            previous = line;
        }
        return lines;
    }
    void write(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    std::string read(Atom object, const char* name)
    {
        Atom value = get(object, name);
        return mvmplus::atomIsNull(value) ? "null" : text(value);
    }
    int32_t refusal(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    int32_t intOf(Atom object, const char* name) { return mvmplus::atomToInt32(get(object, name)); }

    // Draws each line as its display node draws it, its origin 10 pixels in on its baseline (pixels
    // from the top), with a grey bar at the right end of its width, and compares the picture.
    void paintLines(
        const char* name, const std::vector<std::pair<Atom, double>>& placed, int32_t kWidth, int32_t height)
    {
        Crisp::release();
        Crisp& crisp = Crisp::get();
        testing::TestRasterHost host;
        {
            PixelBuffer buffer(kWidth, height, PixelBuffer::kARGB32);
            buffer.lockPixels(nullptr, 0);
            buffer.fillRect({ 0, kWidth, 0, height }, 0xffffffff);
            // The widths: a grey bar at the right end of each width's lines.
            for (const auto& [line, lineBaseline] : placed) {
                int32_t right = 10 + static_cast<int32_t>(number(line, "specifiedWidth"));
                int32_t y = static_cast<int32_t>(lineBaseline);
                if (right < kWidth)
                    buffer.fillRect({ right, right + 1, y - 20, y + 8 }, 0xffc0c0c0);
            }
            RRaster raster(&host);
            raster.attachTarget(&buffer, nullptr, 1);
            raster.resetEdges();
            raster.composite = 1;
            std::vector<std::unique_ptr<RColor>> nodes;
            std::vector<std::unique_ptr<testing::TestShape>> covers;
            for (const auto& [line, lineBaseline] : placed) {
                const float device[6] = { 0.05f, 0, 0, 0.05f, 10, static_cast<float>(lineBaseline) };
                nodes.emplace_back(CrispGlyphNode::create(crisp, host));
                GlyphRunContext context;
                context.a = device[0];
                context.d = device[3];
                TextLineRunDrawer drawer(crisp, *nodes.back(), context, device, 10, 10);
                auto* native = static_cast<TextLineObject*>(mvmplus::atomObject(line));
                TextLineGlyphBatch::buildGlyphNodes(*native, drawer, 0, 0);
                EXPECT_GT(drawer.drawnGlyphs, 0);
                nodes.back()->buildCache(&raster);
                covers.push_back(std::make_unique<testing::TestShape>(nodes.back().get(), REdge::kNonZero));
                int32_t y0 = static_cast<int32_t>(lineBaseline) - 24, y1 = static_cast<int32_t>(lineBaseline) + 8;
                covers.back()->polygon({ { 0, y0 }, { kWidth, y0 }, { kWidth, y1 }, { 0, y1 } });
                raster.addShape(covers.back()->edges(), nodes.back().get(), nullptr);
            }
            raster.paint();
            testing::compareWithGolden(TAPESTRY_TEXT_ENGINE_FIXTURES, name, testing::toImage(buffer));
        }
        Crisp::release();
    }

    // A main movie of the player over the bytes (which outlive it) with one font, the movie of the
    // running code.
    std::unique_ptr<ScriptPlayer> runningMovie(std::vector<uint8_t>& bytes, TimelineHost& host,
        const std::string& fontName, const std::vector<uint8_t>& fontFile)
    {
        moviefile::MovieFile movieFile(10, SRECT { 0, 2000, 0, 2000 }, 24);
        movieFile.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        movieFile.tags().tag(kDefineFont4, moviefile::defineFont4Body(1, 0x04, fontName, fontFile));
        movieFile.tags().showFrame().end();
        bytes = movieFile.serialize();
        auto movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&host);
        movie->setMainMovie(true);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
        ScriptHost::of(core.get())->toplevelForMovie(movie.get());
        return movie;
    }
    Atom embeddedFormat(const char* fontName, double size)
    {
        Atom description = make(ids::FontDescription,
            { stringAtom(fontName), stringAtom("normal"), stringAtom("normal"), stringAtom("embeddedCFF") });
        return make(ids::ElementFormat, { description, real(size) });
    }

    // Draws one line as its display node draws it, its origin at (x, y) pixels, over the whole
    // picture, and compares the picture.
    void paintLine(const char* name, Atom line, int32_t width, int32_t height, int32_t x, int32_t y)
    {
        Crisp::release();
        Crisp& crisp = Crisp::get();
        testing::TestRasterHost host;
        {
            PixelBuffer buffer(width, height, PixelBuffer::kARGB32);
            buffer.lockPixels(nullptr, 0);
            buffer.fillRect({ 0, width, 0, height }, 0xffffffff);
            buffer.fillRect({ x - 6, x + 6, y, y + 1 }, 0xffc0c0c0);
            RRaster raster(&host);
            raster.attachTarget(&buffer, nullptr, 1);
            raster.resetEdges();
            raster.composite = 1;
            const float device[6] = { 0.05f, 0, 0, 0.05f, static_cast<float>(x), static_cast<float>(y) };
            std::unique_ptr<RColor> node(CrispGlyphNode::create(crisp, host));
            GlyphRunContext context;
            context.a = device[0];
            context.d = device[3];
            TextLineRunDrawer drawer(crisp, *node, context, device, x, y);
            TextLineGlyphBatch::buildGlyphNodes(*static_cast<TextLineObject*>(mvmplus::atomObject(line)), drawer, 0, 0);
            EXPECT_GT(drawer.drawnGlyphs, 0);
            node->buildCache(&raster);
            testing::TestShape cover(node.get(), REdge::kNonZero);
            cover.polygon({ { 0, 0 }, { width, 0 }, { width, height }, { 0, height } });
            raster.addShape(cover.edges(), node.get(), nullptr);
            raster.paint();
            testing::compareWithGolden(TAPESTRY_TEXT_ENGINE_FIXTURES, name, testing::toImage(buffer));
        }
        Crisp::release();
    }

    RecordingShell shell;
};

TEST_F(TextEngineLines, TextThatFitsIsOneLineAndThenTheBlockIsComplete)
{
    Atom block = blockOf(textElement("Hello world", format()));
    Atom line = createLine(block, mvmplus::nullObjectAtom, 500);
    ASSERT_FALSE(mvmplus::atomIsNull(line));
    EXPECT_EQ(read(block, "textLineCreationResult"), "success");
    EXPECT_EQ(intOf(line, "rawTextLength"), 11);
    EXPECT_EQ(intOf(line, "textBlockBeginIndex"), 0);
    EXPECT_EQ(read(line, "validity"), "valid");
    EXPECT_GT(number(line, "textWidth"), 30);
    EXPECT_LE(number(line, "textWidth"), 500);
    EXPECT_GT(number(line, "ascent"), 5);
    EXPECT_GT(number(line, "descent"), 0);
    EXPECT_EQ(number(line, "textHeight"), number(line, "ascent") + number(line, "descent"));
    EXPECT_EQ(number(line, "specifiedWidth"), 500);
    EXPECT_EQ(get(block, "firstLine"), line);
    EXPECT_EQ(get(block, "lastLine"), line);
    EXPECT_EQ(get(line, "textBlock"), block);
    EXPECT_EQ(read(line, "mirrorRegions"), "null");
    EXPECT_EQ(read(line, "hasTabs"), "false");
    // A tab goes to the next default stop, 48 pixels into the paragraph.
    Atom tabbed = createLine(blockOf(textElement("a\tb", format())), mvmplus::nullObjectAtom, 500);
    EXPECT_EQ(read(tabbed, "hasTabs"), "true");
    EXPECT_GE(number(tabbed, "textWidth"), 48);
    EXPECT_LT(number(tabbed, "textWidth"), 60);
    // The roman baseline is the block's baseline zero.
    EXPECT_EQ(mvmplus::atomToNumber(call(line, "getBaselinePosition", { stringAtom("roman") })), 0);
    EXPECT_GT(mvmplus::atomToNumber(call(line, "getBaselinePosition", { stringAtom("descent") })), 0);
    EXPECT_EQ(refusal([&] { call(line, "getBaselinePosition", { stringAtom("useDominantBaseline") }); }),
        mvmplus::kErrorParameterNotAccepted);
    EXPECT_TRUE(mvmplus::atomIsNull(createLine(block, line, 500)));
    EXPECT_EQ(read(block, "textLineCreationResult"), "complete");
    EXPECT_FALSE(TextEngineLock::instance().busy());

    // The atoms come from the line's own engine line: the same answers after the block lets go of
    // its paragraph and its text changes.
    double center = mvmplus::atomToNumber(call(line, "getAtomCenter", { integer(6) }));
    int32_t atomAtSeven = mvmplus::atomToInt32(call(line, "getAtomIndexAtCharIndex", { integer(7) }));
    call(block, "releaseLineCreationData");
    write(get(block, "content"), "text", stringAtom("Changed"));
    EXPECT_EQ(mvmplus::atomToNumber(call(line, "getAtomCenter", { integer(6) })), center);
    EXPECT_EQ(mvmplus::atomToInt32(call(line, "getAtomIndexAtCharIndex", { integer(7) })), atomAtSeven);
    EXPECT_EQ(intOf(line, "atomCount"), 11);

    // A block without content makes no line, whatever the width.
    EXPECT_TRUE(mvmplus::atomIsNull(createLine(make(ids::TextBlock), mvmplus::nullObjectAtom, 2e6)));
    EXPECT_EQ(refusal([&] { createLine(block, mvmplus::nullObjectAtom, 1000001); }), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(refusal([&] { createLine(block, mvmplus::nullObjectAtom, -1); }), mvmplus::kErrorInvalidParameter);
    EXPECT_TRUE(mvmplus::atomIsNull(createLine(block, mvmplus::nullObjectAtom, 0)));
}

TEST_F(TextEngineLines, ANarrowWidthGivesNoLineUnlessSomethingMustFit)
{
    Atom block = blockOf(textElement("Unbreakable", format(24)));
    EXPECT_TRUE(mvmplus::atomIsNull(createLine(block, mvmplus::nullObjectAtom, 2)));
    EXPECT_EQ(read(block, "textLineCreationResult"), "insufficientWidth");
    Atom forced = createLine(block, mvmplus::nullObjectAtom, 2, true);
    ASSERT_FALSE(mvmplus::atomIsNull(forced));
    EXPECT_GE(intOf(forced, "rawTextLength"), 1);
    // The line had to be cut where no break is allowed.
    EXPECT_EQ(read(block, "textLineCreationResult"), "emergency");
}

// The oracle: ICU's line breaker over the same text reports every line end as a break
// opportunity, and no line is wider than its width.
TEST_F(TextEngineLines, LatinLineEndsAreBreakOpportunitiesAndNoLineIsTooWide)
{
    Atom block = blockOf(textElement(kParagraph, format(16)));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(icu::BreakIterator::createLineInstance(icu::Locale::getUS(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(kParagraph);
    breaker->setText(text);
    std::set<int32_t> opportunities;
    for (int32_t at = breaker->first(); at != icu::BreakIterator::DONE; at = breaker->next())
        opportunities.insert(at);
    for (double width : { 120.0, 200.0, 333.0 }) {
        std::vector<Atom> lines = layOut(block, width);
        ASSERT_GT(lines.size(), 1u) << width;
        int32_t covered = 0;
        for (Atom line : lines) {
            EXPECT_EQ(intOf(line, "textBlockBeginIndex"), covered);
            covered += intOf(line, "rawTextLength");
            EXPECT_TRUE(opportunities.count(covered)) << "a line ends at " << covered << " at width " << width;
            EXPECT_LE(number(line, "textWidth"), width);
            EXPECT_GT(intOf(line, "atomCount"), 0);
        }
        EXPECT_EQ(covered, text.length());
        EXPECT_EQ(read(block, "textLineCreationResult"), "complete");
        call(block, "releaseLines", { get(block, "firstLine"), get(block, "lastLine") });
        EXPECT_TRUE(mvmplus::atomIsNull(get(block, "firstLine")));
    }
}

TEST_F(TextEngineLines, ValidityMovesOnlyTowardsInvalidAndStatic)
{
    Atom block = blockOf(textElement("Some words", format()));
    Atom line = createLine(block, mvmplus::nullObjectAtom, 500);
    EXPECT_EQ(
        refusal([&] { write(line, "validity", stringAtom("possiblyInvalid")); }), mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(refusal([&] { write(line, "validity", mvmplus::nullStringAtom); }), mvmplus::kErrorNullParameter);
    write(line, "validity", stringAtom("invalid"));
    EXPECT_EQ(get(block, "firstInvalidLine"), line);
    EXPECT_EQ(refusal([&] { write(line, "validity", stringAtom("valid")); }), mvmplus::kErrorParameterNotAccepted);
    EXPECT_TRUE(mvmplus::atomIsNull(call(line, "dump")));
    write(line, "validity", stringAtom("static"));
    EXPECT_TRUE(mvmplus::atomIsNull(get(line, "textBlock")));
    write(line, "validity", stringAtom("static"));
    EXPECT_EQ(refusal([&] { write(line, "validity", stringAtom("invalid")); }), mvmplus::kErrorParameterNotAccepted);
    EXPECT_TRUE(mvmplus::atomIsNull(call(line, "dump")));

    Atom other = createLine(blockOf(textElement("ab", format())), mvmplus::nullObjectAtom, 500);
    int32_t atoms = intOf(other, "atomCount");
    EXPECT_EQ(atoms, 2);
    EXPECT_EQ(refusal([&] { call(other, "getAtomBounds", { integer(atoms) }); }), mvmplus::kErrorIndexOutOfBounds);
    Atom bounds = call(other, "getAtomBounds", { integer(1) });
    EXPECT_GT(number(bounds, "x"), 0);
    EXPECT_LT(number(bounds, "y"), 0);
    EXPECT_GT(number(bounds, "height"), 5);
    EXPECT_EQ(mvmplus::atomToInt32(call(other, "getAtomTextBlockBeginIndex", { integer(1) })), 1);
    EXPECT_EQ(mvmplus::atomToInt32(call(other, "getAtomIndexAtCharIndex", { integer(1) })), 1);
    EXPECT_EQ(mvmplus::atomToInt32(call(other, "getAtomIndexAtCharIndex", { integer(5) })), -1);
    EXPECT_EQ(text(call(other, "getAtomTextRotation", { integer(0) })), "rotate0");
    EXPECT_EQ(refusal([&] { write(other, "tabIndex", integer(1)); }), kErrorTextLineMemberUnimplemented);
}

TEST_F(TextEngineLines, EditsInvalidateTheLinesAndReleasingRelinksTheList)
{
    Atom first = textElement("alpha beta gamma delta ", format(16));
    Atom second = textElement("epsilon zeta eta theta ", format(16));
    Atom third = textElement("iota kappa lambda mu", format(16));
    Atom content = make(ids::GroupElement, { [&] {
        mvmplus::TypedVectorObject* v
            = mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(ids::ContentElement), 3);
        v->setAt(0, first);
        v->setAt(1, second);
        v->setAt(2, third);
        return hold(v->toAtom());
    }() });
    Atom block = blockOf(content);
    std::vector<Atom> lines = layOut(block, 120);
    ASSERT_GE(lines.size(), 4u);
    // getTextLineAtCharIndex: the content's length is out of bounds.
    int32_t length = static_cast<int32_t>(text(get(content, "rawText")).size());
    EXPECT_EQ(
        refusal([&] { call(block, "getTextLineAtCharIndex", { integer(length) }); }), mvmplus::kErrorIndexOutOfBounds);
    EXPECT_EQ(call(block, "getTextLineAtCharIndex", { integer(0) }), lines[0]);

    // A second line made again at its width ends where the old one did: the lines after it are
    // valid again, and it takes the old one's place.
    Atom again = createLine(block, lines[0], 120);
    EXPECT_NE(again, lines[1]);
    EXPECT_EQ(get(lines[0], "nextLine"), again);
    EXPECT_EQ(get(again, "nextLine"), lines[2]);
    for (size_t i = 2; i < lines.size(); ++i)
        EXPECT_EQ(read(lines[i], "validity"), "valid") << i;
    EXPECT_TRUE(mvmplus::atomIsNull(get(block, "firstInvalidLine")));
    // Wider, it takes characters of the next line: that one is invalid, the ones after it possibly so.
    Atom wider = createLine(block, lines[0], 300);
    EXPECT_GT(intOf(wider, "rawTextLength"), intOf(again, "rawTextLength"));
    Atom next = get(wider, "nextLine");
    ASSERT_FALSE(mvmplus::atomIsNull(next));
    EXPECT_EQ(get(block, "firstInvalidLine"), next);
    EXPECT_EQ(read(lines.back(), "validity"), "possiblyInvalid");
    EXPECT_EQ(refusal([&] {
        call(block, "recreateTextLine", { wider, wider, real(300) });
    }),
        mvmplus::kErrorInvalidParameter);
    // A reused line is taken out of the list first: the lines after it are invalid.
    Atom reused = call(block, "recreateTextLine", { wider, lines[0], real(300) });
    EXPECT_EQ(reused, wider);
    EXPECT_EQ(read(reused, "validity"), "valid");
    EXPECT_EQ(get(lines[0], "nextLine"), reused);

    call(block, "releaseLines", { get(block, "firstLine"), get(block, "lastLine") });
    lines = layOut(block, 120);
    ASSERT_GE(lines.size(), 4u);
    // An edit of the element that starts in the second line: it, the line before it and all after.
    int32_t secondLineStart = intOf(lines[1], "textBlockBeginIndex");
    Atom editedElement = mvmplus::atomIsNull(call(content, "getElementAtCharIndex", { integer(secondLineStart) }))
        ? second
        : call(content, "getElementAtCharIndex", { integer(secondLineStart) });
    write(editedElement, "text", stringAtom("changed words here "));
    for (Atom line : lines)
        EXPECT_EQ(read(line, "validity"), "invalid");
    EXPECT_EQ(get(block, "firstInvalidLine"), lines[0]);

    // Releasing L3..L2 (either order) links L1 to L4.
    call(block, "releaseLines", { lines[2], lines[1] });
    EXPECT_EQ(get(lines[0], "nextLine"), lines[3]);
    EXPECT_EQ(get(lines[3], "previousLine"), lines[0]);
    EXPECT_TRUE(mvmplus::atomIsNull(get(lines[1], "textBlock")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(lines[2], "nextLine")));
    EXPECT_EQ(read(lines[3], "validity"), "invalid");
    EXPECT_EQ(refusal([&] { call(block, "releaseLines", { lines[1], lines[0] }); }), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(refusal([&] {
        call(block, "releaseLines", { mvmplus::nullObjectAtom, lines[0] });
    }),
        mvmplus::kErrorNullParameter);
}

TEST_F(TextEngineLines, FontListsAreTriedInOrderAndSizeZeroIsTwelve)
{
    Atom block = blockOf(textElement("Names", format(0, " Missing One , Arial")));
    shell.asked.clear();
    Atom line = createLine(block, mvmplus::nullObjectAtom, 500);
    ASSERT_FALSE(mvmplus::atomIsNull(line));
    EXPECT_EQ(shell.asked, (std::vector<std::string> { "Missing One", "Arial" }));
    std::string dump = text(call(line, "dump"));
    EXPECT_NE(dump.find("pointSize='12.00000000000'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("color='#FF000000'"), std::string::npos) << dump;

    // An empty entry ends the list.
    shell.asked.clear();
    createLine(blockOf(textElement("Names", format(12, "Missing One,,Arial"))), mvmplus::nullObjectAtom, 500);
    EXPECT_EQ(shell.asked, (std::vector<std::string> { "Missing One" }));
}

// A soft hyphen inside a word that passes the width is a break with a hyphen; one at a word's end
// is never a candidate.
TEST_F(TextEngineLines, SoftHyphensBreakWordsInside)
{
    Atom block = blockOf(textElement("Some extra\xC2\xADordinarily long words", format(16)));
    std::vector<Atom> lines = layOut(block, 110);
    ASSERT_GE(lines.size(), 2u);
    // "Some extra\u00AD" fits, the whole word does not.
    EXPECT_EQ(intOf(lines[0], "rawTextLength"), 11);
    std::string dump = text(call(lines[0], "dump"));
    EXPECT_NE(dump.find("gid="), std::string::npos);

    Atom ending = blockOf(textElement("Words\xC2\xAD endings\xC2\xAD", format(16)));
    lines = layOut(ending, 60);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(intOf(lines[0], "rawTextLength"), 7);
}

// Elements with event mirrors get regions in their lines, and the line's mouse events go on to the
// mirrors: moving from one mirrored word to the next leaves the first and enters the second.
TEST_F(TextEngineLines, MirrorsGetTheMouseEventsOfTheirWords)
{
    auto* firstMirror = static_cast<EventDispatcherObject*>(newHeldDispatcher());
    auto* secondMirror = static_cast<EventDispatcherObject*>(newHeldDispatcher());
    Atom first = make(ids::TextElement, { stringAtom("hello "), format(16), firstMirror->toAtom() });
    Atom second = make(ids::TextElement, { stringAtom("world"), format(16), secondMirror->toAtom() });
    mvmplus::TypedVectorObject* vector
        = mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(ids::ContentElement), 2);
    vector->setAt(0, first);
    vector->setAt(1, second);
    Atom block = blockOf(make(ids::GroupElement, { hold(vector->toAtom()) }));
    Atom line = createLine(block, mvmplus::nullObjectAtom, 500);
    ASSERT_EQ(number(get(line, "mirrorRegions"), "length"), 2);
    Atom firstRegion = call(line, "getMirrorRegion", { firstMirror->toAtom() });
    Atom secondRegion = call(line, "getMirrorRegion", { secondMirror->toAtom() });
    EXPECT_EQ(get(firstRegion, "element"), first);
    EXPECT_EQ(get(firstRegion, "textLine"), line);
    EXPECT_EQ(get(secondRegion, "mirror"), secondMirror->toAtom());
    Atom firstBounds = get(firstRegion, "bounds");
    Atom secondBounds = get(secondRegion, "bounds");
    EXPECT_LE(number(firstBounds, "x") + number(firstBounds, "width"), number(secondBounds, "x") + 0.1);

    std::vector<std::string> heard;
    auto listen = [&](EventDispatcherObject* mirror, const char* name) {
        Atom listener = nativeFunction([&heard, name, this](int32_t, Atom* argv) {
            heard.push_back(std::string(name) + ":" + text(get(argv[1], "type")));
            return mvmplus::undefinedAtom;
        });
        for (const char* type : { "mouseMove", "mouseOver", "mouseOut", "click" })
            mirror->addEventListener(string(type), mvmplus::atomObject(listener), false, 0, false);
    };
    listen(firstMirror, "first");
    listen(secondMirror, "second");
    auto* native = static_cast<TextLineObject*>(mvmplus::atomObject(line));
    auto send = [&](const char* type, Atom bounds) {
        Atom event = make(ids::MouseEvent,
            { stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom, real(number(bounds, "x") + 1),
                real(number(bounds, "y") + number(bounds, "height") / 2) });
        auto* made = EventObject::fromAtom(event);
        made->setTarget(native);
        made->setCurrentTarget(native);
        native->invokeListeners(made);
    };
    EXPECT_TRUE(native->hasOwnListener(string("mouseMove")));
    send("mouseMove", firstBounds);
    EXPECT_EQ(heard, (std::vector<std::string> { "first:mouseMove", "first:mouseOver" }));
    heard.clear();
    send("mouseMove", secondBounds);
    EXPECT_EQ(heard, (std::vector<std::string> { "second:mouseMove", "first:mouseOut", "second:mouseOver" }));
    heard.clear();
    send("click", secondBounds);
    EXPECT_EQ(heard, (std::vector<std::string> { "second:click" }));

    // A line no longer valid gives its regions' elements no more.
    write(line, "validity", stringAtom("invalid"));
    EXPECT_EQ(refusal([&] { get(firstRegion, "element"); }), kErrorTextLineInvalid);
    EXPECT_TRUE(mvmplus::atomIsNull(
        get(createLine(blockOf(textElement("plain", format())), mvmplus::nullObjectAtom, 500), "mirrorRegions")));
}

// A rotated element inside an unrotated group is one embedded run: one atom of its line, dumped as
// a nested line whose glyphs run down the line's ascent from the run's origin.
TEST_F(TextEngineLines, ARotatedElementIsOneEmbeddedRun)
{
    Atom rotated
        = make(ids::TextElement, { stringAtom("12"), format(16), mvmplus::nullObjectAtom, stringAtom("rotate90") });
    Atom plain = textElement("ab", format(16));
    mvmplus::TypedVectorObject* vector
        = mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(ids::ContentElement), 2);
    vector->setAt(0, plain);
    vector->setAt(1, rotated);
    Atom block = blockOf(make(ids::GroupElement, { hold(vector->toAtom()) }));
    Atom line = createLine(block, mvmplus::nullObjectAtom, 500);
    ASSERT_FALSE(mvmplus::atomIsNull(line));
    EXPECT_EQ(intOf(line, "rawTextLength"), 4);
    EXPECT_EQ(intOf(line, "atomCount"), 3);
    EXPECT_EQ(text(call(line, "getAtomTextRotation", { integer(0) })), "rotate0");
    EXPECT_EQ(text(call(line, "getAtomTextRotation", { integer(2) })), "rotate90"); // the run's atom
    EXPECT_GT(number(line, "textWidth"), 10);
    std::string dump = text(call(line, "dump"));
    size_t run = dump.find("    <embeddedRun x='");
    ASSERT_NE(run, std::string::npos) << dump;
    EXPECT_NE(dump.find("rotation='90'>\n        <elements>\n          <glyph", run), std::string::npos) << dump;
    EXPECT_NE(dump.find("        </elements>\n      </line>\n    </embeddedRun>\n  </elements>"), std::string::npos)
        << dump;
    // The run turned a quarter: its origin is its descent in from its cluster's left edge.
    EXPECT_NE(dump.find("<embeddedRun x='21.16406250000' y='-11.64843750000'>"), std::string::npos) << dump;
}

// The golden of a line with an embedded run of each turn: the run's glyphs are drawn turned with
// it, not upright at turned positions.
TEST_F(TextEngineLines, TheGlyphsOfARotatedRunAreDrawnTurned)
{
    const char* turns[] = { "rotate0", "rotate90", "rotate180", "rotate270" };
    mvmplus::TypedVectorObject* vector
        = mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(ids::ContentElement), 8);
    for (uint32_t i = 0; i < 4; ++i) {
        vector->setAt(2 * i, textElement(i == 0 ? "Tp " : " Tp ", format(14)));
        vector->setAt(2 * i + 1,
            make(ids::TextElement, { stringAtom("Lg"), format(14), mvmplus::nullObjectAtom, stringAtom(turns[i]) }));
    }
    Atom block = blockOf(make(ids::GroupElement, { hold(vector->toAtom()) }));
    Atom line = createLine(block, mvmplus::nullObjectAtom, 460);
    ASSERT_FALSE(mvmplus::atomIsNull(line));
    EXPECT_EQ(read(block, "textLineCreationResult"), "success");
    paintLines("rotated_runs_line", { { line, 40.0 } }, 480, 64);
}

// Ink bounds come from the glyphs' boxes, a pixel wider to the right and below; logical bounds from
// the line's ascent, descent and width. A line of blanks has no ink.
TEST_F(TextEngineLines, InkBoundsFollowTheGlyphsAndTurnWithTheLine)
{
    Atom block = blockOf(textElement("Hg Hg", format(20)));
    auto* line = static_cast<TextLineObject*>(mvmplus::atomObject(createLine(block, mvmplus::nullObjectAtom, 500)));
    ASSERT_NE(line, nullptr);
    const int32_t* ink = line->inkBounds;
    const int32_t* logical = line->logicalBounds;
    EXPECT_GT(ink[0], logical[0]); // the H's left side bearing
    EXPECT_LE(ink[1], logical[1] + 20 + 20);
    EXPECT_GT(ink[1], logical[1] - 100);
    EXPECT_GE(ink[2], logical[2]); // the H's top lies below the ascent
    EXPECT_LT(ink[2], -200);
    EXPECT_GT(ink[3], 20); // the g's descender, and the margin
    EXPECT_LE(ink[3], logical[3] + 20);

    write(block, "lineRotation", stringAtom("rotate90"));
    auto* turned = static_cast<TextLineObject*>(mvmplus::atomObject(createLine(block, mvmplus::nullObjectAtom, 500)));
    ASSERT_NE(turned, nullptr);
    const int32_t* inkTurned = turned->inkBounds;
    EXPECT_GT(inkTurned[3] - inkTurned[2], 2 * (inkTurned[1] - inkTurned[0])); // the text runs down the page
    EXPECT_GE(inkTurned[2], turned->logicalBounds[2]);

    Atom blanks = blockOf(textElement("   ", format(20)));
    auto* empty = static_cast<TextLineObject*>(mvmplus::atomObject(createLine(blanks, mvmplus::nullObjectAtom, 500)));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(std::vector<int32_t>(empty->inkBounds, empty->inkBounds + 4),
        (std::vector<int32_t> { 134217727, 134217727, 134217727, 134217727 }));
}

// Lines made out of order over hyphenated words: a line made again early on gives the later lines'
// hyphenations back, and the line made after a later line starts where that line ends.
TEST_F(TextEngineLines, LinesMadeOutOfOrderStartWhereTheirPreviousLineEnds)
{
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += "ex\xC2\xAD"
                "tra\xC2\xAD"
                "or\xC2\xAD"
                "di\xC2\xAD"
                "nar\xC2\xAD"
                "i\xC2\xAD"
                "ly ";
    Atom block = blockOf(textElement(text.c_str(), format(16)));
    std::vector<Atom> lines = layOut(block, 70);
    ASSERT_GE(lines.size(), 5u);
    Atom again = createLine(block, lines[0], 70);
    EXPECT_EQ(intOf(again, "rawTextLength"), intOf(lines[1], "rawTextLength"));
    Atom later = lines[lines.size() - 2];
    EXPECT_EQ(read(later, "validity"), "valid");
    Atom next = createLine(block, later, 70);
    ASSERT_FALSE(mvmplus::atomIsNull(next));
    EXPECT_EQ(intOf(next, "textBlockBeginIndex"), intOf(later, "textBlockBeginIndex") + intOf(later, "rawTextLength"));
    EXPECT_EQ(intOf(next, "rawTextLength"), intOf(lines.back(), "rawTextLength"));
}

TEST_F(TextEngineLines, DumpsDescribeBlocksAndLines)
{
    Atom block = blockOf(textElement("Dump me", format(12)));
    EXPECT_EQ(text(call(block, "dump")), "<?xml version='1.0' encoding='UTF-8'?>\n<block>\n</block>\n");
    write(block, "lineRotation", stringAtom("rotate90"));
    Atom line = createLine(block, mvmplus::nullObjectAtom, 500);
    std::string dump = text(call(line, "dump"));
    EXPECT_EQ(dump.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<line ascent='", 0), 0u) << dump;
    EXPECT_NE(dump.find("rotation='90'>\n  <elements>\n    <glyph isEmbedded='n'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  </elements>\n  <clusters>\n    <cluster xLeft='0.00000000000'"), std::string::npos) << dump;
    // A device glyph's font is named and styled by its face, not by the description's generic name.
    EXPECT_EQ(dump.find("fontName='_sans'"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("fontName=''"), std::string::npos) << dump;
    Atom boldFormat = make(
        ids::ElementFormat, { make(ids::FontDescription, { stringAtom("_sans"), stringAtom("bold") }), real(12) });
    std::string boldDump
        = text(call(createLine(blockOf(textElement("B", boldFormat)), mvmplus::nullObjectAtom, 500), "dump"));
    EXPECT_NE(boldDump.find("isBold='y' isItalic='n' gid='"), std::string::npos) << boldDump;
    EXPECT_NE(dump.find("isBold='n' isItalic='n' gid='"), std::string::npos) << dump;
    // An inline graphic: one atom, a graphic element naming its holder among the line's children.
    Atom graphicElement = make(ids::GraphicElement, { make(ids::Shape), real(20), real(10), format() });
    mvmplus::TypedVectorObject* parts
        = mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(ids::ContentElement), 2);
    parts->setAt(0, textElement("x", format()));
    parts->setAt(1, graphicElement);
    Atom withGraphic
        = createLine(blockOf(make(ids::GroupElement, { hold(parts->toAtom()) })), mvmplus::nullObjectAtom, 500);
    EXPECT_EQ(read(withGraphic, "hasGraphicElement"), "true");
    EXPECT_EQ(intOf(withGraphic, "atomCount"), 2);
    EXPECT_EQ(call(withGraphic, "getAtomGraphic", { integer(1) }), get(graphicElement, "graphic"));
    std::string graphicDump = text(call(withGraphic, "dump"));
    EXPECT_NE(graphicDump.find("<graphic child='0' x='"), std::string::npos) << graphicDump;
    EXPECT_GE(number(withGraphic, "textWidth"), 20);
    // A graphic taller than the text stands on the baseline: it widens the line's total ascent, not
    // its text height or descent.
    Atom tall = make(ids::GraphicElement, { make(ids::Shape), real(20), real(40), format() });
    mvmplus::TypedVectorObject* tallParts
        = mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(ids::ContentElement), 2);
    tallParts->setAt(0, textElement("x", format()));
    tallParts->setAt(1, tall);
    Atom tallLine
        = createLine(blockOf(make(ids::GroupElement, { hold(tallParts->toAtom()) })), mvmplus::nullObjectAtom, 500);
    EXPECT_GE(number(tallLine, "totalHeight"), 40);
    EXPECT_LT(number(tallLine, "textHeight"), 30);
    EXPECT_EQ(number(tallLine, "totalAscent"), 40);
    // Its memory counts its composed data: more glyphs, more bytes.
    auto* shortLine = static_cast<TextLineObject*>(mvmplus::atomObject(withGraphic));
    auto* longLine = static_cast<TextLineObject*>(mvmplus::atomObject(line));
    EXPECT_GT(shortLine->bytesUsed(), sizeof(TextLineObject));
    EXPECT_GT(longLine->bytesUsed(), shortLine->bytesUsed());
    EXPECT_EQ(number(call(tallLine, "getAtomBounds", { integer(1) }), "y"), -40); // the graphic's atom
    EXPECT_GT(number(call(tallLine, "getAtomBounds", { integer(0) }), "y"), -20);
    EXPECT_EQ(number(tallLine, "totalDescent"), number(tallLine, "descent"));
    EXPECT_NE(text(call(tallLine, "dump")).find("<graphic child='0' x='6.00000000000' y='-40.00000000000'"),
        std::string::npos);
    // The caret inside a ligature is no caret stop of the text: "fi" is one glyph of two clusters.
    std::string ligature = text(
        call(createLine(blockOf(textElement("fi", format(12, "Noto Sans"))), mvmplus::nullObjectAtom, 500), "dump"));
    EXPECT_NE(ligature.find("cursorOnLeft='y' cursorOnRight='n' wordBoundaryOnLeft='y'"), std::string::npos)
        << ligature;
    EXPECT_NE(ligature.find("cursorOnLeft='n' cursorOnRight='y' wordBoundaryOnLeft='n'"), std::string::npos)
        << ligature;
    EXPECT_NE(dump.find("cursorOnLeft='y' cursorOnRight='y'"), std::string::npos) << dump;
    std::string blockDump = text(call(block, "dump"));
    EXPECT_NE(blockDump.find("<block>\n  <line"), std::string::npos);
    EXPECT_NE(blockDump.find("  </line>\n</block>\n"), std::string::npos);
}

// A graphic goes with the line made last; a line made static takes its graphics back.
TEST_F(TextEngineLines, AStaticLineKeepsItsGraphics)
{
    Atom graphicElement = make(ids::GraphicElement, { make(ids::Shape), real(20), real(10), format() });
    mvmplus::TypedVectorObject* parts
        = mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(ids::ContentElement), 2);
    parts->setAt(0, textElement("x", format()));
    parts->setAt(1, graphicElement);
    Atom block = blockOf(make(ids::GroupElement, { hold(parts->toAtom()) }));
    Atom first = createLine(block, mvmplus::nullObjectAtom, 500);
    Atom second = createLine(block, mvmplus::nullObjectAtom, 300);
    EXPECT_EQ(intOf(first, "numChildren"), 0);
    EXPECT_EQ(intOf(second, "numChildren"), 1);
    write(first, "validity", stringAtom("static"));
    EXPECT_EQ(intOf(first, "numChildren"), 1);
    EXPECT_EQ(intOf(second, "numChildren"), 0);
    EXPECT_TRUE(mvmplus::atomIsNull(get(first, "textBlock")));
}

// A reused line starts over as a display object.
TEST_F(TextEngineLines, AReusedLineIsResetAsADisplayObject)
{
    Atom block = blockOf(textElement("Reuse me", format()));
    Atom line = createLine(block, mvmplus::nullObjectAtom, 500);
    write(line, "alpha", real(0.5));
    write(line, "x", real(30));
    write(line, "rotation", real(45));
    write(line, "scaleY", real(2));
    write(line, "visible", mvmplus::falseAtom);
    write(line, "blendMode", stringAtom("multiply"));
    Atom tinted = make(ids::ColorTransform, { real(0.5) });
    write(get(line, "transform"), "colorTransform", tinted);
    Atom again = call(block, "recreateTextLine", { line, mvmplus::nullObjectAtom, real(400) });
    ASSERT_EQ(again, line);
    EXPECT_EQ(number(line, "alpha"), 1);
    EXPECT_EQ(number(line, "x"), 0);
    EXPECT_EQ(number(line, "rotation"), 0);
    EXPECT_EQ(number(line, "scaleY"), 1);
    EXPECT_EQ(read(line, "visible"), "true");
    EXPECT_EQ(read(line, "blendMode"), "normal");
    EXPECT_EQ(number(get(get(line, "transform"), "colorTransform"), "redMultiplier"), 1);
    EXPECT_EQ(read(line, "validity"), "valid");
}

class TextEngineLinesUnderSettings : public StartedGlobals, public TextEngineLines {
protected:
    TextEngineLinesUnderSettings()
        : StartedGlobals("text-engine")
        , TextEngineLines(*CTGlobals::instance())
    {
    }
    RuntimeSettings& settings() { return CTGlobals::instance()->settings(); }
};

// The developer setting shows the characters of fallback fonts in its colour.
TEST_F(TextEngineLinesUnderSettings, FallbackGlyphsTakeTheDeveloperColourWhenAsked)
{
    const char* content = "ab \xE0\xA4\xA8\xE0\xA4\xAE";
    Atom plain = createLine(blockOf(textElement(content, format(12))), mvmplus::nullObjectAtom, 500);
    std::string plainDump = text(call(plain, "dump"));
    EXPECT_EQ(plainDump.find("color='#FF00C000'"), std::string::npos) << plainDump;
    settings().lteShowFontFallbackEnable = true;
    settings().lteShowFontFallbackColor = 0x00C000;
    Atom shown = createLine(blockOf(textElement(content, format(12))), mvmplus::nullObjectAtom, 500);
    std::string dump = text(call(shown, "dump"));
    // Text in a font that no name of its list gives is in the default font, which has no
    // characters: all of it comes from the fallback fonts.
    Atom unnamed = createLine(blockOf(textElement("ab", format(12, "Missing One"))), mvmplus::nullObjectAtom, 500);
    std::string unnamedDump = text(call(unnamed, "dump"));
    settings().lteShowFontFallbackEnable = false;
    // The Latin letters keep their colour; the Devanagari ones come from a fallback font.
    EXPECT_NE(dump.find("color='#FF000000'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("color='#FF00C000'"), std::string::npos) << dump;
    EXPECT_EQ(unnamedDump.find("color='#FF000000'"), std::string::npos) << unnamedDump;
    EXPECT_NE(unnamedDump.find("color='#FF00C000'"), std::string::npos) << unnamedDump;

    // A character that no fallback font has is the default font's one glyph.
    Atom notdef
        = createLine(blockOf(textElement("\xEE\x80\x80", format(12, "Missing One"))), mvmplus::nullObjectAtom, 500);
    std::string notdefDump = text(call(notdef, "dump"));
    EXPECT_NE(notdefDump.find("<glyph isEmbedded='y' fontName='Builtin-Notdef' isBold='n' isItalic='n' gid='0'"),
        std::string::npos)
        << notdefDump;
}

// A line drawn with a movie's embedded font, and the movie going while the line lives: the line
// holds the font, so its glyphs are still drawn from it (ASan would see a freed face otherwise).
TEST_F(TextEngineLines, ALineKeepsItsEmbeddedFontAfterItsMovieGoes)
{
    std::ifstream in("/usr/share/fonts/opentype/freefont/FreeSans.otf", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.empty())
        GTEST_SKIP() << "FreeSans.otf is not installed";
    FontEngine* previousEngine = fontEngine();
    setFontEngine(&sfntFontEngine());
    std::vector<uint8_t> bytes;
    TimelineHost timelineHost;
    std::unique_ptr<ScriptPlayer> movie = runningMovie(bytes, timelineHost, "FreeSans", file);

    Atom block = blockOf(textElement("Kept alive", embeddedFormat("FreeSans", 20)));
    Atom line = createLine(block, mvmplus::nullObjectAtom, 500);
    ASSERT_FALSE(mvmplus::atomIsNull(line));
    auto* native = static_cast<TextLineObject*>(mvmplus::atomObject(line));
    EXPECT_NE(text(call(line, "dump")).find("<glyph isEmbedded='y' fontName='FreeSans'"), std::string::npos);
    // Ten glyphs of one font: the font is held once.
    ASSERT_EQ(native->usedFonts.size(), 1u);
    EngineFontHold* held = native->usedFonts.front().get();
    EXPECT_FALSE(held->adopted());
    // The movie lists that its code makes lines; an entry of another kind under that id refuses lines.
    ASSERT_NE(movie->findCharacter(ScriptHost::kReservedTextLineId), nullptr);
    EXPECT_EQ(movie->findCharacter(ScriptHost::kReservedTextLineId)->type, SCharacter::kTextLine);
    movie->removeCharacter(ScriptHost::kReservedTextLineId, true);
    ASSERT_NE(movie->defineCharacter(ScriptHost::kReservedTextLineId), nullptr);
    EXPECT_TRUE(mvmplus::atomIsNull(createLine(blockOf(textElement("No", format())), mvmplus::nullObjectAtom, 500)));
    EXPECT_FALSE(TextEngineLock::instance().busy());

    // The movie goes (the block's paragraph too): the line's hold now owns the font's objects.
    ScriptHost::of(core.get())->forgetMovie(movie.get());
    movie.reset();
    call(block, "releaseLineCreationData");
    EXPECT_TRUE(held->adopted());
    EXPECT_EQ(held->count(), 1);
    paintLines("embedded_font_after_its_movie", { { line, 30.0 } }, 200, 44);
    setFontEngine(previousEngine);
}

// Content of an older version (level 1) and of a newer one (level 6) lays out differently: a graphic
// element without a graphic takes its place only in the newer, a tab squeezed at the end of a line
// is a pixel wide there (so it no longer fits), and lines remember the line compatibility switch.
TEST_F(TextEngineLines, TheContentsVersionDecidesItsSwitches)
{
    double widthOfA
        = number(createLine(blockOf(textElement("a", format())), mvmplus::nullObjectAtom, 500), "textWidth");
    const struct {
        int32_t level;
        int32_t atoms;
        int32_t tabbedLength;
        bool compatibilityOff;
    } cases[] = { { 1, 1, 2, true }, { 6, 2, 1, false } };
    for (const auto& c : cases) {
        mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), c.level));
        Atom empty = make(ids::GraphicElement, { mvmplus::nullObjectAtom, real(20), real(10), format() });
        mvmplus::TypedVectorObject* parts
            = mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(ids::ContentElement), 2);
        parts->setAt(0, textElement("x", format()));
        parts->setAt(1, empty);
        Atom line
            = createLine(blockOf(make(ids::GroupElement, { hold(parts->toAtom()) })), mvmplus::nullObjectAtom, 500);
        ASSERT_FALSE(mvmplus::atomIsNull(line));
        EXPECT_EQ(intOf(line, "atomCount"), c.atoms) << c.level;
        EXPECT_EQ(static_cast<TextLineObject*>(mvmplus::atomObject(line))->lineCompatibilityOff, c.compatibilityOff);
        Atom tabbed = createLine(blockOf(textElement("a\tb", format())), mvmplus::nullObjectAtom, widthOfA + 0.25);
        ASSERT_FALSE(mvmplus::atomIsNull(tabbed));
        EXPECT_EQ(intOf(tabbed, "rawTextLength"), c.tabbedLength) << c.level;
    }
}

// A symbol font (its characters at U+F041 on, as its character map lists them under the symbol
// encoding) shows "ABC" as its symbols when the content's version maps characters early; in older
// content the letters are not in it and come from a fallback font.
TEST_F(TextEngineLines, SymbolFontsAreMappedEarlyInNewerContent)
{
    FontEngine* previousEngine = fontEngine();
    setFontEngine(&sfntFontEngine());
    fonts::testing::TestFontRecipe recipe;
    recipe.hhea = std::vector<int32_t> { 800, -200, 0 };
    recipe.maps.push_back({ 3, 0, fonts::testing::cmapFormat12({ { 0xF041, 0xF047, 1 } }) });
    std::vector<uint8_t> bytes;
    TimelineHost timelineHost;
    std::unique_ptr<ScriptPlayer> movie = runningMovie(bytes, timelineHost, "Symbols", buildTestFont(recipe));
    for (int32_t level : { 1, 6 }) {
        mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), level));
        Atom line
            = createLine(blockOf(textElement("ABC", embeddedFormat("Symbols", 12))), mvmplus::nullObjectAtom, 500);
        ASSERT_FALSE(mvmplus::atomIsNull(line));
        std::string dump = text(call(line, "dump"));
        EXPECT_EQ(
            dump.find("<glyph isEmbedded='y' fontName='Symbols' isBold='n' isItalic='n' gid='3'") != std::string::npos,
            level == 6)
            << level << dump;
        EXPECT_EQ(dump.find("isEmbedded='n'") != std::string::npos, level == 1) << level << dump;
    }
    ScriptHost::of(core.get())->forgetMovie(movie.get());
    movie.reset();
    setFontEngine(previousEngine);
}

// Where the platform scales fonts non-linearly, a block that asks for it is measured with hinted
// metrics; the phone does not, so there the block's setting changes nothing.
TEST_F(TextEngineLines, NonLinearScalingFollowsThePlatform)
{
    auto widthOf = [&](bool platform, bool asked) {
        shell.nonLinear = platform;
        Atom block = blockOf(textElement("Scaled text of some length", format(13)));
        write(block, "applyNonLinearFontScaling", asked ? mvmplus::trueAtom : mvmplus::falseAtom);
        return number(createLine(block, mvmplus::nullObjectAtom, 500), "textWidth");
    };
    double linear = widthOf(false, true);
    EXPECT_EQ(widthOf(false, false), linear);
    EXPECT_EQ(widthOf(true, false), linear);
    double hinted = widthOf(true, true);
    EXPECT_NE(hinted, linear);
}

// A vertical line (turned a quarter clockwise) of Japanese with Latin letters in it: the full-width
// characters stand upright one below the other, advancing by their vertical metrics, with the
// vertical forms of the punctuation; the Latin letters lie along the line.
TEST_F(TextEngineLines, AVerticalLineSetsFullWidthCharactersUpright)
{
    Atom block = blockOf(
        textElement("\u7E26\u66F8\u304D\u3001ABC\u3068\u300C\u65E5\u672C\u300D\u3002", format(40, "Noto Sans CJK JP")));
    write(block, "lineRotation", stringAtom("rotate90"));
    Atom line = createLine(block, mvmplus::nullObjectAtom, 600);
    ASSERT_FALSE(mvmplus::atomIsNull(line));
    paintLine("vertical_line", line, 100, 520, 50, 10);
    // The ideographic comma takes its vertical form; the ideographs stand upright, the letters turn.
    auto gidOf = [&](Atom l, int32_t n) {
        std::string dump = text(call(l, "dump"));
        size_t at = 0;
        for (int32_t i = 0; i <= n; ++i)
            at = dump.find(" gid='", at + 1);
        return dump.substr(at, dump.find(' ', at + 6) - at);
    };
    Atom flat = createLine(
        blockOf(textElement("\u7E26\u66F8\u304D\u3001", format(40, "Noto Sans CJK JP"))), mvmplus::nullObjectAtom, 600);
    EXPECT_EQ(gidOf(line, 0), gidOf(flat, 0));
    EXPECT_NE(gidOf(line, 3), gidOf(flat, 3));
    std::string dump = text(call(line, "dump"));
    EXPECT_NE(
        dump.find(gidOf(line, 0) + " pointSize='40.00000000000' x='0.00000000000' y='35.20019531250' rotation='0'"),
        std::string::npos)
        << dump;
    EXPECT_NE(dump.find("gid='34' pointSize='40.00000000000' x='0.00000000000' y='160.00000000000' rotation='90'"),
        std::string::npos)
        << dump;
}

TEST_F(TextEngineLines, BadContentIsReportedAndTheLockIsFree)
{
    Atom block = blockOf(make(ids::TextElement, { stringAtom("no format") }));
    EXPECT_TRUE(mvmplus::atomIsNull(createLine(block, mvmplus::nullObjectAtom, 500)));
    EXPECT_FALSE(TextEngineLock::instance().busy());
    EXPECT_TRUE(mvmplus::atomIsNull(get(block, "firstLine")));

    // Boundary searches over a valid block.
    Atom words = blockOf(textElement("one two", format()));
    EXPECT_EQ(mvmplus::atomToInt32(call(words, "findNextWordBoundary", { integer(0) })), 3);
    EXPECT_EQ(mvmplus::atomToInt32(call(words, "findNextAtomBoundary", { integer(0) })), 1);
    EXPECT_EQ(mvmplus::atomToInt32(call(words, "findPreviousAtomBoundary", { integer(5) })), 4);
    EXPECT_EQ(refusal([&] { call(words, "findNextAtomBoundary", { integer(7) }); }), mvmplus::kErrorIndexOutOfBounds);
    EXPECT_FALSE(TextEngineLock::instance().busy());
}

TEST_F(TextEngineLines, FontMetricsScaleWithTheSize)
{
    Atom metrics = call(format(20), "getFontMetrics");
    EXPECT_GT(number(metrics, "underlineThickness"), 0);
    EXPECT_GT(number(get(metrics, "emBox"), "height"), 10);
    Atom zero = call(format(0), "getFontMetrics");
    EXPECT_EQ(number(zero, "underlineThickness"), 0);
    EXPECT_EQ(number(get(zero, "emBox"), "width"), 0);
    EXPECT_EQ(number(zero, "subscriptOffset"), number(metrics, "subscriptOffset"));
    EXPECT_EQ(number(zero, "superscriptScale"), number(metrics, "superscriptScale"));
    Atom descriptions = toplevel->apiClass(ids::FontDescription)->toAtom();
    EXPECT_EQ(text(call(descriptions, "isDeviceFontCompatible",
                  { stringAtom("Arial"), stringAtom("normal"), stringAtom("normal") })),
        "true");
    EXPECT_EQ(text(call(descriptions, "isFontCompatible",
                  { stringAtom(""), mvmplus::nullStringAtom, mvmplus::nullStringAtom })),
        "false");
}

// What a person looks at: one paragraph of Latin, Arabic and Devanagari text laid into lines of
// three widths, each line drawn as its display node draws it (every glyph a render node of the
// font engine's glyph images), the widths marked by grey bars.
TEST_F(TextEngineLines, AParagraphOfThreeScriptsInLinesOfThreeWidths)
{
    Atom parts[] = { textElement("Lines of text in three scripts: ", format(18, "_sans")),
        textElement("\xD8\xA7\xD9\x84\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85 ",
            format(18, "Geeza Pro")),
        textElement("\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
                    "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE ",
            format(18, "Devanagari Sangam MN")),
        textElement("and Latin again at the end of the paragraph.", format(18, "_serif")) };
    mvmplus::TypedVectorObject* vector
        = mvmplus::newVectorOfLength(toplevel, toplevel->apiClass(ids::ContentElement), 4);
    for (uint32_t i = 0; i < 4; ++i)
        vector->setAt(i, parts[i]);
    Atom block = blockOf(make(ids::GroupElement, { hold(vector->toAtom()) }));

    constexpr int32_t kWidth = 480;
    constexpr int32_t kLineHeight = 30;
    const double widths[] = { 440, 280, 170 };
    std::vector<std::pair<Atom, double>> placed; // each line with its baseline in pixels
    double baseline = 10;
    for (double width : widths) {
        baseline += kLineHeight;
        for (Atom line : layOut(block, width)) {
            placed.push_back({ line, baseline });
            EXPECT_LE(number(line, "textWidth"), width);
            baseline += kLineHeight;
        }
        call(block, "releaseLines", { get(block, "firstLine"), get(block, "lastLine") });
    }
    const int32_t height = static_cast<int32_t>(baseline) + 10;

    paintLines("three_scripts_lines", placed, kWidth, height);
}

} // namespace
} // namespace tapestry
