#pragma once

#include "tools/libgen/Library.h"

#include <string>
#include <string_view>
#include <vector>

namespace tapestry::libgen {

// A library manifest: the library's name and its scripts in script order (the last is the entry
// script), each made of one or more declaration files whose definitions follow one another.
// Text form, one directive per line, '#' starting a comment:
//     library builtin
//     script Errors.mw
//     script Object.mw Array.mw
//     include runtime/vm/builtins/ArrayObject.h
//     uses ../../vm/library/builtin/builtin.manifest
// File paths are relative to the manifest's folder. `uses` names the manifest of another library
// whose public definitions this one's declarations may name (its classes as types and bases). `include` names a header
// (as the generated C++ includes it) that declares native classes of the library whose native side is written.
struct Manifest {
    std::string name;
    std::vector<std::vector<std::string>> scripts; // per script, its files' paths as they can be opened
    std::vector<std::string> includes;
    std::string uses; // the used library's manifest, or empty
};

Manifest parseManifest(const std::string& path, std::string_view text);
Manifest readManifest(const std::string& path);

// Reads and parses every file of the manifest and resolves the library.
Library loadLibrary(const Manifest& manifest);

// The whole file, or DeclarationError naming the path.
std::string readTextFile(const std::string& path);

} // namespace tapestry::libgen
