// Writes the course player's main movie to the file named by its first argument, carrying the
// course player library's reference stub read from the file named by its second (the build makes
// the course player bundle's root movie with it).
#include "tools/movie/CoursePlayerMovie.h"
#include "tools/movie/MovieFile.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT STUB\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[2], std::ios::binary);
        std::vector<uint8_t> stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (stub.empty())
            throw std::runtime_error(std::string("cannot read the stub file ") + argv[2]);
        tapestry::moviefile::writeMovieFile(argv[1], tapestry::moviefile::coursePlayerMovie(stub));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
