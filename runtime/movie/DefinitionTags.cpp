// The character definition tags: each reads the fixed head of its tag and leaves the rest of the body
// in the movie data, parsed when the character is first used.

#include "runtime/movie/DefinitionTags.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/MovieJpegTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"

#include <memory>
#include <new>

namespace tapestry {

namespace {

// Where the unparsed rest of the tag lies: from the reader position to the tag's end, kept as a
// position because the movie's copy moves as it grows. A position past the end (a head read beyond
// the tag) sets the overrun flag.
struct TagRest {
    int32_t position = 0;
    int32_t length = 0;
    int32_t fileOffset = 0;
};

TagRest restOfTag(ScriptThread& thread)
{
    TagReader& reader = thread.reader();
    TagRest rest;
    if (!reader.checkInsideTag())
        return rest;
    rest.position = reader.position();
    rest.length = reader.tagEnd() - reader.position();
    rest.fileOffset = reader.position() + thread.dataFileOffset();
    return rest;
}

// A new character of the kind with the rest of the tag as its data; null when the head overran or the
// id is already defined.
SCharacter* defineWithRest(ScriptThread& thread, int32_t id, int32_t type, int32_t code)
{
    TagRest rest = restOfTag(thread);
    if (thread.reader().overrun())
        return nullptr;
    SCharacter* character = thread.movie()->defineCharacter(id);
    if (!character)
        return nullptr;
    character->type = type;
    character->tagCode = static_cast<uint16_t>(code);
    character->dataPosition = rest.position;
    character->dataLength = rest.length;
    character->dataFileOffset = rest.fileOffset;
    return character;
}

// The character of the id when it is of the kind, else null.
SCharacter* findOfKind(ScriptThread& thread, int32_t id, int32_t type)
{
    SCharacter* character = thread.movie()->findCharacter(id);
    return character && character->type == type ? character : nullptr;
}

void defineShape(ScriptThread& thread, int32_t code)
{
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    SRECT bounds;
    reader.readRect(bounds);
    SRECT edgeBounds = bounds;
    uint8_t flags = 0;
    if (code == kDefineShape4) {
        reader.readRect(edgeBounds);
        flags = reader.readU8();
    }
    if (SCharacter* character = defineWithRest(thread, id, SCharacter::kShape, code)) {
        character->bounds = bounds;
        character->edgeBounds = edgeBounds;
        character->kind.shape.flags = flags;
    }
}

void defineMorphShape(ScriptThread& thread, int32_t code)
{
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    SRECT bounds;
    SRECT endBounds;
    reader.readRect(bounds);
    reader.readRect(endBounds);
    SRECT edgeBounds = bounds;
    SRECT endEdgeBounds = endBounds;
    uint8_t flags = 0;
    if (code == kDefineMorphShape2) {
        reader.readRect(edgeBounds);
        reader.readRect(endEdgeBounds);
        flags = reader.readU8();
    }
    if (SCharacter* character = defineWithRest(thread, id, SCharacter::kMorphShape, code)) {
        character->bounds = bounds;
        character->edgeBounds = edgeBounds;
        character->kind.morph.endBounds = endBounds;
        character->kind.morph.endEdgeBounds = endEdgeBounds;
        character->kind.morph.flags = flags;
    }
}

void defineButton(ScriptThread& thread, int32_t code)
{
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    uint8_t flags = code == kDefineButton2 ? reader.readU8() : 0;
    if (SCharacter* character = defineWithRest(thread, id, SCharacter::kButton, code))
        character->kind.button.flags = flags;
}

// DefineButtonSound and DefineButtonCxform: the first such tag of a button gives its data.
void defineButtonCompanion(ScriptThread& thread, int32_t code)
{
    int32_t id = thread.reader().readU16();
    TagRest rest = restOfTag(thread);
    SCharacter* button = findOfKind(thread, id, SCharacter::kButton);
    if (thread.reader().overrun() || !button)
        return;
    ButtonData& data = button->kind.button;
    if (code == kDefineButtonSound && !data.soundPosition) {
        data.soundPosition = rest.position;
        data.soundLength = rest.length;
    } else if (code == kDefineButtonCxform && !data.colorTransformPosition) {
        data.colorTransformPosition = rest.position;
        data.colorTransformLength = rest.length;
    }
}

void defineSprite(ScriptThread& thread, int32_t code)
{
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    int32_t frameCount = reader.readU16();
    if (SCharacter* character = defineWithRest(thread, id, SCharacter::kSprite, code)) {
        character->kind.sprite.frameCount = frameCount;
        character->kind.sprite.bodyLength = character->dataLength;
        character->kind.sprite.initActionsRun = 0;
    }
}

// A field that does not draw embedded outlines (or whose flags are not loaded) draws device text onto
// the stage's target: the display list is told that it has such fields.
void markDeviceTextField(ScriptThread& thread, const TagReader& reader)
{
    SObject* root = thread.rootObject();
    DisplayList* list = root ? root->getDisplayList() : nullptr;
    if (!list)
        return;
    int32_t flagsEnd = reader.position() + 2;
    const uint8_t* data = reader.data();
    const MovieDataBuffer* buffer = reader.buffer();
    bool loaded = data && buffer && flagsEnd <= reader.tagEnd() && buffer->isReadable(flagsEnd - 1);
    if (!loaded || !(data[flagsEnd - 1] & 0x01))
        list->setHasTextFields();
}

void defineText(ScriptThread& thread, int32_t code, int32_t type)
{
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    SRECT bounds;
    reader.readRect(bounds);
    if (type == SCharacter::kEditText && !reader.overrun())
        markDeviceTextField(thread, reader);
    if (SCharacter* character = defineWithRest(thread, id, type, code)) {
        character->bounds = bounds;
        character->edgeBounds = bounds;
    }
}

void defineBinaryData(ScriptThread& thread, int32_t code)
{
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    reader.readU32();
    defineWithRest(thread, id, SCharacter::kDataBlob, code);
}

// The bitmap tags: the character's data is the whole tag, header included, which the decoder reads
// again. It starts at the tag's own start, so short and long header forms both work.
void defineBitmap(ScriptThread& thread, int32_t code)
{
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    if (!reader.checkInsideTag() || reader.tagEnd() - reader.position() < 8) {
        reader.setOverrun();
        return;
    }
    ScriptPlayer* movie = thread.movie();
    if (movie->findCharacter(id))
        return;
    int32_t start = reader.tagStart();
    int32_t length = reader.tagEnd() - start;
    auto* store = new (std::nothrow) BitmapBits(reader.buffer(), start, length);
    if (!store)
        return;
    SCharacter* character = movie->defineCharacter(id);
    if (!character) {
        delete store;
        return;
    }
    character->type = SCharacter::kBitmap;
    character->tagCode = static_cast<uint16_t>(code);
    character->rawBitmapMark = true;
    character->payload = store;
    character->dataPosition = start;
    character->dataLength = length;
    character->dataFileOffset = start + thread.dataFileOffset();
}

void defineJpegTables(ScriptThread& thread)
{
    ScriptPlayer* movie = thread.movie();
    if (movie->jpegTables())
        return;
    TagReader& reader = thread.reader();
    auto tables = std::make_unique<MovieJpegTables>();
    if (tables->parse(reader, reader.position(), reader.tagEnd(), thread.player()))
        movie->setJpegTables(std::move(tables));
}

void defineVideoStream(ScriptThread& thread, int32_t code)
{
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    int32_t frameCount = reader.readU16();
    int32_t width = reader.readU16();
    int32_t height = reader.readU16();
    uint8_t flags = reader.readU8();
    uint8_t codec = reader.readU8();
    SCharacter* character = defineWithRest(thread, id, SCharacter::kVideo, code);
    if (!character)
        return;
    character->bounds = SRECT { 0, width * 20, 0, height * 20 };
    character->edgeBounds = character->bounds;
    VideoData& video = character->kind.video;
    video.frameCount = frameCount;
    video.lastDecodedFrame = -1;
    video.fixedFrame = 0xffff;
    video.flags = static_cast<uint8_t>(flags & ~1u);
    video.codec = codec;
    if (frameCount == 0)
        return;
    uint32_t allocFlags = tbgc::kSysAllocZero | tbgc::kSysAllocCanFail;
    video.framePositions = static_cast<int32_t*>(tbgc::sysAlloc(sizeof(int32_t) * size_t(frameCount), allocFlags));
    video.frameLengths = static_cast<int32_t*>(tbgc::sysAlloc(sizeof(int32_t) * size_t(frameCount), allocFlags));
    if (!video.framePositions || !video.frameLengths)
        thread.movie()->removeCharacter(id, true);
}

void defineScalingGrid(ScriptThread& thread)
{
    int32_t id = thread.reader().readU16();
    TagRest rest = restOfTag(thread);
    SCharacter* character = thread.movie()->findCharacter(id);
    if (thread.reader().overrun() || !character)
        return;
    character->scalingGridPosition = rest.position;
    character->scalingGridLength = rest.length;
}

} // namespace

bool defineCharacterFromTag(ScriptThread& thread, int32_t code)
{
    if (!thread.movie())
        return false;
    switch (code) {
    case kDefineShape:
    case kDefineShape2:
    case kDefineShape3:
    case kDefineShape4:
        defineShape(thread, code);
        return true;
    case kDefineMorphShape:
    case kDefineMorphShape2:
        defineMorphShape(thread, code);
        return true;
    case kDefineButton:
    case kDefineButton2:
        defineButton(thread, code);
        return true;
    case kDefineButtonSound:
    case kDefineButtonCxform:
        defineButtonCompanion(thread, code);
        return true;
    case kDefineSprite:
        defineSprite(thread, code);
        return true;
    case kDefineText:
    case kDefineText2:
        defineText(thread, code, SCharacter::kStaticText);
        return true;
    case kDefineEditText:
        // Whether the field uses embedded outlines matters to the display list's text-field mark,
        // which belongs to the stage root.
        defineText(thread, code, SCharacter::kEditText);
        return true;
    case kDefineBinaryData:
        defineBinaryData(thread, code);
        return true;
    case kDefineBits:
    case kDefineBitsLossless:
    case kDefineBitsJpeg2:
    case kDefineBitsJpeg3:
    case kDefineBitsLossless2:
    case kDefineBitsJpeg4:
        defineBitmap(thread, code);
        return true;
    case kJpegTables:
        defineJpegTables(thread);
        return true;
    case kDefineVideoStream:
        defineVideoStream(thread, code);
        return true;
    case kDefineScalingGrid:
        defineScalingGrid(thread);
        return true;
    case kFreeCharacter: {
        // A cut FreeCharacter removes nothing; its overrun aborts the player.
        int32_t id = thread.reader().readU16();
        if (thread.reader().checkInsideTag())
            thread.movie()->removeCharacter(id, false);
        return true;
    }
    default:
        return false;
    }
}

void handleVideoFrame(ScriptThread& thread)
{
    if (!thread.movie())
        return;
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    SCharacter* stream = findOfKind(thread, id, SCharacter::kVideo);
    if (!stream || stream->kind.video.frameCount == 0 || !stream->kind.video.framePositions)
        return;
    int32_t frame = reader.readU16();
    TagRest rest = restOfTag(thread);
    if (reader.overrun())
        return;
    int32_t slot = frame % stream->kind.video.frameCount;
    stream->kind.video.framePositions[slot] = rest.position;
    stream->kind.video.frameLengths[slot] = rest.length;
}

} // namespace tapestry
