#pragma once

#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontSource.h"
#include "runtime/fonts/system/PlatformFonts.h"

#include <cstdint>
#include <string>

namespace tapestry::fonts {

constexpr int32_t kModuleSystemFontManager = 28;
constexpr int32_t kModuleSystemFontSource = 60;

// The FontSource (kind 1) of one installed font, by name: tables are fetched from the platform
// font service it was made with on first use and cached; their bytes stay valid until the source is
// released.
class SystemFontSource final : public FontSource {
public:
    // Null with the error word set: class 16 when the platform (or a null service) lacks the name,
    // class 7 for a font without 'CFF ' or 'glyf' outlines, class 1 when memory runs out (module 60).
    static SystemFontSource* create(
        FontAllocator& memory, int32_t& errorWord, const StyleRequest& request, PlatformFontService* service);

    const uint8_t* tableData(int32_t& errorWord, int32_t faceIndex, uint32_t tag, uint32_t& outLength) override;
    bool hasTable(int32_t& errorWord, int32_t faceIndex, uint32_t tag) override;
    uint32_t tableLength(int32_t& errorWord, int32_t faceIndex, uint32_t tag) override;
    void flush() override;
    void release() override;
    const std::string& name() const { return m_name; }
    PlatformFontService* service() const { return m_service; }

private:
    SystemFontSource(FontAllocator& memory, std::string name, PlatformFontService* service);
    ~SystemFontSource() override;
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    struct CachedTable {
        uint32_t tag;
        PlatformTable table;
        bool indexed; // false after a flush: the next read fetches again
    };
    std::string m_name;
    PlatformFontService* m_service;
    std::vector<CachedTable> m_tables;
};

// The platform font of a face whose source is a system font source (kind 1); null otherwise.
std::unique_ptr<PlatformFont> systemFontOf(FontFace* face);

// The PostScript name of the family's style when the alias table has one, else the name unchanged;
// lookupFontAlias gives null instead.
const char* mapFontAlias(const char* name, bool bold, bool italic);
const char* lookupFontAlias(const char* name, bool bold, bool italic);

// The process's faces of installed fonts, found through the platform's font service it was made with
// and cached by name and style; names of the alias table map to the PostScript name of the requested
// style.
class SystemFontManager {
public:
    static SystemFontManager* create(FontAllocator& memory, int32_t& errorWord, PlatformFontService* service);
    // The cached or newly opened face, or null with the error word set.
    FontFace* findFace(int32_t& errorWord, const StyleRequest& request);
    // Purges the tables of every cached face (on memory pressure).
    void purgeTables();
    void destroy();

private:
    struct Entry {
        std::u16string name;
        bool bold;
        bool italic;
        SystemFontSource* source;
        FontFace* face;
    };
    SystemFontManager(FontAllocator& memory, PlatformFontService* service);
    ~SystemFontManager();
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    FontAllocator& m_memory;
    PlatformFontService* m_service;
    std::vector<Entry> m_entries; // newest first
};

} // namespace tapestry::fonts
