// lumen.text.engine::ElementFormat and FontDescription: the constructors' defaults, the names the
// setters accept and the codes they store, the clamped numbers, the locks, and the clones.

#include "generated/api/ApiLibrary/Ids/ElementFormat.h"
#include "generated/api/ApiLibrary/Ids/FontDescription.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ElementFormatObjects.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/PlayerToplevel.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/fonts/TestFonts.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"

#include <cmath>
#include <limits>
#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

class ElementFormatNatives : public test::PlayerCoreTest {
protected:
    // With the messages, which name the refused property.
    ElementFormatNatives()
        : PlayerCoreTest(true)
    {
    }
    Atom newFormat(const std::vector<Atom>& arguments = {}) { return hold(construct(ids::ElementFormat, arguments)); }
    Atom newDescription(const std::vector<Atom>& arguments = {})
    {
        return hold(construct(ids::FontDescription, arguments));
    }
    void write(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    std::string read(Atom object, const char* name)
    {
        Atom value = get(object, name);
        return mvmplus::atomIsNull(value) ? "null" : text(value);
    }
    Atom real(double value) { return hold(mvmplus::numberAtom(core.get(), value)); }
    ElementFormatObject* formatOf(Atom format)
    {
        return static_cast<ElementFormatObject*>(mvmplus::atomObject(format));
    }
    // The error id a write raises, or 0.
    int32_t refusal(Atom object, const char* name, Atom value)
    {
        return errorIdOf(thrownBy([&] { write(object, name, value); }));
    }
};

TEST_F(ElementFormatNatives, ANewFormatHasTheDefaultsAndALockedSerifDescription)
{
    Atom format = newFormat();
    const std::pair<const char*, const char*> defaults[] = { { "fontSize", "12" }, { "color", "0" }, { "alpha", "1" },
        { "textRotation", "auto" }, { "dominantBaseline", "roman" }, { "alignmentBaseline", "useDominantBaseline" },
        { "baselineShift", "0" }, { "kerning", "on" }, { "trackingRight", "0" }, { "trackingLeft", "0" },
        { "locale", "en" }, { "breakOpportunity", "auto" }, { "digitCase", "default" }, { "digitWidth", "default" },
        { "ligatureLevel", "common" }, { "typographicCase", "default" }, { "locked", "false" } };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(read(format, name), value) << name;
    Atom description = get(format, "fontDescription");
    const std::pair<const char*, const char*> descriptionDefaults[] = { { "fontName", "_serif" },
        { "fontWeight", "normal" }, { "fontPosture", "normal" }, { "fontLookup", "device" }, { "renderingMode", "cff" },
        { "cffHinting", "horizontalStem" }, { "locked", "true" } };
    for (const auto& [name, value] : descriptionDefaults)
        EXPECT_EQ(read(description, name), value) << name;
    // The codes the text engine reads.
    EXPECT_EQ(formatOf(format)->ligatureLevel, 3u);
    EXPECT_EQ(formatOf(format)->textRotation, 4);
    EXPECT_EQ(formatOf(format)->alignmentBaseline, 6);
    EXPECT_EQ(read(newDescription(), "locked"), "false");
}

TEST_F(ElementFormatNatives, NamesStoreTheirCodesAndOnlyExactNamesAreAccepted)
{
    Atom format = newFormat();
    const struct {
        const char* property;
        const char* name;
        uint32_t ElementFormatObject::*code;
        uint32_t stored;
    } accepted[] = {
        { "ligatureLevel", "exotic", &ElementFormatObject::ligatureLevel, 15 },
        { "ligatureLevel", "minimum", &ElementFormatObject::ligatureLevel, 1 },
    };
    for (const auto& c : accepted) {
        write(format, c.property, stringAtom(c.name));
        EXPECT_EQ(formatOf(format)->*c.code, c.stored) << c.name;
        EXPECT_EQ(read(format, c.property), c.name);
    }
    const struct {
        const char* property;
        const char* name;
        int32_t ElementFormatObject::*code;
        int32_t stored;
    } coded[] = {
        { "textRotation", "rotate90", &ElementFormatObject::textRotation, 3 },
        { "textRotation", "rotate270", &ElementFormatObject::textRotation, 1 },
        { "dominantBaseline", "ideographicTop", &ElementFormatObject::dominantBaseline, 0 },
        { "alignmentBaseline", "descent", &ElementFormatObject::alignmentBaseline, 5 },
        { "breakOpportunity", "all", &ElementFormatObject::breakOpportunity, 3 },
        { "kerning", "off", &ElementFormatObject::kerning, 0 },
        { "typographicCase", "capsAndSmallCaps", &ElementFormatObject::typographicCase, 6 },
        { "digitCase", "oldStyle", &ElementFormatObject::digitCase, 2 },
        { "digitWidth", "tabular", &ElementFormatObject::digitWidth, 2 },
    };
    for (const auto& c : coded) {
        write(format, c.property, stringAtom(c.name));
        EXPECT_EQ(formatOf(format)->*c.code, c.stored) << c.name;
        EXPECT_EQ(read(format, c.property), c.name);
    }

    const struct {
        const char* property;
        Atom value;
        int32_t error;
    } refused[] = {
        { "ligatureLevel", stringAtom("COMMON"), mvmplus::kErrorParameterNotAccepted },
        { "dominantBaseline", stringAtom("useDominantBaseline"), mvmplus::kErrorParameterNotAccepted },
        { "textRotation", stringAtom(""), mvmplus::kErrorParameterNotAccepted },
        { "kerning", mvmplus::nullStringAtom, mvmplus::kErrorNullParameter },
        { "locale", mvmplus::nullStringAtom, mvmplus::kErrorNullParameter },
        { "fontDescription", mvmplus::nullObjectAtom, mvmplus::kErrorNullParameter },
    };
    for (const auto& c : refused) {
        std::string before = read(format, c.property);
        mvmplus::Exception* thrown = thrownBy([&] { write(format, c.property, c.value); });
        EXPECT_EQ(errorIdOf(thrown), c.error) << c.property;
        EXPECT_NE(messageOf(thrown).find(c.property), std::string::npos) << messageOf(thrown);
        EXPECT_EQ(read(format, c.property), before) << c.property;
    }

    Atom description = newDescription();
    write(description, "fontWeight", stringAtom("bold"));
    write(description, "fontPosture", stringAtom("italic"));
    write(description, "fontLookup", stringAtom("embeddedCFF"));
    write(description, "cffHinting", stringAtom("none"));
    EXPECT_EQ(read(description, "fontWeight"), "bold");
    EXPECT_EQ(read(description, "fontPosture"), "italic");
    EXPECT_EQ(read(description, "fontLookup"), "embeddedCFF");
    EXPECT_EQ(read(description, "cffHinting"), "none");
    EXPECT_EQ(refusal(description, "fontWeight", stringAtom("Bold")), mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(refusal(description, "fontName", mvmplus::nullStringAtom), mvmplus::kErrorNullParameter);
}

TEST_F(ElementFormatNatives, NumbersAreClampedOrRefused)
{
    Atom format = newFormat();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* property;
        double value;
        const char* reads;
    } cases[] = {
        { "alpha", 1.5, "1" },
        { "alpha", -0.2, "0" },
        { "alpha", nan, "0" },
        { "alpha", 0.25, "0.25" },
        { "fontSize", nan, "0" },
        { "fontSize", 0, "0" },
        { "fontSize", 30.5, "30.5" },
        { "trackingRight", nan, "0" },
        { "trackingLeft", -3, "-3" },
        { "baselineShift", nan, "NaN" },
        { "color", 0x1FF0000FF, "4278190335" },
    };
    for (const auto& c : cases) {
        write(format, c.property, real(c.value));
        EXPECT_EQ(read(format, c.property), c.reads) << c.property << " " << c.value;
    }
    EXPECT_EQ(refusal(format, "fontSize", real(-1)), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(read(format, "fontSize"), "30.5");
}

TEST_F(ElementFormatNatives, ALockedFormatOrDescriptionRefusesEveryChange)
{
    Atom format = newFormat();
    write(format, "locked", mvmplus::trueAtom);
    const std::pair<const char*, Atom> writes[]
        = { { "fontSize", real(10) }, { "alpha", real(0.5) }, { "color", real(1) }, { "kerning", stringAtom("off") },
              { "kerning", mvmplus::nullStringAtom }, { "fontDescription", newDescription() },
              { "locale", stringAtom("fr") }, { "locked", mvmplus::falseAtom }, { "locked", mvmplus::trueAtom } };
    for (const auto& entry : writes) {
        const char* name = entry.first;
        mvmplus::Exception* thrown = thrownBy([&] { write(format, name, entry.second); });
        EXPECT_EQ(errorIdOf(thrown), kErrorElementFormatLocked) << name;
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError)) << name;
    }
    EXPECT_EQ(read(format, "fontSize"), "12");
    EXPECT_EQ(read(format, "locked"), "true");

    // Storing a description locks it; another format may still take it.
    Atom description = newDescription({ stringAtom("Sans") });
    Atom other = newFormat({ description });
    EXPECT_EQ(read(description, "locked"), "true");
    EXPECT_EQ(refusal(description, "fontName", stringAtom("Serif")), kErrorFontDescriptionLocked);
    EXPECT_EQ(refusal(description, "locked", mvmplus::falseAtom), kErrorFontDescriptionLocked);
    EXPECT_EQ(read(description, "fontName"), "Sans");
    Atom shared = newFormat({ description });
    EXPECT_EQ(get(shared, "fontDescription"), get(other, "fontDescription"));
}

TEST_F(ElementFormatNatives, TheConstructorsStopAtTheFirstRefusedValue)
{
    mvmplus::Exception* thrown = thrownBy([&] { newFormat({ mvmplus::nullObjectAtom, real(-2) }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorInvalidParameter);
    thrown = thrownBy([&] {
        newFormat({ mvmplus::nullObjectAtom, real(12), real(0), real(1), stringAtom("sideways") });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorParameterNotAccepted);
    thrown = thrownBy([&] { newDescription({ stringAtom("Sans"), mvmplus::nullStringAtom }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_NE(messageOf(thrown).find("fontWeight"), std::string::npos);

    Atom format = newFormat({ newDescription({ stringAtom("A, B"), stringAtom("bold") }), real(20), real(0xFF0000),
        real(0.5), stringAtom("rotate180") });
    EXPECT_EQ(read(format, "fontSize"), "20");
    EXPECT_EQ(read(format, "color"), "16711680");
    EXPECT_EQ(read(format, "textRotation"), "rotate180");
    EXPECT_EQ(read(get(format, "fontDescription"), "fontName"), "A, B");
    EXPECT_EQ(read(get(format, "fontDescription"), "fontWeight"), "bold");
}

TEST_F(ElementFormatNatives, ClonesAreUnlockedCopiesWithACopiedDescription)
{
    Atom description = newDescription({ stringAtom("Mono"), stringAtom("bold"), stringAtom("italic"),
        stringAtom("embeddedCFF"), stringAtom("normal"), stringAtom("none") });
    Atom format = newFormat({ description, real(17), real(0x123456), real(0.75), stringAtom("rotate90"),
        stringAtom("ascent"), stringAtom("descent"), real(2.5), stringAtom("auto"), real(1), real(-1), stringAtom("ja"),
        stringAtom("any"), stringAtom("lining"), stringAtom("proportional"), stringAtom("uncommon"),
        stringAtom("title") });
    write(format, "locked", mvmplus::trueAtom);

    Atom copy = hold(callMethod(format, "clone"));
    const char* properties[] = { "fontSize", "color", "alpha", "textRotation", "dominantBaseline", "alignmentBaseline",
        "baselineShift", "kerning", "trackingRight", "trackingLeft", "locale", "breakOpportunity", "digitCase",
        "digitWidth", "ligatureLevel", "typographicCase" };
    for (const char* name : properties)
        EXPECT_EQ(read(copy, name), read(format, name)) << name;
    EXPECT_EQ(read(copy, "locked"), "false");
    write(copy, "fontSize", real(9));
    EXPECT_EQ(read(copy, "fontSize"), "9");

    Atom copiedDescription = get(copy, "fontDescription");
    EXPECT_NE(copiedDescription, description);
    for (const char* name : { "fontName", "fontWeight", "fontPosture", "fontLookup", "renderingMode", "cffHinting" })
        EXPECT_EQ(read(copiedDescription, name), read(description, name)) << name;
    EXPECT_EQ(read(copiedDescription, "locked"), "true");

    Atom descriptionCopy = hold(callMethod(description, "clone"));
    EXPECT_EQ(read(descriptionCopy, "locked"), "false");
    write(descriptionCopy, "fontName", stringAtom("Other"));
    EXPECT_EQ(read(descriptionCopy, "fontName"), "Other");
}

// A running movie with a bold DefineFont4 "Body" the engine opens and an italic one, "Broken", whose
// font file it refuses.
class FontCompatibility : public test::PlayerCoreTest {
protected:
    FontCompatibility()
        : PlayerCoreTest(true)
        , m_previousEngine(fontEngine())
    {
        setFontEngine(&sfntFontEngine());
        fonts::testing::TestFontRecipe recipe;
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        file.tags().tag(kDefineFont4, moviefile::defineFont4Body(1, 0x04 | 0x01, "Body", buildTestFont(recipe)));
        const uint8_t junk[] = { 1, 2, 3, 4 };
        file.tags().tag(kDefineFont4, moviefile::defineFont4Body(2, 0x04 | 0x02, "Broken", junk));
        file.tags().showFrame().end();
        bytes = file.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&timelineHost);
        movie->setMainMovie(true);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
        movieToplevel = ScriptHost::of(core.get())->toplevelForMovie(movie.get());
    }
    ~FontCompatibility() override
    {
        movie.reset();
        setFontEngine(m_previousEngine);
    }

    Atom compatible(Atom name, Atom weight, Atom posture)
    {
        Atom cls = movieToplevel->apiClass(ids::FontDescription)->toAtom();
        return hold(callMethod(cls, "isFontCompatible", { name, weight, posture }));
    }

    FontEngine* m_previousEngine;
    std::vector<uint8_t> bytes;
    TimelineHost timelineHost;
    std::unique_ptr<ScriptPlayer> movie;
    PlayerToplevel* movieToplevel = nullptr;
};

TEST_F(FontCompatibility, AnEmbeddedFontOfExactlyThatNameAndStyleThatTheEngineOpens)
{
    const Atom null = mvmplus::nullStringAtom;
    const struct {
        Atom name;
        Atom weight;
        Atom posture;
        Atom answer;
    } cases[] = {
        { stringAtom("Body"), stringAtom("bold"), stringAtom("normal"), mvmplus::trueAtom },
        { stringAtom("Body"), stringAtom("normal"), stringAtom("normal"), mvmplus::falseAtom },
        { stringAtom("Body"), stringAtom("bold"), stringAtom("italic"), mvmplus::falseAtom },
        { stringAtom("body"), stringAtom("bold"), stringAtom("normal"), mvmplus::falseAtom },
        { stringAtom("Broken"), stringAtom("normal"), stringAtom("italic"), mvmplus::falseAtom },
        { stringAtom(""), null, null, mvmplus::falseAtom },
        { null, stringAtom("heavy"), null, mvmplus::falseAtom },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compatible(c.name, c.weight, c.posture), c.answer) << text(c.name);

    const struct {
        Atom weight;
        Atom posture;
        int32_t error;
        const char* names;
    } refused[] = {
        { null, stringAtom("normal"), mvmplus::kErrorNullParameter, "fontWeight" },
        { stringAtom("normal"), null, mvmplus::kErrorNullParameter, "fontPosture" },
        { stringAtom("Bold"), stringAtom("normal"), mvmplus::kErrorParameterNotAccepted, "fontWeight" },
        { stringAtom("bold"), stringAtom("oblique"), mvmplus::kErrorParameterNotAccepted, "fontPosture" },
    };
    for (const auto& c : refused) {
        mvmplus::Exception* thrown = thrownBy([&] { compatible(stringAtom("Body"), c.weight, c.posture); });
        EXPECT_EQ(errorIdOf(thrown), c.error) << c.names;
        EXPECT_NE(messageOf(thrown).find(c.names), std::string::npos) << messageOf(thrown);
    }
}

} // namespace
} // namespace tapestry
