// Writes the stacked movie (StackedMovie.h) of COUNT objects to OUTPUT: a movie of one frame for
// measuring how the player places and paints many overlapping translucent objects.
#include "tools/movie/MovieFile.h"
#include "tools/movie/StackedMovie.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT COUNT\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    long count = std::strtol(argv[2], &end, 10);
    if (!*argv[2] || *end || count < 1 || count > tapestry::moviefile::stacked::kMaxCount) {
        std::fprintf(stderr, "%s: COUNT must be 1 to %d\n", argv[0], tapestry::moviefile::stacked::kMaxCount);
        return 2;
    }
    try {
        tapestry::moviefile::writeMovieFile(argv[1], tapestry::moviefile::stackedMovie(static_cast<int32_t>(count)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
