#pragma once

// What the fuzz targets of the course player share: a started player with the course player
// library loaded, made once per process and kept (the library's objects held in a root, the
// collector running between inputs), optionally running as application content; the frame and
// slide players the frame's and the slide objects' targets start from; the slide engine the shape
// targets build their slides with; the entry of an input led by a flag byte; and the split of an
// input into a course's own files for the whole-course target.
#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxFontManager.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/AtomList.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::fuzz {

struct StartedCoursePlayer : StartedPlayer {
    // With an `applicationUrl`, display objects made by script belong to the running content, the
    // application at that URL, whose context is current before the library loads.
    explicit StartedCoursePlayer(const char* applicationUrl = nullptr, const PlayerPlatformServices& services = {})
        : StartedPlayer(services)
    {
        if (applicationUrl) {
            origin.kind = kSandboxApplication;
            origin.isApplication = true;
            origin.url.set(applicationUrl);
            context = std::make_unique<SecurityContext>(
                &player->securityContexts(), nullptr, applicationUrl, 13, 1, false, &origin, &origin);
            player->securityContexts().setCurrent(context.get());
        }
        installCoursePlayerLibrary();
        course = loadCoursePlayerLibrary(toplevel, core->apiDomain(), toplevel->apiDomainEnv());
        root = std::make_unique<tbgc::GCRoot>(gc, &course, sizeof(course));
    }

    // The course player library's class of that number.
    mvmplus::ClassClosure* courseClass(uint32_t number) const
    {
        return toplevel->manifestClass(course.classes, number);
    }
    // A new object of the library's class of that number.
    mvmplus::Atom construct(uint32_t number, std::vector<mvmplus::Atom> arguments = {}) const
    {
        mvmplus::ClassClosure* cls = courseClass(number);
        arguments.insert(arguments.begin(), cls->toAtom());
        return cls->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
    mvmplus::Atom make(uint32_t number, std::initializer_list<mvmplus::Atom> arguments = {}) const
    {
        return construct(number, std::vector<mvmplus::Atom>(arguments));
    }
    // Calls the function held by the public property `name` of `object` (a method, or a field
    // holding a function) with `object` as its receiver.
    mvmplus::Atom callWith(
        mvmplus::Atom object, const char* name, std::initializer_list<mvmplus::Atom> arguments = {}) const
    {
        std::vector<mvmplus::Atom> argv { object };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return toplevel->callObjectAtom(
            toplevel->getPublicProperty(object, name), static_cast<int32_t>(arguments.size()), argv.data());
    }
    // A new XML object of the markup.
    mvmplus::Atom xml(const char* markup) const
    {
        mvmplus::ClassClosure* xmlClass = toplevel->builtinClass(mvmplus::kClassXML);
        mvmplus::Atom argv[2] = { xmlClass->toAtom(), mvmplus::stringAtom(core->newStringUTF8(markup, -1)) };
        return xmlClass->construct(1, argv);
    }
    // The XML object of the text; null when the XML reader refuses it.
    mvmplus::Atom parsedXml(const std::string& markup) const
    {
        mvmplus::ClassClosure* xmlClass = toplevel->builtinClass(mvmplus::kClassXML);
        mvmplus::ExceptionFrame parse(core.get());
        try {
            mvmplus::Atom argv[2] = { xmlClass->toAtom(),
                mvmplus::stringAtom(core->newStringUTF8(markup.data(), static_cast<int32_t>(markup.size()))) };
            mvmplus::Atom made = xmlClass->construct(1, argv);
            parse.endTryFrame();
            return made;
        } catch (mvmplus::Exception*) {
            parse.beginCatchFrame();
            return mvmplus::nullObjectAtom;
        }
    }
    // Whether the value is an XML element.
    bool isXmlElement(mvmplus::Atom value) const
    {
        if (mvmplus::atomIsNullOrUndefined(value))
            return false;
        mvmplus::Multiname method(core->findPublicNamespace(), core->internStringLatin1("nodeKind"));
        mvmplus::Atom argv[1] = { value };
        mvmplus::String* kind = mvmplus::atomToString(
            core.get(), toplevel->callProperty(value, &method, 0, argv, toplevel->toVTable(value)));
        return kind && kind->equalsLatin1("element", 7);
    }
    // The record of the library's class `number` read from XML text as the data model reads it;
    // null when the text is no element or the XML reader or the data model refuses it (their own
    // errors, fuzzed elsewhere).
    mvmplus::Atom readRecord(uint32_t number, const std::string& markup) const
    {
        mvmplus::Atom parsed = parsedXml(markup);
        if (!isXmlElement(parsed))
            return mvmplus::nullObjectAtom;
        mvmplus::ExceptionFrame reading(core.get());
        try {
            mvmplus::Atom record = construct(number, { parsed });
            reading.endTryFrame();
            return record;
        } catch (mvmplus::Exception*) {
            reading.beginCatchFrame();
            return mvmplus::nullObjectAtom;
        }
    }
    // Holds `atom` for the rest of the process and answers it.
    mvmplus::Atom keep(mvmplus::Atom atom)
    {
        if (!held) {
            held = new mvmplus::AtomList(gc);
            heldRoot = std::make_unique<tbgc::GCRoot>(gc, held, sizeof(*held));
        }
        held->add(atom);
        return atom;
    }

    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    LoadedCoursePlayerLibrary course;
    std::unique_ptr<tbgc::GCRoot> root;
    mvmplus::AtomList* held = nullptr;
    std::unique_ptr<tbgc::GCRoot> heldRoot;
};

// A script string of the UTF-8 text.
inline mvmplus::Atom text(mvmplus::MvmCore* core, const std::string& value)
{
    return mvmplus::stringAtom(core->newStringUTF8(value.data(), static_cast<int32_t>(value.size())));
}

// Element `index` of the array `list`; null when `list` is no object or is shorter.
inline mvmplus::Atom item(mvmplus::Atom list, uint32_t index)
{
    if (!mvmplus::atomIsObject(list) || mvmplus::atomIsNullOrUndefined(list)
        || index >= mvmplus::atomObject(list)->getLength())
        return mvmplus::nullObjectAtom;
    return mvmplus::atomObject(list)->getUintProperty(index);
}

// Calls the public method `name` of `object`.
inline mvmplus::Atom call(
    mvmplus::Toplevel* toplevel, mvmplus::Atom object, const char* name, std::vector<mvmplus::Atom> arguments = {})
{
    mvmplus::MvmCore* core = toplevel->core();
    arguments.insert(arguments.begin(), object);
    mvmplus::Multiname method(core->findPublicNamespace(), core->internStringLatin1(name));
    return toplevel->callProperty(
        object, &method, static_cast<int32_t>(arguments.size() - 1), arguments.data(), toplevel->toVTable(object));
}

// The public property `name` of `object`, and its setting.
inline mvmplus::Atom get(mvmplus::Toplevel* toplevel, mvmplus::Atom object, const char* name)
{
    return toplevel->getPublicProperty(object, name);
}
inline void set(mvmplus::Toplevel* toplevel, mvmplus::Atom object, const char* name, mvmplus::Atom value)
{
    toplevel->setPublicProperty(object, name, value);
}

// The enumerable dynamic properties as a set (sorted: a table keyed by objects enumerates in the
// order of their addresses, which no input controls).
inline std::vector<std::pair<mvmplus::Atom, mvmplus::Atom>> dynamicProperties(mvmplus::BaseObject* object)
{
    std::vector<std::pair<mvmplus::Atom, mvmplus::Atom>> out;
    if (!object->hasDynamicTable() || dynamic_cast<mvmplus::ArrayObject*>(object))
        return out;
    for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index))
        out.emplace_back(object->nextName(index), object->nextValue(index));
    std::sort(out.begin(), out.end());
    return out;
}

// Puts an object's dynamic properties back as `saved` had them: deletes those added since and stores
// the saved values again. Answers whether they were as saved already.
inline bool putBackDynamic(
    mvmplus::BaseObject* object, const std::vector<std::pair<mvmplus::Atom, mvmplus::Atom>>& saved)
{
    std::vector<std::pair<mvmplus::Atom, mvmplus::Atom>> now = dynamicProperties(object);
    if (now == saved)
        return true;
    for (auto& [key, value] : now) {
        bool kept = false;
        for (auto& entry : saved)
            kept = kept || entry.first == key;
        if (!kept)
            object->deleteAtomProperty(key);
    }
    for (auto& [key, value] : saved)
        object->setAtomProperty(key, value);
    return false;
}

// Runs `body`, failing on a script error out of it (below).
template <class Body> void expectNoScriptError(mvmplus::MvmCore* core, Body&& body);

// The course player as the targets of the frame and of slide objects start it: running as the
// application, display objects drawing through the display library.
struct StartedFramePlayer : StartedCoursePlayer {
    StartedFramePlayer()
        : StartedCoursePlayer("app:/main.mov")
    {
    }

    // One frame XML input under the fuzz stack guard (script code stops 1 MiB below this frame):
    // when the text parses to one XML element, a new frame takes it as its data (ParseXMLData),
    // `body(core, toplevel, frame)` runs and the frame is destroyed, all as the application's code
    // (which its background's picture loads ask for). A script error out of them is a finding.
    template <class Body> void withFrameOf(const std::string& input, Body&& body)
    {
        mvmplus::MvmCore* vm = core.get();
        vm->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
        mvmplus::Atom xml = parsedXml(input);
        if (!isXmlElement(xml))
            return;
        mvmplus::MethodFrame running(vm, core->newCodeContext(toplevel->apiDomainEnv(), 11));
        expectNoScriptError(vm, [&] {
            mvmplus::Atom frameObject = construct(mvmplus::courseplayer::ClassNumber::iosFrame);
            toplevel->setPublicProperty(frameObject, "m_xmlData", xml);
            call(toplevel, frameObject, "ParseXMLData");
            body(vm, static_cast<mvmplus::Toplevel*>(toplevel), frameObject);
            call(toplevel, frameObject, "Destroy");
        });
    }
};

// The first group of every match of `pattern` in the input (a quoted attribute value), at most
// `limit` of them.
inline std::vector<std::string> quotedValuesIn(const std::string& input, const std::regex& pattern, size_t limit = 8)
{
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(input.begin(), input.end(), pattern);
         it != std::sregex_iterator() && values.size() < limit; ++it)
        values.push_back((*it)[1].str());
    return values;
}

// The course player as the targets of slide objects start it: the frame player's start, with a
// course controller (and, when asked, a scene sprite over it) kept for the process.
struct StartedSlidePlayer : StartedFramePlayer {
    explicit StartedSlidePlayer(bool withScene = false)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        handler = construct(N::qxActionHandler);
        handlerRoot = std::make_unique<tbgc::GCRoot>(gc, &handler, sizeof(handler));
        if (withScene) {
            scene = construct(N::qxObjectSprite,
                { handler, handler, mvmplus::nullObjectAtom, mvmplus::trueAtom, text(core.get(), "scene1") });
            sceneRoot = std::make_unique<tbgc::GCRoot>(gc, &scene, sizeof(scene));
        }
    }
    // The data record of the library's class `number` read from XML text (the readers' script
    // errors are the caller's).
    mvmplus::Atom recordOf(uint32_t number, const std::string& markup) const
    {
        mvmplus::ClassClosure* xmlClass = toplevel->builtinClass(mvmplus::kClassXML);
        mvmplus::Atom argv[2] = { xmlClass->toAtom(), text(core.get(), markup) };
        return construct(number, { xmlClass->construct(1, argv) });
    }

    mvmplus::Atom handler = mvmplus::nullObjectAtom;
    mvmplus::Atom scene = mvmplus::nullObjectAtom;
    std::unique_ptr<tbgc::GCRoot> handlerRoot;
    std::unique_ptr<tbgc::GCRoot> sceneRoot;
};

// The course player running as its own application ("app:/CoursePlayer.swf") with the slide
// engine the shape targets build their slides with, made once per process and held in a root: the
// global clock on the frame clock (source 0), the action handler with its router and a scene
// sprite, and with `withFonts` the handler's font manager. A set-up that raises a script error is
// a broken target: it traps.
struct StartedSlideEngine : StartedCoursePlayer {
    struct Engine {
        mvmplus::Atom handler = mvmplus::nullObjectAtom;
        mvmplus::Atom scene = mvmplus::nullObjectAtom;
        mvmplus::Atom clock = mvmplus::nullObjectAtom;
        mvmplus::Atom fonts = mvmplus::nullObjectAtom;
    };

    explicit StartedSlideEngine(bool withFonts, const PlayerPlatformServices& services = {})
        : StartedCoursePlayer("app:/CoursePlayer.swf", services)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        engineRoot = std::make_unique<tbgc::GCRoot>(gc, &engine, sizeof(engine));
        mvmplus::Atom utils = courseClass(N::qxUtils)->toAtom();
        toplevel->setPublicProperty(
            courseClass(N::qxGlobalClock)->toAtom(), "ClockSource", mvmplus::intAtom(core.get(), 0));
        bool made = scriptErrorsOnly(*this, [&] {
            engine.clock = make(N::qxGlobalClock);
            toplevel->setPublicProperty(utils, "GlobalClock", engine.clock);
            engine.handler = make(N::qxActionHandler);
            mvmplus::ClassClosure* objectClass = toplevel->builtinClass(mvmplus::kClassObject);
            mvmplus::Atom objectArgv[1] = { objectClass->toAtom() };
            mvmplus::Atom router = make(N::qxActionRouter, { engine.handler, objectClass->construct(0, objectArgv) });
            toplevel->setPublicProperty(engine.handler, "m_oActionRouter", router);
            engine.scene = make(N::qxObjectSprite,
                { engine.handler, engine.handler, mvmplus::nullObjectAtom, mvmplus::trueAtom,
                    text(core.get(), "scene") });
            if (withFonts) {
                engine.fonts = make(N::qxFontManager, { engine.handler, text(core.get(), "") });
                toplevel->setPublicProperty(engine.handler, "m_oFontManager", engine.fonts);
            }
        });
        if (!made) {
            std::fprintf(stderr, "the fuzz course could not be made\n");
            __builtin_trap();
        }
    }

    // The public field `name` of `object`; null when `object` is no object.
    mvmplus::Atom field(mvmplus::Atom object, const char* name) const
    {
        return mvmplus::atomIsObject(object) && !mvmplus::atomIsNullOrUndefined(object)
            ? toplevel->getPublicProperty(object, name)
            : mvmplus::nullObjectAtom;
    }

    // The first slide of the course XML `content`, read, built by the slide engine under the scene
    // and shown; `body(object)` with its first object when it has one; then the slide is torn down
    // and taken off the scene.
    template <class Body> void playFirstSlide(const std::string& content, Body&& body)
    {
        mvmplus::Atom slide = showFirstSlide(content);
        mvmplus::Atom object = firstObject(slide);
        if (mvmplus::atomIsObject(object) && !mvmplus::atomIsNullOrUndefined(object))
            body(object);
        endSlide(slide);
    }

    // The first slide of the course XML `content`, read, built by the slide engine under the scene
    // and shown.
    mvmplus::Atom showFirstSlide(const std::string& content)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        mvmplus::Atom xmlClass = toplevel->builtinClass(mvmplus::kClassXML)->toAtom();
        mvmplus::Atom argv[2] = { xmlClass, text(core.get(), content) };
        mvmplus::Atom root = make(N::qdContent, { mvmplus::atomObject(xmlClass)->construct(1, argv) });
        mvmplus::Atom data = item(field(item(field(root, "scenes"), 0), "slides"), 0);
        callWith(data, "ParseXMLElements");
        mvmplus::Atom slide = make(N::qxSlide, { engine.handler, data, engine.scene });
        callWith(slide, "InitSlideObjectData");
        callWith(slide, "ShowSlide", { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::falseAtom });
        return slide;
    }

    // The slide's first object (null without one).
    mvmplus::Atom firstObject(mvmplus::Atom slide)
    {
        return callWith(slide, "GetObjectByIndex", { mvmplus::intAtom(core.get(), 0) });
    }

    // A shown slide torn down and taken off the scene.
    void endSlide(mvmplus::Atom slide)
    {
        callWith(slide, "KillSlideDisplay");
        callWith(slide, "Destroy");
        callWith(engine.scene, "RemoveChildObject", { slide });
    }

    // Runs one input's `body` under the fuzz stack guard (script code stops 1 MiB below this frame):
    // a script error out of it (or the guard) is a finding, written out after `what`, then a trap.
    template <class Body> void runToEnd(const char* what, Body&& body)
    {
        core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
        if (scriptErrorsOnly(*this, body))
            return;
        mvmplus::Exception* thrown = core->currentException();
        mvmplus::String* message = thrown ? mvmplus::atomToString(core.get(), thrown->atom()) : nullptr;
        mvmplus::Utf8StringBuffer out(message ? message : core->newStringUTF8("?", -1));
        std::fprintf(stderr, "%s: %s\n", what, out.data());
        __builtin_trap();
    }

    Engine engine;
    std::unique_ptr<tbgc::GCRoot> engineRoot;
};

// The reference that stands for a markup character in XML text; null for any other byte.
inline const char* xmlReferenceOf(uint8_t c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\'':
        return "&apos;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

// The bytes as XML character data: markup characters as references, characters XML cannot carry
// dropped, bytes above 0x7F as the Latin-1 characters they name.
inline std::string xmlCharacterData(const uint8_t* bytes, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = bytes[i];
        if (const char* reference = xmlReferenceOf(c)) {
            out += reference;
        } else if (c >= 0x80) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c >= 0x20 || c == '\t' || c == '\n') {
            out += char(c);
        }
    }
    return out;
}

// A course's own files that a fuzz input replaces, in the order the input holds them, with their
// paths below the course folder. The parts are split at NUL bytes; a part the input does not reach
// keeps the course's own file, so a short input still plays the rest of the course as it was.
struct CourseFileParts {
    static constexpr size_t kCount = 4;
    // The data XML, the frame XML, the description and the resume text (no file: the resume text
    // goes into the device's store of the project).
    static constexpr const char* kPaths[kCount]
        = { "sample_content/course.xml", "sample_content/frame.xml", "meta.xml", nullptr };

    std::string parts[kCount];
    bool given[kCount] = {};

    static CourseFileParts split(const uint8_t* data, size_t size)
    {
        CourseFileParts out;
        size_t index = 0, start = 0;
        for (size_t i = 0; i <= size && index < kCount; ++i) {
            if (i < size && (data[i] != 0 || index == kCount - 1))
                continue;
            out.parts[index].assign(reinterpret_cast<const char*>(data) + start, i - start);
            out.given[index++] = true;
            start = i + 1;
        }
        return out;
    }
    // The input that holds the parts (the seeds' form).
    static std::string join(const std::string (&parts)[kCount])
    {
        std::string joined;
        for (size_t i = 0; i < kCount; ++i) {
            if (i)
                joined += '\0';
            joined += parts[i];
        }
        return joined;
    }
};

// Runs one input of at least one byte as `body(lead, rest, restSize)`: its first byte and the bytes
// after it, under the fuzz stack guard (script code stops 1 MiB below the input's entry). An empty
// input does nothing.
template <class Body> int runLeadByteInput(mvmplus::MvmCore* core, const uint8_t* data, size_t size, Body&& body)
{
    if (size < 1)
        return 0;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    body(data[0], data + 1, size - 1);
    return 0;
}

// Runs `body`, whose readers answer bad input with their own events and traces: a script error
// escaping it is a finding (its message written out, then a trap); the fuzz stack guard ends it.
template <class Body> void expectNoScriptError(mvmplus::MvmCore* core, Body&& body)
{
    mvmplus::ExceptionFrame frame(core);
    try {
        body();
        frame.endTryFrame();
    } catch (mvmplus::Exception* thrown) {
        frame.beginCatchFrame();
        if (mvmplus::String* message = mvmplus::atomToString(core, thrown->atom()))
            std::fprintf(stderr, "script error: %s\n", mvmplus::utf8Text(message).c_str());
        __builtin_trap();
    } catch (const mvmplus::fuzz::StackOverflow&) {
    }
}

} // namespace tapestry::fuzz
