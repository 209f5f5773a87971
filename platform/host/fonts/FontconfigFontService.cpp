/*
 * Finds installed fonts through fontconfig and serves their sfnt tables straight from a read-only
 * mapping of the font file. A requested name passes through a built-in name table, then is looked
 * up exactly as a PostScript name and after that as a family name; a name from the table can still
 * fall back to fontconfig's best generic match. The path and face index found this way go to
 * openFace, which maps the file and indexes its tables. The listing functions at the end load a
 * configuration for each query instead of using the service's own. One process-wide mutex is held
 * around the lookups and listings, and it is not recursive, so none of them may be called with it
 * held.
 */
#include "platform/host/fonts/FontconfigFontService.h"

#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace tapestry::host {

namespace {

// The included file has to expand to string literals, because it is the whole initialiser. Each
// entry is one line of text: the requested name, a tab, the installed name.
constexpr const char* kNameMap =
#include "platform/host/fonts/FontNameMap.inc"
    ;

const std::map<std::string, std::string>& nameMap()
{
    // Parsed once, on the first call; the language makes that initialisation thread-safe, and the
    // map is only read afterwards, so lookups need no lock.
    static const std::map<std::string, std::string> map = [] {
        std::map<std::string, std::string> out;
        const char* line = kNameMap;
        while (*line) {
            const char* end = std::strchr(line, '\n');
            // The last line may lack a newline; it then ends at the string's terminator.
            if (!end)
                end = line + std::strlen(line);
            // The search stops at the line's end, so a line without a tab is skipped instead of
            // borrowing the tab of the next one. "A\tB\n" gives the pair A, B.
            const char* tab = static_cast<const char*>(std::memchr(line, '\t', static_cast<size_t>(end - line)));
            // emplace keeps the first entry when a name appears twice.
            if (tab)
                out.emplace(std::string(line, tab), std::string(tab + 1, end));
            // After an unterminated last line this stays on the terminator, which ends the loop;
            // stepping one further would read past the string.
            line = *end ? end + 1 : end;
        }
        return out;
    }();
    return map;
}

// sfnt numbers are big-endian: the bytes 00 01 00 00 read as 65536. The caller must have checked
// that four bytes are there.
uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t readU16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// A font file mapped read-only.
struct MappedFile {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // Runs when the last shared owner lets go, so a mapping can outlive the font that opened it.
    ~MappedFile()
    {
        if (bytes)
            munmap(const_cast<uint8_t*>(bytes), length);
    }
};

std::shared_ptr<MappedFile> mapFile(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info { };
    std::shared_ptr<MappedFile> file;
    // An empty file is turned away here because mmap refuses a length of zero.
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        void* bytes = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (bytes != MAP_FAILED) {
            // Created only after the mapping succeeded, so the destructor never sees MAP_FAILED.
            file = std::make_shared<MappedFile>();
            file->bytes = static_cast<const uint8_t*>(bytes);
            file->length = static_cast<size_t>(info.st_size);
        }
    }
    // The mapping does not depend on the descriptor, which can be closed on success and failure
    // alike.
    close(fd);
    return file;
}

class MappedFont final : public fonts::PlatformFont {
public:
    // The offset counts from the start of the file, also for a face inside a collection. openFace
    // stores only ranges that lie within the file, and copyTable relies on that.
    struct Table {
        uint32_t offset;
        uint32_t length;
    };
    MappedFont(std::shared_ptr<MappedFile> file, std::map<uint32_t, Table> tables)
        : m_file(std::move(file))
        , m_tables(std::move(tables))
    {
    }
    // The tags come out in ascending numeric order, the order of the map, whatever their order in
    // the file.
    bool tableTags(std::vector<uint32_t>& tags) override
    {
        tags.clear();
        for (const auto& [tag, table] : m_tables)
            tags.push_back(tag);
        return true;
    }
    // The result points into the mapping and carries m_file with it, since the bytes exist only as
    // long as the mapping does. An absent tag gives an empty table.
    fonts::PlatformTable copyTable(uint32_t tag) override
    {
        auto found = m_tables.find(tag);
        if (found == m_tables.end())
            return {};
        return fonts::PlatformTable { m_file, m_file->bytes + found->second.offset, found->second.length };
    }

private:
    std::shared_ptr<MappedFile> m_file;
    std::map<uint32_t, Table> m_tables;
};

// The table directory of face index in the file (a collection's face, or the file's one face).
std::unique_ptr<fonts::PlatformFont> openFace(const char* path, int index)
{
    std::shared_ptr<MappedFile> file = mapFile(path);
    // A collection header and a face's table directory header both take 12 bytes, so the reads at
    // offsets 0 and 8 below stay inside the file.
    if (!file || file->length < 12)
        return nullptr;
    const uint8_t* bytes = file->bytes;
    uint64_t offset = 0;
    if (readU32(bytes) == 0x74746366) { // 'ttcf'
        // The collection header is followed by one 4-byte offset per face: 3 faces need 12 + 4 * 3
        // = 24 bytes. The sum is done in 64 bits so that a huge count cannot wrap round and pass.
        // A file that is not a collection ignores the index.
        const uint32_t count = readU32(bytes + 8);
        if (index < 0 || static_cast<uint32_t>(index) >= count || 12 + 4 * uint64_t(count) > file->length)
            return nullptr;
        offset = readU32(bytes + 12 + 4 * index);
    }
    if (offset + 12 > file->length)
        return nullptr;
    const uint32_t numTables = readU16(bytes + offset + 4);
    // The directory holds one 16-byte record per table after its 12-byte header, so 10 tables need
    // 172 bytes from the face's offset.
    if (offset + 12 + 16 * uint64_t(numTables) > file->length)
        return nullptr;
    std::map<uint32_t, MappedFont::Table> tables;
    for (uint32_t i = 0; i < numTables; ++i) {
        const uint8_t* record = bytes + offset + 12 + 16 * i;
        const uint32_t tableOffset = readU32(record + 8);
        const uint32_t length = readU32(record + 12);
        // A table that reaches past the end of the file is dropped alone; the face stays usable
        // with its other tables.
        if (uint64_t(tableOffset) + length > file->length)
            continue;
        // The first record wins when a tag is repeated.
        tables.emplace(readU32(record), MappedFont::Table { tableOffset, length });
    }
    return std::make_unique<MappedFont>(std::move(file), std::move(tables));
}

std::mutex& fontconfigLock()
{
    static std::mutex lock;
    return lock;
}

// The file and face of the first installed font whose property equals the name exactly; regular
// upright styles first for a family.
bool findInstalled(FcConfig* config, const char* property, const std::string& name, std::string& path, int& index)
{
    // path and index are written only when a font is found; on false they keep the caller's
    // values.
    std::lock_guard<std::mutex> guard(fontconfigLock());
    if (!config)
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, property, reinterpret_cast<const FcChar8*>(name.c_str()));
    // The listed patterns carry only the objects named here, so the property itself has to be
    // among them for the exact comparison below.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, property, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    bool found = false;
    int bestScore = 0;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        bool exact = false;
        FcChar8* value = nullptr;
        // A font can have several family names, and fontconfig compares them loosely, ignoring
        // case for instance. Each value is therefore compared again byte for byte, and one equal
        // value is enough.
        for (int n = 0; FcPatternGetString(font, property, n, &value) == FcResultMatch; ++n)
            exact = exact || name == reinterpret_cast<const char*>(value);
        FcChar8* file = nullptr;
        int faceIndex = 0;
        // A font that states no weight or slant keeps these defaults and counts as regular
        // upright.
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        if (!exact || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &faceIndex);
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        // The distance from regular upright, lower being better: regular is 0, regular italic 0 +
        // 100 = 100, bold upright |200 - 80| + 0 = 120. Without a regular face, the italic is thus
        // preferred to the bold.
        const int score = std::abs(weight - FC_WEIGHT_REGULAR) + slant;
        // The strict comparison leaves a tie with the font that fontconfig listed first.
        if (!found || score < bestScore) {
            found = true;
            bestScore = score;
            // Copied now, because the string belongs to the font set destroyed below.
            path = reinterpret_cast<const char*>(file);
            index = faceIndex;
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The file and face of the installed font that fontconfig matches best to the generic family
// (sans-serif, serif or monospace) in the style: there is one whenever any font is installed.
bool findGenericMatch(FcConfig* config, const char* generic, bool bold, bool italic, std::string& path, int& index)
{
    std::lock_guard<std::mutex> guard(fontconfigLock());
    if (!config)
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must come before the match: the first applies the configuration's rules,
    // which turn a generic name into real families, and the second fills in the properties still
    // unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    bool found = false;
    FcChar8* file = nullptr;
    // The match is the nearest font, not an exact one, so bold and italic are preferences that the
    // chosen face may not meet.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        int faceIndex = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
        path = reinterpret_cast<const char*>(file);
        index = faceIndex;
        found = true;
    }
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

// The generic family and style of the face a phone font name maps to, from the installed name.
const char* genericFamilyOf(const std::string& installed, bool& bold, bool& italic)
{
    // Works on the words in the name alone: "DejaVuSansMono-Bold" gives monospace and bold. Mono
    // is tested before Serif, so a name with both words counts as monospace.
    bold = installed.find("Bold") != std::string::npos;
    italic = installed.find("Italic") != std::string::npos;
    if (installed.find("Mono") != std::string::npos)
        return "monospace";
    if (installed.find("Serif") != std::string::npos)
        return "serif";
    return "sans-serif";
}

} // namespace

FontconfigFontService::FontconfigFontService()
{
    // A failed load is not reported here; the lookups treat the null configuration as having no
    // fonts, and createFont then returns null.
    std::lock_guard<std::mutex> guard(fontconfigLock());
    m_config = FcInitLoadConfigAndFonts();
}

FontconfigFontService::~FontconfigFontService()
{
    std::lock_guard<std::mutex> guard(fontconfigLock());
    if (m_config)
        FcConfigDestroy(static_cast<FcConfig*>(m_config));
}

std::string FontconfigFontService::mappedName(const std::string& name)
{
    // An unmapped name comes back unchanged, so the result does not tell whether the table knew
    // it; createFont asks the table again for that.
    auto found = nameMap().find(name);
    return found == nameMap().end() ? name : found->second;
}

std::unique_ptr<fonts::PlatformFont> FontconfigFontService::createFont(const std::string& name)
{
    const std::string target = mappedName(name);
    std::string path;
    int index = 0;
    FcConfig* config = static_cast<FcConfig*>(m_config);
    // The PostScript name goes first because it names a single face, while a family name leaves
    // the choice to the style score. If the file found cannot be opened, the result is null and
    // the generic match is not tried.
    if (findInstalled(config, FC_POSTSCRIPT_NAME, target, path, index)
        || findInstalled(config, FC_FAMILY, target, path, index))
        return openFace(path.c_str(), index);
    // A phone font of the mapping table whose Debian face is not installed is served by the installed
    // face that fontconfig matches best to its kind (sans-serif, serif or monospace) and style.
    if (nameMap().count(name) == 0)
        return nullptr;
    // The style is read from the mapped name, not from the requested one.
    bool bold = false, italic = false;
    const char* generic = genericFamilyOf(target, bold, italic);
    if (!findGenericMatch(config, generic, bold, italic, path, index))
        return nullptr;
    return openFace(path.c_str(), index);
}

std::vector<std::string> installedFontFamilies()
{
    std::lock_guard<std::mutex> guard(fontconfigLock());
    std::vector<std::string> families;
    // Loaded anew for each call, so the list follows the fonts installed at that moment, at the
    // cost of a full load.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return families;
    // An empty pattern restricts nothing, so every font in the configuration is listed.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* value = nullptr;
        // The first family name of each face: the one the font calls itself.
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &value) == FcResultMatch && value)
            families.emplace_back(reinterpret_cast<const char*>(value));
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // unique removes only neighbouring duplicates, so the sort must come first; the regular and
    // bold faces of a family each contribute its name.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

namespace {

// The PostScript names of the installed faces that match the pattern, sorted, each once.
std::vector<std::string> listedFaceNames(FcPattern* pattern)
{
    // Takes the lock itself, so the caller must not hold it. The pattern stays the caller's to
    // destroy.
    std::lock_guard<std::mutex> guard(fontconfigLock());
    std::vector<std::string> names;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return names;
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* value = nullptr;
        // A face without a PostScript name is left out.
        if (FcPatternGetString(fonts->fonts[i], FC_POSTSCRIPT_NAME, 0, &value) == FcResultMatch && value)
            names.emplace_back(reinterpret_cast<const char*>(value));
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcConfigDestroy(config);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Lists the faces for a pattern with this single property, so the value is compared by
// fontconfig's rules and not byte for byte as in findInstalled.
std::vector<std::string> facesWhere(const char* object, const std::string& value)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return {};
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(value.c_str()));
    std::vector<std::string> names = listedFaceNames(pattern);
    FcPatternDestroy(pattern);
    return names;
}

} // namespace

std::vector<std::string> installedFacesOfFamily(const std::string& family)
{
    if (family.empty())
        return {};
    return facesWhere(FC_FAMILY, family);
}

bool installedFaceExists(const std::string& name)
{
    if (name.empty())
        return false;
    // The family query, with its own configuration load, runs only when no PostScript name
    // matched.
    return !facesWhere(FC_POSTSCRIPT_NAME, name).empty() || !facesWhere(FC_FAMILY, name).empty();
}

} // namespace tapestry::host
