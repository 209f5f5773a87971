// Writes the sample movie to the file named by its first argument (the build makes the sample
// bundle's root movie with it); the second, when given, names the file of the sample script
// library's reference stub, which the movie then carries.
#include "tools/movie/MovieFile.h"
#include "tools/movie/SampleMovie.h"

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
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT [STUB]\n", argv[0]);
        return 2;
    }
    try {
        std::vector<uint8_t> stub;
        if (argc == 3) {
            std::ifstream in(argv[2], std::ios::binary);
            stub.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof())
                throw std::runtime_error(std::string("cannot read ") + argv[2]);
            if (stub.empty())
                throw std::runtime_error(std::string("the stub file is empty: ") + argv[2]);
        }
        tapestry::moviefile::writeMovieFile(argv[1], tapestry::moviefile::sampleMovie(stub));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
