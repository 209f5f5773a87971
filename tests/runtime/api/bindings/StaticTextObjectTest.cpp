// StaticText in script: the text of a placed static text's glyph records, its two lines separated by
// a line feed from content version 10 on and run together before; script code cannot make one.

#include "runtime/api/natives/StaticTextObject.h"
#include "generated/api/ApiLibrary/Ids/StaticText.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"

#include <memory>

namespace tapestry {
namespace {

using mvmplus::Atom;

// Characters are looked up within their own movie, so the same two ids serve each movie that
// placedText builds.
constexpr uint16_t kFontId = 1;
constexpr uint16_t kTextId = 2;

class StaticTextObjects : public test::PlayerCoreTest {
protected:
    // The nodes hold plain pointers to the movies and their characters, so they are destroyed
    // while the movies still exist. The nodes vector owns nothing and would not do this by itself.
    ~StaticTextObjects() override
    {
        for (SObject* node : nodes)
            node->destroy();
        movies.clear();
    }

    // The script object of a static text "Hi" over "o" (the second record lower by more than its
    // height) in a movie of the version.
    StaticTextObject* placedText(uint8_t version)
    {
        moviefile::FontDefinition font;
        font.id = kFontId;
        font.flags = 0x80;
        font.name = "Face";
        font.ascent = 800;
        font.descent = 200;
        // The order sets the glyph indexes that the text records use: H is 0, i is 1 and o is 2.
        // Reordering the letters would change the text read back, because it is found through the
        // codes.
        for (uint16_t code : { 'H', 'i', 'o' }) {
            font.glyphShapes.push_back({ 0x10, 0x00 });
            font.codes.push_back(code);
            font.advances.push_back(500);
            font.bounds.push_back(SRECT { 0, 400, -700, 0 });
        }
        MATRIX identity;
        identity.setFixedIdentity();
        moviefile::MovieFile file(version, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kDefineFont3, moviefile::defineFont2Body(font));
        // The second record names no font or height and carries on with those of the first, so its
        // glyph 2 is still "o". Its baseline drops from 400 to 1200, which is 800 against a height
        // of 400, and that makes it a new line.
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(kTextId, SRECT { 0, 8000, 0, 8000 }, identity,
                {
                    moviefile::TextRecord { kFontId, 400, 0xFF000000, 0, 400, { { 0, 500 }, { 1, 500 } } },
                    moviefile::TextRecord { {}, 0, {}, 0, 1200, { { 2, 500 } } },
                },
                false));
        file.tags().showFrame().end();
        // The movie is given a pointer into this buffer. A later call may grow the outer vector,
        // but moving an inner vector keeps its storage, so the pointer stays valid.
        bytes.push_back(file.serialize());
        auto movie = std::make_unique<ScriptPlayer>(&player);
        movie->setHost(&host);
        movie->pushData(bytes.back().data(), static_cast<int32_t>(bytes.back().size()), true);
        // The tags have to be parsed before findCharacter can know the text. The loop ends at the
        // first result other than a handled tag.
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
        SObject* node = SObject::create(&player);
        node->setCharacter(movie->findCharacter(kTextId));
        node->setMovie(movie.get());
        nodes.push_back(node);
        movies.push_back(std::move(movie));
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::StaticText);
        // Slot 0 holds the receiver and is not counted, hence an argument count of 0 with an array
        // of one. Building the object for a node is the way past the constructor that refuses
        // scripts.
        Atom argv[1] = { cls->toAtom() };
        return dynamic_cast<StaticTextObject*>(
            DisplayObject::fromAtom(DisplayObject::constructForNode(cls, node, 0, argv)));
    }

    TimelineHost host;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
    std::vector<SObject*> nodes;
};

TEST_F(StaticTextObjects, TheTextHasALineFeedBetweenLinesFromVersionTen)
{
    StaticTextObject* newer = placedText(10);
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(text(get(newer->toAtom(), "text")), "Hi\no");
    StaticTextObject* older = placedText(9);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(text(get(older->toAtom(), "text")), "Hio");

    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::StaticText);
    Atom argv[1] = { cls->toAtom() };
    // The same class and arguments as in placedText, but through the ordinary construct call,
    // which must throw.
    EXPECT_EQ(errorIdOf(thrownBy([&] { cls->construct(0, argv); })), mvmplus::kErrorClassCannotBeInstantiated);
}

} // namespace
} // namespace tapestry
