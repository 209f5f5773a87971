// The natives of lumen.text::StyleSheet: the style table its scripted half keeps for text fields,
// the CSS, font-list and colour readers over its text (StyleSheetCss.h), and the format a text field
// asks for by style name.

#include "runtime/api/natives/StyleSheetObject.h"
#include "runtime/api/natives/TextFormatObject.h"

#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/StyleSheet.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/StyleSheetCss.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/TextFormatEngine.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>
#include <utility>
#include <vector>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;

// The slot has to hold a valid atom from the start, since gcTrace marks it and the destructor
// releases it.
StyleSheetObject::StyleSheetObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    m_slots._css = mvmplus::nullObjectAtom;
}

// Both references this class holds are given up here: the style table and the atom in the _css
// slot.
StyleSheetObject::~StyleSheetObject()
{
    m_styles = nullptr;
    mvmplus::atomReleaseSlot(&m_slots._css);
}

bool StyleSheetObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The object's own references are marked on the first step only; the cursor then goes on to
    // the base class, whose result tells the collector how tracing continues.
    if (cursor == 0) {
        gc->markObject(m_styles.get());
        gc->markAtom(m_slots._css);
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

// Looks the name up in the style table that script stored and returns the TextFormat found there.
// Script errors do not leave this method: they are reported as uncaught and the caller gets null,
// the same as for a missing table or name.
BaseObject* StyleSheetObject::formatForStyle(const char* name)
{
    if (!m_styles || !name)
        return nullptr;
    mvmplus::MvmCore* core = this->core();
    mvmplus::ExceptionFrame frame(core);
    try {
        // parseCssStyles lower-cases selectors in the same ASCII-only way, so a lookup for "Title"
        // finds the entry stored as "title".
        std::string lower(name);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        Atom key = mvmplus::stringAtom(core->internStringUTF8(lower.data(), static_cast<int32_t>(lower.size())));
        Atom entry = m_styles->getAtomProperty(key);
        BaseObject* format = nullptr;
        // An entry that is not an object counts as no style and raises no error; an object of
        // another class is an ArgumentError.
        if (mvmplus::atomIsObject(entry)) {
            auto* toplevel = PlayerToplevel::of(this);
            if (!toplevel->apiClass(mvmplus::api::ClassNumber::TextFormat)->isInstance(entry))
                toplevel->throwPlayerError(
                    mvmplus::kClassArgumentError, kErrorParameterWrongType, { "0", "TextFormat" });
            format = mvmplus::atomObject(entry);
        }
        // The try frame has to be closed before the normal return; the catch path below opens its
        // own handling instead.
        frame.endTryFrame();
        return format;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // On a core that is not the player's there is no one to report to, and the exception ends
        // here.
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core))
            player->handleUncaughtExceptionForObject(core->currentException(), this);
        return nullptr;
    }
}

// Applies a changed style table to the text fields that use this sheet, on all display lists of
// the host. Without a player core or a host it does nothing.
void StyleSheetObject::update()
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    ScriptHost* host = player ? ScriptHost::of(player) : nullptr;
    if (!host)
        return;
    // Fields are gathered first and restyled in a second pass, so the tree is not touched while
    // its child and sibling links are being followed.
    std::vector<std::pair<SObject*, RichEdit*>> fields;
    for (DisplayList* list : host->displayLists()) {
        // Depth first, each node after its children.
        std::vector<std::pair<SObject*, bool>> stack;
        if (SObject* root = list->getRoot())
            stack.emplace_back(root, false);
        while (!stack.empty()) {
            auto [node, childrenDone] = stack.back();
            stack.pop_back();
            if (!childrenDone) {
                // The node goes back marked as done, beneath its children, and so comes up again
                // after them. For a root with children A and B the order is A, B, root.
                stack.emplace_back(node, true);
                std::vector<SObject*> children;
                for (SObject* child = node->firstChild(); child; child = child->nextSibling())
                    children.push_back(child);
                // Pushed last to first, because the stack hands back the latest entry first.
                for (auto child = children.rbegin(); child != children.rend(); ++child)
                    stack.emplace_back(*child, false);
                continue;
            }
            NodeTextField* field = node->richEdit();
            RichEdit* engine = field ? field->editEngine() : nullptr;
            // Nodes without a text field or an edit engine give null here, as does a style sheet
            // of another kind, and are passed over.
            auto* sheet = engine ? dynamic_cast<const StyleSheetImpl*>(engine->styleSheet()) : nullptr;
            if (sheet && sheet->sheet() == this)
                fields.emplace_back(node, engine);
        }
    }
    for (auto [node, engine] : fields) {
        // The engine is given the sheet it already has, since the sheet object is the same and
        // only its table changed.
        engine->setStyleSheet(engine->styleSheet());
        node->invalidate(SObject::kNeedsRedraw);
    }
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::StyleSheetObject;

namespace {

// A new plain Object of the receiver's toplevel.
BaseObject* newPlainObject(StyleSheetObject* self)
{
    return atomObject(self->toplevel()->objectClass()->newInstance());
}

// The name is interned because it serves as a property key, as in formatForStyle; the value is an
// ordinary new string. Both lengths are passed in bytes of UTF-8.
void setStringProperty(StyleSheetObject* self, BaseObject* object, const std::string& name, const std::string& value)
{
    MvmCore* core = self->core();
    Atom key = stringAtom(core->internStringUTF8(name.data(), static_cast<int32_t>(name.size())));
    object->setAtomProperty(key, stringAtom(core->newStringUTF8(value.data(), static_cast<int32_t>(value.size()))));
}

} // namespace

Atom StyleSheet__styles_get(StyleSheetObject* self)
{
    BaseObject* styles = self->styles();
    return styles ? styles->toAtom() : nullObjectAtom;
}

void StyleSheet__update(StyleSheetObject* self) { self->update(); }

void StyleSheet__styles_set(StyleSheetObject* self, Atom value)
{
    // The check comes before the store, so a refused value leaves the previous table in place.
    if (!atomIsObject(value))
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorParameterWrongType, { "0", "Object" });
    self->setStyles(atomObject(value));
}

// Builds one plain object per selector inside a result object: "p{color:red}" gives { p: { color:
// "red" } }. Null text and a syntax error both give null, while blank text gives an empty object.
Atom StyleSheet__parseCSSInternal(StyleSheetObject* self, String* cssText)
{
    if (!cssText)
        return nullObjectAtom;
    // The UTF-8 text is needed only during the call, since the styles own copies of their strings.
    std::optional<std::vector<tapestry::CssStyle>> styles = tapestry::parseCssStyles(mvmplus::utf8Text(cssText));
    if (!styles)
        return nullObjectAtom;
    BaseObject* result = newPlainObject(self);
    for (const tapestry::CssStyle& style : *styles) {
        BaseObject* properties = newPlainObject(self);
        for (const auto& [name, value] : style.properties)
            setStringProperty(self, properties, name, value);
        MvmCore* core = self->core();
        Atom key
            = stringAtom(core->internStringUTF8(style.selector.data(), static_cast<int32_t>(style.selector.size())));
        result->setAtomProperty(key, properties->toAtom());
    }
    return result->toAtom();
}

// Null stands both for null input and for a list in which no name was found.
String* StyleSheet__parseCSSFontFamily(StyleSheetObject* self, String* fontFamily)
{
    if (!fontFamily)
        return nullptr;
    std::optional<std::string> names = tapestry::parseCssFontFamily(mvmplus::utf8Text(fontFamily));
    if (!names)
        return nullptr;
    return self->core()->newStringUTF8(names->data(), static_cast<int32_t>(names->size()));
}

uint32_t StyleSheet__parseColor(StyleSheetObject*, String* color)
{
    return color ? tapestry::parseCssColor(mvmplus::utf8Text(color)) : 0;
}

} // namespace mvmplus::api::native

namespace tapestry {

// Converts the script's TextFormat to the engine's TextStyle. The const_cast is needed because
// formatForStyle is not const.
const TextStyle* StyleSheetImpl::find(const std::string& lowerName) const
{
    auto* format
        = dynamic_cast<TextFormatObject*>(const_cast<StyleSheetImpl*>(this)->formatForStyle(lowerName.c_str()));
    if (!format)
        return nullptr;
    // The style is converted again on each successful call, so edits to the TextFormat are picked
    // up. The pointer leads into m_found and belongs to this object; finding the same name again
    // overwrites what it points to.
    return &(m_found[lowerName] = textStyleOfRecord(format->record));
}

} // namespace tapestry
