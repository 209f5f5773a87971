/*
 * Decodes the timeline's placement, removal and tab-index tags and applies them to the children of
 * the thread's root object. handleControlTag picks the handler by tag code; each handler checks
 * that its fixed fields fit in the tag before reading them. The placing handlers gather what they
 * read in a PlaceRecord and pass it to placeOrMove, which calls DisplayListOperations and settles
 * who owns a temporary bitmap holder. Fields are read strictly in tag order, because each read
 * starts where the last one stopped.
 */
#include "runtime/movie/ControlTags.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/FilterRecords.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagReader.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/FilterList.h"

#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kGeneratedBitmapId = 0xfff4;
// The depths a timeline's tags place at: those above belong to objects that older-model scripts made,
// and 0 to none.
constexpr int32_t kFirstTimelineDepth = 1;
constexpr int32_t kLastTimelineDepth = 0x3fff;

// Both ends count: 1 and 16383 pass, 0 and 16384 do not.
bool isTimelineDepth(int32_t depth) { return depth >= kFirstTimelineDepth && depth <= kLastTimelineDepth; }

// Looks ahead without moving the reader. At position 10 with the tag ending at 14, 4 bytes fit
// exactly and 5 do not.
bool holds(const TagReader& reader, int32_t bytes) { return reader.position() + bytes <= reader.tagEnd(); }

// A temporary character showing the bitmap; the node that places it owns it.
SCharacter* makeBitmapHolder(const SCharacter& bitmap)
{
    // Raw memory with no constructor run, so a holder has to be given back through freeHolder and
    // not with delete.
    auto* holder = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter)));
    if (!holder)
        return nullptr;
    // Every field not set below reads as zero or null.
    std::memset(static_cast<void*>(holder), 0, sizeof(SCharacter));
    holder->type = SCharacter::kGeneratedBitmap;
    holder->id = kGeneratedBitmapId;
    holder->tagCode = kBitmapHolder;
    holder->owner = bitmap.owner;
    holder->bounds = bitmap.bounds;
    holder->edgeBounds = bitmap.edgeBounds;
    // Shown, not owned: the bitmap character keeps its store.
    holder->payload = bitmap.payload;
    return holder;
}

void freeHolder(SCharacter* holder)
{
    if (holder) {
        holder->releaseData();
        tbgc::sysFree(holder);
    }
}

// Takes over ownedHolder whatever happens: the node that shows it is flagged as its owner, or it
// is freed here. Callers must not use the holder after this call. ownedHolder is null when the
// record's character belongs to the movie.
void placeOrMove(ScriptThread& thread, PlaceRecord& record, SCharacter* ownedHolder)
{
    CorePlayer* player = thread.player();
    SObject* node = nullptr;
    if (record.flags & PlaceRecord::kMove) {
        // A node owns a holder character it shows; one it stops showing is freed.
        SObject* target = nullptr;
        // Looked up before the move, since moveObject can replace the character and the old one
        // could not be found afterwards.
        for (SObject* child = thread.rootObject()->firstChild(); child; child = child->nextSibling()) {
            if (child->depth() == record.depth) {
                target = child;
                break;
            }
        }
        SCharacter* old = target ? target->character() : nullptr;
        bool ownedOld = target && (target->flags() & SObject::kOwnsCharacter);
        node = DisplayListOperations::moveObject(player, thread, record);
        // Only a replaced character is freed; a move that changes just the matrix keeps it. The
        // flag is cleared because it spoke for the old character. When holder A gives way to
        // holder B, A is freed here and B is flagged below.
        if (node && ownedOld && node->character() != old) {
            node->clearFlags(SObject::kOwnsCharacter);
            freeHolder(old);
        }
    } else {
        node = DisplayListOperations::placeObject(player, thread.rootObject(), record);
    }
    // A failed placement returns no node, and a node may show another character; in both cases
    // nobody else would free the holder.
    if (ownedHolder && node && node->character() == ownedHolder)
        node->setFlags(SObject::kOwnsCharacter);
    else
        freeHolder(ownedHolder);
}

// Whether the tag holds the bytes of its fixed fields; overrun when it does not.
bool holdsFields(TagReader& reader, int32_t bytes)
{
    if (holds(reader, bytes))
        return true;
    reader.setOverrun();
    return false;
}

void placeObject(ScriptThread& thread, TagReader& reader)
{
    // Two bytes for the character id and two for the depth.
    if (!holdsFields(reader, 4))
        return;
    int32_t id = reader.readU16();
    int32_t depth = reader.readU16();
    if (reader.overrun() || !isTimelineDepth(depth))
        return;
    SCharacter* character = thread.movie()->findCharacter(id);
    if (!character)
        return;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
    record.character = character;
    record.depth = depth;
    reader.readMatrixChecked(record.matrix);
    // This form has no flag for the colour transform: bytes left after the matrix mean that one
    // follows.
    if (reader.position() < reader.tagEnd()) {
        reader.readColorTransformChecked(record.colorTransform, false);
        record.flags |= PlaceRecord::kHasColorTransform;
    }
    if (reader.overrun())
        return;
    placeOrMove(thread, record, nullptr);
}

// Reads the flag-driven forms 2 to 4. The flags say which optional fields are present, and every
// present field must be read in turn or the ones after it would be taken from the wrong place.
void placeObjectForm(ScriptThread& thread, TagReader& reader, int32_t form)
{
    ScriptPlayer* movie = thread.movie();
    // Form 2 has one flag byte and a two-byte depth; the later forms have a second flag byte.
    if (!holdsFields(reader, form == 2 ? 3 : 4))
        return;
    PlaceRecord record;
    FilterList filters;
    record.thread = &thread;
    record.flags = reader.readU8();
    if (form >= 3)
        record.flags |= static_cast<uint32_t>(reader.readU8()) << 8;
    // The second byte fills bits 8 to 15, so bytes 0x06 and 0x01 give 0x0106.
    record.depth = reader.readU16();
    if (reader.overrun() || !isTimelineDepth(record.depth))
        return;
    SCharacter* holder = nullptr;
    if ((record.flags & PlaceRecord::kHasClassName) && movie->isBytecodeContent()) {
        // The character bound to the class of that name in the movie's domain (the VM core resolves
        // it); no class or no bound character places nothing.
        const char* className = reader.readString();
        if (!className || !thread.host())
            return;
        SCharacter* bound = thread.host()->characterOfClass(thread, className);
        if (!bound)
            return;
        // An image is shown through a holder of its own, so the bitmap character itself is not
        // handed to the node.
        if (record.flags & PlaceRecord::kHasImage) {
            if (bound->type != SCharacter::kBitmap)
                return;
            holder = makeBitmapHolder(*bound);
            if (!holder)
                return;
            bound = holder;
        }
        record.character = bound;
    } else if ((record.flags & PlaceRecord::kHasImage) && (record.flags & PlaceRecord::kHasCharacter)) {
        if (!holds(reader, 2)) {
            reader.setOverrun();
            return;
        }
        SCharacter* bitmap = movie->findCharacter(reader.readU16());
        if (!bitmap || bitmap->type != SCharacter::kBitmap)
            return;
        holder = makeBitmapHolder(*bitmap);
        if (!holder)
            return;
        record.character = holder;
    } else if (record.flags & PlaceRecord::kHasCharacter) {
        if (!holds(reader, 2)) {
            reader.setOverrun();
            return;
        }
        record.character = movie->findCharacter(reader.readU16());
        if (!record.character)
            return;
    }
    // A record without a character flag arrives here with no character and no holder; with the
    // move flag it can still change the node at its depth.
    if (record.flags & PlaceRecord::kHasMatrix)
        reader.readMatrixChecked(record.matrix);
    if (record.flags & PlaceRecord::kHasColorTransform)
        reader.readColorTransformChecked(record.colorTransform, true);
    if (record.flags & PlaceRecord::kHasRatio) {
        // A value cut short is not read, so record.ratio keeps its initial value.
        if (holds(reader, 2))
            record.ratio = reader.readU16();
        else
            reader.setOverrun();
    }
    if (record.flags & PlaceRecord::kHasName) {
        const char* name = reader.readString();
        record.name = name ? name : "";
    }
    if (record.flags & PlaceRecord::kHasClipDepth) {
        if (holds(reader, 2))
            record.clipDepth = reader.readU16();
        else
            reader.setOverrun();
    }
    if (form >= 3) {
        if (record.flags & PlaceRecord::kHasFilterList) {
            // A list the tag ends inside is malformed; the filters read before stay.
            if (!ReadFilterList(filters, reader))
                reader.setOverrun();
            // filters is local to this function, so the pointer is good only until the function
            // returns.
            record.filters = &filters;
        }
        if (record.flags & PlaceRecord::kHasBlendMode)
            record.blendMode = reader.readU8();
        if (record.flags & PlaceRecord::kHasCacheAsBitmap)
            record.cacheAsBitmap = reader.readU8();
        if (record.flags & PlaceRecord::kHasVisible)
            record.visible = reader.readU8();
        if (record.flags & PlaceRecord::kHasBackground) {
            if (!holds(reader, 4)) {
                reader.setOverrun();
                // From the creation of the holder to the call of placeOrMove, each early return
                // has to free it.
                freeHolder(holder);
                return;
            }
            record.opaqueBackground = reader.readRgb(true);
        }
    }
    if ((record.flags & PlaceRecord::kHasClipActions) && !movie->isBytecodeContent()) {
        // A position past the end would make the length computed below negative.
        if (reader.position() > reader.tagEnd()) {
            reader.setOverrun();
            freeHolder(holder);
            return;
        }
        // The actions are not parsed here, only located: at position 40 in a tag ending at 100 the
        // length is 60.
        record.clipActionPosition = reader.position();
        record.clipActionLength = reader.tagEnd() - reader.position();
        record.clipActionFileOffset = reader.position();
    }
    // The fourth form of a bytecode movie carries the placement's metadata in the rest of the tag.
    if (form == 4 && movie->isBytecodeContent() && thread.host() && !reader.overrun()
        && reader.position() < reader.tagEnd()) {
        record.metadata = thread.host()->readPlaceMetadata(
            thread, reader.data() + reader.position(), reader.tagEnd() - reader.position());
    }
    record.contentVersion = movie->getVersion();
    placeOrMove(thread, record, holder);
}

void removeObject(ScriptThread& thread, TagReader& reader, int32_t code)
{
    if (!holdsFields(reader, code == kRemoveObject ? 4 : 2))
        return;
    // The older form puts a character id before the depth. It is read only to step over it; the
    // depth alone picks the object.
    if (code == kRemoveObject)
        reader.readU16();
    int32_t depth = reader.readU16();
    if (reader.overrun())
        return;
    DisplayListOperations::removeObjectAtDepth(thread.player(), thread.rootObject(), depth, nullptr);
}

void setTabIndex(ScriptThread& thread, TagReader& reader)
{
    if (!holdsFields(reader, 4))
        return;
    int32_t depth = reader.readU16();
    int32_t index = reader.readU16();
    if (reader.overrun() || !thread.rootObject())
        return;
    // Only the first child at the depth gets the index; with no child there, nothing changes.
    for (SObject* child = thread.rootObject()->firstChild(); child; child = child->nextSibling()) {
        if (child->depth() == depth) {
            child->setTabIndex(index);
            return;
        }
    }
}

// The private tag of generated image movies: the bitmap by id, shown at the depth over the given
// bounds, placed with identity transforms.
void placeImage(ScriptThread& thread, TagReader& reader)
{
    if (!holdsFields(reader, 4))
        return;
    SCharacter* bitmap = thread.movie()->findCharacter(reader.readU16());
    // Read before the bitmap is tested, so that both fixed fields are consumed in order.
    int32_t depth = reader.readU16();
    if (!bitmap || bitmap->type != SCharacter::kBitmap || !isTimelineDepth(depth))
        return;
    SRECT bounds;
    reader.readRect(bounds);
    if (reader.overrun())
        return;
    SCharacter* holder = makeBitmapHolder(*bitmap);
    if (!holder)
        return;
    // The tag's rectangle replaces the bitmap's bounds in the holder only; the bitmap character
    // keeps its own.
    holder->bounds = bounds;
    holder->edgeBounds = bounds;
    PlaceRecord record;
    // Without the move flag, placeOrMove places a new object instead of looking for one at the
    // depth.
    record.flags = PlaceRecord::kHasCharacter;
    record.character = holder;
    record.thread = &thread;
    record.depth = depth;
    record.matrix.setFixedIdentity();
    placeOrMove(thread, record, holder);
}

} // namespace

// True means that the code is one of these tags, not that something was placed: a placing tag
// without a root object is also reported as handled.
bool handleControlTag(ScriptThread& thread, int32_t code)
{
    TagReader& reader = thread.reader();
    switch (code) {
    case kPlaceObject:
        if (thread.rootObject())
            placeObject(thread, reader);
        return true;
    case kPlaceObject2:
    case kPlaceObject3:
    case kPlaceObject4:
        if (thread.rootObject())
            placeObjectForm(thread, reader, code == kPlaceObject2 ? 2 : code == kPlaceObject3 ? 3 : 4);
        return true;
    case kRemoveObject:
    case kRemoveObject2:
        removeObject(thread, reader, code);
        return true;
    case kSetTabIndex:
        setTabIndex(thread, reader);
        return true;
    case kPlaceImage:
        if (thread.rootObject())
            placeImage(thread, reader);
        return true;
    default:
        return false;
    }
}

} // namespace tapestry
