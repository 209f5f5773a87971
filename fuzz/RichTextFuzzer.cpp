// libFuzzer target: a text field's rich-text members and a style sheet's CSS over arbitrary text.
// The first byte chooses the mode; the rest is the text as UTF-8 (a byte that starts no valid
// sequence stands for itself):
//   mode % 3 == 0: insertXMLText into a field of ten characters over a range the mode's upper bits
//                  choose, then the field's whole rich text (getXMLText), when it can be written,
//                  inserted into a fresh field, which must take it and give back the same text;
//   mode % 3 == 1: pasteRichText over a selection, with maxChars (mode / 3 % 16) limiting it; the
//                  field must never exceed maxChars by what was pasted;
//   mode % 3 == 2: StyleSheet.parseCSS, then every style read back (getStyle), transformed again
//                  (transform) and stored again (setStyle), and the sheet given to a field whose
//                  HTML text names each style.
// Every input must end in the operations' values or a script error (the XML parser's, 2138, 1056,
// a format setter's); never a crash, a hang or an error that is no Error object.
// A player core with the builtin and platform libraries is made once per process.
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/StyleSheet.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;

struct Started : tapestry::fuzz::StartedPlayer { };

Started* started = nullptr;

Atom construct(uint32_t number)
{
    ClassClosure* cls = started->toplevel->apiClass(number);
    Atom argv[1] = { cls->toAtom() };
    return cls->construct(0, argv);
}

Atom call(Atom object, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom argv[8] = { object };
    int32_t argc = 0;
    for (Atom argument : arguments)
        argv[++argc] = argument;
    Toplevel* toplevel = started->toplevel;
    return toplevel->callObjectAtom(toplevel->getPublicProperty(object, name), argc, argv);
}

Atom integer(int32_t value) { return intAtom(started->core.get(), value); }
Atom text(const char* value) { return stringAtom(started->core->newStringLatin1(value)); }
std::string textOf(Atom value)
{
    Utf8StringBuffer bytes(atomToString(started->core.get(), value));
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

Atom newField(const char* content)
{
    Atom field = construct(mvmplus::api::ClassNumber::TextField);
    started->toplevel->setPublicProperty(field, "text", text(content));
    return field;
}

void insertAndReadBack(uint8_t mode, Atom richText)
{
    Atom field = newField("0123456789");
    int32_t begin = (mode >> 2) % 12 - 1;
    int32_t end = (mode >> 5) % 12;
    if (!tapestry::fuzz::scriptErrorsOnly(*started, [&] {
            call(field, "insertXMLText", { integer(begin), integer(end), richText });
        }))
        return;
    Atom written = nullObjectAtom;
    if (!tapestry::fuzz::scriptErrorsOnly(*started, [&] { written = call(field, "getXMLText"); }))
        return;
    Atom copy = newField("");
    if (!tapestry::fuzz::scriptErrorsOnly(*started, [&] {
            call(copy, "insertXMLText", { integer(0), integer(0), written });
        }))
        __builtin_trap();
    if (textOf(started->toplevel->getPublicProperty(copy, "text"))
        != textOf(started->toplevel->getPublicProperty(field, "text")))
        __builtin_trap();
}

void paste(uint8_t mode, Atom richText)
{
    Atom field = newField("abcdefgh");
    Toplevel* toplevel = started->toplevel;
    int32_t maxChars = mode / 3 % 16;
    toplevel->setPublicProperty(field, "maxChars", integer(maxChars));
    toplevel->setPublicProperty(field, "alwaysShowSelection", trueAtom);
    call(field, "setSelection", { integer(mode % 5), integer(8 - mode % 3) });
    int32_t before = atomToInt32(toplevel->getPublicProperty(field, "length"));
    tapestry::fuzz::scriptErrorsOnly(*started, [&] { call(field, "pasteRichText", { richText }); });
    int32_t after = atomToInt32(toplevel->getPublicProperty(field, "length"));
    if (maxChars > 0 && after > std::max(before, maxChars))
        __builtin_trap();
}

void styleSheet(Atom css)
{
    Toplevel* toplevel = started->toplevel;
    Atom sheet = construct(mvmplus::api::ClassNumber::StyleSheet);
    if (!tapestry::fuzz::scriptErrorsOnly(*started, [&] { call(sheet, "parseCSS", { css }); }))
        return;
    Atom names = toplevel->getPublicProperty(sheet, "styleNames");
    std::string html;
    uint32_t count = atomObject(names)->getLength();
    for (uint32_t i = 0; i < count && i < 16; ++i) {
        Atom name = atomObject(names)->getUintProperty(i);
        tapestry::fuzz::scriptErrorsOnly(*started, [&] {
            Atom style = call(sheet, "getStyle", { name });
            call(sheet, "transform", { style });
            call(sheet, "setStyle", { name, style });
        });
        html += "<p class=\"" + textOf(name) + "\">" + textOf(name) + "</p>";
    }
    Atom field = newField("");
    tapestry::fuzz::scriptErrorsOnly(*started, [&] {
        toplevel->setPublicProperty(field, "styleSheet", sheet);
        toplevel->setPublicProperty(field, "htmlText",
            stringAtom(started->core->newStringUTF8(html.data(), static_cast<int32_t>(html.size()))));
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    MvmCore* core = started->core.get();
    // Room for the sanitizers' larger frames below the limit.
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    String* input = core->newStringUTF8(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
    if (!input)
        return 0;
    uint8_t mode = data[0];
    switch (mode % 3) {
    case 0:
        insertAndReadBack(mode, stringAtom(input));
        break;
    case 1:
        paste(mode, stringAtom(input));
        break;
    default:
        styleSheet(stringAtom(input));
        break;
    }
    return 0;
}
