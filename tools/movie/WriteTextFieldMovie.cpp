// Writes the text field movie (TextFieldMovie.h) to OUTPUT: one frame with an edit-text field in an
// embedded DefineFont3 font, for looking at how the player draws text fields.
#include "tools/movie/MovieFile.h"
#include "tools/movie/TextFieldMovie.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        tapestry::moviefile::writeMovieFile(argv[1], tapestry::moviefile::textFieldMovie());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
