// The network, media, security, data, file, external, XML, notification and sensor packages of the
// platform API library, and the library as a whole: every class's native records, the rest-argument
// and default-argument adapters of the network classes, the virtual binding of
// X500DistinguishedName's toString, and every class object made and every class constructed in one
// toplevel.

#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/SharedObject.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/TextRenderer.h"
#include "generated/api/ApiLibrary/Ids/X500DistinguishedName.h"
#include "generated/api/ApiLibraryCounts.h"
#include "generated/api/ApiLibraryRecording.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventClassObjects.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextEventObject.h"
#include "runtime/api/natives/TextRendererClass.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/runtime/api/bindings/NativeRecords.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/RecordingApiBinding.h"

#include <map>
#include <set>

namespace tapestry {
namespace {

using mvmplus::Atom;

class NetworkMediaPackages : public test::PlayerCoreTest {
protected:
    explicit NetworkMediaPackages(ApiBinder bind = nullptr, bool debugging = false)
        : PlayerCoreTest(debugging, false, bind)
    {
    }

    // Calls a method of an object by name, late-bound.
    Atom callMethod(Atom receiver, const char* method, const std::vector<Atom>& arguments = {})
    {
        test::StackArguments stacked(receiver, arguments);
        mvmplus::VTable* vtable = toplevel->toVTable(receiver);
        mvmplus::Multiname name = mvmplus::builtin::declaredName(core.get(), vtable->traits(), method);
        return toplevel->callProperty(receiver, &name, stacked.argc(), stacked.argv(), vtable);
    }
    Atom plainInstance(uint32_t number)
    {
        return mvmplus::ClassClosure::createPlainInstance(toplevel->apiClass(number))->toAtom();
    }
};

TEST_F(NetworkMediaPackages, EveryClassHasItsNativeRecords)
{
    const std::pair<const char*, int> expected[] = {
        { "lumen.net::DatagramSocket", 12 },
        { "lumen.net::FileFilter", 6 },
        { "lumen.net::FileReference", 15 },
        { "lumen.net::FileReferenceList", 2 },
        { "lumen.net::GroupSpecifier", 3 },
        { "lumen.net::NetConnection", 25 },
        { "lumen.net::NetGroup", 6 },
        { "lumen.net::NetMonitor", 1 },
        { "lumen.net::NetStream", 51 },
        { "lumen.net::Responder", 1 },
        { "lumen.net::SecureSocket", 5 },
        { "lumen.net::ServerSocket", 8 },
        { "lumen.net::SharedObject", 16 },
        { "lumen.net::Socket", 44 },
        { "lumen.net::URLRequest", 27 },
        { "lumen.net::URLRequestDefaults", 2 },
        { "lumen.net::URLStream", 27 },
        { "lumen.media::Camera", 28 },
        { "lumen.media::CameraRoll", 4 },
        { "lumen.media::CameraRollBrowseOptions", 6 },
        { "lumen.media::CameraUI", 2 },
        { "lumen.media::InputMediaStream", 21 },
        { "lumen.media::MediaPromise", 4 },
        { "lumen.media::Microphone", 32 },
        { "lumen.media::Sound", 13 },
        { "lumen.media::SoundChannel", 6 },
        { "lumen.media::SoundMixer", 11 },
        { "lumen.media::SoundTransform", 10 },
        { "lumen.media::StageVideo", 13 },
        { "lumen.media::StageWebView", 21 },
        { "lumen.media::StageWebViewImpl", 1 },
        { "lumen.media::Video", 10 },
        { "lumen.security::X500DistinguishedName", 7 },
        { "lumen.security::X509Certificate", 13 },
        { "lumen.data::EncryptedLocalStore", 5 },
        { "lumen.data::SQLConnection", 30 },
        { "lumen.data::SQLStatement", 11 },
        { "lumen.filesystem::File", 55 },
        { "lumen.filesystem::FileStream", 39 },
        { "lumen.external::ExtensionContext", 7 },
        { "lumen.external::ExternalInterface", 10 },
        { "lumen.xml::XMLNode", 1 },
        { "lumen.xml::XMLParser", 2 },
        { "lumen.xml::XMLTag", 8 },
        { "lumen.notifications::RemoteNotifier", 3 },
        { "lumen.notifications::RemoteNotifierSubscribeOptions", 2 },
        { "lumen.sensors::Accelerometer", 3 },
        { "lumen.sensors::Geolocation", 3 },
    };
    std::map<std::string, int> counts = test::recordsByClass(core->apiPool());
    int total = 0;
    for (const auto& [name, records] : expected) {
        EXPECT_EQ(counts[name], records) << name;
        total += counts[name];
    }
    EXPECT_EQ(std::size(expected), 48u);
    EXPECT_EQ(total, 632);
}

class RecordingNetworkPackages : public NetworkMediaPackages {
protected:
    RecordingNetworkPackages()
        : NetworkMediaPackages(test::bindRecordingApiLibrary)
    {
        mvmplus::api::recordedCalls().clear();
    }
};

// getRemote's omitted arguments: a null String, the false atom for the Object, and false.
TEST_F(RecordingNetworkPackages, GetRemotePassesItsDeclaredDefaults)
{
    callMethod(
        toplevel->apiClass(mvmplus::api::ClassNumber::SharedObject)->toAtom(), "getRemote", { stringAtom("scores") });
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    const mvmplus::api::RecordedCall& call = mvmplus::api::recordedCalls()[0];
    EXPECT_EQ(call.methodId, static_cast<int32_t>(mvmplus::api::MethodId::SharedObject_static_getRemote));
    ASSERT_EQ(call.words.size(), 5u) << "the class object and four parameters";
    EXPECT_EQ(text(reinterpret_cast<mvmplus::String*>(call.words[1])), "scores");
    EXPECT_EQ(call.words[2], 0u) << "remotePath null";
    EXPECT_EQ(call.words[3], mvmplus::falseAtom) << "persistence false, as an atom";
    EXPECT_EQ(call.words[4], 0u) << "secure false";
}

// The invoke bridge takes its index, then its further arguments as rest atoms: none gives a null
// pointer and 0, two give a pointer to the word after the index and 2.
TEST_F(RecordingNetworkPackages, InvokeHandsOnItsRestArguments)
{
    const mvmplus::NativeMethodEntry& invoke = test::recordingEntry(mvmplus::api::MethodId::NetConnection_invoke);
    uint64_t argv[4] = { 0, 7, mvmplus::integerAtom(1), mvmplus::undefinedAtom };
    EXPECT_EQ(invoke.thunk(nullptr, 1, argv), mvmplus::undefinedAtom);
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].words.at(1), 7u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].rest, nullptr);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].restCount, 0u);

    mvmplus::api::recordedCalls().clear();
    invoke.thunk(nullptr, 3, argv);
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].words.at(1), 7u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].rest, reinterpret_cast<Atom*>(argv + 2));
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].restCount, 2u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].rest[1], mvmplus::undefinedAtom) << "not converted";

    // From a script call, through the generic invocation: the atoms as the caller gave them.
    mvmplus::api::recordedCalls().clear();
    callMethod(plainInstance(mvmplus::api::ClassNumber::NetConnection), "invoke",
        { mvmplus::integerAtom(4), stringAtom("a"), mvmplus::trueAtom });
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].words.at(1), 4u);
    ASSERT_EQ(mvmplus::api::recordedCalls()[0].restCount, 2u);
    EXPECT_EQ(text(mvmplus::api::recordedCalls()[0].rest[0]), "a");
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].rest[1], mvmplus::trueAtom);
}

// A native type that converts itself to a string of its own, as distinguished names do.
class NamedDistinguishedName final : public mvmplus::BaseObject {
public:
    NamedDistinguishedName(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
        : BaseObject(vtable, delegate)
    {
    }
    Atom defaultValueString() override
    {
        return mvmplus::stringAtom(core()->newStringLatin1("CN=Tapestry, O=Courses"));
    }
};

// toString is bound to the receiver's own string conversion, through its virtual table: called by
// name, through a method closure and by the string conversion itself, one text. Its record is the
// one marked virtual.
TEST_F(NetworkMediaPackages, DistinguishedNamesConvertThemselvesThroughTheirVirtualTable)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::X500DistinguishedName);
    Atom name = mvmplus::ClassClosure::createNativeInstance<NamedDistinguishedName>(cls)->toAtom();
    EXPECT_EQ(text(name), "CN=Tapestry, O=Courses");
    EXPECT_EQ(text(callMethod(name, "toString")), "CN=Tapestry, O=Courses");
    Atom closure = get(name, "toString");
    Atom argv[1] = { mvmplus::nullObjectAtom };
    EXPECT_EQ(text(mvmplus::atomObject(closure)->call(0, argv)), "CN=Tapestry, O=Courses");

    // An instance whose type keeps the generic conversion (which calls toString) gets its plain text.
    EXPECT_EQ(text(callMethod(plainInstance(mvmplus::api::ClassNumber::X500DistinguishedName), "toString")),
        "[object X500DistinguishedName]");

    int virtualRecords = 0;
    for (const mvmplus::NativeMethodEntry* entry = mvmplus::api::nativeMethods; entry->methodId != -1; ++entry) {
        bool isToString
            = entry->methodId == static_cast<int32_t>(mvmplus::api::MethodId::X500DistinguishedName_toString);
        EXPECT_EQ(entry->adjustment, isToString ? 1 : 0) << entry->methodId;
        virtualRecords += entry->adjustment & 1;
    }
    EXPECT_EQ(virtualRecords, 1);
}

// Every class object of the library, made in one toplevel, and every class constructed with no
// arguments: it constructs, refuses with ArgumentError 2012 when no script code may construct it,
// or raises the error of what is not written yet (1001) or of its missing arguments (1063).
TEST_F(NetworkMediaPackages, EveryClassIsMadeAndConstructsOrRefusesAsDeclared)
{
    const std::set<std::string> refusing = { "System", "FSCommand", "Accessibility", "CustomActions",
        "NativeDragManager", "ExternalInterface", "Keyboard", "Mouse", "Multitouch", "Security", "Capabilities",
        "XMLUI", "Trace", "Utils3D", "TextLineMirrorRegion", "Configuration", "TextLine", "WorkerDomain", "JSClipboard",
        "EncryptedLocalStore", "Graphics", "TextSnapshot", "Program3D", "IndexBuffer3D", "VertexBuffer3D",
        "GameInputDevice", "Worker", "LoaderInfo", "MessageChannel", "SharedObject", "StageVideo", "Stage3D", "IME",
        "NativeApplication", "Screen", "MediaPromise", "Context3D", "GameInputControl", "MVM1Movie", "InteractiveIcon",
        "Texture", "CubeTexture", "RectangleTexture", "VideoTexture", "DockIcon", "SystemTrayIcon", "Stage",
        "StageWebViewImpl", "StageTextImpl", "BitmapFilter", "DisplayObject", "InteractiveObject",
        "DisplayObjectContainer" };
    EXPECT_EQ(refusing.size(), 53u);
    const std::set<std::string> withoutPrototypes = { "TextRenderer", "Icon", "ExtensionContext", "InteractiveIcon",
        "StageWebView", "StageTextImpl", "StageText" };
    uint32_t classes = 0, refused = 0;
    std::map<int32_t, int> outcomes;
    for (uint32_t number = 0; number < mvmplus::api::kClassCount; ++number) {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        ASSERT_NE(cls, nullptr) << number;
        mvmplus::Traits* instances = cls->ivtable()->traits();
        if (instances->isInterface())
            continue;
        ++classes;
        std::string name = instances->name() ? text(instances->name()) : "";
        // Seven class objects make no prototype: the first instance gives them Object's.
        bool withoutPrototype = withoutPrototypes.contains(name);
        EXPECT_EQ(cls->prototype() == nullptr, withoutPrototype) << name;
        Atom argv[1] = { cls->toAtom() };
        mvmplus::Exception* thrown = thrownBy([&] { cls->construct(0, argv); });
        int32_t id = thrown ? errorIdOf(thrown) : 0;
        ++outcomes[id];
        if (withoutPrototype) {
            EXPECT_EQ(cls->prototype(), toplevel->objectClass()->prototype()) << name;
        }
        if (refusing.contains(name)) {
            EXPECT_EQ(id, mvmplus::kErrorClassCannotBeInstantiated) << name;
            refused += id == mvmplus::kErrorClassCannotBeInstantiated;
            continue;
        }
        // The construction checks of StaticText and MorphShape refuse too: no timeline prepared a node.
        // The abstract ContentElement's script constructor refuses its own class, as NetworkInfo's does.
        bool checkRefuses
            = (name == "StaticText" || name == "MorphShape" || name == "ContentElement" || name == "NetworkInfo")
            && id == mvmplus::kErrorClassCannotBeInstantiated;
        // The SQL, socket, sensor and media picker classes ask for the sandbox of the calling code, and
        // there is none here.
        checkRefuses |= (name == "SQLConnection" || name == "SQLStatement" || name == "ServerSocket"
                            || name == "DatagramSocket" || name == "Accelerometer" || name == "Geolocation"
                            || name == "CameraUI" || name == "CameraRoll" || name == "CameraRollBrowseOptions")
            && id == kErrorNoSecurityContext;
        EXPECT_TRUE(id == 0 || id == mvmplus::kErrorMethodNotImplemented || id == mvmplus::kErrorArgumentCountMismatch
            || checkRefuses)
            << name << " raised " << id;
    }
    EXPECT_EQ(classes, mvmplus::api::kNonInterfaceClassCount);
    EXPECT_EQ(classes, 475u);
    EXPECT_EQ(refused, 53u);
    EXPECT_GT(outcomes[0], 0) << "classes whose constructors are written construct";
    EXPECT_GT(outcomes[mvmplus::kErrorMethodNotImplemented], 0) << "the others raise what is not written yet";
}

// The creators over a native base make objects of that base, script slots after it: errors, the
// events over Event, TextEvent and MouseEvent, the dispatchers, HTMLLoader over Sprite. The timer,
// content-element and gradient-filter bases are not written yet, so their classes are not here;
// StaticText and MorphShape are made only for a node the timeline prepared (their checks refuse).
TEST_F(NetworkMediaPackages, CreatorsOverANativeBaseMakeThatBase)
{
    using Check = bool (*)(mvmplus::BaseObject*);
    const struct {
        const char* base;
        Check isBase;
        const char* classes;
    } rows[] = {
        { "ErrorObject", [](mvmplus::BaseObject* o) { return dynamic_cast<mvmplus::ErrorObject*>(o) != nullptr; },
            "StackOverflowError ScriptTimeoutError InvalidSWFError SQLError" },
        { "EventObject", [](mvmplus::BaseObject* o) { return dynamic_cast<EventObject*>(o) != nullptr; },
            "FileListEvent StorageVolumeChangeEvent ActivityEvent AccelerometerEvent GeolocationEvent FocusEvent "
            "HTMLUncaughtScriptExceptionEvent HTTPStatusEvent BrowserInvokeEvent ContextMenuEvent NetDataEvent "
            "NetStatusEvent NetMonitorEvent NetFilterEvent ProgressEvent StageOrientationEvent StatusEvent SyncEvent "
            "StageVideoEvent StageVideoAvailabilityEvent VideoEvent LocationChangeEvent InvokeEvent "
            "NativeWindowBoundsEvent NativeWindowDisplayStateEvent SQLEvent SQLUpdateEvent OutputProgressEvent "
            "ShaderEvent SampleDataEvent DatagramSocketDataEvent ServerSocketConnectEvent DNSResolverEvent "
            "NativeProcessExitEvent MediaEvent VideoTextureEvent GameInputEvent RemoteNotificationEvent "
            "FullScreenEvent" },
        { "TextEventObject", [](mvmplus::BaseObject* o) { return dynamic_cast<TextEventObject*>(o) != nullptr; },
            "DataEvent ErrorEvent IMEEvent IOErrorEvent UncaughtErrorEvent SecurityErrorEvent AsyncErrorEvent "
            "SQLErrorEvent" },
        { "MouseEventObject", [](mvmplus::BaseObject* o) { return dynamic_cast<MouseEventObject*>(o) != nullptr; },
            "NativeDragEvent ScreenMouseEvent" },
        { "EventDispatcherObject",
            [](mvmplus::BaseObject* o) { return dynamic_cast<EventDispatcherObject*>(o) != nullptr; },
            "StorageVolumeInfo UncaughtErrorEvents XMLSignatureValidator NetworkInfo DNSResolver NativeProcess" },
        { "SpriteObject", [](mvmplus::BaseObject* o) { return dynamic_cast<SpriteObject*>(o) != nullptr; },
            "HTMLLoader" },
    };
    std::map<std::string, mvmplus::ClassClosure*> byName;
    for (uint32_t number = 0; number < mvmplus::api::kClassCount; ++number) {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        if (mvmplus::String* name = cls->ivtable()->traits()->name())
            byName[text(name)] = cls;
    }
    int made = 0;
    for (const auto& row : rows) {
        std::string names = row.classes;
        size_t start = 0;
        while (start < names.size()) {
            size_t end = names.find(' ', start);
            std::string name = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? names.size() : end + 1;
            ASSERT_TRUE(byName.contains(name)) << name;
            mvmplus::ClassClosure* cls = byName[name];
            mvmplus::BaseObject* instance = cls->ivtable()->createInstanceProc()(cls);
            EXPECT_TRUE(row.isBase(instance)) << name << " is not made over " << row.base;
            EXPECT_EQ(instance->vtable(), cls->ivtable()) << name;
            ++made;
        }
    }
    EXPECT_EQ(made, 4 + 39 + 8 + 2 + 6 + 1);
    for (const char* name : { "StaticText", "MorphShape" }) {
        mvmplus::ClassClosure* cls = byName.at(name);
        mvmplus::Exception* thrown = thrownBy([&] { cls->ivtable()->createInstanceProc()(cls); });
        EXPECT_EQ(thrown ? errorIdOf(thrown) : 0, mvmplus::kErrorClassCannotBeInstantiated) << name;
    }
}

// Class objects and an instance that hold their own members: TextEvent's class object holds its
// constants as stored from their declarations, TextRenderer's the names it interned, and a text
// event's text survives a collection that reaches it only through the event's tracer.
TEST_F(NetworkMediaPackages, HandWrittenClassObjectsAndInstancesHoldTheirSlots)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::TextEvent);
    auto* textEventClass = dynamic_cast<TextEventClass*>(cls);
    ASSERT_NE(textEventClass, nullptr);
    EXPECT_EQ(text(textEventClass->m_slots.LINK), "link");
    EXPECT_EQ(text(get(cls->toAtom(), "TEXT_INPUT")), "textInput");

    // TextRenderer's class object holds the interned names of CSMSettings' members, and no prototype.
    auto* renderer = dynamic_cast<TextRendererClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::TextRenderer));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->prototype(), nullptr);
    const char* settings[3] = { "fontSize", "insideCutoff", "outsideCutoff" };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(renderer->settingsNames()[i], core->internStringLatin1(settings[i])->toAtom()) << settings[i];
    }

    std::string written = "a text only the event holds";
    auto* event = static_cast<TextEventObject*>(mvmplus::atomObject(construct(mvmplus::api::ClassNumber::TextEvent,
        { stringAtom("link"), mvmplus::falseAtom, mvmplus::falseAtom, stringAtom(written.c_str()) })));
    // Held as a slot of a live object would hold it: reachable, and counted.
    f.rooted[0] = event;
    event->incrementRef();
    f.rooted[1] = tbgc::gcGetWeakRef(event->m_slots.m_text);
    event = nullptr;
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    EXPECT_NE(static_cast<tbgc::GCWeakRef*>(f.rooted[1])->get(), nullptr);
    EXPECT_EQ(text(static_cast<TextEventObject*>(f.rooted[0])->m_slots.m_text), written);
    static_cast<TextEventObject*>(f.rooted[0])->decrementRef();
    f.rooted[0] = f.rooted[1] = nullptr;
}

} // namespace
} // namespace tapestry
