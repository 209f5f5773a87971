/*
 * Carries a text field's requests out to the display node that shows it: script events, the
 * clipboard, native editing, link requests, and child nodes standing for images in the text. Calls
 * start from m_node and walk to its player, display list or movie; where a link of that chain is
 * null, the call ends with null, false, an empty value or nothing done. Image nodes leave here as
 * untyped handles and are looked up again among the node's children when they come back. The
 * private helpers loadImageFile and removeChild skip the null checks and rely on their callers
 * having made them.
 */
#include "runtime/display/MovieTextFieldHost.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"

#include "runtime/display/DisplayTreeMaintenance.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/StageHost.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/URLRequest.h"
#include "runtime/text/NativeTextInput.h"

#include <memory>
#include <string>

namespace tapestry {

// Null without a node or a player, so callers test the result before sending an event.
PlayerBroadcasts* MovieTextFieldHost::broadcasts() const
{
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    return player ? player->broadcasts() : nullptr;
}

NativeTextInput* MovieTextFieldHost::nativeTextInput() const
{
    DisplayList* list = m_node ? m_node->getDisplayList() : nullptr;
    return list ? list->host()->nativeTextInput() : nullptr;
}

bool MovieTextFieldHost::nativeEditorActive()
{
    NativeTextInput* native = nativeTextInput();
    return native && native->editorActive();
}

// True for this very field, whereas nativeEditorActive answers for an editor open on whichever
// field.
bool MovieTextFieldHost::nativeEditsField()
{
    NativeTextInput* native = nativeTextInput();
    return native && m_field && native->editsField(m_field);
}

// The result tells whether a native input took the rectangle; the second argument is ignored.
bool MovieTextFieldHost::reportCaretRect(const SRECT& box, bool)
{
    NativeTextInput* native = nativeTextInput();
    if (!native || !m_field)
        return false;
    native->caretRect(m_field, box);
    return true;
}

// Gives the node's bounds only when the node hangs below its display list's root; otherwise
// returns false and leaves the output as it was.
bool MovieTextFieldHost::ownerStageRect(SRECT& out)
{
    DisplayList* list = m_node ? m_node->getDisplayList() : nullptr;
    SObject* root = list ? list->getRoot() : nullptr;
    SObject* n = m_node;
    while (n && n != root)
        n = n->parent();
    // The root needs its own test: without one the climb ends at null, which equals the null root,
    // and a detached node would pass as being on the stage.
    if (!root || n != root)
        return false;
    NodeMatrices::getGlobalBounds(m_node, out, true, 1, false);
    return true;
}

void MovieTextFieldHost::setNativeEditRect(const SRECT& rect)
{
    if (NativeTextInput* native = nativeTextInput(); native && m_field)
        native->editRect(m_field, rect);
}

bool MovieTextFieldHost::hasScriptObject() { return m_node && m_node->getScriptObject(); }

void MovieTextFieldHost::dispatchLinkEvent(const std::string& text)
{
    if (PlayerBroadcasts* events = broadcasts(); events && hasScriptObject())
        events->dispatchTextEvent(m_node->getScriptObject(), "link", false, text);
}

// False also when there is no script object to ask, so a false result does not prove that a
// listener saw the text.
bool MovieTextFieldHost::dispatchTextInput(const std::string& text)
{
    PlayerBroadcasts* events = broadcasts();
    return events && hasScriptObject() && events->dispatchTextEvent(m_node->getScriptObject(), "textInput", true, text);
}

void MovieTextFieldHost::dispatchInteractionModeChange()
{
    if (PlayerBroadcasts* events = broadcasts(); events && hasScriptObject())
        events->dispatchSimpleEvent(m_node->getScriptObject(), "textInteractionModeChange", false, false);
}

bool MovieTextFieldHost::storeRichTextCopy(int32_t, int32_t)
{
    // The script side copies the field's selection, which is the range copied.
    PlayerBroadcasts* events = broadcasts();
    return events && hasScriptObject() && events->copyRichText(m_node->getScriptObject());
}

void MovieTextFieldHost::setClipboardText(const std::string& text)
{
    if (PlayerBroadcasts* events = broadcasts(); events && hasScriptObject())
        events->setClipboardText(m_node->getScriptObject(), text);
}

bool MovieTextFieldHost::clipboardHasText()
{
    PlayerBroadcasts* events = broadcasts();
    return events && hasScriptObject() && events->clipboardHasText(m_node->getScriptObject());
}

// An empty string stands both for no clipboard access and for empty text; clipboardHasText tells
// whether there is text.
std::string MovieTextFieldHost::clipboardText()
{
    PlayerBroadcasts* events = broadcasts();
    return events && hasScriptObject() ? events->clipboardText(m_node->getScriptObject()) : std::string();
}

void MovieTextFieldHost::dispatchScroll()
{
    if (PlayerBroadcasts* events = broadcasts(); events && hasScriptObject())
        events->dispatchSimpleEvent(m_node->getScriptObject(), "scroll", false, false);
}

// Goes back through the node to its field object, whose override computes the matrix, since this
// host holds no matrix of its own.
bool MovieTextFieldHost::syncDeviceMatrix()
{
    NodeTextField* field = m_node ? m_node->richEdit() : nullptr;
    return field && field->syncDeviceMatrix();
}

// Tells one script model about the edit: a node with a script object gets the "change" event, and
// other nodes fall through to their older-model peer, if one is found.
void MovieTextFieldHost::dispatchChange()
{
    if (PlayerBroadcasts* events = broadcasts(); events && hasScriptObject()) {
        events->dispatchSimpleEvent(m_node->getScriptObject(), "change", true, false);
        // Leaving here keeps one edit from being announced a second time through the older model.
        return;
    }
    // A field of the older model: its script peer broadcasts "onChanged" with itself to its listeners.
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    ClassicPlayer* classic = player ? player->existingClassicPlayer() : nullptr;
    ClipScriptObject* peer = classic ? clipPeerOf(*classic, m_node, false) : nullptr;
    if (!peer)
        return;
    ScriptAtom self = objectAtom(peer);
    // The reference keeps the peer alive while listeners run, since their script may drop the last
    // other reference to it. It has to be released after the broadcast on this path, as no earlier
    // return follows it.
    peer->incrementRef();
    broadcastMessage(*classic, peer, "onChanged", &self, 1, false);
    peer->decrementRef();
}

// Builds the request for a followed link and hands it to the player's queue, which owns it from
// then on, so it must not be touched after the submit. The request is marked as started by the
// user, unlike the image loads in loadImageFile.
void MovieTextFieldHost::submitLinkRequest(const std::string& url, const std::string& target)
{
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    if (!player)
        return;
    ScriptPlayer* movie = m_node->movie();
    auto* request = new URLRequest;
    request->url = url;
    request->hasTarget = true;
    request->target = target;
    request->flags = URLRequest::kGet;
    request->movie = movie;
    request->context = securityContext();
    request->userInitiated = true;
    request->scriptAccessAllowed = player->isScriptAccessAllowed(request->context);
    // The queue deletes a request it refuses.
    player->submitUrlRequest(request);
}

int64_t MovieTextFieldHost::playerTimeMs()
{
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    return player ? player->getTimerMillis() : 0;
}

void MovieTextFieldHost::redrawOwner()
{
    if (m_node)
        m_node->invalidate(SObject::kNeedsRedraw);
}

namespace {

// Masks sit this far above their image's depth.
constexpr int32_t kMaskDepthOffset = 10000;

} // namespace

// Turns a handle back into a node by comparing addresses with the direct children, without
// dereferencing the handle. A handle whose node has gone from the list therefore gives null, as do
// a null handle and a grandchild.
SObject* MovieTextFieldHost::childOf(void* node) const
{
    for (SObject* child = m_node ? m_node->firstChild() : nullptr; child; child = child->nextSibling()) {
        if (child == node)
            return child;
    }
    return nullptr;
}

// One empty sprite definition per movie serves both image holders and masks: the first call
// defines it, later calls find it. If the id is already taken by something other than a sprite,
// the answer is null and nothing is placed.
SCharacter* MovieTextFieldHost::placeholderCharacter()
{
    ScriptPlayer* movie = m_node ? m_node->movie() : nullptr;
    if (!movie)
        return nullptr;
    if (movie->isDefined(kPlaceholderId)) {
        SCharacter* existing = movie->findCharacter(kPlaceholderId);
        return existing && existing->type == SCharacter::kSprite ? existing : nullptr;
    }
    SCharacter* character = movie->defineCharacter(kPlaceholderId);
    if (!character)
        return nullptr;
    character->type = SCharacter::kSprite;
    character->dataPosition = 0;
    character->dataLength = 0;
    character->kind.sprite.frameCount = 1;
    character->kind.sprite.bodyLength = 0;
    character->kind.sprite.initActionsRun = 0;
    return character;
}

// Places a script-made child at the given depth, replacing whatever child is there. A null
// character returns before that removal, so a failed lookup does not cost the existing child its
// place.
SObject* MovieTextFieldHost::placeChild(SCharacter* character, int32_t depth, const char* name)
{
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    if (!player || !character)
        return nullptr;
    // The depth has to be free before placing. The loop stops at the removal because the child it
    // stands on is no longer valid for reading its next sibling.
    for (SObject* child = m_node->firstChild(); child; child = child->nextSibling()) {
        if (child->depth() == depth) {
            removeChild(child);
            break;
        }
    }
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform
        | PlaceRecord::kPlacedByScript | (name ? PlaceRecord::kHasName : 0);
    record.character = character;
    record.depth = depth;
    record.name = name;
    record.scriptPlaced = 1;
    record.contentVersion = m_node->getVersion();
    // The record carries the name as a bare pointer, so the caller's string must live until this
    // call is done; callers here keep it in a local.
    SObject* placed = DisplayListOperations::placeObject(player, m_node, record);
    if (placed)
        DisplayListOperations::initPlacedObject(player, placed);
    return placed;
}

// Makes the node for an image tag by one of two routes: bytecode content with a script object lets
// that object build it, and other content gets a child placed here, either an empty holder that a
// file loads into or an exported symbol. Null means no image node was made.
void* MovieTextFieldHost::createImageNode(const ImageTag& image)
{
    ScriptPlayer* movie = m_node ? m_node->movie() : nullptr;
    if (!movie)
        return nullptr;
    if (movie->isBytecodeContent() && hasScriptObject()) {
        NodeScriptObject* object = m_node->nodeScriptObject();
        if (!object)
            return nullptr;
        // A file loader takes no size at this point, while a class image gets its size in twips: a
        // width of 50 pixels is passed as 1000.
        return image.isImageFile ? object->createImageLoader(image.source, image.id.value_or(""), image.checkPolicyFile)
                                 : object->createImageFromClass(
                                     image.source, image.id.value_or(""), image.width * 20.0, image.height * 20.0);
    }
    const std::string& source = image.source;
    bool isImageFile = image.isImageFile;
    // The first free depth among the field's children, from 0.
    int32_t depth = 0;
    // Relies on siblings being in ascending depth order. With children at depths 0, 1 and 3, the
    // count goes to 1, then 2, and stops at 3, giving 2. Out of order, it could settle on a used
    // depth, whose child placeChild would then remove.
    for (SObject* child = m_node->firstChild(); child; child = child->nextSibling()) {
        if (child->depth() == depth)
            ++depth;
        else if (child->depth() > depth)
            break;
    }
    if (depth > ClipProperties::kMaxDepth)
        return nullptr;
    SCharacter* character = nullptr;
    if (isImageFile) {
        character = placeholderCharacter();
    } else {
        character = movie->findExport(source.c_str());
        // An import stands for the first entry along its chain that is not one.
        while (character && character->type == SCharacter::kImportPlaceholder)
            character = character->nextVersion;
        // Only buttons, sprites and movie copies are placed as symbols. Another kind becomes null,
        // which placeChild answers with null, so the tag gets no node.
        if (character && character->type != SCharacter::kButton && character->type != SCharacter::kSprite
            && character->type != SCharacter::kMovieCopy)
            character = nullptr;
    }
    // An image file's holder needs a name for its load to find it.
    const std::string name = image.id && !image.id->empty() ? *image.id
        : isImageFile                                       ? "image" + std::to_string(depth)
                                                            : std::string();
    // A symbol without an id is placed unnamed, while a file holder at depth 0 without an id is
    // called "image0".
    SObject* node = placeChild(character, depth, name.empty() ? nullptr : name.c_str());
    // The load starts after placing because its target is the holder's path in the tree, which
    // does not exist before. A non-null node also implies a non-null character, which the symbol
    // branch reads.
    if (node && isImageFile) {
        loadImageFile(node, source, image.checkPolicyFile);
    } else if (ScriptThread* timeline = node && character->type == SCharacter::kSprite ? node->thread() : nullptr) {
        // A library sprite shows its first frame at once, so that its size is known.
        if (timeline->frameCount() > 0)
            timeline->seekFrame(0, false);
    }
    return node;
}

// No value for a handle that is not a child and for a child without a name.
std::optional<std::string> MovieTextFieldHost::imageNodeName(void* node)
{
    SObject* image = childOf(node);
    const char* name = image ? image->instanceName() : nullptr;
    return name ? std::optional<std::string>(name) : std::nullopt;
}

// Requests the file with the holder's slash path as target. The caller must have checked the node,
// since its player and movie are used here untested.
void MovieTextFieldHost::loadImageFile(SObject* holder, const std::string& url, bool checkPolicyFile)
{
    CorePlayer* player = m_node->player();
    ScriptPlayer* movie = m_node->movie();
    auto request = std::make_unique<URLRequest>();
    request->url = url;
    request->hasTarget = true;
    request->target = TargetPath::of(holder, '/', nullptr, false);
    request->flags = URLRequest::kGet | URLRequest::kTargetLoad;
    request->movie = movie;
    request->context = securityContext();
    request->scriptAccessAllowed = player->isScriptAccessAllowed(request->context);
    // Ownership passes on in both branches: the policy check takes the smart pointer itself, the
    // plain submit takes the released raw pointer.
    if (checkPolicyFile)
        player->submitUrlRequestAfterPolicyCheck(std::move(request));
    else
        player->submitUrlRequest(request.release());
}

SecurityContext* MovieTextFieldHost::securityContext() const
{
    ScriptPlayer* movie = m_node ? m_node->movie() : nullptr;
    return movie && movie->host() ? movie->host()->securityContextOf(*movie) : nullptr;
}

// The returned object keeps the movie's security context entered and a telemetry span open until
// it is destroyed, so it must be held for the whole import. Without a player it is null.
std::unique_ptr<TextFieldHost::Scope> MovieTextFieldHost::enterImport()
{
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    if (!player)
        return nullptr;
    struct ImportScope final : Scope {
        ImportScope(CorePlayer& player, SecurityContext* context)
            : security(player.securityContexts(), context)
            , span(player.telemetry(), ".rend.text.set")
        {
        }
        // Declared before the span, so it is destroyed after it: the span closes while the context
        // is still entered.
        SecurityContextScope security;
        TelemetrySpan span;
    };
    return std::make_unique<ImportScope>(*player, securityContext());
}

// Answers -1 when there is no security context to ask.
int32_t MovieTextFieldHost::movieSandboxKind()
{
    SecurityContext* context = securityContext();
    return context ? context->getSandboxType() : -1;
}

bool MovieTextFieldHost::usesCodePage()
{
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    return player && player->useCodePage;
}

// Fills in the flags only for bytecode content with a current core of the expected type; on false
// they keep the caller's value.
bool MovieTextFieldHost::scriptCompatibilityFlags(uint32_t& flags)
{
    ScriptPlayer* movie = m_node ? m_node->movie() : nullptr;
    PlayerMvmCore* core
        = movie && movie->isBytecodeContent() ? dynamic_cast<PlayerMvmCore*>(PlayerMvmCore::currentCore()) : nullptr;
    if (!core)
        return false;
    flags = core->currentCompatibilityFlags();
    return true;
}

// Sets a pair of display properties, in the order given, on a child of the node. The move, size
// and scale calls go through here, so a stale handle makes them do nothing.
void MovieTextFieldHost::setProperties(void* node, int32_t first, double a, int32_t second, double b)
{
    SObject* image = childOf(node);
    CorePlayer* player = image ? m_node->player() : nullptr;
    if (!player)
        return;
    ClipProperties::setDisplayProperty(player, image, first, a);
    ClipProperties::setDisplayProperty(player, image, second, b);
}

void MovieTextFieldHost::moveImageNode(void* node, double x, double y)
{
    setProperties(node, ClipProperties::kX, x, ClipProperties::kY, y);
}

// Expects a child of the node and a node with a player; neither is tested here. The child's depth
// is read before it is destroyed, as the removal works by depth.
void MovieTextFieldHost::removeChild(SObject* child)
{
    // The child's own children go with it (its removal destroys only the child).
    DisplayTreeMaintenance::removeAllChildren(child, nullptr, true);
    DisplayListOperations::removeObjectAtDepth(m_node->player(), m_node, child->depth(), nullptr);
}

// Either handle may be null or already gone; the other is still removed. The player test comes
// first because removeChild uses the player unchecked.
void MovieTextFieldHost::removeImageNode(void* node, void* mask)
{
    if (!m_node || !m_node->player())
        return;
    SObject* image = childOf(node);
    SObject* imageMask = childOf(mask);
    // The two let go of each other first.
    if (image && imageMask)
        image->setMask(nullptr);
    if (imageMask)
        removeChild(imageMask);
    if (image)
        removeChild(image);
}

void MovieTextFieldHost::setImageNodeSize(void* node, int32_t width, int32_t height)
{
    setProperties(node, ClipProperties::kWidth, width, ClipProperties::kHeight, height);
}

// Reports the size in whole pixels, dropping fractions: 2019 twips wide gives 100. With empty
// bounds it returns false and leaves both outputs alone, so a caller can tell an image with
// nothing to show yet from a measured one.
bool MovieTextFieldHost::imageNodeSize(void* node, int32_t& width, int32_t& height)
{
    SObject* image = childOf(node);
    if (!image)
        return false;
    MATRIX identity;
    identity.setFixedIdentity();
    SRECT bounds;
    image->calcBounds(identity, bounds, false, 0);
    if (bounds.isEmpty())
        return false;
    width = (bounds.xmax - bounds.xmin) / 20;
    height = (bounds.ymax - bounds.ymin) / 20;
    return true;
}

// Traces a closed rectangle in the image's first child rather than in the image itself, so without
// such a child nothing is drawn. Sizes come in pixels: 10 wide runs to 200 twips.
void MovieTextFieldHost::drawImageFrame(void* node, int32_t width, int32_t height)
{
    SObject* image = childOf(node);
    SObject* holder = image ? image->firstChild() : nullptr;
    DrawingCommandList* list = holder ? DrawingCommandList::ensure(holder) : nullptr;
    if (!list)
        return;
    const int32_t w = width * 20;
    const int32_t h = height * 20;
    list->moveTo(holder, 0, 0);
    list->lineTo(holder, w, 0);
    list->lineTo(holder, w, h);
    list->lineTo(holder, 0, h);
    list->lineTo(holder, 0, 0);
}

void MovieTextFieldHost::scaleImageNode(void* node, double xPercent, double yPercent)
{
    setProperties(node, ClipProperties::kXScale, xPercent, ClipProperties::kYScale, yPercent);
}

// Swaps the image's mask for a new rectangle and returns the new mask's handle, to be passed back
// as the old one next time. The old mask is detached before its removal, so the image does not
// keep pointing at a destroyed node.
void* MovieTextFieldHost::replaceImageMask(void* node, void* oldMask, const SRECT& rect)
{
    SObject* image = childOf(node);
    if (!image)
        return nullptr;
    if (SObject* old = childOf(oldMask)) {
        image->setMask(nullptr);
        removeChild(old);
    }
    const std::string name = "clipper-o-Depth" + std::to_string(image->depth());
    // The mask is a sibling of the image, so childOf can find it later: an image at depth 2 gets
    // "clipper-o-Depth2" at depth 10002.
    SObject* mask = placeChild(placeholderCharacter(), image->depth() + kMaskDepthOffset, name.c_str());
    DrawingCommandList* list = mask ? DrawingCommandList::ensure(mask) : nullptr;
    if (!list)
        return mask;
    // Only the rectangle's size counts; the shape starts at the mask's own origin. The sides are
    // used as given, without the pixel scaling of drawImageFrame.
    const int32_t w = rect.xmax - rect.xmin;
    const int32_t h = rect.ymax - rect.ymin;
    list->beginFill(mask, 0xFFFFFF, 100, false);
    list->lineStyle(mask, 0, 0xFFFFFF, 100, false, 0, DrawingCommandList::kDefaultMiter);
    list->moveTo(mask, 0, 0);
    list->lineTo(mask, w, 0);
    list->lineTo(mask, w, h);
    list->lineTo(mask, 0, h);
    list->lineTo(mask, 0, 0);
    list->endFill(mask);
    image->setMask(mask);
    return mask;
}

} // namespace tapestry
