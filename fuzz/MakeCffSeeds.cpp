// Writes the seeds of cff_glyph_fuzzer: the "CFF " table of the built-in font and of every font file
// named on the command line, one file each in the output folder (the first argument).
#include "runtime/fonts/sfnt/BuiltinFont.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontTable.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tapestry::fonts;

// Copies the CFF table of a font into a file, for the built-in font first and then for each font
// file argument. main owns the source and releases it after the call, so the face opened on it is
// closed before writeCffTable returns. A font that doesn't open or has no such table leaves no
// file and doesn't stop the run.
void writeCffTable(MemoryFontSource* source, const std::string& path)
{
    int32_t error = 0;
    FontFace* face = FontFace::open(heapFontAllocator(), error, source, 0);
    if (face && face->cffTable()) {
        FontBlock block;
        // The block goes in with length -1, and the write below takes the size of the mapped bytes
        // from the same field.
        block.length = -1;
        face->cffTable()->mapBlock(error, block);
        if (!error && block.bytes) {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(block.bytes), block.length);
            // The mapped bytes are given back only after they have been written out.
            face->cffTable()->unmapBlock(block);
        }
    }
    FontFace::close(face);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: cff_fuzz_seeds folder [font files]\n");
        return 1;
    }
    const std::string folder = argv[1];
    int32_t error = 0;
    if (MemoryFontSource* builtin = createBuiltinFontSource(heapFontAllocator(), error)) {
        writeCffTable(builtin, folder + "/builtin.cff");
        builtin->release();
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
        // Clears what an earlier font may have left, so that each file starts without an error.
        error = 0;
        MemoryFontSource* source = createMemoryFontSource(
            heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
        if (!source)
            continue;
        // The first font is argv[2], so the numbering starts at seed1.cff.
        writeCffTable(source, folder + "/seed" + std::to_string(i - 1) + ".cff");
        source->release();
    }
    return 0;
}
