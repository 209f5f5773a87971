// The natives of the text engine's content elements: the element tree with its rules (an element
// has one group, a block's content is in no group, no rotation below a rotated group), the
// character indexing of elements in their block, and the invalidation of the block's lines on every
// change of the characters or their formats.

#include "generated/api/ApiLibrary/ContentElement.h"
#include "generated/api/ApiLibrary/GraphicElement.h"
#include "generated/api/ApiLibrary/GroupElement.h"
#include "generated/api/ApiLibrary/Ids/ContentElement.h"
#include "generated/api/ApiLibrary/Ids/GroupElement.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TextElement.h"
#include "generated/api/ApiLibrary/TextElement.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/ElementFormatObjects.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/TextEngineObjects.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <vector>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::kErrorIndexOutOfBounds;
using mvmplus::kErrorInvalidParameter;
using mvmplus::kErrorNullParameter;
using mvmplus::kErrorParameterNotAccepted;
using mvmplus::String;
using mvmplus::TypedVectorObject;

namespace {

// The position in this table is the textRotation code: 0 is rotate0, 1 is rotate270, 2 is
// rotate180, 3 is rotate90. kDegrees in placeGraphic uses the same order, so the two tables must
// change together. Code 0 must stay the unrotated one, as the rotation checks compare with 0.
constexpr const char* kRotationNames[] = { "rotate0", "rotate270", "rotate180", "rotate90" };

// The cast is unchecked: it relies on the object living under a PlayerToplevel.
PlayerToplevel* playerToplevel(const mvmplus::BaseObject* self)
{
    return static_cast<PlayerToplevel*>(self->toplevel());
}

// Null for a non-object atom, for the null atom and for an object of another class, so callers
// have a single case to test.
ContentElementObject* elementOf(Atom atom)
{
    return mvmplus::atomIsObject(atom) && !mvmplus::atomIsNull(atom)
        ? dynamic_cast<ContentElementObject*>(mvmplus::atomObject(atom))
        : nullptr;
}

// The entries of a vector argument (null entries kept as null).
std::vector<ContentElementObject*> entriesOf(TypedVectorObject* vector)
{
    // Positions are kept, so an index into the result is also an index into the vector.
    std::vector<ContentElementObject*> entries;
    // A null vector and an empty one give the same list; a caller that must tell them apart has to
    // test the vector itself, as setElements does.
    if (!vector)
        return entries;
    for (uint32_t i = 0; i < vector->length(); ++i)
        entries.push_back(elementOf(vector->getAt(i)));
    return entries;
}

// A new Vector.<ContentElement> of the entries.
TypedVectorObject* elementVector(const mvmplus::BaseObject* self, const std::vector<ContentElementObject*>& entries)
{
    // Builds a fresh vector on each call, so what is stored in a group or handed to a script does
    // not share storage with the list or vector it came from.
    PlayerToplevel* toplevel = playerToplevel(self);
    TypedVectorObject* vector = mvmplus::newVectorOfLength(
        toplevel, toplevel->apiClass(mvmplus::api::ClassNumber::ContentElement), static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        vector->setAt(static_cast<uint32_t>(i), entries[i] ? entries[i]->toAtom() : mvmplus::nullObjectAtom);
    return vector;
}

// Only text, graphic and group elements, or classes derived from them, may join a group;
// refusesNewElements turns down the rest.
bool isConcreteElement(ContentElementObject* element)
{
    return dynamic_cast<TextElementObject*>(element) || dynamic_cast<GraphicElementObject*>(element)
        || dynamic_cast<GroupElementObject*>(element);
}

// Whether a rotated text element lies in or below the element.
bool holdsRotatedText(ContentElementObject* element)
{
    // Only the rotation of text elements counts. A group's own rotation is not looked at, so a
    // rotated group holding nothing but unrotated text gives false, and so does a graphic.
    if (auto* text = dynamic_cast<TextElementObject*>(element))
        return text->textRotation != 0;
    auto* group = dynamic_cast<GroupElementObject*>(element);
    if (!group)
        return false;
    for (uint32_t i = 0; i < group->count(); ++i) {
        ContentElementObject* child = group->at(i);
        if (child && holdsRotatedText(child))
            return true;
    }
    return false;
}

// Does not return, so callers go on after the check as if the indexes were good, and
// getElementAtCharIndex may end with this call instead of a return.
[[noreturn]] void outOfBounds(const mvmplus::BaseObject* self)
{
    self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
}

// Does not return either; the code after a refused cast uses the pointer without a further null
// test.
[[noreturn]] void invalidParameter(const mvmplus::BaseObject* self)
{
    self->toplevel()->throwArgumentError(kErrorInvalidParameter);
}

// Lines from the one holding character start to the block's end are invalid.
void invalidateFrom(ContentElementObject* element, int32_t start)
{
    // An element outside a block has no lines, so there is nothing to do.
    if (TextBlockObject* block = element->textBlock.get())
        block->invalidateCharRange(start, 0, true);
}

} // namespace

String* rotationName(const mvmplus::BaseObject* self, int32_t code)
{
    // A code outside 0 to 3 gives null instead of reading past the table.
    return code >= 0 && code < 4 ? self->core()->internConstantString(kRotationNames[code]) : nullptr;
}

ContentElementObject::ContentElementObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

bool ContentElementObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The references held here are marked only in the step with cursor 0; the cursor then goes on
    // to the base class. A new reference field needs its own mark here, or the collector could
    // free an object still in use.
    if (cursor == 0) {
        gc->markObject(textBlock.get());
        gc->markObject(elementFormat.get());
        gc->markObject(eventMirror.get());
        gc->markObject(groupElement.get());
        gc->markAtom(m_slots.userData);
    }
    return BaseObject::gcTrace(gc, cursor);
}

// Computed on demand by climbing to the root and adding the lengths of the earlier siblings on the
// way down. In a group starting at 5 whose first two children have 3 and 4 characters, the third
// child starts at 5 + 3 + 4 = 12. Nothing is cached, so the answer depends on the parent links and
// element lists being up to date at the time of the call.
int32_t ContentElementObject::textBlockBeginIndex()
{
    GroupElementObject* group = groupElement.get();
    // An element with no group but with a block is taken as the block's content and starts at 0;
    // without a block the answer is -1, which is passed down unchanged to all descendants.
    if (!group)
        return textBlock.get() ? 0 : -1;
    int32_t begin = group->textBlockBeginIndex();
    if (begin == -1)
        return begin;
    for (uint32_t i = 0; i < group->count(); ++i) {
        ContentElementObject* child = group->at(i);
        // Only siblings before this element count, so its own length and the later ones have no
        // effect on the result.
        if (child == this)
            break;
        if (child)
            begin += child->rawTextLength();
    }
    return begin;
}

// For changes that leave the number of characters alone, such as format or rotation: an element at
// 5 with 3 characters invalidates just the range 5, 3. An empty element invalidates nothing.
void ContentElementObject::invalidateOwnCharacters()
{
    TextBlockObject* block = textBlock.get();
    int32_t length = rawTextLength();
    if (block && length > 0)
        block->invalidateCharRange(textBlockBeginIndex(), length, true);
}

bool TextElementObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_text.get());
    return ContentElementObject::gcTrace(gc, cursor);
}

// No text counts as length 0, so an element whose text was never set does not shift its siblings.
int32_t TextElementObject::rawTextLength() { return m_text.get() ? m_text.get()->length() : 0; }

void TextElementObject::setText(String* value)
{
    // The start index depends only on what comes before this element, so it is the same before and
    // after the new text is stored. Everything from there on is invalid, because a new length
    // moves all later characters.
    m_text = value;
    if (textBlock.get())
        invalidateFrom(this, textBlockBeginIndex());
}

// The characters [begin, end) give way to the replacement; a null replacement just deletes. With
// "Hello", 1, 3 and "ipp", the parts "H", "ipp" and "lo" give "Hipplo".
void TextElementObject::replaceText(int32_t begin, int32_t end, String* replacement, bool invalidate)
{
    String* current = m_text.get();
    if (!current) {
        // Without a text the only valid range is 0, 0. This path goes through setText, which
        // invalidates whatever the invalidate argument says.
        if (begin != 0 || end != 0)
            outOfBounds(this);
        setText(replacement);
        return;
    }
    // Nothing to remove and nothing to insert: this returns before the range check, so no error is
    // raised here even for indexes past the end.
    if (begin == end && (!replacement || replacement->length() == 0))
        return;
    int32_t length = current->length();
    // A reversed range is refused like any other bad range.
    if (begin < 0 || begin > length || end < 0 || end > length || end < begin)
        outOfBounds(this);
    String* result = current->substring(0, begin);
    if (replacement)
        result = result->append(replacement);
    m_text = result->append(current->substring(end, length));
    // The whole block is laid out again: a change inside a line may move the breaks of the lines
    // before it.
    if (invalidate && textBlock.get())
        invalidateFrom(this, 0);
}

bool GraphicElementObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(graphic.get());
        gc->markObject(holder.get());
    }
    return ContentElementObject::gcTrace(gc, cursor);
}

// A graphic stands in the block's text as one placeholder character, so it takes up one character
// index like a letter does.
String* GraphicElementObject::rawText()
{
    const char16_t replacement = 0xFDEF;
    return core()->newStringUTF16(&replacement, 1);
}

// The placeholder is left out here, so the text can be shorter than the raw text; character
// indexes must be worked out from the raw text.
String* GraphicElementObject::text() { return core()->internConstantString(""); }

void GraphicElementObject::placeGraphic(int32_t x, int32_t y, int32_t rotation, double alpha)
{
    // Without a holder sprite there is nothing to place.
    DisplayObject* sprite = holder.get();
    if (!sprite)
        return;
    // Indexed by the rotation code, in the order of kRotationNames: code 1 is 270 degrees and code
    // 3 is 90.
    static constexpr double kDegrees[] = { 0, 270, 180, 90 };
    mvmplus::MvmCore* core = this->core();
    Atom target = sprite->toAtom();
    // Positions come in as integers with 2048 steps to one unit of the sprite's x and y, so 3072
    // becomes 1.5. The division is done in double to keep the fraction.
    toplevel()->setPublicProperty(target, "x", mvmplus::numberAtom(core, x / 2048.0));
    toplevel()->setPublicProperty(target, "y", mvmplus::numberAtom(core, y / 2048.0));
    // The mask keeps the index within the four entries whatever the code is; -1 would read entry
    // 3.
    toplevel()->setPublicProperty(target, "rotation", mvmplus::numberAtom(core, kDegrees[rotation & 3]));
    toplevel()->setPublicProperty(target, "alpha", mvmplus::numberAtom(core, alpha));
}

bool GroupElementObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(elements.get());
    return ContentElementObject::gcTrace(gc, cursor);
}

// Zero also when there is no element list, so loops over the children need no null test of their
// own.
uint32_t GroupElementObject::count() const { return elements.get() ? elements.get()->length() : 0; }

ContentElementObject* GroupElementObject::at(uint32_t index) const
{
    // Null means either an index past the end or an empty entry; callers that walk the children
    // skip it.
    return index < count() ? elementOf(elements.get()->getAt(index)) : nullptr;
}

// Looks at this group and every group above it, since a rotation anywhere on that path applies to
// what lies below.
bool GroupElementObject::rotatedFromHere() const
{
    for (const ContentElementObject* group = this; group; group = group->groupElement.get()) {
        if (group->textRotation != 0)
            return true;
    }
    return false;
}

// Goes down the whole subtree, so that every descendant names the same block as its group; passing
// null takes the subtree out of its block.
void GroupElementObject::setTextBlock(TextBlockObject* block)
{
    textBlock = block;
    for (uint32_t i = 0; i < count(); ++i) {
        if (ContentElementObject* child = at(i))
            child->setTextBlock(block);
    }
}

// Must agree with the length of rawText, since the character indexes are sums of these lengths. It
// adds the lengths without building the string.
int32_t GroupElementObject::rawTextLength()
{
    int32_t length = 0;
    for (uint32_t i = 0; i < count(); ++i) {
        if (ContentElementObject* child = at(i))
            length += child->rawTextLength();
    }
    return length;
}

String* GroupElementObject::rawText()
{
    // Starting from the empty string means a group without children gives an empty string, not
    // null.
    String* result = core()->internConstantString("");
    for (uint32_t i = 0; i < count(); ++i) {
        ContentElementObject* child = at(i);
        String* part = child ? child->rawText() : nullptr;
        if (part && part->length() > 0)
            result = result->append(part);
    }
    return result;
}

// Unlike rawText, this loses the placeholders of graphics: "ab", a graphic and "c" give "abc" here
// but four raw characters.
String* GroupElementObject::text()
{
    String* result = core()->internConstantString("");
    for (uint32_t i = 0; i < count(); ++i) {
        ContentElementObject* child = at(i);
        String* part = child ? child->text() : nullptr;
        if (part)
            result = result->append(part);
    }
    return result;
}

namespace {

// Whether the vector cannot join the group (see setElements).
bool refusesNewElements(GroupElementObject* group, const std::vector<ContentElementObject*>& entries)
{
    // The rotation of the group and its ancestors is the same for all entries, so it is looked up
    // once.
    bool rotated = group->rotatedFromHere();
    for (size_t i = 0; i < entries.size(); ++i) {
        ContentElementObject* entry = entries[i];
        // Null entries, the group itself and elements of no concrete kind are refused.
        if (!entry || entry == group || !isConcreteElement(entry))
            return true;
        TextBlockObject* block = entry->textBlock.get();
        // An element that is the content of a block is a root and may not be put below a group as
        // well.
        if (block && block->content.get() == entry)
            return true;
        // An element has a single parent link, so it has to leave its present group, even if that
        // is this one, before it can be added.
        if (entry->groupElement.get())
            return true;
        // Searches only the entries before this one, so [a, b, a] is refused at the third entry.
        if (std::find(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i), entry)
            != entries.begin() + static_cast<std::ptrdiff_t>(i))
            return true;
        if (rotated && holdsRotatedText(entry))
            return true;
    }
    return false;
}

void setElements(GroupElementObject* group, TypedVectorObject* vector)
{
    // All entries are checked before anything is stored, so a refused vector leaves the group as
    // it was.
    std::vector<ContentElementObject*> entries = entriesOf(vector);
    if (refusesNewElements(group, entries))
        invalidParameter(group);
    // Null drops the list, while an empty vector leaves the present elements in place.
    if (!vector) {
        group->elements = nullptr;
    } else if (!entries.empty()) {
        // The group keeps its own copy, so later changes a script makes to the vector it passed do
        // not reach the group.
        group->elements = elementVector(group, entries);
        for (ContentElementObject* entry : entries) {
            entry->groupElement = group;
            if (TextBlockObject* block = group->textBlock.get())
                entry->setTextBlock(block);
        }
    }
    // Done last, because both the length and the start index are read from the tree as it now
    // stands.
    if (group->textBlock.get() && group->rawTextLength() > 0)
        invalidateFrom(group, group->textBlockBeginIndex());
}

// The common step of the group edits: the elements [begin, end) give way to the inserted ones;
// returns the removed ones (null when nothing was asked to change).
TypedVectorObject* replaceRange(GroupElementObject* group, int32_t begin, int32_t end,
    const std::vector<ContentElementObject*>& inserted, bool invalidate, bool detach)
{
    // A group without a list accepts only the range 0, 0. The insertion then goes through
    // setElements, with its own checks and invalidation, and the two flags play no part.
    if (!group->elements.get()) {
        if (begin != 0 || end != 0)
            outOfBounds(group);
        setElements(group, inserted.empty() ? nullptr : elementVector(group, inserted));
        return nullptr;
    }
    // As in replaceText, an empty request returns before the range check.
    if (begin == end && inserted.empty())
        return nullptr;
    int32_t count = static_cast<int32_t>(group->count());
    // A reversed range is refused like any other bad range.
    if (begin < 0 || begin > count || end < 0 || end > count || end < begin)
        outOfBounds(group);
    // With [a, b, c, d], 1, 3 and [x] inserted, removed is [b, c] and the group ends up as [a, x,
    // d].
    std::vector<ContentElementObject*> current = entriesOf(group->elements.get());
    std::vector<ContentElementObject*> removed(current.begin() + begin, current.begin() + end);
    TypedVectorObject* result = elementVector(group, removed);
    // The start of the change has to be read while the removed elements still have their parent
    // and the old list is in place; once detached they no longer know their position.
    int32_t firstChanged = -1;
    for (ContentElementObject* element : removed) {
        if (element && firstChanged < 0)
            firstChanged = element->textBlockBeginIndex();
    }
    // Detaching comes before the insertion below, so an element that was below a removed group
    // gets its new block and parent afterwards and keeps them. Callers pass false when the removed
    // elements already belong to another group.
    if (detach) {
        for (ContentElementObject* element : removed) {
            if (!element)
                continue;
            element->groupElement = nullptr;
            element->setTextBlock(nullptr);
        }
    }
    current.erase(current.begin() + begin, current.begin() + end);
    current.insert(current.begin() + begin, inserted.begin(), inserted.end());
    // The new list must be in the group before the inserted elements are asked for their index
    // below, as textBlockBeginIndex looks for them in it.
    group->elements = elementVector(group, current);
    for (ContentElementObject* element : inserted) {
        if (!element)
            continue;
        element->groupElement = group;
        if (TextBlockObject* block = group->textBlock.get())
            element->setTextBlock(block);
        // With nothing removed there was no old position to read, so the first inserted element,
        // now linked to the group, tells where the change starts.
        if (removed.empty() && firstChanged < 0)
            firstChanged = element->textBlockBeginIndex();
    }
    // firstChanged is still -1 when the group is in no block or only null entries were involved.
    if (invalidate && firstChanged >= 0 && group->textBlock.get())
        invalidateFrom(group, firstChanged);
    return result;
}

// new C(arguments...) of an API class.
mvmplus::BaseObject* constructApi(const mvmplus::BaseObject* self, uint32_t number, std::initializer_list<Atom> args)
{
    // The class itself takes slot 0 of argv and is not counted: two arguments make three atoms and
    // a count of 2. Callers cast the result to the class the number stands for, so the two must
    // match.
    mvmplus::ClassClosure* cls = playerToplevel(self)->apiClass(number);
    std::vector<Atom> argv { cls->toAtom() };
    argv.insert(argv.end(), args.begin(), args.end());
    return mvmplus::atomObject(cls->construct(static_cast<int32_t>(args.size()), argv.data()));
}

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ContentElementObject;
using tapestry::GraphicElementObject;
using tapestry::GroupElementObject;
using tapestry::TextElementObject;

// ContentElement.

tapestry::TextBlockObject* ContentElement_textBlock_get(ContentElementObject* self) { return self->textBlock.get(); }

int32_t ContentElement_textBlockBeginIndex_get(ContentElementObject* self) { return self->textBlockBeginIndex(); }

tapestry::ElementFormatObject* ContentElement_elementFormat_get(ContentElementObject* self)
{
    return self->elementFormat.get();
}

// A format in use is locked from then on.
void ContentElement_elementFormat_set(ContentElementObject* self, tapestry::ElementFormatObject* value)
{
    // The characters keep their indexes when the format changes, so only this element's own range
    // is invalid, not the rest of the block.
    self->invalidateOwnCharacters();
    self->elementFormat = value;
    if (value && !value->locked)
        value->locked = 1;
}

tapestry::EventDispatcherObject* ContentElement_eventMirror_get(ContentElementObject* self)
{
    return self->eventMirror.get();
}

void ContentElement_eventMirror_set(ContentElementObject* self, tapestry::EventDispatcherObject* value)
{
    // The mirror touches neither characters nor formats, so no lines are invalidated.
    self->eventMirror = value;
}

GroupElementObject* ContentElement_groupElement_get(ContentElementObject* self) { return self->groupElement.get(); }

String* ContentElement_rawText_get(ContentElementObject* self) { return self->rawText(); }

String* ContentElement_text_get(ContentElementObject* self) { return self->text(); }

String* ContentElement_textRotation_get(ContentElementObject* self)
{
    return tapestry::rotationName(self, self->textRotation);
}

void ContentElement_textRotation_set(ContentElementObject* self, String* value)
{
    // Must come first: the name is compared through this pointer further down.
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, "textRotation");
    // Below a rotated group every assignment is refused, even "rotate0", since the check runs
    // before the name is read.
    if (GroupElementObject* group = self->groupElement.get(); group && group->rotatedFromHere())
        tapestry::invalidParameter(self);
    // The same rule seen from above: a group with rotated text somewhere below it cannot take a
    // rotation of its own.
    if (dynamic_cast<GroupElementObject*>(self) && tapestry::holdsRotatedText(self))
        tapestry::invalidParameter(self);
    int32_t code = -1;
    for (int32_t i = 0; i < 4; ++i) {
        if (value->equalsLatin1(tapestry::kRotationNames[i]))
            code = i;
    }
    // Only the four exact names are accepted. The rotation is stored after this test, so a bad
    // name leaves the old one in force.
    if (code < 0)
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "textRotation");
    self->textRotation = code;
    self->invalidateOwnCharacters();
}

// TextElement.

void TextElement_text_set(TextElementObject* self, String* value) { self->setText(value); }

void TextElement_replaceText(TextElementObject* self, int32_t beginIndex, int32_t endIndex, String* newText)
{
    self->replaceText(beginIndex, endIndex, newText, true);
}

// GraphicElement.

tapestry::DisplayObject* GraphicElement_graphic_get(GraphicElementObject* self) { return self->graphic.get(); }

void GraphicElement_graphic_set(GraphicElementObject* self, tapestry::DisplayObject* value)
{
    // Without a holder the graphic is only stored. With one, the old graphic is removed only if
    // the holder still contains it, and the new one is added in its place.
    auto* holder = dynamic_cast<tapestry::DisplayObjectContainer*>(self->holder.get());
    if (tapestry::DisplayObject* old = self->graphic.get();
        old && holder && holder->numChildren() > 0 && holder->contains(old))
        holder->removeChild(old);
    self->graphic = value;
    if (value && holder)
        holder->addChild(value);
}

double GraphicElement_elementHeight_get(GraphicElementObject* self) { return self->elementHeight; }

void GraphicElement_elementHeight_set(GraphicElementObject* self, double value)
{
    self->elementHeight = value;
    // The range has length 1 because a graphic is a single placeholder character.
    if (self->textBlock.get())
        self->textBlock.get()->invalidateCharRange(self->textBlockBeginIndex(), 1, true);
}

double GraphicElement_elementWidth_get(GraphicElementObject* self) { return self->elementWidth; }

void GraphicElement_elementWidth_set(GraphicElementObject* self, double value)
{
    self->elementWidth = value;
    if (self->textBlock.get())
        self->textBlock.get()->invalidateCharRange(self->textBlockBeginIndex(), 1, true);
}

// GroupElement.

int32_t GroupElement_elementCount_get(GroupElementObject* self) { return static_cast<int32_t>(self->count()); }

ContentElementObject* GroupElement_getElementAt(GroupElementObject* self, int32_t index)
{
    // An index out of range raises an error here, whereas at would quietly give null.
    if (!self->elements.get() || index < 0 || index >= static_cast<int32_t>(self->count()))
        tapestry::outOfBounds(self);
    return self->at(static_cast<uint32_t>(index));
}

void GroupElement_setElements(GroupElementObject* self, BaseObject* value)
{
    // A value that is not a typed vector becomes null here and so drops the list.
    tapestry::setElements(self, dynamic_cast<TypedVectorObject*>(value));
}

// Puts a new group around [beginIndex, endIndex): [a, b, c, d] with 1, 3 becomes [a, G, d], where
// G holds b and c. Equal indexes pass and insert a group built from an empty vector.
GroupElementObject* GroupElement_groupElements(GroupElementObject* self, int32_t beginIndex, int32_t endIndex)
{
    int32_t count = static_cast<int32_t>(self->count());
    // A negative endIndex needs no test of its own: it is either below beginIndex or beginIndex is
    // negative too.
    if (endIndex < beginIndex || !self->elements.get() || beginIndex < 0 || beginIndex >= count || endIndex > count)
        tapestry::outOfBounds(self);
    std::vector<ContentElementObject*> grouped = tapestry::entriesOf(self->elements.get());
    grouped = std::vector<ContentElementObject*>(grouped.begin() + beginIndex, grouped.begin() + endIndex);
    // The parent links are cleared first because refusesNewElements turns down an element that
    // still has a group.
    for (ContentElementObject* element : grouped) {
        if (element)
            element->groupElement = nullptr;
    }
    TypedVectorObject* vector = tapestry::elementVector(self, grouped);
    auto* group = static_cast<GroupElementObject*>(
        tapestry::constructApi(self, mvmplus::api::ClassNumber::GroupElement, { vector->toAtom() }));
    // No detaching, as that would cut the elements loose from their new group. The characters and
    // their order stay the same, so no lines are invalidated.
    tapestry::replaceRange(self, beginIndex, endIndex, { group }, false, false);
    return group;
}

// The reverse of groupElements: [a, G, d] with index 1 becomes [a, b, c, d] when G holds b and c.
void GroupElement_ungroupElements(GroupElementObject* self, int32_t groupIndex)
{
    if (!self->elements.get() || groupIndex < 0 || groupIndex >= static_cast<int32_t>(self->count()))
        tapestry::outOfBounds(self);
    auto* group = dynamic_cast<GroupElementObject*>(self->at(static_cast<uint32_t>(groupIndex)));
    if (!group)
        tapestry::invalidParameter(self);
    // An empty group has no children to move up and stays where it is.
    if (group->count() == 0)
        return;
    std::vector<ContentElementObject*> children = tapestry::entriesOf(group->elements.get());
    // Detaching the group also clears the block of its children; the insertion in the same call
    // then gives them this group as parent and its block again.
    tapestry::replaceRange(self, groupIndex, groupIndex + 1, children, false, true);
    // Otherwise the old group would still list children that now belong to this one.
    group->elements = nullptr;
}

// The first element of the range takes over the text of all of them and the others leave the
// group: "ab", "cd" and "ef" with 0, 3 leave one element "abcdef", which keeps its own format.
TextElementObject* GroupElement_mergeTextElements(GroupElementObject* self, int32_t beginIndex, int32_t endIndex)
{
    int32_t count = static_cast<int32_t>(self->count());
    // A reversed range is refused like any other bad range.
    if (!self->elements.get() || beginIndex < 0 || beginIndex >= count || endIndex < 0 || endIndex > count
        || endIndex < beginIndex)
        tapestry::outOfBounds(self);
    // An empty range merges nothing and gives back the text element at beginIndex unchanged.
    if (beginIndex == endIndex) {
        auto* only = dynamic_cast<TextElementObject*>(self->at(static_cast<uint32_t>(beginIndex)));
        if (!only)
            tapestry::invalidParameter(self);
        return only;
    }
    String* merged = self->core()->internConstantString("");
    // The whole range is checked before the group is touched, so a graphic, a group or a null
    // entry in it raises the error with nothing changed.
    for (int32_t i = beginIndex; i < endIndex; ++i) {
        auto* element = dynamic_cast<TextElementObject*>(self->at(static_cast<uint32_t>(i)));
        if (!element)
            tapestry::invalidParameter(self);
        String* part = element->rawText();
        if (part && part->length() > 0)
            merged = merged->append(part);
    }
    auto* first = static_cast<TextElementObject*>(self->at(static_cast<uint32_t>(beginIndex)));
    // Removes all but the first element, without invalidating; setText below does that from the
    // first element's start to the block's end, which covers the removed ones too. For a range of
    // one element this call does nothing.
    tapestry::replaceRange(self, beginIndex + 1, endIndex, {}, false, true);
    first->setText(merged);
    return first;
}

// The given element keeps the tail and a new element before it takes the head: "abcdef" split at 2
// gives a new "ab" followed by the old element with "cdef", which is returned.
TextElementObject* GroupElement_splitTextElement(GroupElementObject* self, int32_t elementIndex, int32_t splitIndex)
{
    if (!self->elements.get() || elementIndex < 0 || elementIndex >= static_cast<int32_t>(self->count()))
        tapestry::outOfBounds(self);
    auto* element = dynamic_cast<TextElementObject*>(self->at(static_cast<uint32_t>(elementIndex)));
    if (!element)
        tapestry::invalidParameter(self);
    String* text = element->m_text.get();
    // Splitting at the length is refused, so the tail is never empty; splitting at 0 is allowed
    // and makes an empty head.
    if (!text || splitIndex < 0 || splitIndex >= text->length())
        tapestry::outOfBounds(self);
    Atom format = element->elementFormat.get() ? element->elementFormat.get()->toAtom() : mvmplus::nullObjectAtom;
    auto* head = static_cast<TextElementObject*>(tapestry::constructApi(
        self, mvmplus::api::ClassNumber::TextElement, { mvmplus::stringAtom(text->substring(0, splitIndex)), format }));
    // Neither this cut nor the insertion invalidates lines, since together they leave the block's
    // characters as they were.
    element->replaceText(0, splitIndex, nullptr, false);
    tapestry::replaceRange(self, elementIndex, elementIndex, { head }, false, true);
    return element;
}

BaseObject* GroupElement_replaceElements(
    GroupElementObject* self, int32_t beginIndex, int32_t endIndex, BaseObject* newElements)
{
    auto* vector = dynamic_cast<TypedVectorObject*>(newElements);
    std::vector<ContentElementObject*> entries = tapestry::entriesOf(vector);
    // The entries are checked against the group as it is now, so an element already in it is
    // refused even if it lies in the range being replaced. Null for newElements gives no entries,
    // and the call just removes the range.
    if (tapestry::refusesNewElements(self, entries))
        tapestry::invalidParameter(self);
    return tapestry::replaceRange(self, beginIndex, endIndex, entries, true, true);
}

ContentElementObject* GroupElement_getElementAtCharIndex(GroupElementObject* self, int32_t charIndex)
{
    // The index counts from the start of this group, not of the block.
    if (charIndex < 0 || !self->elements.get() || charIndex >= self->rawTextLength())
        tapestry::outOfBounds(self);
    int32_t sum = 0;
    for (uint32_t i = 0; i < self->count(); ++i) {
        ContentElementObject* child = self->at(i);
        if (!child)
            continue;
        sum += child->rawTextLength();
        // The first child whose end lies beyond the index holds it. With lengths 2, 0 and 3, index
        // 2 passes over the sums 2 and 2 and finds the third child at 5, so empty children are
        // never returned. A nested group is returned itself, not the element inside it.
        if (sum > charIndex)
            return child;
    }
    tapestry::outOfBounds(self);
}

} // namespace mvmplus::api::native
