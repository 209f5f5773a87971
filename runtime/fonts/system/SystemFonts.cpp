/*
 * Opens installed fonts by name through the platform's font service and hands them out as faces.
 * SystemFontManager::findFace turns a known family and style into a PostScript name, looks for an
 * open face with that name and style, and otherwise builds a SystemFontSource with a FontFace on
 * top. The source keeps only the name and the service, and fetches tables when they are first
 * asked for. The manager owns each source and face it lists until it is destroyed.
 */
#include "runtime/fonts/system/SystemFonts.h"

#include "runtime/fonts/sfnt/FontError.h"

#include <algorithm>
#include <cstring>

namespace tapestry::fonts {

namespace {

// The phone's families and the PostScript names of their styles (regular, bold, italic, bold
// italic), sorted by family name byte by byte; null where a style has no name.
struct AliasRow {
    const char* family;
    const char* styles[4];
};
// lookupFontAlias runs a binary search over these rows, so a new row must go in at its sorted
// place, and the count asserted below must change with it.
constexpr AliasRow kAliases[] = {
    { "American Typewriter", { "AmericanTypewriter", "AmericanTypewriter-Bold", nullptr, nullptr } },
    { "Arial", { "ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT" } },
    { "Arial Hebrew", { "ArialHebrew", "ArialHebrew-Bold", nullptr, nullptr } },
    { "Arial Rounded MT Bold", { "ArialRoundedMTBold", nullptr, nullptr, nullptr } },
    { "Arial Unicode MS", { "ArialUnicodeMS", nullptr, nullptr, nullptr } },
    { "Courier", { "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique" } },
    { "Courier New",
        { "CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPS-BoldItalicMT" } },
    { "DB LCD Temp", { "DBLCDTempBlack", nullptr, nullptr, nullptr } },
    { "Geeza Pro", { "GeezaPro", "GeezaPro-Bold", nullptr, nullptr } },
    { "Georgia", { "Georgia", "Georgia-Bold", "Georgia-Italic", "Georgia-BoldItalic" } },
    { "Heiti J", { "STHeitiJ-Light", "STHeitiJ-Medium", nullptr, nullptr } },
    { "Heiti K", { "STHeitiK-Light", "STHeitiK-Medium", nullptr, nullptr } },
    { "Heiti SC", { "STHeitiSC-Light", "STHeitiSC-Medium", nullptr, nullptr } },
    { "Heiti TC", { "STHeitiTC-Light", "STHeitiTC-Medium", nullptr, nullptr } },
    { "Helvetica", { "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique" } },
    { "Helvetica Neue", { "HelveticaNeue", "HelveticaNeue-Bold", nullptr, nullptr } },
    { "Hiragino Kaku Gothic ProN", { "HiraKakuProN-W3", "HiraKakuProN-W6", nullptr, nullptr } },
    { "Marker Felt", { "MarkerFelt-Thin", "MarkerFelt-Wide", nullptr, nullptr } },
    { "SFUIText", { ".SFUIText-Regular", ".SFUIText-Bold", ".SFUIText-Italic", ".SFUIText-BoldItalic" } },
    { "Thonburi", { "Thonburi", "Thonburi-Bold", nullptr, nullptr } },
    { "Times New Roman",
        { "TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT", "TimesNewRomanPS-BoldItalicMT" } },
    { "Trebuchet MS", { "TrebuchetMS", "TrebuchetMS-Bold", "TrebuchetMS-Italic", "Trebuchet-BoldItalic" } },
    { "Verdana", { "Verdana", "Verdana-Bold", "Verdana-Italic", "Verdana-BoldItalic" } },
};
static_assert(std::size(kAliases) == 23);

// UTF-8 of a UTF-16 name (unpaired surrogates become U+FFFD).
std::string utf8Of(const uint16_t* units, int32_t count)
{
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Each half of a surrogate pair carries ten bits. The units 0xD83D and 0xDE00 give
            // 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra step of i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

const char* lookupFontAlias(const char* name, bool bold, bool italic)
{
    if (!name)
        return nullptr;
    const AliasRow* end = std::end(kAliases);
    const AliasRow* row = std::lower_bound(std::begin(kAliases), end, name,
        [](const AliasRow& r, const char* key) { return std::strcmp(r.family, key) < 0; });
    // lower_bound gives the first family not below name, which may be a different one, so equality
    // is tested here. The match is exact, including upper and lower case.
    if (row == end || std::strcmp(row->family, name) != 0)
        return nullptr;
    // Bold adds 1 and italic adds 2, so bold italic Arial takes entry 3, Arial-BoldItalicMT. The
    // result is null for a style without a name, such as italic Thonburi, and mapFontAlias then
    // falls back to the name it was given.
    return row->styles[(bold ? 1 : 0) + (italic ? 2 : 0)];
}

const char* mapFontAlias(const char* name, bool bold, bool italic)
{
    const char* alias = lookupFontAlias(name, bold, italic);
    return alias ? alias : name;
}

// ---- SystemFontSource ----

SystemFontSource::SystemFontSource(FontAllocator& memory, std::string name, PlatformFontService* service)
    : FontSource(kPlatform, memory)
    , m_name(std::move(name))
    , m_service(service)
{
}

SystemFontSource::~SystemFontSource() = default;

SystemFontSource* SystemFontSource::create(
    FontAllocator& memory, int32_t& errorWord, const StyleRequest& request, PlatformFontService* service)
{
    if (errorWord)
        return nullptr;
    if (!request.familyName || request.familyNameLength <= 0 || !service) {
        setFontError(errorWord, 1, kModuleSystemFontSource, kErrorPlatform);
        return nullptr;
    }
    std::string name = utf8Of(request.familyName, request.familyNameLength);
    // This font is opened only to prove that the name exists and that it has outlines. It is
    // dropped on return, and tableData opens the font again by name.
    std::unique_ptr<PlatformFont> font = service->createFont(name);
    if (!font) {
        setFontError(errorWord, 2, kModuleSystemFontSource, kErrorPlatform);
        return nullptr;
    }
    std::vector<uint32_t> tags;
    const bool listed = font->tableTags(tags);
    // Either CFF or TrueType outlines will do. A font with neither, such as one holding only
    // bitmaps, is refused.
    const bool outlines = std::find(tags.begin(), tags.end(), fontTag("CFF ")) != tags.end()
        || std::find(tags.begin(), tags.end(), fontTag("glyf")) != tags.end();
    if (!listed || !outlines) {
        setFontError(errorWord, 3, kModuleSystemFontSource, kErrorMalformed);
        return nullptr;
    }
    SystemFontSource* source = fontNew<SystemFontSource>(memory, memory, std::move(name), service);
    if (!source)
        setFontError(errorWord, 4, kModuleSystemFontSource, kErrorAllocation);
    return source;
}

// The face index is ignored, because a platform font found by name is a single face. The returned
// bytes belong to the cache entry and are not the caller's to free.
const uint8_t* SystemFontSource::tableData(int32_t& errorWord, int32_t, uint32_t tag, uint32_t& outLength)
{
    outLength = 0;
    if (errorWord)
        return nullptr;
    for (const CachedTable& cached : m_tables) {
        if (cached.indexed && cached.tag == tag) {
            outLength = cached.table.length;
            return cached.table.bytes;
        }
    }
    std::unique_ptr<PlatformFont> font = m_service ? m_service->createFont(m_name) : nullptr;
    if (!font) {
        setFontError(errorWord, 5, kModuleSystemFontSource, kErrorPlatform);
        return nullptr;
    }
    PlatformTable table = font->copyTable(tag);
    // A table the font lacks gives null without an error. That answer is not cached, so the
    // platform is asked again next time.
    if (!table.bytes)
        return nullptr;
    // The entry holds the table's owner, which keeps the bytes valid. Growing the vector moves the
    // entries but not the bytes, so pointers handed out earlier still hold.
    m_tables.push_back(CachedTable { tag, table, true });
    outLength = table.length;
    return table.bytes;
}

bool SystemFontSource::hasTable(int32_t& errorWord, int32_t faceIndex, uint32_t tag)
{
    uint32_t length = 0;
    // Asking whether a table exists also loads and caches it, so a following tableData call for
    // the same tag is served from the cache.
    return tableData(errorWord, faceIndex, tag, length) != nullptr;
}

uint32_t SystemFontSource::tableLength(int32_t& errorWord, int32_t faceIndex, uint32_t tag)
{
    uint32_t length = 0;
    tableData(errorWord, faceIndex, tag, length);
    return length;
}

void SystemFontSource::flush()
{
    // Entries are only hidden from the search, not removed, because callers may still hold
    // pointers to their bytes. The next request for a tag fetches a fresh copy and adds a new
    // entry, and the old ones stay until the source itself goes.
    for (CachedTable& cached : m_tables)
        cached.indexed = false;
}

void SystemFontSource::release() { fontDelete(allocator(), this); }

std::unique_ptr<PlatformFont> systemFontOf(FontFace* face)
{
    // The kind must be checked before the cast below, since a face can sit on another kind of
    // source that has no platform name or service.
    if (!face || !face->source() || face->source()->kind() != FontSource::kPlatform)
        return nullptr;
    auto* source = static_cast<SystemFontSource*>(face->source());
    return source->service() ? source->service()->createFont(source->name()) : nullptr;
}

// ---- SystemFontManager ----

SystemFontManager::SystemFontManager(FontAllocator& memory, PlatformFontService* service)
    : m_memory(memory)
    , m_service(service)
{
}

SystemFontManager::~SystemFontManager()
{
    for (Entry& entry : m_entries) {
        // The face refers to its source, so it is closed before the source is released. The
        // failure path in findFace keeps the same order.
        FontFace::close(entry.face);
        entry.source->release();
    }
}

SystemFontManager* SystemFontManager::create(FontAllocator& memory, int32_t& errorWord, PlatformFontService* service)
{
    SystemFontManager* manager = fontNew<SystemFontManager>(memory, memory, service);
    if (!manager)
        setFontError(errorWord, 1, kModuleSystemFontManager, kErrorAllocation);
    return manager;
}

void SystemFontManager::destroy() { fontDelete(m_memory, this); }

FontFace* SystemFontManager::findFace(int32_t& errorWord, const StyleRequest& original)
{
    StyleRequest request = original;
    // Short ASCII names of the alias table become the PostScript name of the style.
    std::u16string aliased;
    // With every unit below 0x80, the narrowing to char loses nothing. Each family in the alias
    // table is shorter than 32 characters, so the length limit shuts none of them out.
    if (request.familyName && request.familyNameLength > 0 && request.familyNameLength < 32
        && std::all_of(
            request.familyName, request.familyName + request.familyNameLength, [](uint16_t c) { return c < 0x80; })) {
        std::string ascii(request.familyName, request.familyName + request.familyNameLength);
        if (const char* alias = lookupFontAlias(ascii.c_str(), request.boldWanted != 0, request.italicWanted != 0)) {
            aliased.assign(alias, alias + std::strlen(alias));
            // request now points into aliased, so aliased must stay alive and unchanged until the
            // face has been opened.
            request.familyName = reinterpret_cast<const uint16_t*>(aliased.data());
            request.familyNameLength = static_cast<int32_t>(aliased.size());
        }
    }
    // The key is taken after the alias step, so bold requests for Arial and for Arial-BoldMT share
    // one entry. The style flags are part of the key as well, so a plain request for Arial-BoldMT
    // gets its own. A negative length counts as an empty name.
    const std::u16string name = request.familyName
        ? std::u16string(request.familyName, request.familyName + std::max(request.familyNameLength, 0))
        : std::u16string();
    for (const Entry& entry : m_entries)
        if (entry.name == name && entry.bold == (request.boldWanted != 0)
            && entry.italic == (request.italicWanted != 0))
            return entry.face;
    SystemFontSource* source = SystemFontSource::create(m_memory, errorWord, request, m_service);
    FontFace* face = source ? FontFace::openStyled(m_memory, errorWord, source, 0, &request) : nullptr;
    // openStyled may leave an error even when it returns a face, so both are tested, and nothing
    // is listed unless the whole chain worked.
    if (errorWord || !face) {
        FontFace::close(face);
        if (source)
            source->release();
        return nullptr;
    }
    // New entries go to the front, so the latest fonts are found first. From here on the manager
    // owns source and face, and callers must not close the face they get.
    m_entries.insert(
        m_entries.begin(), Entry { name, request.boldWanted != 0, request.italicWanted != 0, source, face });
    return face;
}

void SystemFontManager::purgeTables()
{
    // The entries stay listed, so findFace still returns the same faces afterwards.
    for (Entry& entry : m_entries)
        entry.face->purgeTables();
}

} // namespace tapestry::fonts
