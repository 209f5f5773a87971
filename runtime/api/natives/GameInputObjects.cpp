// The game-input natives over the player's game input: one script object per device and control,
// the argument rules and errors of the device natives, and the device events.

#include "runtime/api/natives/GameInputObjects.h"

#include "generated/api/ApiLibrary/GameInput.h"
#include "generated/api/ApiLibrary/GameInputControl.h"
#include "generated/api/ApiLibrary/GameInputDevice.h"
#include "generated/api/ApiLibrary/Ids/GameInput.h"
#include "generated/api/ApiLibrary/Ids/GameInputControl.h"
#include "generated/api/ApiLibrary/Ids/GameInputDevice.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tapestry {

using mvmplus::BaseObject;
using mvmplus::String;
namespace ClassNumber = mvmplus::api::ClassNumber;

namespace {

// The most bytes one startCachingSamples may ask the cache to hold.
constexpr int32_t kMostCacheBytes = 32000;

// Null when the toplevel is not the player's or its API classes are not set up. Callers pass that
// null on as a missing holder or a missing manager.
GameInputClass* gameInputClassOf(mvmplus::Toplevel* toplevel)
{
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
    if (!top || !top->apiClasses())
        return nullptr;
    return dynamic_cast<GameInputClass*>(top->apiClass(ClassNumber::GameInput));
}

// A null text gives a null script string, while an empty text gives an empty one. The length is
// measured with strlen, so the text must end in a zero byte.
String* stringOf(BaseObject* self, const char* text)
{
    if (!text)
        return nullptr;
    return mvmplus::stringFromUtf8(
        self->core()->gc(), reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)));
}

// A script ByteArray as the device's cache reads into it.
class ByteArraySampleBytes final : public GameInputSampleBytes {
public:
    // Keeps a reference to the buffer and no copy, so the ByteArray must outlive this adapter.
    // Writes by the device therefore land directly in the script's array.
    explicit ByteArraySampleBytes(mvmplus::ByteArrayBuffer& buffer)
        : m_buffer(buffer)
    {
    }
    uint32_t length() const override { return m_buffer.length(); }
    void setLength(uint32_t length) override { m_buffer.setLength(length); }
    void setPosition(uint32_t position) override { m_buffer.setPosition(position); }
    void writeDouble(double value) override { m_buffer.writeDouble(value); }

private:
    mvmplus::ByteArrayBuffer& m_buffer;
};

} // namespace

// ---- GameInputClass ----

GameInputClass::~GameInputClass()
{
    // Device and control objects keep a plain pointer back to this class object. They are told to
    // forget it here, otherwise a later cutLink would call drop on a destroyed holder.
    for (auto& held : m_held) {
        if (auto* device = dynamic_cast<GameInputDeviceObject*>(held.get()))
            device->forgetHolder();
        else if (auto* control = dynamic_cast<GameInputControlObject*>(held.get()))
            control->forgetHolder();
    }
    m_held.clear();
}

bool GameInputClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        // These marks keep a device or control object alive while script holds no reference to it,
        // so the same object, with its listeners, is found again later.
        for (const auto& held : m_held)
            gc->markObject(held.get());
    }
    return ApiClassObject::gcTrace(gc, cursor);
}

// Only the primary player has game input to offer. For any other player this is null, and the
// natives then answer with null, 0 or false instead of throwing.
GameInput* GameInputClass::manager()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromClass(this);
    if (!player || !player->isPrimary())
        return nullptr;
    return player->gameInput();
}

bool GameInputClass::hasInstances()
{
    GameInput* input = manager();
    if (!input)
        return false;
    // The list is compacted before it is tested, so leftover entries do not count as live
    // GameInput objects.
    input->compactListeners();
    return !input->listeners().empty();
}

// Does not look for duplicates. Each link call adds one entry and drop removes one, so an object
// must be linked only once between cuts.
void GameInputClass::hold(BaseObject* object)
{
    if (object)
        m_held.emplace_back(object);
}

// Matches by identity and removes the first entry found. An object that is not held changes
// nothing.
void GameInputClass::drop(BaseObject* object)
{
    auto found = std::find_if(m_held.begin(), m_held.end(),
        [object](const tbgc::GCMember<BaseObject>& held) { return held.get() == object; });
    if (found != m_held.end())
        m_held.erase(found);
}

// ---- GameInputObject ----

GameInputObject::~GameInputObject()
{
    // The manager refers to this object as a listener, so the entry has to go before the object
    // does. m_manager is null if registration never found a manager.
    if (m_manager)
        m_manager->removeListener(this);
}

void GameInputObject::registerWithManager()
{
    // The manager is remembered so that the destructor removes the listener from the same one.
    // Without a manager the object stays usable but unregistered, and it receives no device
    // events.
    GameInputClass* cls = gameInputClassOf(toplevel());
    m_manager = cls ? cls->manager() : nullptr;
    if (!m_manager)
        return;
    m_manager->addListener(this);
    m_registered = true;
}

void GameInputObject::makeDeviceObject(GameInputDevice* device)
{
    // The result is not needed here: of() stores the object in the device and in the holder. Doing
    // this ahead of the events matters, because deviceAdded, deviceRemoved and getDeviceAt only
    // read the device's existing script object and never make one.
    GameInputDeviceObject::of(device, gameInputClassOf(toplevel()), toplevel());
}

void GameInputObject::deviceAdded(GameInputDevice* device)
{
    // The object is null if none was made for this device, and the event is still dispatched with
    // that null.
    auto* object = dynamic_cast<GameInputDeviceObject*>(device->scriptObject());
    dispatchGameInputEvent(core()->internConstantString("deviceAdded"), object);
}

void GameInputObject::deviceRemoved(GameInputDevice* device)
{
    auto* object = dynamic_cast<GameInputDeviceObject*>(device->scriptObject());
    dispatchGameInputEvent(core()->internConstantString("deviceRemoved"), object);
}

// ---- GameInputDeviceObject ----

GameInputDeviceObject::~GameInputDeviceObject()
{
    // Collected while the device still refers to it: the device forgets it.
    if (m_device && m_device->scriptObject() == this)
        m_device->setScriptObject(nullptr);
}

// Ties both directions: the object knows its device, the device knows its object, and the holder
// keeps the object from being collected. With a null holder, this link adds nothing that keeps it
// alive.
void GameInputDeviceObject::link(GameInputDevice* device, GameInputClass* holder)
{
    m_device = device;
    m_holder = holder;
    device->setScriptObject(this);
    if (holder)
        holder->hold(this);
}

// The object outlives its device in script hands, so from here on its getters answer 0, false or
// null, and calls that need an enabled device throw. The device's own pointer to this object is
// not changed here.
void GameInputDeviceObject::cutLink()
{
    m_device = nullptr;
    // m_holder is cleared before drop runs, so a second cutLink finds no holder and does nothing
    // more.
    if (GameInputClass* holder = std::exchange(m_holder, nullptr))
        holder->drop(this);
}

GameInputDeviceObject* GameInputDeviceObject::of(
    GameInputDevice* device, GameInputClass* holder, mvmplus::Toplevel* toplevel)
{
    if (!device)
        return nullptr;
    // Returning the object already tied to the device keeps script comparisons by identity working
    // and keeps listeners on one object.
    if (auto* existing = dynamic_cast<GameInputDeviceObject*>(device->scriptObject()))
        return existing;
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
    mvmplus::ClassClosure* cls = top && top->apiClasses() ? top->apiClass(ClassNumber::GameInputDevice) : nullptr;
    if (!cls)
        return nullptr;
    mvmplus::Atom argv[1] = { cls->toAtom() };
    // constructWith is given the native creator for this class explicitly, with the class itself
    // as receiver and no arguments.
    auto* made = dynamic_cast<GameInputDeviceObject*>(mvmplus::atomObject(
        cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<GameInputDeviceObject, false>, 0, argv)));
    if (made)
        made->link(device, holder);
    return made;
}

// ---- GameInputControlObject ----

GameInputControlObject::~GameInputControlObject()
{
    // The control may by now be tied to another object. Its pointer is cleared only when it still
    // refers to this one.
    if (m_control && m_control->scriptObject() == this)
        m_control->setScriptObject(nullptr);
}

// The same two-way tie as for devices. getControlAt first cuts whatever object the control had, so
// that only one object believes it is linked.
void GameInputControlObject::link(GameInputControl* control, GameInputClass* holder)
{
    m_control = control;
    m_holder = holder;
    control->setScriptObject(this);
    if (holder)
        holder->hold(this);
}

void GameInputControlObject::cutLink()
{
    m_control = nullptr;
    if (GameInputClass* holder = std::exchange(m_holder, nullptr))
        holder->drop(this);
}

void GameInputControlObject::valueChanged()
{
    String* change = core()->internConstantString("change");
    // Control values can change often, so the dispatch is skipped when willTrigger reports that
    // nobody would hear the event.
    if (willTrigger(change))
        dispatchEventAtTarget(change);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::GameInputClass;
using tapestry::GameInputControlObject;
using tapestry::GameInputDeviceObject;

namespace {

// The gate for natives that work only on a live, enabled device: a cut link and a disabled device
// raise the same IOError. Callers use the result without a null test, which relies on the throw
// not returning.
tapestry::GameInputDevice* enabledDevice(GameInputDeviceObject* self)
{
    tapestry::GameInputDevice* device = self->device();
    if (!device || !device->enabled())
        self->toplevel()->throwIOError(tapestry::kErrorCallOutOfSequence);
    return device;
}

// Finds the GameInput class object that is to hold a new control object. Null is allowed, as link
// then skips the holding step.
GameInputClass* holderOf(BaseObject* self)
{
    auto* top = dynamic_cast<tapestry::PlayerToplevel*>(self->toplevel());
    if (!top || !top->apiClasses())
        return nullptr;
    return dynamic_cast<GameInputClass*>(top->apiClass(ClassNumber::GameInput));
}

} // namespace

// ---- GameInput ----

GameInputDeviceObject* GameInput_static_getDeviceAt(GameInputClass* self, int32_t index)
{
    tapestry::GameInput* input = self->manager();
    if (!input)
        return nullptr;
    // Valid indexes run from 0 to numDevices() - 1, so with no devices even index 0 throws. A
    // missing manager has already returned null above.
    if (index < 0 || index >= input->numDevices())
        self->toplevel()->throwRangeError(kErrorInvalidRange);
    tapestry::GameInputDevice* device = input->getDeviceAt(index);
    return device ? dynamic_cast<GameInputDeviceObject*>(device->scriptObject()) : nullptr;
}

int32_t GameInput_static_numDevices_get(GameInputClass* self)
{
    tapestry::GameInput* input = self->manager();
    // Devices are counted only while at least one GameInput object is listening. Before that,
    // script sees 0 even if the manager knows of devices.
    if (!input || !self->hasInstances())
        return 0;
    return input->numDevices();
}

bool GameInput_static_isSupported_get(GameInputClass* self)
{
    tapestry::GameInput* input = self->manager();
    return input && input->isSupported();
}

// ---- GameInputDevice ----

GameInputControlObject* GameInputDevice_getControlAt(GameInputDeviceObject* self, int32_t i)
{
    tapestry::GameInputDevice* device = self->device();
    if (!device)
        return nullptr;
    // Checked only for a linked device, so any index on a cut object gives null and not a
    // RangeError.
    if (i < 0 || i >= device->numControls())
        self->toplevel()->throwRangeError(kErrorInvalidRange);
    tapestry::GameInputControl* control = device->getControlAt(i);
    if (!control)
        return nullptr;
    // Control objects are made on first request, unlike device objects, and later calls return the
    // same one.
    if (auto* existing = dynamic_cast<GameInputControlObject*>(control->scriptObject()))
        return existing;
    auto* top = dynamic_cast<tapestry::PlayerToplevel*>(self->toplevel());
    ClassClosure* cls = top && top->apiClasses() ? top->apiClass(ClassNumber::GameInputControl) : nullptr;
    if (!cls)
        return nullptr;
    Atom argv[1] = { cls->toAtom() };
    auto* made = dynamic_cast<GameInputControlObject*>(
        atomObject(cls->constructWith(&ClassClosure::createNativeInstance<GameInputControlObject, false>, 0, argv)));
    if (made) {
        // The cut comes before the new link, so that an object still tied to this control lets go
        // of it before its place is taken.
        control->cutScriptObject();
        made->link(control, holderOf(self));
    }
    return made;
}

int32_t GameInputDevice_numControls_get(GameInputDeviceObject* self)
{
    return self->device() ? self->device()->numControls() : 0;
}

void GameInputDevice_startCachingSamples(GameInputDeviceObject* self, int32_t numSamples, BaseObject* controls)
{
    tapestry::GameInputDevice* device = enabledDevice(self);
    auto* vector = dynamic_cast<TypedVectorObject*>(controls);
    uint32_t count = vector ? vector->getLength() : 0;
    // Anything that is not a typed vector, null included, counts as empty and is refused here.
    // This also keeps the division below from dividing by zero.
    if (count == 0)
        self->toplevel()->throwArgumentErrorNamed(kErrorInvalidArgumentValue, "controls");
    if (numSamples < 1)
        self->toplevel()->throwRangeError(kErrorIndexOutOfRange, std::to_string(numSamples));
    // Each sample of each control is counted as 8 bytes. With 4 controls the limit is 32000 / 32 =
    // 1000, so 1000 samples pass and 1001 throw. The product is taken in 64 bits, and a count
    // above 4000 gives a limit of 0, so no request passes.
    if (numSamples > tapestry::kMostCacheBytes / (8 * static_cast<int64_t>(count)))
        self->toplevel()->throwMemoryError(kErrorIndexOutOfBounds);
    std::vector<std::string> ids;
    ids.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = vector->getUintProperty(i);
        String* text = atomIsNullOrUndefined(item) ? nullptr : atomToString(self->core(), item);
        // A null or undefined item becomes an empty id, so the positions in the list still match
        // those in the vector.
        ids.push_back(text ? utf8Text(text) : std::string());
    }
    // The pointers refer into the strings in ids, so ids must not change or go out of scope until
    // startCachingSamples has returned.
    std::vector<const char*> pointers;
    for (const std::string& id : ids)
        pointers.push_back(id.c_str());
    // A refusal by the device is reported as a bad "controls" argument, the same error as for an
    // empty vector.
    if (!device->startCachingSamples(numSamples, pointers))
        self->toplevel()->throwArgumentErrorNamed(kErrorInvalidArgumentValue, "controls");
}

int32_t GameInputDevice_sampleInterval_get(GameInputDeviceObject* self)
{
    return self->device() ? self->device()->sampleInterval() : 0;
}

void GameInputDevice_sampleInterval_set(GameInputDeviceObject* self, int32_t val)
{
    // The device's state is tested before the value, so a disabled device gives the IOError even
    // for a negative interval. Zero is accepted.
    tapestry::GameInputDevice* device = enabledDevice(self);
    if (val < 0)
        self->toplevel()->throwRangeError(kErrorIndexOutOfRange, std::to_string(val));
    device->setSampleInterval(val);
}

void GameInputDevice_stopCachingSamples(GameInputDeviceObject* self) { enabledDevice(self)->stopCachingSamples(); }

int32_t GameInputDevice_getCachedSamples(GameInputDeviceObject* self, ByteArrayObject* data, bool append)
{
    // The argument is tested before the device, so a null array gives the ArgumentError even when
    // the device is disabled.
    if (!data)
        self->toplevel()->throwArgumentErrorNamed(kErrorInvalidArgumentValue, "data");
    tapestry::GameInputDevice* device = enabledDevice(self);
    // The adapter lives on the stack and is valid only during this call, so the device must not
    // keep its address.
    tapestry::ByteArraySampleBytes bytes(data->buffer());
    return device->getCachedSamples(&bytes, append);
}

bool GameInputDevice_enabled_get(GameInputDeviceObject* self) { return self->device() && self->device()->enabled(); }

void GameInputDevice_enabled_set(GameInputDeviceObject* self, bool val)
{
    // Setting the flag on an object whose device is gone is silently ignored, since enabling must
    // work while the device is still disabled and so cannot go through enabledDevice.
    if (self->device())
        self->device()->setEnabled(val);
}

String* GameInputDevice_id_get(GameInputDeviceObject* self)
{
    return self->device() ? tapestry::stringOf(self, self->device()->id()) : nullptr;
}

String* GameInputDevice_name_get(GameInputDeviceObject* self)
{
    return self->device() ? tapestry::stringOf(self, self->device()->name()) : nullptr;
}

// ---- GameInputControl ----

double GameInputControl_value_get(GameInputControlObject* self)
{
    // Two cases differ here: a cut control reads as 0, while a control whose device is missing or
    // disabled throws an IOError.
    tapestry::GameInputControl* control = self->control();
    if (!control)
        return 0;
    tapestry::GameInputDevice* device = control->device();
    if (!device || !device->enabled())
        self->toplevel()->throwIOError(tapestry::kErrorCallOutOfSequence);
    return control->value();
}

// The range can be read while the device is disabled, unlike the value, because only the link to
// the control is tested.
double GameInputControl_minValue_get(GameInputControlObject* self)
{
    return self->control() ? self->control()->minValue() : 0;
}

double GameInputControl_maxValue_get(GameInputControlObject* self)
{
    return self->control() ? self->control()->maxValue() : 0;
}

GameInputDeviceObject* GameInputControl_device_get(GameInputControlObject* self)
{
    tapestry::GameInputControl* control = self->control();
    tapestry::GameInputDevice* device = control ? control->device() : nullptr;
    // Returns the object the device already has and makes none, so the result is null if the
    // device has no script object.
    return device ? dynamic_cast<GameInputDeviceObject*>(device->scriptObject()) : nullptr;
}

String* GameInputControl_id_get(GameInputControlObject* self)
{
    return self->control() ? tapestry::stringOf(self, self->control()->id()) : nullptr;
}

} // namespace mvmplus::api::native
