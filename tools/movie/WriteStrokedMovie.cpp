// Writes the stroked movie (StrokedMovie.h) to OUTPUT: a movie of one frame of stroked shapes, for
// looking at how the player outlines lines.
#include "tools/movie/MovieFile.h"
#include "tools/movie/StrokedMovie.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        tapestry::moviefile::writeMovieFile(argv[1], tapestry::moviefile::strokedMovie());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
