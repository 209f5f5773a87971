// Writes the sample movie to the file named by its one argument (the build makes the sample bundle's
// root movie with it).
#include "tools/movie/MovieFile.h"
#include "tools/movie/SampleMovie.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        tapestry::moviefile::writeMovieFile(argv[1], tapestry::moviefile::sampleMovie());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
