/*
 * Opens one font file from memory under two source kinds and swaps the process's font engine for
 * the length of a scope, for tests that need real glyphs. TextLineFaces reads the bytes once and
 * builds a source and a face for each kind. SfntEngineScope works on its own, through the global
 * engine pointer.
 */
#pragma once

#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace tapestry::testing {

// DejaVu Sans opened twice: as a font image of the movie (embedded) and as an installed font.
class TextLineFaces {
public:
    // The bytes are read before either open, because both sources are created from the vector's
    // pointer and size. If the file cannot be read, the vector stays empty and the sources are
    // asked for with size 0.
    TextLineFaces()
    {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), {});
        embedded = open(fonts::FontSource::kMemory, m_embeddedSource);
        system = open(fonts::FontSource::kPlatform, m_systemSource);
    }
    ~TextLineFaces()
    {
        // Faces are closed first, while the sources they were opened on are still held.
        fonts::FontFace::close(embedded);
        fonts::FontFace::close(system);
        for (fonts::MemoryFontSource* s : { m_embeddedSource, m_systemSource }) {
            if (s)
                s->release();
        }
    }
    TextLineFaces(const TextLineFaces&) = delete;
    TextLineFaces& operator=(const TextLineFaces&) = delete;

    static uint32_t glyphOf(fonts::FontFace* face, uint32_t code)
    {
        int32_t error = 0;
        return face->glyphIndex(error, code);
    }

    fonts::FontFace* embedded = nullptr;
    fonts::FontFace* system = nullptr;

private:
    // The source is stored in the member even when opening the face then fails, so the destructor
    // still releases it. A null source gives a null face.
    fonts::FontFace* open(fonts::FontSource::Kind kind, fonts::MemoryFontSource*& source)
    {
        int32_t error = 0;
        source = fonts::createMemoryFontSource(
            fonts::heapFontAllocator(), error, m_bytes.data(), static_cast<uint32_t>(m_bytes.size()), kind);
        return source ? fonts::FontFace::open(fonts::heapFontAllocator(), error, source, 0) : nullptr;
    }
    std::vector<uint8_t> m_bytes;
    fonts::MemoryFontSource* m_embeddedSource = nullptr;
    fonts::MemoryFontSource* m_systemSource = nullptr;
};

// The process's font engine is the sfnt engine while it lives.
class SfntEngineScope {
public:
    SfntEngineScope()
        : m_previous(fontEngine())
    {
        // The initializer has already saved the old engine, so nested scopes restore correctly in
        // reverse order.
        setFontEngine(&sfntFontEngine());
    }
    ~SfntEngineScope() { setFontEngine(m_previous); }
    SfntEngineScope(const SfntEngineScope&) = delete;
    SfntEngineScope& operator=(const SfntEngineScope&) = delete;

private:
    FontEngine* m_previous;
};

} // namespace tapestry::testing
