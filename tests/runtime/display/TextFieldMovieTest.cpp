// The edit-text path end to end: the text field movie (tools/movie: a DefineEditText field in an
// embedded DefineFont3 font, with HTML text) loaded and painted by the stage's render driver, the field
// made for its node by the character renderer and drawn with the font's glyph shapes, compared exactly
// with tests/fixtures/text_field. A missing file is written by the test (which then fails, so that a
// person looks at the new image before it is committed); TAPESTRY_UPDATE_GOLDEN=1 rewrites it.
#include "tools/movie/TextFieldMovie.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"

#include "runtime/display/CrispGlyphNode.h"
#include "runtime/display/MovieTextField.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/BoundTextFields.h"
#include "runtime/player/URLRequest.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/text/TextCanvas.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/richedit/EDevice.h"
#include "tests/runtime/display/MovieStageFixture.h"
#include "tests/runtime/text/richedit/FakeTextDevice.h"
#include "tests/support/GoldenImage.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/SampleMovie.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

// The node of the movie's first placed character: the first child of the main timeline's root,
// the stage root's child; null when there is none.
SObject* firstPlacedNode(DisplayList& stage)
{
    SObject* root = stage.getRoot()->firstChild();
    return root ? root->firstChild() : nullptr;
}

class TextFieldMovie : public MovieStageFixture {
protected:
    TextFieldMovie()
        : MovieStageFixture(moviefile::textFieldMovie(), moviefile::textfield::kVersion, moviefile::textfield::kWidth,
            moviefile::textfield::kHeight)
    {
    }
};

TEST_F(TextFieldMovie, TheFieldDrawsItsHtmlTextInTheEmbeddedFont)
{
    ASSERT_EQ(movie->currentFrame(), 0);
    stage.paint();
    images::Rgba first = screen();
    testing::compareWithGolden(TAPESTRY_TEXT_FIELD_FIXTURES, "text_field", first);
    // Painting the whole stage again gives the same picture.
    stage.invalidateAll();
    stage.paint();
    EXPECT_TRUE(screen().pixels == first.pixels);
}

// What an older-model listener heard.
std::vector<std::string>* s_changes = nullptr;
void heardChange(NativeCallInfo* info)
{
    s_changes->push_back(info->argc ? std::to_string(info->args[0].bits() != 0) : "none");
}

TEST_F(TextFieldMovie, AnEditOfAFieldOfTheOlderModelBroadcastsOnChangedFromItsPeer)
{
    SObject* node = firstPlacedNode(stage);
    ASSERT_NE(node, nullptr);
    auto* field = dynamic_cast<MovieTextField*>(node->richEdit());
    ASSERT_NE(field, nullptr);
    std::vector<std::string> changes;
    s_changes = &changes;
    ClassicPlayer& classic = *player.classicPlayer();
    ClipScriptObject* peer = clipPeerOf(classic, node, true);
    ScriptObject* broadcast = ScriptObject::newScriptObject(classic, 0);
    broadcast->setNativeFunction(&objectClassRoutine);
    broadcast->setNativeData(reinterpret_cast<void*>(intptr_t(12)));
    SetMemberByName(peer, "broadcastMessage", objectAtom(broadcast), 0);
    ScriptObject* listener = ScriptObject::newScriptObject(classic, 0);
    ScriptObject* handler = ScriptObject::newScriptObject(classic, 0);
    handler->setNativeFunction(&heardChange);
    SetMemberByName(listener, "onChanged", objectAtom(handler), 0);
    ScriptAtom listeners;
    listeners.setNewArray(classic);
    objectOf(listeners)->appendElement(objectAtom(listener), 0);
    SetMemberByName(peer, "_listeners", listeners, 0);

    field->field().fieldHost()->dispatchChange();
    EXPECT_EQ(changes, (std::vector<std::string> { "1" }));
    releaseClipPeer(classic, node);
}

TEST_F(TextFieldMovie, ABoundVariableChangedBetweenFramesShowsAfterTheNextTick)
{
    const std::string path = std::string("_level0:") + moviefile::textfield::kVariable;
    SObject* node = firstPlacedNode(stage);
    ASSERT_NE(node, nullptr);
    auto* field = dynamic_cast<MovieTextField*>(node->richEdit());
    ASSERT_NE(field, nullptr) << "the field is made when its node is placed";
    // The variable did not exist: the field wrote its initial text into it.
    std::string value;
    ASSERT_TRUE(player.boundTextFields().variableText(path, value));
    EXPECT_EQ(value.rfind("<p><b>TAPESTRY</b>", 0), 0u);
    stage.paint();
    images::Rgba before = screen();

    player.boundTextFields().setVariableText(path, "<p>TREE</p>");
    EXPECT_EQ(field->field().getTextRange(0, 8, "\n").substr(0, 8), "TAPESTRY");
    clock.advanceMs(1000.0 / 12 + 1);
    CorePlayer::DoPlay(&player, true);
    RichEdit& text = field->field();
    std::string shown = text.getTextRange(0, text.textLength(), "\n");
    EXPECT_EQ(shown.rfind("TREE", 0), 0u) << shown;
    EXPECT_EQ(shown.find("TAPESTRY"), std::string::npos) << shown;
    // The tick repainted the changed field.
    EXPECT_GT(display->paints, 0);
    EXPECT_FALSE(screen().pixels == before.pixels);
}

// A movie whose one field draws embedded outlines or device text; given its initial text, the field
// is placed.
std::vector<uint8_t> oneFieldMovie(bool embedded, std::optional<std::string> text = std::nullopt)
{
    moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 12);
    moviefile::EditTextDefinition field;
    field.id = 1;
    field.bounds = SRECT { 0, 1000, 0, 400 };
    field.flags = embedded ? 0x100 : 0;
    field.initialText = std::move(text);
    file.tags().tag(kDefineEditText, moviefile::defineEditTextBody(field), moviefile::HeaderForm::Long);
    // A field with text is placed, on the first frame.
    if (field.initialText)
        file.tags().tag(kPlaceObject2, moviefile::placeObject2Body({ .depth = 1, .characterId = field.id }));
    file.tags().showFrame();
    file.tags().end();
    return file.serialize(moviefile::Compression::Zlib);
}

class OneFieldMovie : public MovieStageFixture {
protected:
    explicit OneFieldMovie(
        bool embedded, std::optional<std::string> text = std::nullopt, DeviceTextFactory deviceText = nullptr)
        : MovieStageFixture(oneFieldMovie(embedded, std::move(text)), 10, 100, 100, deviceText)
    {
    }
};
class EmbeddedFieldMovie : public OneFieldMovie {
protected:
    EmbeddedFieldMovie()
        : OneFieldMovie(true)
    {
    }
};
class DeviceFontFieldMovie : public OneFieldMovie {
protected:
    DeviceFontFieldMovie()
        : OneFieldMovie(false)
    {
    }
};

// Device text is drawn onto the stage's target: its definition marks the display list.
TEST_F(EmbeddedFieldMovie, AnEmbeddedFontDefinitionLeavesTheTextFieldMarkClear) { EXPECT_FALSE(stage.hasTextFields()); }

TEST_F(DeviceFontFieldMovie, ADeviceFontDefinitionSetsTheTextFieldMark) { EXPECT_TRUE(stage.hasTextFields()); }

// The device of the fields made while it is installed: the fake device of the rich edit tests, the
// last one made kept for the test to read.
FakeTextDevice* s_lastFakeDevice = nullptr;
std::unique_ptr<EDevice> makeFakeTextDevice(const DeviceTextRequest&)
{
    auto device = std::make_unique<FakeTextDevice>();
    s_lastFakeDevice = device.get();
    return device;
}
// The player makes the fake devices before the movie places its field.
class DeviceTextFieldMovie : public OneFieldMovie {
protected:
    DeviceTextFieldMovie()
        : OneFieldMovie(false, "TEXT", &makeFakeTextDevice)
    {
    }
    ~DeviceTextFieldMovie() override { s_lastFakeDevice = nullptr; }
};

// Drawn onto a text canvas with no clip and no dirty area of a raster (as a GPU pass draws it), a
// device-font field draws the whole of its text.
TEST_F(DeviceTextFieldMovie, WithoutADirtyAreaTheWholeFieldIsDrawnOntoTheCanvas)
{
    SObject* node = firstPlacedNode(stage);
    ASSERT_NE(node, nullptr);
    auto* field = dynamic_cast<MovieTextField*>(node->richEdit());
    ASSERT_NE(field, nullptr);
    ASSERT_NE(s_lastFakeDevice, nullptr) << "the field draws through the installed device";
    if (RRaster* raster = node->getRaster())
        raster->clip.setEmpty();
    s_lastFakeDevice->drawn.clear();
    TargetTextCanvas canvas(context.getScreenBuffer(), true);
    field->drawToCanvas(&canvas, nullptr, nullptr);
    EXPECT_NE(std::find_if(s_lastFakeDevice->drawn.begin(), s_lastFakeDevice->drawn.end(),
                  [](const std::string& line) { return line.rfind("chars TEXT", 0) == 0; }),
        s_lastFakeDevice->drawn.end());
}

// A script reads a field's measures between draws: its device matrix follows the node's place on
// the stage at once (it was only pushed by draws), and the next draw to the stage pushes the same.
TEST_F(DeviceTextFieldMovie, TheDeviceMatrixFollowsTheNodeBeforeTheNextDraw)
{
    SObject* node = firstPlacedNode(stage);
    ASSERT_NE(node, nullptr);
    auto* field = dynamic_cast<MovieTextField*>(node->richEdit());
    ASSERT_NE(field, nullptr);
    RichEdit* engine = field->editEngine();
    stage.invalidateAll();
    stage.paint();
    const MATRIX drawn = engine->deviceMatrix();
    EXPECT_FALSE(field->syncDeviceMatrix()) << "the walk gives what the draw pushed";

    MATRIX placed = node->matrix();
    placed.setFromDoubles(
        placed.getA() * 2, placed.getB(), placed.getC(), placed.getD() * 3, placed.tx + 200, placed.ty);
    node->setMatrix(placed);
    EXPECT_TRUE(field->syncDeviceMatrix());
    const MATRIX& synced = engine->deviceMatrix();
    EXPECT_DOUBLE_EQ(synced.getA(), drawn.getA() * 2);
    EXPECT_DOUBLE_EQ(synced.getD(), drawn.getD() * 3);
    EXPECT_NE(synced.tx, drawn.tx);
    EXPECT_FALSE(field->syncDeviceMatrix()) << "nothing moved since";

    stage.invalidateAll();
    stage.paint();
    EXPECT_FALSE(field->syncDeviceMatrix()) << "the draw pushed the same matrix";
}

// Setting the text a field already shows changes nothing, unless the field now shows at another
// place or scale: then the text is imported again at the new device matrix.
TEST_F(DeviceTextFieldMovie, TheSameTextAfterAMoveIsImportedAgain)
{
    SObject* node = firstPlacedNode(stage);
    ASSERT_NE(node, nullptr);
    NodeTextField* field = node->richEdit();
    ASSERT_NE(field, nullptr);
    RichEdit* engine = field->editEngine();
    field->syncDeviceMatrix();
    const std::string text = engine->getTextRange(0, engine->textLength(), "\r");
    ASSERT_EQ(text, "TEXT");
    EXPECT_FALSE(engine->setHtmlText(text.c_str(), false));
    MATRIX placed = node->matrix();
    placed.setFromDoubles(placed.getA() * 2, placed.getB(), placed.getC(), placed.getD() * 2, placed.tx, placed.ty);
    node->setMatrix(placed);
    EXPECT_TRUE(engine->setHtmlText(text.c_str(), false));
    EXPECT_FALSE(engine->setHtmlText(text.c_str(), false));
}

// An embedded-font field's device matrix takes the stage matrix's coefficients only: its translation
// is the node's, scaled to the device.
TEST_F(TextFieldMovie, TheDeviceMatrixOfEmbeddedFontsLeavesOutTheStagesTranslation)
{
    SObject* node = firstPlacedNode(stage);
    ASSERT_NE(node, nullptr);
    NodeTextField* field = node->richEdit();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->editEngine()->embedded());
    RichEdit* engine = field->editEngine();
    // A view wider than the movie centres it: the stage matrix moves it right.
    stage.updateStageMatrix(movie->frameRect(), SRECT { 0, 300, 0, 100 }, 2, 0);
    const MATRIX shifted = stage.stageMatrix();
    ASSERT_NE(shifted.tx, 0);
    MATRIX placed = node->matrix();
    placed.setFromDoubles(2, 0, 0, 2, 100, 60);
    node->setMatrix(placed);
    EXPECT_TRUE(field->syncDeviceMatrix());
    const int32_t s = DisplayList::getRasterScale(&stage);
    const MATRIX& device = engine->deviceMatrix();
    EXPECT_NEAR(device.getA(), 2 * shifted.getA() * 20 / s, 1e-6);
    // Within the matrix product's rounding; the stage's own translation is many times that.
    EXPECT_NEAR(device.tx, (shifted.getA() * 100 + shifted.getC() * 60) * 20 / s, 3);
    EXPECT_NEAR(device.ty, (shifted.getB() * 100 + shifted.getD() * 60) * 20 / s, 3);
    EXPECT_GT(shifted.tx * 20 / s, 100);
}

class TextFieldMovieInDefineFont : public MovieStageFixture {
protected:
    TextFieldMovieInDefineFont()
        : MovieStageFixture(moviefile::textFieldMovieInDefineFont(), moviefile::textfield::kVersion,
            moviefile::textfield::kWidth, moviefile::textfield::kHeight)
    {
    }
};

TEST_F(TextFieldMovieInDefineFont, TheFieldDrawsTheGlyphShapesOfADefineFont)
{
    SObject* node = firstPlacedNode(stage);
    ASSERT_NE(node, nullptr);
    auto* field = dynamic_cast<MovieTextField*>(node->richEdit());
    ASSERT_NE(field, nullptr);
    // The face comes from the font's DefineFontInfo.
    EXPECT_EQ(field->field().charFormat.font.face, moviefile::blockLetterFont(1, 128).name);
    stage.paint();
    images::Rgba image = screen();
    // Glyph pixels in the field's text colour (0x203060) lie inside the field (20 to 220 pixels).
    int32_t inked = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            if (std::abs(p[0] - 0x20) < 8 && std::abs(p[1] - 0x30) < 8 && std::abs(p[2] - 0x60) < 8) {
                ++inked;
                EXPECT_GE(x, 20);
                EXPECT_LT(x, 220);
            }
        }
    }
    EXPECT_GT(inked, 500);
}

// The style bits a DefineFont font gives a field come from its font information's flag byte: bold
// and italic for a plain field only (an HTML field's markup decides them), the Shift-JIS bit only
// when the byte's upper four bits are exactly 0x20.
TEST(TextFieldMovieInDefineFontStyles, TheFontInformationsFlagByteGivesTheStyleBits)
{
    struct Case {
        uint8_t infoFlags;
        bool plainText;
        uint32_t styleFlags;
    } cases[] = {
        { 0x01, false, 0 },
        { 0x21, false, ECharFormat::kShiftJis },
        { 0x31, false, 0 },
        { 0x61, false, 0 },
        { 0x07, false, 0 },
        { 0x07, true, ECharFormat::kBold | ECharFormat::kItalic },
        { 0x23, true, ECharFormat::kBold | ECharFormat::kShiftJis },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "info flags " << int(c.infoFlags) << (c.plainText ? " plain" : " html"));
        struct Movie : MovieStageFixture {
            Movie(uint8_t infoFlags, bool plainText)
                : MovieStageFixture(moviefile::textFieldMovieInDefineFont(infoFlags, plainText),
                    moviefile::textfield::kVersion, moviefile::textfield::kWidth, moviefile::textfield::kHeight)
            {
            }
            void TestBody() override { }
            using MovieStageFixture::stage;
        } movie(c.infoFlags, c.plainText);
        SObject* node = firstPlacedNode(movie.stage);
        ASSERT_NE(node, nullptr);
        auto* field = dynamic_cast<MovieTextField*>(node->richEdit());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->field().charFormat.font.face, moviefile::blockLetterFont(1, 128).name);
        EXPECT_EQ(
            field->field().charFormat.styleFlags & (ECharFormat::kBold | ECharFormat::kItalic | ECharFormat::kShiftJis),
            c.styleFlags);
    }
}

// A text field movie's stage on its own, for tests that compare several movies.
struct FieldMovieStage : MovieStageFixture {
    explicit FieldMovieStage(std::vector<uint8_t> bytes)
        : MovieStageFixture(std::move(bytes), moviefile::textfield::kVersion, moviefile::textfield::kWidth,
            moviefile::textfield::kHeight)
    {
    }
    void TestBody() override { }
    using MovieStageFixture::screen;
    using MovieStageFixture::stage;
};

// A font with the small-text flag advances in whole pixels, both when the field measures its text
// and when it draws it: at 15 pixels each glyph of the block letters advances 11.25 pixels, and 12
// with the flag.
TEST(SmallTextFieldMovie, ASmallTextFontAdvancesInWholePixels)
{
    struct Drawn {
        int32_t textWidth = 0;
        int32_t rightmostInk = -1;
    };
    auto drawn = [](bool smallText) {
        FieldMovieStage movie(moviefile::smallTextFieldMovie(smallText));
        Drawn out;
        SObject* node = firstPlacedNode(movie.stage);
        auto* field = node ? dynamic_cast<MovieTextField*>(node->richEdit()) : nullptr;
        if (!field) {
            ADD_FAILURE() << "no field";
            return out;
        }
        out.textWidth = field->field().textWidth();
        movie.stage.paint();
        images::Rgba image = movie.screen();
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
                if (std::abs(p[0] - 0x20) < 8 && std::abs(p[1] - 0x30) < 8 && std::abs(p[2] - 0x60) < 8)
                    out.rightmostInk = std::max(out.rightmostInk, x);
            }
        }
        return out;
    };
    Drawn plain = drawn(false);
    Drawn whole = drawn(true);
    EXPECT_EQ(plain.textWidth, 4 * 225);
    EXPECT_EQ(whole.textWidth, 4 * 240);
    // The last glyph starts 3 x 0.75 pixels further right.
    EXPECT_GT(plain.rightmostInk, 0);
    EXPECT_GE(whole.rightmostInk - plain.rightmostInk, 2);
}

// With kerning on in the text, the font's pairs move the glyphs that follow them: the field's text
// is narrower by the pairs' adjustments, and so is its ink.
TEST(KernedTextFieldMovie, TheFontsKerningPairsApplyWhereTheTextAsksForKerning)
{
    auto measured = [](bool kerning, int16_t slackUnits = 0) {
        FieldMovieStage movie(moviefile::kernedTextFieldMovie(kerning, slackUnits));
        SObject* node = firstPlacedNode(movie.stage);
        auto* field = node ? dynamic_cast<MovieTextField*>(node->richEdit()) : nullptr;
        return field ? field->field().textWidth() : -1;
    };
    // 16 pixels: an advance of 240 twips; "TR" 40 twips closer, "EE" 80.
    EXPECT_EQ(measured(false), 4 * 240);
    EXPECT_EQ(measured(true), 4 * 240 - 40 - 80);
    // Each advance is taken in whole twips: pairs 60/64 of a twip short of a whole twip add nothing.
    EXPECT_EQ(measured(true, 60), 4 * 240 - 40 - 80);
}

// On the supersampled stage raster a small-text glyph starts on a whole device pixel, the nearest
// (halves up): a field placed half a pixel right inks exactly the pixels of one placed a whole pixel
// right. Other fonts keep the half pixel.
TEST(SmallTextFieldMovie, ASmallTextGlyphStartsOnTheNearestDevicePixel)
{
    // The pixels of the field's ink colour (mixed by coverage), by place.
    auto ink = [](bool smallText, int32_t shiftTwips) {
        FieldMovieStage movie(moviefile::smallTextFieldMovie(smallText, shiftTwips));
        movie.stage.paint();
        images::Rgba image = movie.screen();
        std::vector<std::pair<int32_t, uint32_t>> pixels;
        // The ink is blue; the stage, the field's background and its border are not.
        for (int32_t i = 0; i < image.width * image.height; ++i) {
            const uint8_t* p = &image.pixels[static_cast<size_t>(i) * 4];
            if (p[2] > p[0] + 4)
                pixels.emplace_back(i, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
        return pixels;
    };
    auto whole = ink(true, 20);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(ink(true, 10), whole);
    EXPECT_NE(ink(false, 10), ink(false, 20));
}

// In newer-model content a definition may name its font by class: the font is the character bound
// to that class in the movie's domain, asked of the player's script host.
class FontClassScripts final : public PlayerScriptHost {
public:
    SCharacter* characterOfClass(ScriptPlayer* movie, const char* className) override
    {
        asked.push_back(className);
        return movie && std::string(className) == moviefile::kFontClass ? movie->findCharacter(1) : nullptr;
    }
    std::vector<std::string> asked;
};

TEST(TextFieldMovieWithFontClass, TheFontBoundToTheClassGivesTheFace)
{
    FontClassScripts scripts;
    struct Movie : MovieStageFixture {
        explicit Movie(PlayerScriptHost* scripts)
            : MovieStageFixture(moviefile::textFieldMovieWithFontClass(), moviefile::textfield::kVersion,
                moviefile::textfield::kWidth, moviefile::textfield::kHeight, nullptr, scripts)
        {
        }
        void TestBody() override { }
        using MovieStageFixture::stage;
    } movie(&scripts);
    EXPECT_EQ(scripts.asked, std::vector<std::string> { moviefile::kFontClass });
    SObject* node = firstPlacedNode(movie.stage);
    ASSERT_NE(node, nullptr);
    auto* field = dynamic_cast<MovieTextField*>(node->richEdit());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->field().charFormat.font.face, moviefile::blockLetterFont(1, 128).name);
    EXPECT_EQ(field->field().charFormat.size, -16 * 20);
    EXPECT_TRUE(field->field().embedded());
}

class AdvancedTextFieldMovie : public MovieStageFixture {
protected:
    AdvancedTextFieldMovie()
        : MovieStageFixture(moviefile::textFieldMovieWithAdvancedAntiAliasing(), moviefile::textfield::kVersion,
            moviefile::textfield::kWidth, moviefile::textfield::kHeight)
    {
    }
};

// The field's text settings ask for advanced anti-aliasing: its glyphs are placed into one glyph
// render node covering the field and painted from distance-field images, the background, border,
// bullet and underlines as before.
TEST_F(AdvancedTextFieldMovie, TheFieldsGlyphsAreDrawnThroughTheDistanceFieldRenderer)
{
    SObject* node = firstPlacedNode(stage);
    ASSERT_NE(node, nullptr);
    stage.paint();
    images::Rgba image = screen();
    testing::compareWithGolden(TAPESTRY_TEXT_FIELD_FIXTURES, "text_field_advanced", image);
    int32_t glyphNodes = 0;
    int32_t items = 0;
    RColor* glyphFill = nullptr;
    for (RColor* fill = node->fills; fill; fill = fill->next) {
        if (CrispGlyphNode* glyphs = CrispGlyphNode::of(fill)) {
            ++glyphNodes;
            glyphFill = fill;
            items = glyphs->itemCount();
            for (int32_t i = 0; i < glyphs->itemCount(); ++i)
                EXPECT_NE(glyphs->item(i).image, nullptr) << "every glyph got its image while painting";
        }
    }
    EXPECT_EQ(glyphNodes, 1);
    // TAPESTRY YES, STEP, PASTE TREE: 24 letters, and the bullet from the font's U+2022.
    EXPECT_EQ(items, 25);
    // Preparing with reuse finds the node again.
    bool created = true;
    RRaster* raster = node->getDisplayList()->raster();
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(prepareGlyphNode(*node, Crisp::get(), *raster->host, true, 1, created), glyphFill);
    EXPECT_FALSE(created);
    // Painting again draws the same picture from the cached images.
    stage.invalidateAll();
    stage.paint();
    EXPECT_TRUE(screen().pixels == image.pixels);
}

// Distance-field glyph images are scaled and turned, never skewed, and no taller than 5120 device
// twips: a skewed field, or one scaled until its lines pass that height, draws its glyphs from their
// shapes; a turned one keeps its glyph node.
TEST_F(AdvancedTextFieldMovie, ASkewedOrHugeFieldDrawsItsGlyphsFromTheirShapes)
{
    SObject* node = firstPlacedNode(stage);
    ASSERT_NE(node, nullptr);
    auto glyphNodes = [&] {
        int32_t count = 0;
        for (RColor* fill = node->fills; fill; fill = fill->next)
            count += CrispGlyphNode::of(fill) ? 1 : 0;
        return count;
    };
    const MATRIX original = node->matrix();
    const struct {
        const char* what;
        double a, b, c, d;
        int32_t glyphNodes;
    } cases[] = {
        { "as placed", original.getA(), original.getB(), original.getC(), original.getD(), 1 },
        { "skewed", 1, 0, 0.5, 1, 0 },
        { "forty times", 40, 0, 0, 40, 0 },
        { "turned", 0, 1, -1, 0, 1 },
    };
    for (const auto& c : cases) {
        MATRIX placed = original;
        placed.setFromDoubles(c.a, c.b, c.c, c.d, original.tx, original.ty);
        node->setMatrix(placed);
        node->invalidate(1);
        stage.paint();
        EXPECT_EQ(glyphNodes(), c.glyphNodes) << c.what;
    }
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// The field whose HTML text starts with an image of a library symbol.
class ImageTextFieldMovie : public MovieStageFixture {
protected:
    ImageTextFieldMovie()
        : MovieStageFixture(moviefile::imageTextFieldMovie(), moviefile::textfield::kVersion,
            moviefile::textfield::kWidth, moviefile::textfield::kHeight)
    {
    }
    SObject* fieldNode() { return firstPlacedNode(stage); }
    SObject* childNamed(const std::string& name)
    {
        SObject* field = fieldNode();
        for (SObject* child = field ? field->firstChild() : nullptr; child; child = child->nextSibling()) {
            if (child->instanceName() && child->instanceName() == name)
                return child;
        }
        return nullptr;
    }
};

TEST_F(ImageTextFieldMovie, TheLibraryImageIsPlacedBesideTheTextAndMaskedToTheField)
{
    stage.paint();
    SObject* image = childNamed(moviefile::kImageId);
    ASSERT_NE(image, nullptr) << "the exported sprite is placed among the field's children, named by the id";
    EXPECT_EQ(image->depth(), 0);
    ASSERT_NE(image->character(), nullptr);
    EXPECT_EQ(image->character()->type, SCharacter::kSprite);
    // hspace 8 and the 2-pixel inset of content version 9 and later; vspace 8 and the inset.
    EXPECT_EQ(image->matrix().tx, (8 + 2) * 20);
    EXPECT_EQ(image->matrix().ty, (8 + 2) * 20);
    SObject* mask = childNamed("clipper-o-Depth0");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->depth(), 10000);
    EXPECT_EQ(image->maskPartner(), mask);

    RichEdit& text = dynamic_cast<MovieTextField*>(fieldNode()->richEdit())->field();
    ASSERT_EQ(text.imageTags.size(), 1u);
    EXPECT_EQ(text.imageTags[0].width, 40) << "the size is read from the node";
    EXPECT_EQ(text.imageTags[0].height, 30);
    // The image shows: red inside the square (the field at 20, 15; the image 10 pixels in), the
    // field's background beside it.
    images::Rgba shown = screen();
    auto pixel = [&](int32_t x, int32_t y) {
        const size_t at = (static_cast<size_t>(y) * shown.width + x) * 4;
        return (uint32_t(shown.pixels[at]) << 16) | (uint32_t(shown.pixels[at + 1]) << 8) | shown.pixels[at + 2];
    };
    EXPECT_EQ(pixel(20 + 10 + 20, 15 + 10 + 15), 0xD02020u);
    EXPECT_NE(pixel(20 + 10 + 45, 15 + 10 + 15), 0xD02020u);
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// Keeps the labels of the spans reported while streaming.
class SpanLabels final : public TelemetrySink {
public:
    uint64_t currentTime() override { return 0; }
    void reportSpan(const char* label, uint64_t, bool, int) override { labels.push_back(label); }
    std::vector<std::string> labels;
};

TEST_F(TextFieldMovie, ATextImportIsReportedAsItsOwnSpan)
{
    RichEdit& text = dynamic_cast<MovieTextField*>(firstPlacedNode(stage)->richEdit())->field();
    SpanLabels sink;
    sink.enabled = 1;
    player.setTelemetry(&sink);
    text.setHtmlText("<b>new</b> text", true);
    player.setTelemetry(nullptr);
    EXPECT_EQ(std::count(sink.labels.begin(), sink.labels.end(), ".rend.text.set"), 1);
}

TEST_F(ImageTextFieldMovie, AnImageFileIsHeldByThePlaceholderSpriteAndAskedToLoad)
{
    RichEdit& text = dynamic_cast<MovieTextField*>(fieldNode()->richEdit())->field();
    player.urlRequests().clear();
    text.setHtmlText("<p><img src=\"photo.png\" id=\"photo\">TREE</p>", true);
    text.relayoutFromLine(0, 0);
    SObject* holder = childNamed("photo");
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->character(), nullptr);
    EXPECT_EQ(holder->character()->id, MovieTextFieldHost::kPlaceholderId);
    EXPECT_EQ(holder->character()->type, SCharacter::kSprite);
    EXPECT_EQ(childNamed("clipper-o-Depth" + std::to_string(holder->depth())), nullptr)
        << "an image file is masked once it has loaded";
    // The load of the file into the holder is queued with the movie's context.
    URLRequest* request = player.urlRequests().head;
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->url, "photo.png");
    EXPECT_TRUE(request->flags & URLRequest::kTargetLoad);
    const std::string& target = request->target;
    ASSERT_GE(target.size(), 6u);
    EXPECT_EQ(target.substr(target.size() - 6), "/photo");
    // The old image went with the text it stood in.
    EXPECT_EQ(childNamed(moviefile::kImageId), nullptr);
    ASSERT_EQ(text.imageTags.size(), 1u);
    EXPECT_EQ(text.imageTags[0].id, std::optional<std::string>("photo"));

    // An image without an id takes the instance name of its node; one that trails the text gets its
    // node from the import.
    text.setHtmlText("<p>TREE<img src=\"other.png\"></p>", true);
    ASSERT_EQ(text.imageTags.size(), 1u);
    SObject* other = static_cast<SObject*>(text.imageTags[0].node);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->instanceName(), nullptr);
    EXPECT_EQ(text.imageTags[0].id, std::optional<std::string>(other->instanceName()));
}

} // namespace
} // namespace tapestry::test
