// TextSnapshot in script over a container of two static texts ("Hi" over "o", then "Hi" over "o"
// again): the API's ranges against the record's inclusive ones, search limits, the default colour.

#include "runtime/api/natives/TextSnapshotObject.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/display/TextSnapshot.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/StaticText.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/PlayerToplevel.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"

#include <memory>

namespace tapestry {
namespace {

using mvmplus::Atom;

// The constructor writes a small movie in memory, parses it, and places its single text character
// twice under a hand-built sprite. The snapshot thus sees six characters, H, i, o, H, i, o at
// indexes 0 to 5, and the tests' ranges count in those.
class TextSnapshotObjects : public test::PlayerCoreTest {
protected:
    TextSnapshotObjects()
    {
        moviefile::FontDefinition font;
        font.id = 1;
        font.flags = 0x80;
        font.name = "Face";
        font.ascent = 800;
        font.descent = 200;
        // The order of the codes fixes the glyph indexes the text records use: 0 is H, 1 is i and
        // 2 is o.
        for (uint16_t code : { 'H', 'i', 'o' }) {
            font.glyphShapes.push_back({ 0x10, 0x00 });
            font.codes.push_back(code);
            font.advances.push_back(500);
            font.bounds.push_back(SRECT { 0, 400, -700, 0 });
        }
        MATRIX identity;
        identity.setFixedIdentity();
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        // The font comes before the text because tags are parsed in file order and the text refers
        // to font 1.
        file.tags().tag(kDefineFont3, moviefile::defineFont2Body(font));
        // The second record gives no font, height or colour and so continues with those of the
        // first. It only moves the baseline from 400 to 1200, which puts "o" on a line of its own.
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(2, SRECT { 0, 8000, 0, 8000 }, identity,
                {
                    moviefile::TextRecord { 1, 400, 0xFF000000, 0, 400, { { 0, 500 }, { 1, 500 } } },
                    moviefile::TextRecord { {}, 0, {}, 0, 1200, { { 2, 500 } } },
                },
                false));
        file.tags().showFrame().end();
        bytes = file.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&host);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        // Parsing goes on until a call reports something other than a handled tag. The definitions
        // must be in before findCharacter(2) is called below.
        while (movie->parseTags() == ScriptThread::kTagHandled) { }

        // The sprite character is a fixture member whose address goes to the container. The
        // destructor body destroys the container before members are released, so that address
        // stays valid.
        spriteCharacter.type = SCharacter::kSprite;
        spriteCharacter.bounds.setEmpty();
        spriteCharacter.edgeBounds.setEmpty();
        container = SObject::create(&player);
        container->setCharacter(&spriteCharacter);
        container->setThread(new ScriptThread(&player));
        SObject* previous = nullptr;
        // Both objects show the same character. They are linked as siblings in depth order, the
        // first as the container's child and the second after it, so indexes 0 to 2 belong to the
        // first and 3 to 5 to the second.
        for (int32_t depth : { 1, 2 }) {
            SObject* text = SObject::create(&player);
            text->setDepth(depth);
            text->setCharacter(movie->findCharacter(2));
            text->setMovie(movie.get());
            text->setParent(container);
            if (previous)
                previous->setNextSibling(text);
            else
                container->setFirstChild(text);
            previous = text;
        }
        snapshot = TextSnapshotObject::create(toplevel, container);
        hold(snapshot->toAtom());
    }
    ~TextSnapshotObjects() override
    {
        // Each child is unlinked before it is destroyed, because its next sibling must be read
        // while it still exists. The movie goes last, since the children use a character it owns.
        while (SObject* child = container->firstChild()) {
            container->setFirstChild(child->nextSibling());
            child->destroy();
        }
        container->destroy();
        movie.reset();
    }
    Atom call(const char* name, const std::vector<Atom>& arguments = {})
    {
        return callMethod(snapshot->toAtom(), name, arguments);
    }
    Atom integer(int32_t value) { return mvmplus::intAtom(core.get(), value); }

    TimelineHost host;
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    SCharacter spriteCharacter {};
    SObject* container = nullptr;
    TextSnapshotObject* snapshot = nullptr;
};

TEST_F(TextSnapshotObjects, RangesSearchesAndTheSelectionColour)
{
    ASSERT_NE(snapshot->record(), nullptr);
    EXPECT_EQ(number(snapshot->toAtom(), "charCount"), 6);
    EXPECT_EQ(text(call("getText", { integer(0), integer(6) })), "HioHio");
    // An end below the start still gives one character. Swapping the two ends would have given
    // "oHi".
    EXPECT_EQ(text(call("getText", { integer(5), integer(2) })), "o");
    // Indexes 1 to 3 give i, o and H, so the character at the end index is included here. With the
    // flag set, a break appears both between the two records of one text and between the two
    // texts.
    EXPECT_EQ(text(call("getText", { integer(1), integer(3), mvmplus::trueAtom })), "i\no\nH");

    // The last argument selects a case-sensitive search. Without it "HIO" matches at 0, or at 3
    // when the search starts from 1; with it there is no match. A start of 6 is past the last
    // index, so even "o" is not found.
    EXPECT_EQ(mvmplus::atomToInt32(call("findText", { integer(0), stringAtom("HIO"), mvmplus::falseAtom })), 0);
    EXPECT_EQ(mvmplus::atomToInt32(call("findText", { integer(1), stringAtom("HIO"), mvmplus::falseAtom })), 3);
    EXPECT_EQ(mvmplus::atomToInt32(call("findText", { integer(0), stringAtom("HIO"), mvmplus::trueAtom })), -1);
    EXPECT_EQ(mvmplus::atomToInt32(call("findText", { integer(6), stringAtom("o"), mvmplus::trueAtom })), -1);
    mvmplus::Exception* thrown = thrownBy([&] {
        call("findText", { integer(0), mvmplus::nullObjectAtom, mvmplus::trueAtom });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);

    // The API's end index is exclusive: (3, 3) asks about the character at 2 only.
    call("setSelected", { integer(2), integer(3), mvmplus::trueAtom });
    EXPECT_EQ(call("getSelected", { integer(3), integer(3) }), mvmplus::trueAtom);
    // The range (3, 4) asks about index 3, the second H, which the call above left unselected.
    EXPECT_EQ(call("getSelected", { integer(3), integer(4) }), mvmplus::falseAtom);
    EXPECT_EQ(text(call("getSelectedText")), "o");

    SObject* first = container->firstChild();
    // The top byte of the argument is replaced by full opacity, so 0x12345678 is stored as
    // 0xFF345678. Without an argument the colour becomes opaque yellow.
    call("setSelectColor", { integer(0x12345678) });
    ASSERT_NE(first->textSelection(), nullptr);
    EXPECT_EQ(first->textSelection()->color, 0xFF345678u);
    call("setSelectColor");
    EXPECT_EQ(first->textSelection()->color, 0xFFFFFF00u);
}

// Both ends of the range are included: "o" of the first text and "H" of the second. The objects
// are the older model's, carried over in AMF0.
TEST_F(TextSnapshotObjects, RunInformationIsAnArrayOfPlainObjects)
{
    // The older player must not exist yet, or the check after the call could not show that the
    // call created it.
    ASSERT_EQ(player.existingClassicPlayer(), nullptr);
    Atom infos = call("getTextRunInfo", { integer(2), integer(3) });
    EXPECT_NE(player.existingClassicPlayer(), nullptr) << "the older model builds the objects";
    ASSERT_EQ(number(infos, "length"), 2);
    Atom o = get(infos, "0");
    Atom h = get(infos, "1");
    EXPECT_EQ(text(get(o, "font")), "Face");
    // The index counts within the record, not the text: "o" is the third character but the first
    // glyph of its record.
    EXPECT_EQ(number(o, "indexInRun"), 0);
    // Script sees pixels, at 20 twips each: the inherited height 400 gives 20 and the baseline
    // 1200 gives 60. The inherited colour 0xFF000000 is read as the unsigned number 4278190080.
    EXPECT_EQ(number(o, "height"), 20);
    EXPECT_EQ(number(o, "matrix_ty"), 60);
    EXPECT_EQ(number(o, "color"), 4278190080.0);
    EXPECT_EQ(get(o, "selected"), mvmplus::falseAtom);
    for (const char* corner :
        { "corner0x", "corner0y", "corner1x", "corner1y", "corner2x", "corner2y", "corner3x", "corner3y" })
        EXPECT_FALSE(mvmplus::atomIsUndefined(get(o, corner))) << corner;
    // This H is in the second text, which was given no position of its own, so the values come
    // from the record alone: 400 / 20 = 20 down and 0 across.
    EXPECT_EQ(number(h, "matrix_ty"), 20);
    EXPECT_EQ(number(h, "matrix_tx"), 0);
}

} // namespace
} // namespace tapestry
