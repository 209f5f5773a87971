#pragma once

#include "runtime/movie/TagCodes.h"

#include <stdexcept>
#include <string>

namespace tapestry::moviefile {

// The tag codes are the runtime's own list (`kDefineShape`, `kPlaceObject2`...), named here too.
using tapestry::TagCode;
using enum tapestry::TagCode;

// How the body after the 8-byte header is stored: as is ("FWS"), zlib ("CWS") or LZMA ("ZWS").
enum class Compression { None, Zlib, Lzma };

// What the writer refuses: a value its field cannot hold, a failed compression.
class MovieWriteError : public std::runtime_error {
public:
    explicit MovieWriteError(const std::string& what)
        : std::runtime_error(what)
    {
    }
};

} // namespace tapestry::moviefile
