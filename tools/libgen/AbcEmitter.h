#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tapestry::libgen {

struct Library;

// Writes a resolved library as an ABC block through the project's ABC writer: the constant pool,
// one method signature per method id, the metadata, the classes in class-number order, the
// scripts in script order, and one body per compiled method. Compiled bodies carry real header
// data (local count, activation traits) but code that cannot run: it throws null at once, so a
// path that reaches it by mistake fails loudly. Raises abc::AbcWriteError for what the format
// cannot hold.
std::vector<uint8_t> emitAbc(const Library& library);

// The block and what the generated C++ needs to know of its constant pool: the string index of
// every string that a default value uses.
struct EmittedBlock {
    std::vector<uint8_t> bytes;
    std::map<std::string, uint32_t> defaultStrings;
};
EmittedBlock emitAbcBlock(const Library& library);

} // namespace tapestry::libgen
