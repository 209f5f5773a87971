// lumen.text::TextField over its node's classic text engine: construction, the properties with
// their strings, errors, redraw and relayout rules, the pixel units, formats and runs, selection,
// line queries and the engine's image children looked up by name.

#include "runtime/api/natives/TextFieldObject.h"

#include "generated/api/ApiLibrary/Graphics.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextLineMetrics.h"
#include "generated/api/ApiLibrary/Ids/TextRun.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibrary/Objects/TextLineMetrics.h"
#include "generated/api/ApiLibrary/TextField.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/TextFormatObject.h"
#include "runtime/display/MovieTextField.h"
#include "runtime/movie/ContainerOperations.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/TextFormatEngine.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

namespace tapestry {

namespace {

// The bounds of a script-made field: 100 by 100 pixels.
constexpr int32_t kScriptFieldSize = 2000;
// The compatibility flags of the file-version-11 and -15 fixes of the selection natives (the extra
// byte's bits of levels 9 and 12).
constexpr uint32_t kCompatibilitySelectionFixes = 0x08u << 16;
constexpr uint32_t kCompatibilityReplaceSelectionFixes = 0x20u << 16;

} // namespace

TextFieldObject::TextFieldObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : InteractiveObject(vtable, delegate)
{
    constructField();
}

// The node holds this object, so its engine never outlives the style-sheet holder it was given; the
// node may already be finalized here.
TextFieldObject::~TextFieldObject() = default;

// The engine hangs from the node but is counted here, and at a fixed size: text and formats it
// holds on the heap aren't included, and the figure is the same when the field has no engine.
uint64_t TextFieldObject::bytesUsed() const { return InteractiveObject::bytesUsed() + sizeof(RichEdit); }

void TextFieldObject::dispatchScrollEvent()
{
    // The pseudo frame lasts until the method returns, so listeners run with a named entry beneath
    // them on the call stack.
    mvmplus::CallStackNode frame(core(), mvmplus::pseudoFrameName(core(), "[textScrollEvent]"));
    dispatchSimpleEvent(core()->internConstantString("scroll"), false, false);
}

void TextFieldObject::dispatchChangeEvent()
{
    mvmplus::CallStackNode frame(core(), mvmplus::pseudoFrameName(core(), "[textChangeEvent]"));
    dispatchSimpleEvent(core()->internConstantString("change"), true, false);
}

bool TextFieldObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The style sheet is this class's own member, so it has to be marked here; the base then
    // traces its own part.
    gc->markObject(m_styleSheet.get());
    return InteractiveObject::gcTrace(gc, cursor);
}

// Gives null both for an atom that holds no object and for an object of another class, so one test
// covers both cases.
TextFieldObject* TextFieldObject::fromAtom(mvmplus::Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<TextFieldObject*>(mvmplus::atomObject(atom)) : nullptr;
}

// Binds the object to a node with a text engine. When the object already has a node, that node
// keeps its bounds and selection; otherwise one is made and given the defaults of a script-made
// field. It may throw the invalid-movie error, and it returns quietly when no engine can be had,
// which is why the rest of the class tests engine() for null.
void TextFieldObject::constructField()
{
    CorePlayer* player = this->player();
    // Throws the invalid-movie error with the URL of the current security context, or with an
    // empty string when there is no player, context or URL to name.
    auto throwInvalid = [&] {
        SecurityContext* context = player ? player->securityContexts().current() : nullptr;
        const char* url = context ? context->url().url() : nullptr;
        auto* core = dynamic_cast<PlayerMvmCore*>(this->core());
        core->throwFormattedError(playerToplevel()->apiClass(core->apiLibrary().invalidSwfError),
            kErrorMovieInvalidData, { core->newStringUTF8(url ? url : "", -1) });
    };
    // An abort that was requested earlier stops the construction before a node is made.
    if (player && player->abortRequested())
        throwInvalid();
    bool scriptMade = false;
    if (!node()) {
        // The host's edit-text node is preferred. With no host, or when the host gives none, a
        // bare node with an empty edit-text character takes its place.
        ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
        SObject* placed = host ? host->newEditTextNode() : nullptr;
        if (placed)
            setSObject(placed);
        else
            createNodeWithEmptyCharacter(SCharacter::kEditText);
        scriptMade = true;
        // The defaults are read-only, which the type property reports as "dynamic", and a
        // remembered selection of -1 to -1. The layout is invalidated after the bounds are set, so
        // that it is worked out against the new box.
        if (MovieTextField* text = MovieTextField::attach(node())) {
            RichEdit& field = text->field();
            field.flags |= RichEdit::kReadOnly;
            field.setBounds(SRECT { 0, kScriptFieldSize, 0, kScriptFieldSize });
            field.setSavedSelection(-1, -1);
            field.invalidateLayout();
        }
    }
    SObject* bound = node();
    // The character is turned into edit text and the player asked to abort before the throw,
    // because nothing after throwInvalid() runs. The abort request is also what the test at the
    // top of this method looks at.
    if (bound && bound->character() && bound->character()->type != SCharacter::kEditText) {
        // A script class linked to a symbol of another kind.
        bound->character()->type = SCharacter::kEditText;
        if (player)
            player->requestAbort();
        throwInvalid();
    }
    (void)scriptMade;
    // A node that was there from the start hasn't been through the attach above, so it gets its
    // text engine here. For a node made above this is a second call on the same node.
    if (bound)
        MovieTextField::attach(bound);
    RichEdit* field = engine();
    if (!field)
        return;
    field->flags |= kScriptedFlag;
    // A field that isn't read-only takes input and so asks for the soft keyboard. The type setter
    // keeps this flag in step when the field changes between "input" and "dynamic".
    setFlag(kNeedsSoftKeyboard, !(field->flags & RichEdit::kReadOnly));
}

// Null when there is no node, when the node carries no editable text, or when that text has no
// engine. Callers test for it and then return a default value or do nothing.
RichEdit* TextFieldObject::engine() const
{
    NodeTextField* text = node() ? node()->richEdit() : nullptr;
    return text ? text->editEngine() : nullptr;
}

// Like engine(), but with the device matrix brought up to date first. The size and scroll getters
// and the point queries come through here, because twipsToPixels() converts the lengths of
// device-font fields with that matrix.
RichEdit* TextFieldObject::measuredEngine() const
{
    NodeTextField* text = node() ? node()->richEdit() : nullptr;
    if (!text)
        return nullptr;
    text->syncDeviceMatrix();
    return text->editEngine();
}

bool TextFieldObject::hasFocus() const
{
    // The display list holds the focus as a node, so a field that has no node or sits on no
    // display list doesn't count as focused.
    DisplayList* list = displayList();
    return list && node() && list->focusedObject == node();
}

void TextFieldObject::redraw()
{
    if (node())
        node()->invalidate(1);
}

// ---- images ----

namespace {

// Runs the body under its own exception frame; an error is reported as uncaught for the field.
template <class Body> void reportingErrors(TextFieldObject* field, Body&& body)
{
    // Nothing is thrown on to the caller, so a result has to leave the body through a captured
    // variable. The image makers start theirs at null and set it after the steps that may throw,
    // so an error before that point makes them return null.
    mvmplus::MvmCore* core = field->core();
    mvmplus::ExceptionFrame frame(core);
    try {
        body();
        // The frame has to be ended on the way out without an error, and switched to catching
        // before a thrown one is handled; the two calls exclude each other.
        frame.endTryFrame();
    } catch (mvmplus::Exception* thrown) {
        frame.beginCatchFrame();
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core))
            player->handleUncaughtExceptionForObject(thrown, field);
    }
}

// The toplevel and domain the field's movie runs its scripts in, current while the scope lasts,
// with the movie's code context pushed (unless the running code's may serve and there is one).
struct MovieCodeScope {
    // The toplevel comes from the movie when there are both a host and a movie, else from the
    // field itself, and then the domain stays null. hasCode tells the caller whether some code
    // context is in force: the running one, if it may serve, or one made here for the movie's
    // domain and version.
    explicit MovieCodeScope(TextFieldObject* field, bool runningCodeServes = false)
    {
        auto* core = dynamic_cast<PlayerMvmCore*>(field->core());
        ScriptHost* host = ScriptHost::of(core);
        ScriptPlayer* movie = field->node() ? field->node()->movie() : nullptr;
        toplevel = host && movie ? host->toplevelForMovie(movie) : PlayerToplevel::of(field);
        domain = host && movie ? host->domainOfMovie(movie) : nullptr;
        running.emplace(field->core(), toplevel);
        hasCode = runningCodeServes && field->core()->currentCodeContext();
        // No context is pushed when the running code's serves or when there is no domain to make
        // one for. The movie is known to be non-null here, because the domain is set only when it
        // is.
        if (!hasCode && core && domain) {
            frame.emplace(core, core->newCodeContext(domain, movie->getVersion()));
            hasCode = true;
        }
    }
    PlayerToplevel* toplevel = nullptr;
    mvmplus::DomainEnv* domain = nullptr;
    bool hasCode = false;
    // Declared before the method frame on purpose: members are destroyed in reverse order, so the
    // pushed code context goes first and the toplevel is put back after it.
    std::optional<mvmplus::CurrentToplevelScope> running;
    std::optional<mvmplus::MethodFrame> frame;
};

mvmplus::String* stringOfUtf8(mvmplus::MvmCore* core, const std::string& text)
{
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

mvmplus::Atom constructClass(mvmplus::ClassClosure* cls, std::initializer_list<mvmplus::Atom> arguments)
{
    // The first entry is the class itself as the receiver, and argc leaves it out: with one
    // argument argc is 1 and two entries are filled. The array has room for three arguments, so a
    // longer list needs a larger one.
    mvmplus::Atom argv[4] = { cls->toAtom() };
    int32_t argc = 0;
    for (mvmplus::Atom argument : arguments)
        argv[++argc] = argument;
    return cls->construct(argc, argv);
}

} // namespace

// Errors are reported inside this method and not passed on, so a caller that hands over a refused
// child carries on after the call.
void TextFieldObject::addImageChild(DisplayObject* child)
{
    reportingErrors(this, [&] {
        PlayerToplevel* top = PlayerToplevel::of(this);
        if (!child)
            top->throwNullArgument("child");
        if (child == this)
            top->throwPlayerError(mvmplus::kClassArgumentError, kErrorAddChildToItself, {});
        SObject* own = node();
        SObject* childNode = child->node();
        // The walk starts at the field's own node and goes up through its parents. Meeting the
        // child there means the field lies inside it, and inserting it would close a loop in the
        // tree.
        for (SObject* p = own; p && childNode; p = p->parent()) {
            if (p == childNode)
                top->throwPlayerError(mvmplus::kClassArgumentError, kErrorAddChildToDescendant, {});
        }
        // Inserting at childCount puts the new child after the images already there. A child
        // without a node, or a field without one, is left alone and no error is raised.
        if (own && childNode)
            SObject::insertChild(childNode, own, own->childCount(), true);
    });
}

void TextFieldObject::removeImageChild(DisplayObject* child)
{
    reportingErrors(this, [&] {
        PlayerToplevel* top = PlayerToplevel::of(this);
        if (!child)
            top->throwNullArgument("child");
        SObject* childNode = child->node();
        // A missing node on either side counts as "not a child", so the same argument error covers
        // it and the removal below can rely on both nodes.
        if (!childNode || !node() || childNode->parent() != node())
            top->throwPlayerError(mvmplus::kClassArgumentError, kErrorNotAChildOfCaller, {});
        removeObject(player(), childNode, true);
    });
}

// A Video is made at the image's size; any other class must make a display object. A sprite
// that is no MovieClip stands still.
SObject* TextFieldObject::createImageFromClass(
    const std::string& className, const std::string& id, double width, double height)
{
    SObject* made = nullptr;
    // The scope is opened outside reportingErrors so that the movie's toplevel and code context
    // stay in force for the whole body and also while an error is being reported.
    MovieCodeScope scope(this);
    reportingErrors(this, [&] {
        mvmplus::MvmCore* core = this->core();
        PlayerToplevel* top = scope.toplevel;
        mvmplus::String* name = stringOfUtf8(core, className);
        // Without a movie domain the class is looked up in the domain of the API's own classes
        // instead.
        mvmplus::ClassClosure* cls = scope.domain ? top->getClassByNameIn(scope.domain, name)
                                                  : top->getClassByNameIn(top->apiDomainEnv(), name);
        mvmplus::ClassClosure* video = top->apiClass(mvmplus::api::ClassNumber::Video);
        mvmplus::Atom value;
        // The test holds for Video itself and for classes derived from it. Their constructor gets
        // the size in pixels while the image size comes in twips, so 6400 by 4800 is passed as 320
        // by 240.
        if (cls->ivtable()->traits()->isSubtypeOf(video->ivtable()->traits()))
            value = constructClass(
                cls, { mvmplus::numberAtom(core, width / 20), mvmplus::numberAtom(core, height / 20) });
        else
            value = constructClass(cls, {});
        // The constructed value may turn out not to be an object or not to be a display object.
        // Both give null here and end in the type error that names the class.
        auto* child = mvmplus::atomIsObject(value) ? DisplayObject::fromAtom(value) : nullptr;
        if (!child)
            top->throwPlayerError(mvmplus::kClassTypeError, kErrorSymbolClassNotDisplayObject, { className.c_str() });
        SObject* childNode = child->node();
        SCharacter* character = childNode ? childNode->character() : nullptr;
        if (character && (character->type == SCharacter::kSprite || character->type == SCharacter::kMovieCopy)
            && !child->hasFlag(DisplayObject::kIsMovieClip)) {
            if (ScriptThread* timeline = childNode->thread())
                timeline->stop();
        }
        addImageChild(child);
        // The image's id becomes the instance name, which is what getImageReference() compares
        // when a script asks for the image.
        if (!id.empty())
            child->setName(stringOfUtf8(core, id));
        made = child->node();
    });
    return made;
}

// A white box of the size (twips) drawn in a new Sprite.
SObject* TextFieldObject::createImagePlaceholder(double width, double height)
{
    SObject* made = nullptr;
    // The Sprite class and the constructor call come from the toplevel of the field's movie, which
    // this scope makes current.
    MovieCodeScope scope(this);
    reportingErrors(this, [&] {
        mvmplus::MvmCore* core = this->core();
        PlayerToplevel* top = scope.toplevel;
        mvmplus::Atom sprite = constructClass(top->apiClass(mvmplus::api::ClassNumber::Sprite), {});
        DisplayObject* child = DisplayObject::fromAtom(sprite);
        GraphicsObject* graphics = GraphicsObject::of(child);
        namespace native = mvmplus::api::native;
        native::Graphics_beginFill(graphics, 0xFFFFFF, 100);
        native::Graphics_lineStyle(
            graphics, 0, 0xFFFFFF, 100, false, core->internConstantString("normal"), nullptr, nullptr, 3);
        // The drawing calls work in pixels, so the size is divided by 20: a placeholder of 2000 by
        // 1000 twips is drawn as 100 by 50.
        native::Graphics_drawRect(graphics, 0, 0, width / 20, height / 20);
        native::Graphics_endFill(graphics);
        addImageChild(child);
        made = child->node();
    });
    return made;
}

// A Loader of the url in a new domain below the current one; the load's own errors are dropped.
SObject* TextFieldObject::createImageLoader(const std::string& url, const std::string& id, bool checkPolicyFile)
{
    SObject* made = nullptr;
    // Passing true lets the code that is already running serve as the context of the load; the
    // movie's own context is pushed only when no code is running.
    MovieCodeScope scope(this, true);
    // With no code context to load under, null is returned before a Loader is made.
    if (!scope.hasCode)
        return nullptr;
    reportingErrors(this, [&] {
        mvmplus::MvmCore* core = this->core();
        PlayerToplevel* top = scope.toplevel;
        mvmplus::Atom request = constructClass(top->apiClass(mvmplus::api::ClassNumber::URLRequest), {});
        top->setPublicProperty(request, "url", mvmplus::stringAtom(stringOfUtf8(core, url)));
        mvmplus::Atom loaderAtom = constructClass(top->apiClass(mvmplus::api::ClassNumber::Loader), {});
        auto* loader = dynamic_cast<LoaderObject*>(mvmplus::atomObject(loaderAtom));
        if (!id.empty())
            loader->setName(stringOfUtf8(core, id));
        mvmplus::ClassClosure* domainClass = top->apiClass(mvmplus::api::ClassNumber::ApplicationDomain);
        mvmplus::Atom current = top->getPublicProperty(domainClass->toAtom(), "currentDomain");
        mvmplus::Atom domain = constructClass(domainClass, { current });
        // The Loader is inserted, tied to the field and recorded as the result before load() is
        // called. A load that throws at once therefore still leaves the Loader among the children
        // and returns its node.
        addImageChild(loader);
        loader->setImageField(this);
        made = loader->node();
        // This inner frame keeps an error thrown by load() from reaching reportingErrors, which
        // would report it as uncaught for the field.
        mvmplus::ExceptionFrame frame(core);
        try {
            loader->load(request, checkPolicyFile, domain, mvmplus::nullObjectAtom, nullptr, mvmplus::nullObjectAtom, 0,
                true, core->internConstantString("onDemand"));
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
        }
    });
    return made;
}

// ---- text input ----

RichEdit* TextFieldObject::focusedEngine(SObject*& focus) const
{
    // The text-input methods act on whatever node has the focus in this field's display list,
    // which need not be this field. When an engine is returned, focus is non-null as well, so
    // callers use it without a further test; when null is returned, focus may still name a node
    // that holds no text.
    DisplayList* list = displayList();
    focus = list ? list->focusedObject : nullptr;
    NodeTextField* text = focus ? focus->richEdit() : nullptr;
    return text ? text->editEngine() : nullptr;
}

namespace {

Utf16Buffer bufferOf(const std::u16string& text)
{
    Utf16Buffer buffer;
    buffer.units.assign(text.begin(), text.end());
    return buffer;
}

} // namespace

// Typed input: the filters of typed text apply.
bool TextFieldObject::insertText(const std::u16string& text)
{
    SObject* focus = nullptr;
    RichEdit* field = focusedEngine(focus);
    // False tells the caller that the text went nowhere, either because no text field has the
    // focus or because the focused one can't be edited.
    if (!field || field->notEditable())
        return false;
    Utf16Buffer units = bufferOf(text);
    field->insertBuffer(units, true, true);
    // The event and the redraw belong to the focused node and not to this object. A focused node
    // whose script object is no TextField, or that has none, is changed without an event.
    if (TextFieldObject* changed = dynamic_cast<TextFieldObject*>(focus->getScriptObject()))
        changed->dispatchChangeEvent();
    focus->invalidate(1);
    return true;
}

void TextFieldObject::updateComposition(const std::u16string& text, int32_t selectionStart, int32_t selectionEnd)
{
    SObject* focus = nullptr;
    RichEdit* field = focusedEngine(focus);
    // A field that can't be edited ignores the composition, as do the typed and confirmed text
    // paths.
    if (!field || field->notEditable())
        return;
    field->setComposition(bufferOf(text), selectionStart, selectionEnd);
    focus->invalidate(1);
}

// The field's own textInput listeners may refuse the text; the engine then confirms nothing.
void TextFieldObject::confirmComposition(const std::u16string& text)
{
    SObject* focus = nullptr;
    RichEdit* field = focusedEngine(focus);
    // Both ends start at 0, so a missing engine and an engine with no composition look alike: an
    // empty range, and nothing is confirmed.
    int32_t start = 0, end = 0;
    if (field)
        field->getComposition(start, end);
    if (!field || start >= end || field->notEditable())
        return;
    field->insertComposedText(bufferOf(text));
    focus->invalidate(1);
}

bool TextFieldObject::getTextBounds(int32_t charIndex, TextBounds& out)
{
    SObject* focus = nullptr;
    RichEdit* field = focusedEngine(focus);
    SRECT box;
    // False means there is no focused text field or the engine has no box for that index; out is
    // left as it was.
    if (!field || !field->getCharBoundaries(charIndex, false, box))
        return false;
    // The engine's offsets are subtracted as it stores them.
    double shiftX = field->scrollH();
    // The vertical offset is taken off only for a focused node of version 12 or lower. From
    // version 13 on, the top and bottom are just the box's own values divided by 20.
    double shiftY = focus->getVersion() <= 12 ? field->heightAboveScroll() : 0;
    out = { box.xmin / 20.0 - shiftX, box.ymin / 20.0 - shiftY, box.xmax / 20.0 - shiftX, box.ymax / 20.0 - shiftY };
    return true;
}

bool TextFieldObject::getCompositionRange(int32_t& start, int32_t& end)
{
    SObject* focus = nullptr;
    RichEdit* field = focusedEngine(focus);
    if (!field)
        return false;
    // The range is written even when it's empty and the result is false. Without an engine neither
    // value is touched, so a caller should look at them only after true.
    field->getComposition(start, end);
    return start < end;
}

bool TextFieldObject::getSelection(int32_t& anchor, int32_t& active, bool& editable)
{
    SObject* focus = nullptr;
    RichEdit* field = focusedEngine(focus);
    if (!field)
        return false;
    // The two ends are handed out in ascending order, so the direction of the selection is lost: a
    // start of 9 and an end of 4 come out as anchor 4 and active 9.
    anchor = std::min(field->selectionStart(), field->selectionEnd());
    active = std::max(field->selectionStart(), field->selectionEnd());
    editable = !field->notEditable();
    return true;
}

void TextFieldObject::selectRange(int32_t anchor, int32_t active)
{
    SObject* focus = nullptr;
    if (!focusedEngine(focus))
        return;
    // The request goes through the focused object's own setSelection(), so the compatibility rules
    // and the handling of the remembered selection apply here just as for a script call.
    if (auto* object = dynamic_cast<TextFieldObject*>(DisplayObject::fromNode(focus)))
        object->setSelection(anchor, active);
}

bool TextFieldObject::getTextInRange(int32_t begin, int32_t end, std::u16string& out)
{
    SObject* focus = nullptr;
    RichEdit* field = focusedEngine(focus);
    // A reversed range fails and leaves out untouched. An empty range, where begin equals end, is
    // passed on to the engine.
    if (!field || end < begin)
        return false;
    Utf16Buffer text = field->getTextUtf16(begin, end, 0);
    out.assign(text.units.begin(), text.units.end());
    return true;
}

bool TextFieldObject::tabEnabledDefault()
{
    // Fields that take input can be reached by tabbing unless told otherwise; read-only fields,
    // and those without an engine, can't.
    RichEdit* field = engine();
    return field && !(field->flags & RichEdit::kReadOnly);
}

void TextFieldObject::setFormatFlag(uint32_t bit, bool value)
{
    RichEdit* field = engine();
    if (!field)
        return;
    // Comparing with the whole mask means that, if bit held several bits, it would count as set
    // only when all of them are. An unchanged value skips both the write and the redraw.
    bool current = (field->flags & bit) == bit;
    if (value != current) {
        field->flags = value ? (field->flags | bit) : (field->flags & ~bit);
        // The present lines break again under the new wrapping (the layout follows its box).
        if (bit == RichEdit::kWordWrap)
            field->setBounds(field->bounds());
        redraw();
    }
    // This part runs even when the flag already had the value. Setting embedded outlines to true
    // drops the layout from content version 18 on. Setting them to false invalidates the whole
    // display list and the layout, and does neither when the field is on no display list.
    if (bit == RichEdit::kUseOutlines) {
        CorePlayer* player = this->player();
        if (value) {
            if (player && player->getContentVersion() >= 18)
                field->invalidateLayout();
        } else if (DisplayList* list = displayList()) {
            list->invalidateAll();
            field->invalidateLayout();
        }
    }
}

// The vector (v, 0) through the inverse device matrix (a device-font field with a transform), its
// length in 32-bit floats, truncated, in pixels.
double TextFieldObject::twipsToPixels(int32_t twips) const
{
    RichEdit* field = engine();
    if (!field)
        return 0;
    // The bound variable is synced before the matrix and the embedded state are read.
    field->syncVariable();
    const MATRIX& m = field->deviceMatrix();
    float x = static_cast<float>(twips);
    float y = 0;
    // Only device-font fields are converted. With a matrix that scales by 2 (a and d are 2, b and
    // c are 0) det is 4, so 200 twips become 2 / 4 * 200 = 100 and the result is 5 pixels; an
    // embedded field gives 10.
    if (!field->embedded() && !m.isIdentity()) {
        double a = m.getA(), b = m.getB(), c = m.getC(), d = m.getD();
        double det = a * d - b * c;
        // A matrix that flattens everything has no inverse. The division is skipped and the length
        // goes through unconverted.
        if (det != 0) {
            x = static_cast<float>(d / det * twips);
            y = static_cast<float>(-b / det * twips);
        }
    }
    float length = std::sqrt(x * x + y * y);
    // Truncation happens in twips, before the division, so results are steps of 0.05 pixel: a
    // length of 205.9 becomes 205 and then 10.25.
    return static_cast<int32_t>(length) / 20.0;
}

// The way back from twipsToPixels(): the vector (v, 0) goes through the device matrix itself, not
// its inverse. With a scale of 2, 5 pixels are 100 twips and come out as 200. No identity test is
// needed, since an identity matrix leaves the vector as it is.
int32_t TextFieldObject::pixelsToTwips(double pixels) const
{
    RichEdit* field = engine();
    float x = static_cast<float>(pixels * 20);
    float y = 0;
    if (field && !field->embedded()) {
        const MATRIX& m = field->deviceMatrix();
        float v = x;
        x = static_cast<float>(m.getA() * v);
        y = static_cast<float>(m.getB() * v);
    }
    float length = std::sqrt(x * x + y * y);
    // The test is written as a negation so that NaN fails it too. As a float the constant rounds
    // up to 2 to the power 31, so lengths from there on, which don't fit an int32_t, give
    // INT32_MAX.
    if (!(length < 2147483647.0f))
        return INT32_MAX;
    return static_cast<int32_t>(length);
}

// Turns the API's index pair, where -1 stands for "not given", into a begin and an end. In a text
// of 10 units, (-1, -1) gives 0 to 10, (3, -1) gives 3 to 4, (-1, 5) gives 0 to 5, and (2, 6)
// stays as it is.
void TextFieldObject::checkFormatRange(int32_t beginIndex, int32_t endIndex, int32_t& begin, int32_t& end)
{
    RichEdit* field = engine();
    int32_t length = field ? field->textLength() : 0;
    // The begin index has to lie below the length and a given end index has to be between 1 and
    // the length. In an empty text, or without an engine, just (-1, -1) passes and gives the range
    // 0 to 0.
    if (beginIndex < -1 || beginIndex >= length || !(endIndex == -1 || (endIndex >= 1 && endIndex <= length)))
        toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    if (beginIndex == -1 && endIndex == -1) {
        begin = 0;
        end = length;
        return;
    }
    begin = beginIndex == -1 ? 0 : beginIndex;
    end = endIndex == -1 ? begin + 1 : endIndex;
}

// The result is a new format object that isn't tied to the field, so changing it has no effect
// until it's set again. Without an engine its record stays as create() made it.
TextFormatObject* TextFieldObject::newFormatOfRange(int32_t begin, int32_t end)
{
    TextFormatObject* format = TextFormatObject::create(playerToplevel());
    if (RichEdit* field = engine())
        readTextFormatRange(format->record, *field, begin, end);
    return format;
}

TextFormatObject* TextFieldObject::newDefaultFormat()
{
    TextFormatObject* format = TextFormatObject::create(playerToplevel());
    // The defaults are the engine's own settings, read without looking at the formats of a range
    // of the text.
    if (RichEdit* field = engine())
        readTextFormatDefaults(format->record, *field);
    return format;
}

void TextFieldObject::setStyleSheet(StyleSheetObject* sheet)
{
    RichEdit* field = engine();
    // Recorded before the engine is tested, so the object keeps the sheet even when there is no
    // engine to give it to.
    m_styleSheet = sheet;
    if (!field)
        return;
    if (!sheet) {
        // The engine lets go of the holder before the holder is destroyed; in the other order it
        // would keep a pointer to freed memory.
        field->setStyleSheet(nullptr);
        m_styleSheetHolder.reset();
        return;
    }
    if (!m_styleSheetHolder || m_styleSheetHolder->sheet() != sheet) {
        auto holder = std::make_unique<StyleSheetImpl>(sheet);
        // The engine is switched to the new holder while the old one still exists. The move on the
        // next line then destroys the old holder, so these two steps can't change places.
        field->setStyleSheet(holder.get());
        m_styleSheetHolder = std::move(holder);
    } else {
        // Setting the same sheet again reuses the holder but still passes it to the engine.
        field->setStyleSheet(m_styleSheetHolder.get());
    }
}

void TextFieldObject::setSelection(int32_t beginIndex, int32_t endIndex)
{
    RichEdit* field = engine();
    if (!field)
        return;
    // A field on no display list counts as showing its selection. Otherwise the selection shows
    // while the field has focus or alwaysShowSelection is on.
    bool shown = true;
    if (displayList())
        shown = hasFocus() || field->alwaysShowSelection;
    // The flags belong to the code that is running at this moment, so the same field may follow
    // either rule depending on who calls.
    bool fixes = core()->currentCompatibilityFlags() & kCompatibilitySelectionFixes;
    // The live selection is changed when it shows, or when the fixes are in force. The last
    // argument is true only with the fixes and a hidden selection, so code without them gets the
    // same call as before.
    if (fixes || shown) {
        bool zero = beginIndex == 0 && endIndex == 0;
        int32_t savedStart = field->savedSelectionStart();
        int32_t savedEnd = field->savedSelectionEnd();
        field->setSelection(beginIndex, endIndex, false, !fixes ? false : !shown);
        // Selecting 0 to 0 on a field that shows its selection leaves the remembered selection as
        // it was; the two values read above are put back after the engine's call.
        if (zero && shown)
            field->setSavedSelection(savedStart, savedEnd);
        return;
    }
    // Without the fixes a hidden field changes just its remembered selection, held within the
    // text: in a text of 10 units, -3 and 50 become 0 and 10.
    int32_t length = field->textLength();
    field->setSavedSelection(std::clamp(beginIndex, 0, length), std::clamp(endIndex, 0, length));
}

void TextFieldObject::setAlwaysShowSelection(bool value)
{
    RichEdit* field = engine();
    // A repeated value returns early; otherwise switching off twice would overwrite the remembered
    // selection with the 0 to 0 left by the first time.
    if (!field || field->alwaysShowSelection == value)
        return;
    // A field with focus shows its selection either way, so only the flag changes for it. Without
    // focus, switching on brings the remembered selection back as the live one.
    if (!hasFocus()) {
        if (value) {
            field->restoreSelection();
        } else {
            // The live selection has to be saved before it collapses to 0 to 0, or the collapsed
            // one would be remembered.
            field->saveSelection();
            field->setSelection(0, 0, true, false, false);
        }
        redraw();
    }
    field->alwaysShowSelection = value;
}

void TextFieldObject::replaceText(int32_t beginIndex, int32_t endIndex, mvmplus::String* text)
{
    // The null and style-sheet errors come before the range test. A range that is reversed or
    // negative isn't an error: the call just does nothing.
    if (!text)
        toplevel()->throwNullArgument("text");
    RichEdit* field = engine();
    if (field && field->styleSheet())
        playerToplevel()->throwPlayerError(mvmplus::kClassIllegalOperationError, kErrorStyleSheetTextField, {});
    if (!field || endIndex < beginIndex || beginIndex < 0 || endIndex < 0)
        return;
    // The engine puts text in at its selection, so the range is selected first and the earlier
    // selection set again afterwards. It's asked for by its old numbers, not shifted for the
    // change in length: with 8 to 10 selected, replacing 0 to 5 by one unit asks for 8 to 10
    // again.
    int32_t s = field->selectionStart();
    int32_t e = field->selectionEnd();
    field->setSelection(beginIndex, endIndex, true);
    field->insertString(text, false);
    field->setSelection(std::min(s, e), std::max(s, e), true);
    field->notifyScroll();
    redraw();
}

void TextFieldObject::replaceSelectedText(mvmplus::String* text)
{
    if (!text)
        toplevel()->throwNullArgument("text");
    RichEdit* field = engine();
    if (field && field->styleSheet())
        playerToplevel()->throwPlayerError(mvmplus::kClassIllegalOperationError, kErrorStyleSheetTextField, {});
    if (!field)
        return;
    // With the fix and no focus, the text replaces the remembered selection, the one that the
    // selection properties report then. In the other cases it goes in at the engine's live
    // selection.
    bool fixes = core()->currentCompatibilityFlags() & kCompatibilityReplaceSelectionFixes;
    if (fixes && !hasFocus()) {
        int32_t s = field->selectionStart(), e = field->selectionEnd();
        int32_t rs = field->savedSelectionStart(), re = field->savedSelectionEnd();
        // The remembered range is made live for the insertion, selected again by the same numbers
        // and saved, and then the earlier live selection is set back. Saving has to come before
        // that last step, since it stores whatever is live.
        field->setSelection(rs, re, true);
        field->insertString(text, false);
        field->setSelection(rs, re, true);
        field->saveSelection();
        field->setSelection(std::min(s, e), std::max(s, e), true);
    } else {
        field->insertString(text, false);
    }
    field->notifyScroll();
    redraw();
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::RichEdit;
using tapestry::TextFieldObject;
using tapestry::TextFormatObject;
using tapestry::TextRenderSettings;

namespace {

String* constant(TextFieldObject* self, const char* text) { return self->core()->internConstantString(text); }

String* stringOf(TextFieldObject* self, const tapestry::Utf16Buffer& text)
{
    return self->core()->newStringUTF16(reinterpret_cast<const char16_t*>(text.data()), text.count());
}

TextRenderSettings* renderSettings(TextFieldObject* self)
{
    // The settings come from the node and not from the engine, so the rendering properties can be
    // read and set on a node without an engine.
    return self->node() ? self->node()->getTextRenderSettings() : nullptr;
}

// The anti-alias and grid-fit setters call this after storing their value. The layout is
// invalidated first and then built again from the first line; thickness and sharpness just redraw.
void relayout(TextFieldObject* self)
{
    if (RichEdit* field = self->engine()) {
        field->invalidateLayout();
        field->relayoutFromLine(0, 0);
    }
}

bool flagOf(TextFieldObject* self, uint32_t bit)
{
    RichEdit* field = self->engine();
    // Without an engine each flag reads as unset, so type then reports "input" and selectable
    // reports true.
    return field && (field->flags & bit) == bit;
}

// The selection the API reports: the live one while the field has focus, else the remembered one.
void reportedSelection(TextFieldObject* self, int32_t& start, int32_t& end)
{
    RichEdit* field = self->engine();
    // Both values are set before the engine is tested, because callers pass variables they haven't
    // initialized.
    start = end = 0;
    if (!field)
        return;
    if (self->hasFocus()) {
        start = field->selectionStart();
        end = field->selectionEnd();
    } else {
        start = field->savedSelectionStart();
        end = field->savedSelectionEnd();
    }
}

Atom newRecord(TextFieldObject* self, uint32_t classNumber, std::initializer_list<Atom> arguments)
{
    tapestry::PlayerToplevel* toplevel = tapestry::PlayerToplevel::of(self);
    ClassClosure* cls = toplevel->apiClass(classNumber);
    // The class goes first as the receiver and isn't counted in the argument count. A vector is
    // used because the number of arguments varies: three for a text run, six for line metrics.
    std::vector<Atom> argv;
    argv.push_back(cls->toAtom());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return cls->construct(static_cast<int32_t>(arguments.size()), argv.data());
}

} // namespace

// ---- flags ----

#define TAPESTRY_FLAG_PROPERTY(name, bit)                                                                              \
    bool TextField_##name##_get(TextFieldObject* self) { return flagOf(self, bit); }                                   \
    void TextField_##name##_set(TextFieldObject* self, bool value) { self->setFormatFlag(bit, value); }

// The setters go through setFormatFlag(), so a change redraws the field. It treats two of these
// further: wordWrap breaks the lines again and embedFonts drops the layout.
TAPESTRY_FLAG_PROPERTY(background, RichEdit::kBackground)
TAPESTRY_FLAG_PROPERTY(border, RichEdit::kBorder)
TAPESTRY_FLAG_PROPERTY(embedFonts, RichEdit::kUseOutlines)
TAPESTRY_FLAG_PROPERTY(multiline, RichEdit::kMultiline)
TAPESTRY_FLAG_PROPERTY(displayAsPassword, RichEdit::kPassword)
TAPESTRY_FLAG_PROPERTY(wordWrap, RichEdit::kWordWrap)
#undef TAPESTRY_FLAG_PROPERTY

bool TextField_selectable_get(TextFieldObject* self) { return !flagOf(self, RichEdit::kNoSelect); }
// The engine stores the opposite of the property, so the value is inverted here as in the getter:
// selectable = false sets kNoSelect.
void TextField_selectable_set(TextFieldObject* self, bool value) { self->setFormatFlag(RichEdit::kNoSelect, !value); }

bool TextField_useRichTextClipboard_get(TextFieldObject* self) { return flagOf(self, RichEdit::kUseRichTextClipboard); }
// The flag is written directly and not through setFormatFlag(), so no redraw follows.
void TextField_useRichTextClipboard_set(TextFieldObject* self, bool value)
{
    if (RichEdit* field = self->engine())
        field->flags = value ? (field->flags | RichEdit::kUseRichTextClipboard)
                             : (field->flags & ~RichEdit::kUseRichTextClipboard);
}

bool TextField_mouseWheelEnabled_get(TextFieldObject*) { return false; }
void TextField_mouseWheelEnabled_set(TextFieldObject*, bool) { }

bool TextField_condenseWhite_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    return field && field->condenseWhite;
}
void TextField_condenseWhite_set(TextFieldObject* self, bool value)
{
    // The setting is just stored; text that the field already holds isn't gone over here.
    if (RichEdit* field = self->engine())
        field->condenseWhite = value;
}

// ---- colours ----

uint32_t TextField_backgroundColor_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    // The engine keeps a colour with an alpha byte on top, and the API sees the lower three bytes.
    return field ? field->backgroundColor & 0xFFFFFFu : 0;
}
void TextField_backgroundColor_set(TextFieldObject* self, uint32_t value)
{
    // The alpha byte is forced to opaque: 0x336699 is stored as 0xFF336699 and read back as
    // 0x336699. A top byte in the value changes nothing, since those bits are set in any case.
    if (RichEdit* field = self->engine())
        field->backgroundColor = 0xFF000000u | value;
    self->redraw();
}
uint32_t TextField_borderColor_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    return field ? field->borderColor & 0xFFFFFFu : 0;
}
void TextField_borderColor_set(TextFieldObject* self, uint32_t value)
{
    if (RichEdit* field = self->engine())
        field->borderColor = 0xFF000000u | value;
    self->redraw();
}
uint32_t TextField_textColor_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    // Read from the engine's own character format and not from the runs, so text in several
    // colours still reports a single one.
    return field ? field->charFormat.color & 0xFFFFFFu : 0;
}
void TextField_textColor_set(TextFieldObject* self, uint32_t value)
{
    if (RichEdit* field = self->engine())
        field->setTextColor(0xFF000000u | value);
    self->redraw();
}

// ---- type, auto size, interaction mode ----

String* TextField_type_get(TextFieldObject* self)
{
    return constant(self, flagOf(self, RichEdit::kReadOnly) ? "dynamic" : "input");
}

void TextField_type_set(TextFieldObject* self, String* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("type");
    // Both names are compared exactly, and a string other than these two throws before anything
    // has changed.
    bool input = value->equalsLatin1("input");
    if (!input && !value->equalsLatin1("dynamic"))
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "type");
    self->setFlag(tapestry::DisplayObject::kNeedsSoftKeyboard, input);
    RichEdit* field = self->engine();
    if (!field)
        return;
    // The focused field's view takes text entry as the new type asks.
    tapestry::SObject* node = self->node();
    tapestry::DisplayList* list = node ? node->getDisplayList() : nullptr;
    bool entry = false;
    // The view is changed just for the focused field, when that isn't a password field, the host
    // can tell its text-entry state, and that state differs from the new type.
    if (list && list->focusedObject == node && !(field->flags & RichEdit::kPassword)
        && list->host()->textEntryState(entry) && entry != input)
        list->host()->setTextEntryState(input);
    // The type is kept as a single bit with the opposite sense: "input" clears the read-only flag
    // and "dynamic" sets it.
    field->flags = input ? (field->flags & ~RichEdit::kReadOnly) : (field->flags | RichEdit::kReadOnly);
    self->redraw();
}

String* TextField_autoSize_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    switch (field ? field->autoSize : 0) {
    case RichEdit::kAutoSizeLeft:
        return constant(self, "left");
    case RichEdit::kAutoSizeCenter:
        return constant(self, "center");
    case RichEdit::kAutoSizeRight:
        return constant(self, "right");
    default:
        return constant(self, "none");
    }
}

void TextField_autoSize_set(TextFieldObject* self, String* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("autoSize");
    // The position in this list is the number stored in the engine, so the order has to match
    // RichEdit's auto-size constants that the getter switches on. "center", for one, is stored as
    // 2.
    static constexpr const char* kNames[] = { "none", "left", "center", "right" };
    int32_t kind = -1;
    for (int32_t i = 0; i < 4; ++i) {
        if (value->equalsLatin1(kNames[i]))
            kind = i;
    }
    // A string that matches no name leaves kind at -1 and throws, even when the field has no
    // engine.
    if (kind < 0)
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "autoSize");
    RichEdit* field = self->engine();
    // Setting the present value again returns here, without a new layout or a redraw.
    if (!field || field->autoSize == kind)
        return;
    field->setAutoSize(kind);
    field->invalidateLayout();
    self->redraw();
}

String* TextField_textInteractionMode_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    int32_t mode = field ? field->textInteractionMode() : 0;
    // Mode 0 is "normal" and 1 is "selection"; for another mode the property reads as null.
    return mode == 0 ? constant(self, "normal") : mode == 1 ? constant(self, "selection") : nullptr;
}

// ---- rendering settings ----

String* TextField_antiAliasType_get(TextFieldObject* self)
{
    TextRenderSettings* settings = renderSettings(self);
    tapestry::SObject* node = self->node();
    tapestry::ScriptPlayer* movie = node ? node->movie() : nullptr;
    // The getter reports the type in effect, worked out from the settings, the movie's renderer
    // and the node's version, so it can differ from the value that was set. The node's version is
    // read only when there are settings, and those come from the node, so the node can't be null
    // there.
    int32_t kind = settings ? tapestry::getEffectiveAntiAliasType(
                       *settings, movie ? movie->textRendererIfSet() : nullptr, node->getVersion())
                            : 0;
    return constant(self, kind == 1 ? "advanced" : "normal");
}

void TextField_antiAliasType_set(TextFieldObject* self, String* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("antiAliasType");
    // A string other than "advanced" isn't refused; it's stored as 0, the normal type.
    if (TextRenderSettings* settings = renderSettings(self))
        settings->antiAliasType = value->equalsLatin1("advanced") ? 1 : 0;
    self->redraw();
    relayout(self);
}

String* TextField_gridFitType_get(TextFieldObject* self)
{
    TextRenderSettings* settings = renderSettings(self);
    tapestry::Crisp* crisp = tapestry::Crisp::existing();
    // As with the anti-alias type, this is the value in effect. The default of the existing Crisp
    // object is passed in, or the "unset" marker when there is no such object yet.
    int32_t kind = settings ? tapestry::getEffectiveGridFitType(
                       *settings, crisp ? crisp->defaultGridFitType() : tapestry::Crisp::kDefaultGridFitUnset)
                            : 0;
    return constant(self, kind == 2 ? "subpixel" : kind == 1 ? "pixel" : "none");
}

void TextField_gridFitType_set(TextFieldObject* self, String* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("gridFitType");
    // "pixel" is stored as 1 and "subpixel" as 2. Other strings become 0, which stands for "none",
    // without an error.
    if (TextRenderSettings* settings = renderSettings(self))
        settings->gridFitType = value->equalsLatin1("pixel") ? 1 : value->equalsLatin1("subpixel") ? 2 : 0;
    self->redraw();
    relayout(self);
}

// NaN is stored as 0.
double TextField_thickness_get(TextFieldObject* self)
{
    TextRenderSettings* settings = renderSettings(self);
    return settings ? settings->thickness : 0;
}
void TextField_thickness_set(TextFieldObject* self, double value)
{
    // NaN is tested first because std::clamp would let it through. Values outside the range are
    // stored as the nearer limit, so 350 becomes 200.
    if (TextRenderSettings* settings = renderSettings(self))
        settings->thickness = std::isnan(value) ? 0.0f : static_cast<float>(std::clamp(value, -200.0, 200.0));
    self->redraw();
}
double TextField_sharpness_get(TextFieldObject* self)
{
    TextRenderSettings* settings = renderSettings(self);
    return settings ? settings->sharpness : 0;
}
void TextField_sharpness_set(TextFieldObject* self, double value)
{
    // The same rule as for thickness, with wider limits: 500 is stored as 400 and -500 as -400.
    if (TextRenderSettings* settings = renderSettings(self))
        settings->sharpness = std::isnan(value) ? 0.0f : static_cast<float>(std::clamp(value, -400.0, 400.0));
    self->redraw();
}

// ---- text ----

String* TextField_text_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    if (!field)
        return constant(self, "");
    return stringOf(self, field->getTextUtf16(0, field->textLength(), 13));
}

String* TextField_getRawText(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    if (!field)
        return constant(self, "");
    // Unit for unit with the character positions, so that ranges of runs index it.
    return stringOf(self, field->getRawTextUtf16());
}

namespace {

// Serves both the text and the htmlText setter, which differ only in asHtml. A null value throws
// for both, with the parameter named "text".
void importText(TextFieldObject* self, String* value, bool asHtml)
{
    if (!value)
        self->toplevel()->throwNullArgument("text");
    RichEdit* field = self->engine();
    if (!field)
        return;
    std::string text = utf8Text(value);
    // The redraw depends on the engine's answer. The bound variable is written and the scroll
    // state announced in either case.
    if (field->setHtmlText(text.c_str(), asHtml))
        self->redraw();
    field->writeVariable();
    field->notifyScroll();
}

} // namespace

void TextField_text_set(TextFieldObject* self, String* value) { importText(self, value, false); }
void TextField_htmlText_set(TextFieldObject* self, String* value) { importText(self, value, true); }

String* TextField_htmlText_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    if (!field)
        return constant(self, "");
    std::string html = field->getHtmlText();
    return self->core()->newStringUTF8(html.data(), static_cast<int32_t>(html.size()));
}

int32_t TextField_length_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    return field ? field->textLength() : 0;
}

int32_t TextField_maxChars_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    return field ? field->maxChars : 0;
}
void TextField_maxChars_set(TextFieldObject* self, int32_t value)
{
    // The limit is just stored; text that is already longer isn't cut here.
    if (RichEdit* field = self->engine())
        field->maxChars = value;
}

String* TextField_restrict_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    return field ? field->restrictString(tbgc::GCObject::gcOf(self)) : nullptr;
}

void TextField_restrict_set(TextFieldObject* self, String* value)
{
    RichEdit* field = self->engine();
    if (!field)
        return;
    // Null is handed on as a null pointer, which keeps "no restriction given" apart from a
    // pattern.
    if (!value) {
        field->setRestrict(nullptr);
        return;
    }
    std::string pattern = utf8Text(value);
    field->setRestrict(pattern.c_str());
}

void TextField_replaceText(TextFieldObject* self, int32_t beginIndex, int32_t endIndex, String* newText)
{
    self->replaceText(beginIndex, endIndex, newText);
}

void TextField_replaceSelectedText(TextFieldObject* self, String* value) { self->replaceSelectedText(value); }

// ---- scrolling and measures ----

int32_t TextField_scrollV_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    // The engine counts lines from 0 and the API from 1, so the engine's 0 reads as 1. Without an
    // engine the answer is 1 as well.
    return field ? field->scrollV() + 1 : 1;
}
void TextField_scrollV_set(TextFieldObject* self, int32_t value)
{
    if (RichEdit* field = self->engine()) {
        // Back to counting from 0: 5 becomes 4, and both 1 and 0 become 0. There is no upper limit
        // here; the engine gets the number as it is.
        field->setScrollV(std::max(value - 1, 0));
        field->notifyScroll();
    }
    self->redraw();
}
int32_t TextField_maxScrollV_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    return field ? field->maxScrollV() + 1 : 1;
}
int32_t TextField_bottomScrollV_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    return field ? field->scrollV() + std::max(field->visibleLineCount(), 1) : 1;
}
int32_t TextField_scrollH_get(TextFieldObject* self)
{
    RichEdit* field = self->measuredEngine();
    // The pixel value is cut to a whole number: 205 twips are 10.25 pixels and read as 10.
    return field ? static_cast<int32_t>(self->twipsToPixels(field->scrollH())) : 0;
}
void TextField_scrollH_set(TextFieldObject* self, int32_t value)
{
    RichEdit* field = self->engine();
    if (!field)
        return;
    field->flags |= RichEdit::kScrollHSet;
    field->setScrollH(self->pixelsToTwips(value));
    field->notifyScroll();
    self->redraw();
}
int32_t TextField_maxScrollH_get(TextFieldObject* self)
{
    RichEdit* field = self->measuredEngine();
    return field ? static_cast<int32_t>(self->twipsToPixels(field->maxScrollH())) : 0;
}
double TextField_textWidth_get(TextFieldObject* self)
{
    RichEdit* field = self->measuredEngine();
    // Width and height keep their fraction of a pixel, unlike the horizontal scroll positions,
    // which are cut to whole pixels.
    return field ? self->twipsToPixels(field->textWidth()) : 0;
}
double TextField_textHeight_get(TextFieldObject* self)
{
    RichEdit* field = self->measuredEngine();
    return field ? self->twipsToPixels(field->textHeight()) : 0;
}
int32_t TextField_numLines_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    return field ? field->lineCount() : 0;
}

// ---- selection ----

bool TextField_alwaysShowSelection_get(TextFieldObject* self)
{
    RichEdit* field = self->engine();
    return field && field->alwaysShowSelection;
}
void TextField_alwaysShowSelection_set(TextFieldObject* self, bool value) { self->setAlwaysShowSelection(value); }

int32_t TextField_caretIndex_get(TextFieldObject* self)
{
    int32_t start, end;
    reportedSelection(self, start, end);
    // The caret is the selection's end as stored, not the larger index. For a selection from 9
    // back to 4 the caret is 4, while the begin and end properties sort the pair into 4 and 9.
    return end;
}
int32_t TextField_selectionBeginIndex_get(TextFieldObject* self)
{
    int32_t start, end;
    reportedSelection(self, start, end);
    return std::min(start, end);
}
int32_t TextField_selectionEndIndex_get(TextFieldObject* self)
{
    int32_t start, end;
    reportedSelection(self, start, end);
    return std::max(start, end);
}
void TextField_setSelection(TextFieldObject* self, int32_t beginIndex, int32_t endIndex)
{
    self->setSelection(beginIndex, endIndex);
}

// ---- style sheet ----

tapestry::StyleSheetObject* TextField_styleSheet_get(TextFieldObject* self) { return self->styleSheet(); }
void TextField_styleSheet_set(TextFieldObject* self, tapestry::StyleSheetObject* value)
{
    self->setStyleSheet(value);
    self->redraw();
}

// ---- formats ----

TextFormatObject* TextField_defaultTextFormat_get(TextFieldObject* self) { return self->newDefaultFormat(); }

void TextField_defaultTextFormat_set(TextFieldObject* self, TextFormatObject* format)
{
    if (!format)
        self->toplevel()->throwNullArgument("format");
    RichEdit* field = self->engine();
    // A field with a style sheet refuses a default format. The null test stands before this one,
    // so a null format gives the null error on such a field as well.
    if (field && field->styleSheet())
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            mvmplus::kClassIllegalOperationError, tapestry::kErrorStyleSheetTextField, {});
    if (field)
        tapestry::applyTextFormatToDefaults(format->record, *field);
    self->redraw();
}

TextFormatObject* TextField_getTextFormat(TextFieldObject* self, int32_t beginIndex, int32_t endIndex)
{
    int32_t begin, end;
    // begin and end are filled in only when the check passes, which throws for a bad index.
    self->checkFormatRange(beginIndex, endIndex, begin, end);
    return self->newFormatOfRange(begin, end);
}

void TextField_setTextFormat(TextFieldObject* self, TextFormatObject* format, int32_t beginIndex, int32_t endIndex)
{
    if (!format)
        self->toplevel()->throwNullArgument("format");
    RichEdit* field = self->engine();
    if (field && field->styleSheet())
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            mvmplus::kClassIllegalOperationError, tapestry::kErrorStyleSheetTextField, {});
    int32_t begin, end;
    // The range is checked before the engine is tested, so bad indexes throw even on a field
    // without one.
    self->checkFormatRange(beginIndex, endIndex, begin, end);
    if (!field)
        return;
    tapestry::applyTextFormatToRange(format->record, *field, begin, end);
    self->redraw();
    // New formats may move the lines, so a scrolled field is given its own position again through
    // the setter. A field at the top is left alone.
    if (field->scrollV() > 0)
        field->setScrollV(field->scrollV());
}

ArrayObject* TextField_getTextRuns(TextFieldObject* self, int32_t beginIndex, int32_t endIndex)
{
    RichEdit* field = self->engine();
    int32_t length = field ? field->textLength() : 0;
    // Indexes beyond the text are cut to it and don't throw: in a text of 10 units, -5 and 99
    // become 0 and 10.
    endIndex = std::min(endIndex, length);
    beginIndex = std::max(beginIndex, 0);
    // Tested after the cutting, so a begin index past the text fails too: 12 to 99 in a text of 10
    // units turns into 12 to 10 and throws.
    if (beginIndex > endIndex)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorParameterWrongType, { "0", "TextField" });
    ArrayObject* runs = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    if (!field)
        return runs;
    uint32_t index = 0;
    // Each run becomes one record holding its begin, its end and a format object of its own, read
    // from just that stretch of the text.
    for (const RichEdit::TextRun& run : field->getTextRuns(beginIndex, endIndex)) {
        TextFormatObject* format = self->newFormatOfRange(run.begin, run.end);
        Atom value = newRecord(self, mvmplus::api::ClassNumber::TextRun,
            { intAtom(self->core(), run.begin), intAtom(self->core(), run.end), format->toAtom() });
        runs->setUintProperty(index++, value);
    }
    return runs;
}

// ---- line and character queries ----

tapestry::RectangleObject* TextField_getCharBoundaries(TextFieldObject* self, int32_t charIndex)
{
    RichEdit* field = self->measuredEngine();
    tapestry::SRECT box;
    // Null, and no error, is the answer when the engine has no box for the index or there is no
    // engine.
    if (!field || !field->getCharBoundaries(charIndex, false, box))
        return nullptr;
    // These are the four edges in pixels, ordered left, top, right, bottom, not a position with a
    // size. A box from 40 to 240 twips across gives 2 and 12. Unlike getTextBounds(), no scroll
    // offset is taken off.
    double bounds[4] = { box.xmin / 20.0, box.ymin / 20.0, box.xmax / 20.0, box.ymax / 20.0 };
    Atom rectangle = tapestry::PlayerToplevel::of(self)->newRectangleFromBounds(bounds);
    return static_cast<tapestry::RectangleObject*>(atomObject(rectangle));
}

int32_t TextField_getCharIndexAtPoint(TextFieldObject* self, double x, double y)
{
    RichEdit* field = self->measuredEngine();
    // The point is passed on as given, without a conversion to twips here. Without an engine the
    // answer is -1.
    return field ? field->getCharIndexAtPoint(x, y) : -1;
}
int32_t TextField_getCharIndexNearestPoint(TextFieldObject* self, double x, double y)
{
    RichEdit* field = self->measuredEngine();
    return field ? field->getCharIndexNearestPoint(x, y) : -1;
}
int32_t TextField_getLineIndexAtPoint(TextFieldObject* self, double x, double y)
{
    RichEdit* field = self->measuredEngine();
    return field ? field->getLineIndexAtPoint(x, y) : -1;
}
int32_t TextField_getLineIndexOfChar(TextFieldObject* self, int32_t charIndex)
{
    RichEdit* field = self->engine();
    return field ? field->getLineIndexOfChar(charIndex) : -1;
}
int32_t TextField_getFirstCharInParagraph(TextFieldObject* self, int32_t charIndex)
{
    RichEdit* field = self->engine();
    return field ? field->getFirstCharInParagraph(charIndex) : -1;
}
int32_t TextField_getParagraphLength(TextFieldObject* self, int32_t charIndex)
{
    RichEdit* field = self->engine();
    return field ? field->getParagraphLength(charIndex) : -1;
}

namespace {

RichEdit* checkedLine(TextFieldObject* self, int32_t lineIndex)
{
    RichEdit* field = self->engine();
    // The throw doesn't return, and a missing engine counts as a bad index, so callers can use the
    // result without a null test.
    if (!field || lineIndex < 0 || lineIndex >= field->lineCount())
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    return field;
}

} // namespace

int32_t TextField_getLineOffset(TextFieldObject* self, int32_t lineIndex)
{
    RichEdit* field = self->engine();
    // The engine itself judges the index here: a negative offset, or the -1 that stands in for a
    // missing engine, turns into the range error.
    int32_t offset = field ? field->getLineOffset(lineIndex) : -1;
    if (offset < 0)
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    return offset;
}

int32_t TextField_getLineLength(TextFieldObject* self, int32_t lineIndex)
{
    return checkedLine(self, lineIndex)->getLineLength(lineIndex);
}

String* TextField_getLineText(TextFieldObject* self, int32_t lineIndex)
{
    RichEdit* field = self->engine();
    tapestry::Utf16Buffer text;
    // A false result from the engine marks a bad line index, so checkedLine() isn't needed here.
    if (!field || !field->getLineText(lineIndex, text))
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    return stringOf(self, text);
}

generated::TextLineMetricsObject* TextField_getLineMetrics(TextFieldObject* self, int32_t lineIndex)
{
    RichEdit* field = checkedLine(self, lineIndex);
    tapestry::ELineMetrics metrics {};
    field->getLineMetrics(lineIndex, metrics);
    MvmCore* core = self->core();
    // The arguments go to the class's constructor by position, so their order has to follow it: x,
    // width, height, ascent, descent, leading.
    Atom value = newRecord(self, mvmplus::api::ClassNumber::TextLineMetrics,
        { numberAtom(core, metrics.x), numberAtom(core, metrics.width), numberAtom(core, metrics.height),
            numberAtom(core, metrics.ascent), numberAtom(core, metrics.descent), numberAtom(core, metrics.leading) });
    return static_cast<generated::TextLineMetricsObject*>(atomObject(value));
}

// The first of the node's children named id, as its script object.
tapestry::DisplayObject* TextField_getImageReference(TextFieldObject* self, String* id)
{
    if (!id)
        self->toplevel()->throwNullArgument("name");
    tapestry::SObject* node = self->node();
    std::string wanted = utf8Text(id);
    // Just the direct children are searched, in sibling order. Names are compared exactly, and a
    // child without a name is passed over.
    for (tapestry::SObject* child = node ? node->firstChild() : nullptr; child; child = child->nextSibling()) {
        const char* name = child->instanceName();
        if (name && wanted == name)
            return tapestry::DisplayObject::fromNode(child);
    }
    return nullptr;
}

// True when the running movie embeds a classic font of exactly that name and style.
bool TextField_static_isFontCompatible(tapestry::TextFieldClass* self, String* fontName, String* fontStyle)
{
    if (!fontName || fontName->length() == 0)
        return false;
    // Bold counts 1 and italic 2, so both together are 3. A style that is null, empty or not one
    // of these three names is looked up as 0, the plain style.
    int32_t style = 0;
    if (fontStyle && fontStyle->length() > 0) {
        if (fontStyle->equalsLatin1("bold"))
            style = 1;
        else if (fontStyle->equalsLatin1("italic"))
            style = 2;
        else if (fontStyle->equalsLatin1("boldItalic"))
            style = 3;
    }
    tapestry::ScriptHost* host = tapestry::ScriptHost::of(dynamic_cast<tapestry::PlayerMvmCore*>(self->core()));
    // The native belongs to the class and has no field to ask, so the movie is the one whose code
    // is running. Without a host or such a movie the answer is false.
    tapestry::ScriptPlayer* movie = host ? host->movieOfRunningCode() : nullptr;
    if (!movie)
        return false;
    std::string name = utf8Text(fontName);
    return movie->lookupFont(name.c_str(), style, tapestry::FontTables::kClassicFonts, false) != nullptr;
}
} // namespace mvmplus::api::native
