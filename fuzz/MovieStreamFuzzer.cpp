// libFuzzer target: the movie stream reader. The input is a run of tags; the tag walk reads every
// header (with all bytes loaded, and again with only part of them), and each tag's body goes through
// the record readers chosen by its code, bounded by the tag, shape and morph-shape tags through the
// shape parser and edge builder, through import resolution, and through
// the font and sound definition handlers, whose fonts are then looked up by name through the import
// set and described and asked for glyphs as scripts' Font objects ask, and through the button
// record reader. Nothing may crash, read outside the input or hang.
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/SoundInfo.h"
#include "runtime/movie/ButtonStates.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/movie/SoundTags.h"
#include "runtime/movie/TagReader.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/SRECT.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tapestry;

class NullImportClient final : public ImportClient {
public:
    void importKindMismatch(ScriptPlayer&, ScriptPlayer*) override { }
    void queueInitAction(ScriptPlayer& exporter, int32_t position, int32_t length) override
    {
        // The queued body must lie inside the exporter's data.
        TagReader check;
        check.share(exporter.reader(), position, position + length);
        std::vector<uint8_t> copy(static_cast<size_t>(length > 0 ? length : 0));
        if (!copy.empty())
            check.readBytes(copy.data(), length);
    }
    void requestAbort() override { }
};

void readRecords(TagReader& body, int32_t code)
{
    // Up to eight record reads, chosen by the code and the body's own bytes.
    for (int step = 0; step < 8 && !body.overrun() && body.position() < body.end(); ++step) {
        switch ((code + step) % 12) {
        case 0: {
            SRECT rect;
            body.readRect(rect);
            break;
        }
        case 1: {
            MATRIX matrix;
            body.readMatrixChecked(matrix);
            break;
        }
        case 2: {
            ColorTransform transform;
            body.readColorTransformChecked(transform, step & 1);
            break;
        }
        case 3:
            body.readRgb(step & 1);
            body.readRgbLanes(true);
            break;
        case 4:
            if (const char* text = body.readString())
                (void)std::strlen(text);
            break;
        case 5: {
            SoundInfo info;
            body.readSoundInfo(step & 1 ? &info : nullptr);
            break;
        }
        case 6:
            body.readEncodedU32();
            break;
        case 7: {
            int32_t count = body.readU16();
            uint32_t flags = body.readU8();
            body.checkOffsetTable(count, flags);
            break;
        }
        case 8: {
            body.resetBits();
            int32_t n = static_cast<int32_t>(body.getBits(5));
            body.getSignedBits(n);
            body.getBits(n + 1);
            body.returnUnusedBits();
            break;
        }
        case 9: {
            uint8_t scratch[64];
            body.readBytes(scratch, body.readU8() % 64);
            break;
        }
        case 10:
            body.readFixed8();
            body.readU32();
            break;
        default:
            if (char* copy = body.readStringCopy())
                tbgc::sysFree(copy);
            break;
        }
    }
}

class FuzzRasterHost final : public RasterHost {
public:
    explicit FuzzRasterHost(int32_t version)
        : m_version(version)
    {
    }
    int32_t contentVersion() const override { return m_version; }
    bool usesVersion8Rules() const override { return m_version >= 8; }
    void requestAbort() override { }

private:
    int32_t m_version;
};

// Shape and morph-shape tags: the head skipped, the styles and records built into edges (at a
// morph ratio taken from the code) under a matrix of 1/20 at factor 4.
void buildShape(const TagReader& reader, int32_t bodyStart, int32_t code, ScriptPlayer& movie)
{
    bool morph = code == 46 || code == 84;
    if (!morph && code != 2 && code != 22 && code != 32 && code != 83)
        return;
    FuzzRasterHost host(movie.contentVersion());
    RRaster raster(&host);
    MATRIX matrix;
    matrix.setFixedIdentity();
    matrix._fixed.a = matrix._fixed.d = 0x10000 * 4 / 20;
    ShapeParser parser(&host, &movie, &raster, nullptr, 0, 0, matrix);
    parser.share(reader, bodyStart, reader.tagEnd());
    parser.setOptionsForTag(code);
    parser.morphRatio = (code * 0x1234) & 0xffff;
    SRECT bounds;
    parser.readU16();
    parser.readRect(bounds);
    if (morph || code == 83)
        parser.readRect(bounds);
    for (int extra = code == 84 ? 2 : 0; extra > 0; --extra)
        parser.readRect(bounds);
    if (code == 83 || code == 84)
        parser.readU8();
    REdgeAllocator store;
    REdge* edges = nullptr;
    ShapeEdgeTarget target;
    target.allocator = &store;
    target.edges = &edges;
    target.isMask = code & 1;
    if (morph)
        parser.buildMorphEdges(target);
    else
        parser.buildEdges(target, true, false);
}

// The font a font tag names (its first two body bytes), described and asked for glyphs as scripts'
// Font objects ask: an empty text, the basic Latin letters and text taken from the tag itself.
void describeFonts(const TagReader& reader, int32_t bodyStart, ScriptPlayer& movie)
{
    if (reader.tagEnd() - bodyStart < 2)
        return;
    const uint8_t* body = reader.data() + bodyStart;
    SCharacter* font = movie.findCharacter(body[0] | body[1] << 8);
    if (!font || font->type != SCharacter::kFont)
        return;
    (void)describeFont(font);
    static const char16_t kLetters[] = u"AaBbZz09 ";
    int32_t status = 0;
    (void)fontHasGlyphs(font, kLetters, 0, status);
    (void)fontHasGlyphs(font, kLetters, 9, status);
    std::u16string fromTag;
    for (int32_t i = bodyStart; i + 1 < reader.tagEnd() && fromTag.size() < 16; i += 2)
        fromTag.push_back(static_cast<char16_t>(reader.data()[i] | reader.data()[i + 1] << 8));
    (void)fontHasGlyphs(font, fromTag.data(), static_cast<int32_t>(fromTag.size()), status);
}

void walk(TagReader& reader, int32_t available, ScriptPlayer& importer, ScriptPlayer& exporter)
{
    for (int tags = 0; tags < 4096; ++tags) {
        int32_t length = 0;
        int32_t code = reader.nextTag(available, &length);
        if (code < 0)
            return;
        int32_t bodyStart = reader.position();
        TagReader body;
        body.share(reader, bodyStart, reader.tagEnd());
        readRecords(body, code);
        buildShape(reader, bodyStart, code, exporter);
        if ((code == 57 || code == 71) && length > 0) {
            const uint8_t* begin = reader.data() + bodyStart;
            importer.setPendingImport(begin, begin + length, static_cast<uint8_t>(code));
            importer.resolveImports(&exporter, true);
        }
        if (code == 56) {
            // ExportAssets: names for the importer to find.
            TagReader names;
            names.share(reader, bodyStart, reader.tagEnd());
            int32_t count = names.readU16();
            for (int32_t i = 0; i < count && !names.overrun(); ++i) {
                int32_t id = names.readU16();
                const char* name = names.readString();
                SCharacter* character = exporter.findCharacter(id);
                if (!character)
                    character = exporter.defineCharacter(id);
                if (name && character)
                    exporter.setExportName(character, name);
            }
        }
        {
            // The handlers read from a copy standing at the body, as the tag loop and the refill
            // scanner hand them theirs.
            TagReader tag(reader);
            if (handleFontTag(exporter, tag, code) || handleSoundDefinitionTag(exporter, tag, code)) {
                static const char* const kNames[] = { "Arial", "", "Name" };
                importer.lookupFont(kNames[code % 3], code & 0x43, code & 1, true);
                describeFonts(reader, bodyStart, exporter);
            }
        }
        if ((code == 7 || code == 34) && length > 2 + (code == 34)) {
            // A button's records, read for every state as a state change reads them.
            SCharacter button {};
            button.owner = &exporter;
            button.type = SCharacter::kButton;
            button.tagCode = static_cast<uint16_t>(code);
            button.dataPosition = bodyStart + 2 + (code == 34);
            button.dataLength = length - 2 - (code == 34);
            readButtonRecords(&button, exporter.contentVersion(), [](const ButtonRecord&) {});
        }
        if (code == 0)
            return;
        reader.setPosition(reader.tagEnd());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // A copy of exactly the input's size, so that any read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    int32_t length = static_cast<int32_t>(size);
    MovieDataBuffer* buffer = MovieDataBuffer::create(bytes.data(), length);

    NullImportClient client;
    ScriptPlayer exporter(size ? 4 + data[0] % 8 : 6, false);
    exporter.reader().attachBuffer(buffer, 0, -1);
    ScriptPlayer importer(exporter.contentVersion(), false);
    importer.setImportClient(&client);

    TagReader partial;
    partial.attachBuffer(buffer, 0, -1);
    walk(partial, length / 2, importer, exporter);
    TagReader whole;
    whole.attachBuffer(buffer, 0, -1);
    walk(whole, length, importer, exporter);

    buffer->release();
    return 0;
}
