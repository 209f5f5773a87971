// The edit-text path end to end: the text field movie (tools/movie: a DefineEditText field in an
// embedded DefineFont3 font, with HTML text) loaded and painted by the stage's render driver, the field
// made for its node by the character renderer and drawn with the font's glyph shapes, compared exactly
// with tests/fixtures/text_field. A missing file is written by the test (which then fails, so that a
// person looks at the new image before it is committed); TAPESTRY_UPDATE_GOLDEN=1 rewrites it.
#include "tools/movie/TextFieldMovie.h"
#include "tests/runtime/render/display/MovieStageFixture.h"
#include "tests/support/GoldenImage.h"
#include "tools/movie/TextFieldMovie.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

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

} // namespace
} // namespace tapestry::test
