#include "runtime/api/natives/MovieClipObject.h"

#include "generated/api/ApiLibrary/Ids/FrameLabel.h"
#include "generated/api/ApiLibrary/Ids/Scene.h"
#include "generated/api/ApiLibrary/MorphShape.h"
#include "generated/api/ApiLibrary/MovieClip.h"
#include "generated/api/ApiLibrary/Objects/Scene.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/FrameLabelObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SceneData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

using mvmplus::Atom;

namespace {

mvmplus::String* newStringOf(mvmplus::MvmCore* core, const char* text) { return core->newStringUTF8(text, -1); }

// A frame number written as a whole decimal number: optional white space, an optional sign, digits,
// optional white space (no fraction, exponent or hexadecimal prefix).
bool parseWholeNumber(const std::string& text, int32_t& value)
{
    size_t i = 0;
    size_t end = text.size();
    while (i < end && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == end)
        return false;
    int64_t number = 0;
    for (; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        number = std::min<int64_t>(number * 10 + (text[i] - '0'), int64_t { INT32_MAX } + 1);
    }
    number = negative ? -number : number;
    value = static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
    return true;
}

// Frame arithmetic without overflow.
int32_t offsetFrame(int32_t base, int64_t frame)
{
    return static_cast<int32_t>(std::clamp<int64_t>(base + frame - 1, INT32_MIN, INT32_MAX));
}

} // namespace

MovieClipObject::MovieClipObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : SpriteObject(vtable, delegate)
{
    setFlag(kIsMovieClip, true);
}

MovieClipObject::~MovieClipObject() { m_frameScripts = nullptr; }

bool MovieClipObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_frameScripts.get());
    return SpriteObject::gcTrace(gc, cursor);
}

MovieClipObject* MovieClipObject::fromAtom(Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<MovieClipObject*>(mvmplus::atomObject(atom)) : nullptr;
}

ScriptThread* MovieClipObject::timeline() const
{
    SObject* own = node();
    if (!own)
        return nullptr;
    // A movie plays its own main timeline under its root node: the main movie's root and the root
    // of a movie a Loader shows.
    ScriptPlayer* loaded
        = own->kind() == SCharacter::kMovieCopy || own->kind() == SCharacter::kMovieRoot ? own->movie() : nullptr;
    if (loaded && loaded->rootObject() == own)
        return loaded;
    return own->thread();
}

const SceneData* MovieClipObject::scenes() const
{
    ScriptThread* thread = timeline();
    return thread ? thread->sceneData() : nullptr;
}

mvmplus::String* MovieClipObject::newString(std::string_view text) const
{
    return text.data() ? core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size())) : nullptr;
}

mvmplus::String* MovieClipObject::newString(const char* text) const
{
    return text ? core()->newStringUTF8(text, -1) : nullptr;
}

void MovieClipObject::play()
{
    if (ScriptThread* thread = timeline())
        thread->play(false);
    m_playing = true;
}

void MovieClipObject::stop()
{
    if (ScriptThread* thread = timeline())
        thread->stop();
    m_playing = false;
}

int32_t MovieClipObject::currentSceneIndex() const
{
    const SceneData* data = scenes();
    if (!data || data->scenes.empty())
        return -1;
    int32_t current = timeline()->currentFrame();
    int32_t index = 0;
    for (size_t i = 1; i < data->scenes.size(); ++i) {
        if (static_cast<int64_t>(data->scenes[i].firstFrame) <= current)
            index = static_cast<int32_t>(i);
    }
    return index;
}

int32_t MovieClipObject::sceneBase(mvmplus::String* scene, int32_t& sceneIndex)
{
    const SceneData* data = scenes();
    if (!scene) {
        sceneIndex = currentSceneIndex();
        return sceneIndex < 0 ? 0 : static_cast<int32_t>(data->scenes[static_cast<size_t>(sceneIndex)].firstFrame);
    }
    std::string name = mvmplus::utf8Text(scene);
    if (data) {
        for (size_t i = 0; i < data->scenes.size(); ++i) {
            if (data->scenes[i].name == name) {
                sceneIndex = static_cast<int32_t>(i);
                return static_cast<int32_t>(data->scenes[i].firstFrame);
            }
        }
    }
    playerToplevel()->throwPlayerError(mvmplus::kClassArgumentError, kErrorSceneNotFound, { name.c_str() });
}

int32_t MovieClipObject::labelTarget(mvmplus::String* label, int32_t base, int32_t sceneIndex)
{
    std::string name = mvmplus::utf8Text(label);
    const SceneData* data = scenes();
    if (data && sceneIndex >= 0) {
        const SceneData::Scene& scene = data->scenes[static_cast<size_t>(sceneIndex)];
        uint64_t end = uint64_t { scene.firstFrame } + scene.frameCount;
        for (const SceneData::Label& entry : data->labels) {
            if (entry.frame >= scene.firstFrame && entry.frame < end && entry.name == name)
                return static_cast<int32_t>(entry.frame);
        }
        playerToplevel()->throwPlayerError(
            mvmplus::kClassArgumentError, kErrorFrameLabelNotFound, { name.c_str(), scene.name.c_str() });
    }
    int32_t found = timeline()->findFrameLabel(name.c_str(), base, 0);
    if (found >= 0)
        return found;
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (player && (player->currentPlayerCompatibilityFlags().word & 1))
        playerToplevel()->throwPlayerError(
            mvmplus::kClassArgumentError, kErrorFrameLabelNotFound, { name.c_str(), name.c_str() });
    return -1;
}

void MovieClipObject::gotoFrame(Atom frame, mvmplus::String* scene, bool andPlay)
{
    if (!timeline())
        return;
    int32_t sceneIndex = -1;
    int32_t base = sceneBase(scene, sceneIndex);
    int32_t target;
    double number = mvmplus::atomIsNumber(frame) ? mvmplus::atomToNumber(frame) : NAN;
    int32_t whole = 0;
    if (std::isfinite(number) && number == std::trunc(number)) {
        target = offsetFrame(base, static_cast<int64_t>(std::clamp(number, -4.0e9, 4.0e9)));
    } else {
        mvmplus::String* text = mvmplus::atomToString(core(), frame);
        if (parseWholeNumber(mvmplus::utf8Text(text), whole))
            target = offsetFrame(base, whole);
        else
            target = labelTarget(text, base, sceneIndex);
    }
    gotoIndex(target, andPlay);
}

void MovieClipObject::gotoIndex(int32_t target, bool andPlay)
{
    ScriptThread* thread = timeline();
    if (!thread)
        return;
    if (m_inFrameScript) {
        m_pendingFrame = target;
        m_pendingPlay = andPlay;
        return;
    }
    seek(target, andPlay);
}

void MovieClipObject::seek(int32_t target, bool andPlay)
{
    ScriptThread* thread = timeline();
    thread->gotoAndStop(target);
    if (andPlay)
        thread->play(false);
    m_playing = andPlay;
    ScriptPlayer* movie = thread->movie();
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (player && movie && movie->getVersion() >= 10)
        player->executeQueuedActions();
}

void MovieClipObject::nextFrame()
{
    if (ScriptThread* thread = timeline())
        gotoIndex(thread->currentFrame() + 1, false);
}

void MovieClipObject::prevFrame()
{
    if (ScriptThread* thread = timeline())
        gotoIndex(thread->currentFrame() - 1, false);
}

void MovieClipObject::nextScene()
{
    if (!timeline())
        return;
    // The last scene goes to its own start; without scenes, the first frame.
    int32_t index = currentSceneIndex();
    if (index < 0)
        return gotoIndex(0, true);
    const SceneData* data = scenes();
    size_t next = std::min(static_cast<size_t>(index) + 1, data->scenes.size() - 1);
    gotoIndex(static_cast<int32_t>(data->scenes[next].firstFrame), true);
}

void MovieClipObject::prevScene()
{
    if (!timeline())
        return;
    // The first scene goes to its own start; without scenes, the first frame.
    int32_t index = currentSceneIndex();
    if (index < 0)
        return gotoIndex(0, true);
    size_t previous = index > 0 ? static_cast<size_t>(index) - 1 : 0;
    gotoIndex(static_cast<int32_t>(scenes()->scenes[previous].firstFrame), true);
}

int32_t MovieClipObject::currentFrame() const
{
    ScriptThread* thread = timeline();
    if (!thread)
        return 0;
    int32_t index = currentSceneIndex();
    int32_t first = index < 0 ? 0 : static_cast<int32_t>(scenes()->scenes[static_cast<size_t>(index)].firstFrame);
    return thread->currentFrame() - first + 1;
}

int32_t MovieClipObject::totalFrames() const
{
    ScriptThread* thread = timeline();
    return thread ? thread->frameCount() : 0;
}

int32_t MovieClipObject::framesLoaded() const
{
    ScriptThread* thread = timeline();
    if (!thread)
        return 0;
    // The main timeline of a movie still loading has fewer frames than it declares.
    auto* movie = dynamic_cast<ScriptPlayer*>(thread);
    if (movie && thread->movie() == movie)
        return std::min(thread->frameCount(), movie->framesLoaded());
    return thread->frameCount();
}

bool MovieClipObject::isPlaying() const { return m_playing && totalFrames() > 1; }

mvmplus::String* MovieClipObject::currentLabel()
{
    ScriptThread* thread = timeline();
    if (!thread)
        return nullptr;
    const SceneData* data = thread->sceneData();
    if (!data)
        return newString(thread->frameLabel());
    const char* last = nullptr;
    for (const SceneData::Label& entry : data->labels) {
        if (static_cast<int64_t>(entry.frame) > thread->currentFrame())
            break;
        last = entry.name.c_str();
    }
    return newString(last);
}

mvmplus::String* MovieClipObject::currentFrameLabel()
{
    ScriptThread* thread = timeline();
    if (!thread || thread->currentFrame() < 0)
        return nullptr;
    if (const SceneData* data = thread->sceneData()) {
        for (const SceneData::Label& entry : data->labels) {
            if (static_cast<int64_t>(entry.frame) == thread->currentFrame())
                return newString(entry.name.c_str());
        }
        return nullptr;
    }
    return newString(thread->frameLabelText(thread->currentFrame()));
}

mvmplus::api::generated::SceneObject* MovieClipObject::newScene(int32_t sceneIndex)
{
    ScriptThread* thread = timeline();
    const SceneData* data = scenes();
    PlayerToplevel* top = playerToplevel();
    std::string name;
    int32_t first = 0;
    int32_t frameCount = thread->frameCount();
    // {0-based frame, name} of the scene's labels.
    std::vector<std::pair<int32_t, std::string>> labels;
    if (data && sceneIndex >= 0) {
        const SceneData::Scene& scene = data->scenes[static_cast<size_t>(sceneIndex)];
        name = scene.name;
        first = static_cast<int32_t>(scene.firstFrame);
        frameCount = static_cast<int32_t>(scene.frameCount);
        uint64_t end = uint64_t { scene.firstFrame } + scene.frameCount;
        for (const SceneData::Label& label : data->labels) {
            if (label.frame >= scene.firstFrame && label.frame < end)
                labels.emplace_back(static_cast<int32_t>(label.frame), label.name);
        }
    } else {
        labels = thread->frameLabels();
    }
    mvmplus::ArrayObject* array
        = mvmplus::ArrayClass::of(toplevel())->newArrayWithCapacity(static_cast<uint32_t>(labels.size()));
    mvmplus::ClassClosure* labelClass = top->apiClass(mvmplus::api::ClassNumber::FrameLabel);
    for (const auto& [frame, text] : labels) {
        Atom labelArgs[3] = { labelClass->toAtom(), mvmplus::stringAtom(newString(text.c_str())),
            mvmplus::intAtom(core(), frame - first + 1) };
        Atom made = labelClass->construct(2, labelArgs);
        if (FrameLabelObject* label = FrameLabelObject::fromAtom(made))
            label->setScene(first, node());
        array->push(&made, 1);
    }
    mvmplus::ClassClosure* sceneClass = top->apiClass(mvmplus::api::ClassNumber::Scene);
    Atom sceneArgs[4] = { sceneClass->toAtom(), mvmplus::stringAtom(newString(name.c_str())), array->toAtom(),
        mvmplus::intAtom(core(), frameCount) };
    return static_cast<mvmplus::api::generated::SceneObject*>(mvmplus::atomObject(sceneClass->construct(3, sceneArgs)));
}

mvmplus::api::generated::SceneObject* MovieClipObject::currentScene()
{
    if (!timeline())
        return nullptr;
    const SceneData* data = scenes();
    int32_t index = currentSceneIndex();
    if (data && index < 0)
        return nullptr;
    return newScene(index);
}

mvmplus::ArrayObject* MovieClipObject::allScenes()
{
    if (!timeline())
        return nullptr;
    const SceneData* data = scenes();
    size_t count = data ? data->scenes.size() : 1;
    mvmplus::ArrayObject* array
        = mvmplus::ArrayClass::of(toplevel())->newArrayWithCapacity(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        Atom scene = newScene(data ? static_cast<int32_t>(i) : -1)->toAtom();
        array->push(&scene, 1);
    }
    return array;
}

void MovieClipObject::addFrameScript(const Atom* pairs, uint32_t count)
{
    if (count < 2 || (count & 1)) {
        std::string got = std::to_string(count);
        std::string expected = std::to_string(count + 1);
        playerToplevel()->throwPlayerError(
            mvmplus::kClassArgumentError, kErrorTooFewArguments, { got.c_str(), expected.c_str() });
    }
    if (!m_frameScripts)
        m_frameScripts = mvmplus::ArrayClass::of(toplevel())->newArrayWithCapacity(2);
    auto* table = static_cast<mvmplus::ArrayObject*>(m_frameScripts.get());
    for (uint32_t i = 0; i < count; i += 2) {
        int32_t frame = mvmplus::atomToInt32(pairs[i]);
        // A negative frame is never run, so its script need not be kept.
        if (frame < 0)
            continue;
        Atom function = pairs[i + 1];
        table->setUintProperty(
            static_cast<uint32_t>(frame), mvmplus::atomIsObject(function) ? function : mvmplus::nullObjectAtom);
    }
    // The script of the current frame runs in the next frame phase.
    CorePlayer* owner = player();
    if (SObject* own = node(); own && owner && owner->scriptHost() && hasFrameScript())
        owner->scriptHost()->queueFrameScript(own);
}

mvmplus::BaseObject* MovieClipObject::frameScriptFor(int32_t frame)
{
    if (frame < 0 || !m_frameScripts)
        return nullptr;
    Atom stored
        = static_cast<mvmplus::ArrayObject*>(m_frameScripts.get())->getUintProperty(static_cast<uint32_t>(frame));
    return mvmplus::atomIsObject(stored) ? mvmplus::atomObject(stored) : nullptr;
}

bool MovieClipObject::hasFrameScript()
{
    ScriptThread* thread = timeline();
    return thread && frameScriptFor(thread->currentFrame()) != nullptr;
}

void MovieClipObject::runFrameScript(int32_t frame)
{
    mvmplus::BaseObject* function = frameScriptFor(frame);
    if (!function)
        return;
    m_inFrameScript = true;
    function->incrementRef();
    mvmplus::ExceptionFrame guard(core());
    try {
        Atom argv[1] = { toAtom() };
        function->call(0, argv);
        guard.endTryFrame();
    } catch (mvmplus::Exception*) {
        guard.beginCatchFrame();
        stop();
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core()))
            player->handleUncaughtExceptionForObject(core()->currentException(), this);
    }
    function->decrementRef();
    m_inFrameScript = false;
}

void MovieClipObject::applyPendingGoto()
{
    ScriptThread* thread = timeline();
    if (m_pendingFrame == -1 || !thread)
        return;
    int32_t target = m_pendingFrame;
    m_pendingFrame = -1;
    seek(target, m_pendingPlay);
}

void DisplayObjectContainer::restartMovieClips()
{
    if (auto* clip = dynamic_cast<MovieClipObject*>(this))
        clip->gotoFrame(mvmplus::stringAtom(newStringOf(core(), "1")), nullptr, true);
    SObject* own = node();
    if (!own)
        return;
    if (own->flags() & SObject::kChildArrayStale)
        own->rebuildChildArray();
    for (int32_t i = 0; i < own->childCount(); ++i) {
        if (auto* container = dynamic_cast<DisplayObjectContainer*>(fromNode(own->childAt(i))))
            container->restartMovieClips();
    }
}

void DisplayObjectContainer::stopAllMovieClips()
{
    SecurityContext* caller = playerToplevel()->currentSecurityContext();
    auto enterable = [caller](DisplayObject* object) {
        SecurityContext* target = object->securityContext();
        return target == caller || (caller && target && caller->canAccess(target, false));
    };
    // Each entry: a container and the index of its next child to visit.
    std::vector<std::pair<DisplayObjectContainer*, int32_t>> stack { { this, 0 } };
    while (!stack.empty()) {
        auto& [container, index] = stack.back();
        SObject* own = container->node();
        if (own && (own->flags() & SObject::kChildArrayStale))
            own->rebuildChildArray();
        if (own && index < own->childCount()) {
            auto* child = dynamic_cast<DisplayObjectContainer*>(fromNode(own->childAt(index++)));
            if (child && enterable(child))
                stack.emplace_back(child, 0);
            continue;
        }
        if (auto* clip = dynamic_cast<MovieClipObject*>(container))
            clip->stop();
        stack.pop_back();
    }
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::MovieClipObject;

int32_t MovieClip_currentFrame_get(MovieClipObject* self) { return self->currentFrame(); }
int32_t MovieClip_framesLoaded_get(MovieClipObject* self) { return self->framesLoaded(); }
int32_t MovieClip_totalFrames_get(MovieClipObject* self) { return self->totalFrames(); }

bool MovieClip_trackAsMenu_get(MovieClipObject* self)
{
    tapestry::SObject* node = self->node();
    return node && node->isTrackAsMenu();
}

void MovieClip_trackAsMenu_set(MovieClipObject* self, bool value)
{
    self->setLegacyButtonProperty(tapestry::DisplayObject::kTrackAsMenu, value);
}

void MovieClip_play(MovieClipObject* self) { self->play(); }
void MovieClip_stop(MovieClipObject* self) { self->stop(); }
void MovieClip_nextFrame(MovieClipObject* self) { self->nextFrame(); }
void MovieClip_prevFrame(MovieClipObject* self) { self->prevFrame(); }
void MovieClip_gotoAndPlay(MovieClipObject* self, Atom frame, String* scene) { self->gotoFrame(frame, scene, true); }
void MovieClip_gotoAndStop(MovieClipObject* self, Atom frame, String* scene) { self->gotoFrame(frame, scene, false); }
void MovieClip_addFrameScript(MovieClipObject* self, Atom* rest, uint32_t restCount)
{
    self->addFrameScript(rest, restCount);
}
String* MovieClip_currentLabel_get(MovieClipObject* self) { return self->currentLabel(); }
String* MovieClip_currentFrameLabel_get(MovieClipObject* self) { return self->currentFrameLabel(); }
void MovieClip_prevScene(MovieClipObject* self) { self->prevScene(); }
void MovieClip_nextScene(MovieClipObject* self) { self->nextScene(); }
bool MovieClip_enabled_get(MovieClipObject* self) { return self->enabled(); }
void MovieClip_enabled_set(MovieClipObject* self, bool value) { self->setEnabled(value); }
bool MovieClip_isPlaying_get(MovieClipObject* self) { return self->isPlaying(); }
ArrayObject* MovieClip_scenes_get(MovieClipObject* self) { return self->allScenes(); }
generated::SceneObject* MovieClip_currentScene_get(MovieClipObject* self) { return self->currentScene(); }

} // namespace mvmplus::api::native

namespace tapestry {

void requireTimelineNode(mvmplus::ClassClosure* cls)
{
    auto* core = dynamic_cast<PlayerMvmCore*>(cls->core());
    if (!core || !core->pendingDisplayNode())
        cls->throwCannotInstantiate();
}

} // namespace tapestry

namespace mvmplus::api::check {

// Only the timeline makes morph shapes: it parks their node on the VM core first.
void MorphShape(ClassClosure* cls) { tapestry::requireTimelineNode(cls); }

} // namespace mvmplus::api::check
