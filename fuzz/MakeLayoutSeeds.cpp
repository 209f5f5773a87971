// Writes the seeds of layout_tables_fuzzer: for every font file named on the command line, its GSUB,
// GPOS and GDEF tables, each after its 32-bit length, as one file in the output folder (the first argument).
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

// Copies the layout tables of each font argument into one file, in the order GSUB, GPOS, GDEF.
// appendTable is called three times on the same vector, so the order of the calls is the layout of
// the file. A table that is missing or can't be mapped becomes a length of 0 with no bytes, which
// keeps the others in their places.
void appendTable(FontTable* table, std::vector<char>& out)
{
    int32_t error = 0;
    FontBlock block;
    block.length = -1;
    if (table != nullptr)
        table->mapBlock(error, block);
    uint32_t length = (error == 0 && block.bytes != nullptr) ? static_cast<uint32_t>(block.length) : 0;
    // The length goes out high byte first: 300 becomes 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(length >> shift));
    if (length > 0) {
        // The bytes are copied before the block is unmapped, since the pointer belongs to the
        // mapping.
        out.insert(out.end(), block.bytes, block.bytes + length);
        table->unmapBlock(block);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: layout_fuzz_seeds folder [font files]\n");
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        // The extra parentheses keep this from being read as the declaration of a function.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int32_t error = 0;
        MemoryFontSource* source = createMemoryFontSource(
            heapFontAllocator(), error, bytes.data(), static_cast<uint32_t>(bytes.size()), FontSource::kMemory);
        FontFace* face = source != nullptr ? FontFace::open(heapFontAllocator(), error, source, 0) : nullptr;
        if (face != nullptr) {
            std::vector<char> out;
            appendTable(face->gsubTable(), out);
            appendTable(face->gposTable(), out);
            appendTable(face->gdefTable(), out);
            std::ofstream(std::string(argv[1]) + "/font" + std::to_string(i - 1), std::ios::binary)
                .write(out.data(), static_cast<std::streamsize>(out.size()));
        }
        // This runs for a null face too. The face is closed before the source it reads from is
        // released.
        FontFace::close(face);
        if (source != nullptr)
            source->release();
    }
    return 0;
}
