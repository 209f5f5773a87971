// Device fonts over the system-font manager: the stand-in of the phone's UIFont, the player's font
// cache, pixel sizes and the resolution of a format's name list with its fallbacks.

#include "platform/ios/text/DeviceFonts.h"

#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/PlatformTextHelper.h"
#include "platform/ios/text/DeviceFontNames.h"
#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/system/SystemFonts.h"
#include "runtime/text/richedit/Utf16Buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

namespace tapestry {

namespace {

constexpr const char* kSystemFont = "Helvetica";

// The plain lookup behind both font paths. It answers null without a font manager, for an empty
// name and when the manager finds nothing; standing in another font is left to the caller.
fonts::FontFace* findFace(const std::string& name, bool bold, bool italic)
{
    fonts::SystemFontManager* manager = getPlatformTextHelper()->systemFonts();
    if (!manager || name.empty())
        return nullptr;
    Utf16Buffer family = Utf16Buffer::fromUtf8(name.data(), static_cast<int32_t>(name.size()));
    // The request is built on the buffer's data pointer, so the buffer has to outlive the call
    // below.
    fonts::StyleRequest request { family.data(), family.count(), bold ? 1 : 0, italic ? 1 : 0 };
    int32_t error = 0;
    return manager->findFace(error, request);
}

// Text in a font that no installed face serves draws nothing: the trace output says so, once a name.
void traceMissingFont(const std::string& name)
{
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    // insert reports whether the name is new, so a second miss of the same name returns silently.
    // The lock covers the set because fonts may be asked for on several threads.
    if (!reported.insert(name).second)
        return;
    std::fprintf(stderr,
        "device fonts: no installed font serves \"%s\", nor the system font %s; its text is not drawn\n", name.c_str(),
        kSystemFont);
}

} // namespace

// Unlike createUIFont this has no system font to fall back on: a name that no installed face
// serves gives null. The UTF-8 check comes before the lookup because findFace converts the name to
// UTF-16.
fonts::FontFace* findTextEngineFace(const std::string& name, bool bold, bool italic)
{
    std::string mapped = mapTextEngineFontName(name);
    if (mapped.empty() || !isValidUtf8(mapped))
        return nullptr;
    return findFace(fonts::mapFontAlias(mapped.c_str(), bold, italic), bold, italic);
}

bool isValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<uint8_t>(text[i]);
        // The lead byte's top bits give the length: 0xe3 >> 4 is 14, so three bytes. A stray
        // continuation byte such as 0x83 matches no pattern and gives 0, which is refused.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        // The mask keeps the lead byte's payload bits, 0x0f for three bytes. E3 82 B4 starts as 3,
        // becomes 0xc2 after the second byte and 0x30b4 after the third.
        uint32_t cp = n == 1 ? c : c & (0xff >> (n + 1));
        for (size_t k = 1; k < n; ++k) {
            auto d = static_cast<uint8_t>(text[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = cp << 6 | (d & 0x3f);
        }
        // The smallest code point that needs n bytes, indexed by n. Longer forms than needed are
        // refused: C0 80 decodes to 0, below 0x80. Surrogates and values above 0x10ffff are
        // refused too.
        static constexpr uint32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (cp < kSmallest[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += n;
    }
    return true;
}

DeviceFont::DeviceFont(std::string name, std::string family, int32_t style, float size, fonts::FontFace* face)
    : m_name(std::move(name))
    , m_family(std::move(family))
    , m_style(style)
    , m_size(size)
    , m_face(face)
{
}

// The renderer and the bitmap's buffer come from the heap font allocator, so they go back through
// destroy and release and not through delete. The face is not owned and is left alone.
DeviceFont::~DeviceFont()
{
    if (m_renderer)
        m_renderer->destroy();
    if (m_bitmap && m_bitmap->buffer)
        fonts::heapFontAllocator().release(m_bitmap->buffer);
}

// Falls back to 2048 for a missing face or a face that reports zero, so that the divisions by it
// here and in TextDevice never divide by zero.
uint32_t DeviceFont::unitsPerEm() const { return m_face && m_face->unitsPerEm() ? m_face->unitsPerEm() : 2048; }

float DeviceFont::ascender() const
{
    return m_face ? static_cast<float>(m_face->lineMetrics().ascender) * m_size / static_cast<float>(unitsPerEm()) : 0;
}

float DeviceFont::descender() const
{
    // The absolute value is taken before negating, so the result is negative whichever sign the
    // face stores.
    return m_face
        ? -std::fabs(static_cast<float>(m_face->lineMetrics().descender)) * m_size / static_cast<float>(unitsPerEm())
        : 0;
}

float DeviceFont::lineHeight() const
{
    if (!m_face)
        return 0;
    // The descender is negative, so subtracting it adds its depth: 9, -3 and a line gap of 1 give
    // 13.
    return ascender() - descender()
        + static_cast<float>(m_face->lineMetrics().lineGap) * m_size / static_cast<float>(unitsPerEm());
}

uint32_t DeviceFont::glyphFor(uint32_t codePoint) const
{
    int32_t error = 0;
    uint32_t glyph = m_face ? m_face->glyphIndex(error, codePoint) : 0;
    // An error counts as a missing glyph, which lets TextDevice look for a fallback font.
    return error ? 0 : glyph;
}

uint32_t DeviceFont::glyphAdvance(uint32_t glyph) const
{
    int32_t error = 0;
    uint32_t advance = m_face ? m_face->advanceWidth(error, glyph) : 0;
    return error ? 0 : advance;
}

bool DeviceFont::renderGlyph(uint32_t glyph, double pixelSize, double x, double y, fonts::GlyphBitmap& out)
{
    if (!m_face)
        return false;
    int32_t error = 0;
    // The renderer is made on the first glyph and kept for later ones. The bitmap is made right
    // after it, so a non-null renderer means that m_bitmap exists too.
    if (!m_renderer) {
        m_renderer = fonts::createGlyphRenderer(fonts::heapFontAllocator(), error, m_face, fonts::heapFontAllocator(),
            fonts::GlyphRenderer::kGray, fonts::GlyphRenderer::kHinting);
        if (!m_renderer)
            return false;
        m_bitmap = std::make_unique<fonts::GlyphBitmap>();
    }
    // To 16.16 fixed point: 12.0 becomes 786432.
    auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
    // Font units grow upward, the bitmap's rows downward.
    fonts::GlyphTransform transform { fixed(pixelSize), 0, 0, -fixed(pixelSize), fixed(x), fixed(y) };
    if (!fonts::GlyphRenderer::checkGlyphTransform(transform))
        return false;
    m_renderer->getBitmap(error, glyph, transform, *m_bitmap);
    if (error)
        return false;
    // The caller must not free the buffer of this copy: the font releases it in its destructor.
    out = *m_bitmap;
    return true;
}

DeviceFontRef createUIFont(const std::string& name, int32_t style, float size)
{
    bool bold = style & 2, italic = style & 1;
    const char* variant = fonts::mapFontAlias(name.c_str(), bold, italic);
    // The variant name is what is looked up and kept as fontName; familyName keeps the name that
    // was asked for.
    std::string variantName = variant ? variant : name;
    if (!isValidUtf8(variantName))
        return nullptr;
    std::string family = name;
    fonts::FontFace* face = findFace(variantName, bold, italic);
    if (!face) {
        // Only the family changes to the system font; fontName still answers the requested
        // variant, so the two can differ.
        family = kSystemFont;
        face = findFace(fonts::mapFontAlias(kSystemFont, bold, italic), bold, italic);
        if (!face)
            traceMissingFont(name);
    }
    // The font is returned even when no face was found. It then measures zero, has glyph 0 for any
    // character and renders nothing. Plain new is needed because the constructor is private and
    // make_shared cannot reach it.
    return DeviceFontRef(new DeviceFont(variantName, family, style, size, face));
}

DeviceFontRef DeviceFontCache::find(const std::string& name, float size, int32_t style)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name == name && m_entries[i].size == size && m_entries[i].style == style) {
            // Moves the hit to the front and keeps the order of the rest: a hit on C in A B C D
            // gives C A B D. The return below reads front() for that reason.
            std::rotate(m_entries.begin(), m_entries.begin() + static_cast<ptrdiff_t>(i),
                m_entries.begin() + static_cast<ptrdiff_t>(i) + 1);
            return m_entries.front().font;
        }
    }
    return nullptr;
}

void DeviceFontCache::insert(const std::string& name, float size, int32_t style, DeviceFontRef font)
{
    // Room is made before inserting, so the list stays within kEntries. The dropped entry takes
    // its setFace record with it.
    if (m_entries.size() == kEntries)
        m_entries.pop_back();
    m_entries.insert(m_entries.begin(), Entry { name, size, style, std::move(font), nullptr });
}

std::vector<std::string> DeviceFontCache::names() const
{
    std::vector<std::string> out;
    for (const Entry& entry : m_entries)
        out.push_back(entry.name);
    return out;
}

const void* DeviceFontCache::findFace(const DeviceFont* font, float size, int32_t style) const
{
    for (const Entry& entry : m_entries) {
        // The font is matched by object and not by name, so a font made anew under the same name
        // does not pick up an older record.
        if (entry.font.get() == font && entry.size == size && entry.style == style)
            return entry.face;
    }
    return nullptr;
}

// Does nothing when the font is no longer cached; findFace then answers null for it.
void DeviceFontCache::setFace(const void* face, const DeviceFont* font, float size, int32_t style)
{
    for (Entry& entry : m_entries) {
        if (entry.font.get() == font && entry.size == size && entry.style == style) {
            entry.face = face;
            return;
        }
    }
}

bool findOrCreateUIFont(
    DeviceFontCache* cache, const std::string& name, DeviceFontRef& out, int32_t size, int32_t style)
{
    auto pixels = static_cast<float>(size);
    if (cache && !name.empty()) {
        if (DeviceFontRef cached = cache->find(name, pixels, style)) {
            out = cached;
            return true;
        }
    }
    // out is overwritten on failure too and is then null.
    out = createUIFont(name, style, pixels);
    if (cache && out)
        cache->insert(name, pixels, style, out);
    return out != nullptr;
}

// Builds a font outside the cache and drops it at once, so asking does not push out a cached font.
bool isDeviceFontAvailable(const std::string& name) { return createUIFont(name, 0, 12) != nullptr; }

// Computes the height in whole pixels, then scales it by the device matrix, rounding or truncating
// by version.
float deviceFontPixelSize(const DevicePixelSizeInputs& in)
{
    // Whole-number division: 125 tenths give 12 pixels, and -12 gives 12.
    int32_t h = in.height >= 0 ? in.height / 10 : -in.height;
    if (in.flagBit8 && in.contentVersion >= 13 && in.supersample >= 1)
        h /= in.supersample;
    float p;
    if (in.contentVersion >= 8 && in.playerVersion8Rules) {
        float d = static_cast<float>(in.deviceScaleY) / 65536.0f;
        // Rounds to nearest, halves to the even number in the default rounding mode: 13 at scale
        // 1.5 is 19.5 and gives 20, while the older rule below truncates it to 19.
        p = std::nearbyint(static_cast<float>(h) * d);
    } else {
        // The product is taken in 64 bits because a 16.16 scale times a height can pass the 32-bit
        // range.
        p = static_cast<float>(static_cast<int32_t>((static_cast<int64_t>(in.deviceScaleY) * h) / 65536));
    }
    // From version 8 on, text scaled down to nothing keeps a size of one pixel; older content
    // keeps zero.
    if (p == 0 && in.contentVersion >= 8)
        return 1.0f;
    return p;
}

DeviceFontRef resolveUIFont(const DeviceFontRequest& request, DeviceFontCache* cache)
{
    auto size = static_cast<int32_t>(request.pixelSize);
    // The bits swap places: the format has bold in bit 0 and italic in bit 1, the font style the
    // reverse. Flags 1 (bold) give style 2.
    int32_t style = ((request.formatFlags & 2) ? 1 : 0) | ((request.formatFlags & 1) ? 2 : 0);
    // The whole list is mapped as one name, so "_sans" alone becomes "Helvetica", but
    // "_sans,Arial" matches no row and is split as it stands.
    std::string names = mapDeviceFontName(request.contentVersion < 6 ? request.firstName : request.secondName);
    DeviceFontRef font;
    std::string lastItem;
    // The bound includes size() so that a list ending in a comma stays valid: the last substr
    // starts at the end and gives an empty item, which is skipped.
    for (size_t start = 0; start <= names.size();) {
        size_t comma = names.find(',', start);
        size_t end = comma == std::string::npos ? names.size() : comma;
        std::string item = names.substr(start, std::min<size_t>(end - start, 255));
        if (!item.empty()) {
            lastItem = item;
            // createUIFont stands in the system font for uninstalled names, so the first item it
            // accepts ends the search; later items are tried only after one it refuses as invalid
            // UTF-8.
            if (findOrCreateUIFont(cache, item, font, size, style))
                return font;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    DeviceFontFallback fallback
        = deviceFontFallback(request.contentVersion, request.formatFlags & 0x40, request.language, lastItem);
    if (findOrCreateUIFont(cache, fallback.first, font, size, style))
        return font;
    if (!fallback.second.empty())
        findOrCreateUIFont(cache, fallback.second, font, size, style);
    // Null when the fallback names were refused as well.
    return font;
}

DeviceFontRef resolveUIFont(const EFont& handleOwner, const DeviceFontRequest& request, DeviceFontCache* cache)
{
    // The cast also gives null for a handle of another kind, which is then replaced by a new one.
    auto* handle = dynamic_cast<DeviceFontHandle*>(handleOwner.handle.get());
    // Testing the font too means that a resolution which gave none is tried again on the next
    // call.
    if (handle && handle->font && handle->request == request)
        return handle->font;
    if (!handle) {
        handleOwner.handle = std::make_unique<DeviceFontHandle>();
        handle = static_cast<DeviceFontHandle*>(handleOwner.handle.get());
    }
    handle->request = request;
    handle->font = resolveUIFont(request, cache);
    return handle->font;
}

std::vector<std::string> listDeviceFontFamilies()
{
    std::vector<std::string> families;
    for (std::string& name : host::installedFontFamilies()) {
        // The name is cut to 256 bytes as it is moved into the list.
        if (!name.empty() && name[0] != '.')
            families.push_back(std::move(name).substr(0, 256));
    }
    return families;
}

} // namespace tapestry
