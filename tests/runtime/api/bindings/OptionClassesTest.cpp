// The option and shell classes in script: the context-menu item sets ignore every setting, the
// accessibility defaults, PrintJobOptions' print method check, the shader shells and the native
// window's init options.

#include "generated/api/ApiLibrary/Ids/AccessibilityImplementation.h"
#include "generated/api/ApiLibrary/Ids/AccessibilityProperties.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuBuiltInItems.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuClipboardItems.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowInitOptions.h"
#include "generated/api/ApiLibrary/Ids/PrintJobOptions.h"
#include "generated/api/ApiLibrary/Ids/Shader.h"
#include "generated/api/ApiLibrary/Ids/ShaderData.h"
#include "generated/api/ApiLibrary/Ids/ShaderInput.h"
#include "generated/api/ApiLibrary/Ids/ShaderParameter.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/ShaderObjects.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <utility>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// Each test reaches its class by reading, writing and calling members by name, so what is checked
// is the getters, setters and errors a script would meet. PlayerCoreTest supplies the toplevel,
// the construction by class number and thrownBy, which hands back the exception or null when none
// was raised.
class OptionClasses : public test::PlayerCoreTest {
protected:
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // ByteArray belongs to the builtin library, so it is looked up with builtinClass, while
    // construct is given class numbers of the API library. The argument count of 0 leaves out the
    // receiver, yet argv must still hold it: argv[0] is the class object itself.
    Atom newByteArray()
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        return cls->construct(0, argv);
    }
    // The value is converted, not type-checked, so null or undefined would read as false too.
    bool flag(Atom object, const char* name) { return mvmplus::atomToBoolean(get(object, name)); }
};

TEST_F(OptionClasses, ContextMenuItemSetsIgnoreEverySetting)
{
    Atom builtIn = construct(Ids::ContextMenuBuiltInItems);
    // This write is not wrapped in thrownBy: the setter must accept true without raising, and the
    // getter still answers false afterwards.
    toplevel->setPublicProperty(builtIn, "zoom", mvmplus::trueAtom);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(builtIn, "zoom")));
    // Never written here, so this is the value print starts with.
    EXPECT_FALSE(mvmplus::atomToBoolean(get(builtIn, "print")));
    Atom clipboard = construct(Ids::ContextMenuClipboardItems);
    toplevel->setPublicProperty(clipboard, "paste", mvmplus::trueAtom);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(clipboard, "paste")));
    // clone answers null instead of a second item set, so a caller cannot use its result without a
    // null check.
    EXPECT_EQ(callMethod(clipboard, "clone"), mvmplus::nullObjectAtom);
}

TEST_F(OptionClasses, AccessibilityDefaults)
{
    Atom properties = construct(Ids::AccessibilityProperties);
    EXPECT_EQ(text(get(properties, "name")), "");
    // The name starts as an empty String and not as a null one; comparing the atoms tells the two
    // apart.
    EXPECT_NE(get(properties, "name"), mvmplus::nullStringAtom);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(properties, "silent")));

    Atom implementation = construct(Ids::AccessibilityImplementation);
    EXPECT_EQ(number(implementation, "errno"), 0);
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(implementation, "get_accFocus")), 0);
    // The role and state getters both raise from the base class, each with its own id, whereas
    // get_accFocus above simply answers 0.
    for (auto [method, id] : { std::pair { "get_accRole", 2143 }, std::pair { "get_accState", 2144 } }) {
        // The init-capture copies method into an ordinary variable, because a structured binding
        // cannot be captured by a lambda in every language version.
        mvmplus::Exception* thrown
            = thrownBy([&, method = method] { callMethod(implementation, method, { mvmplus::integerAtom(0) }); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError)) << method;
        EXPECT_EQ(errorIdOf(thrown), id) << method;
    }
    // The name getter takes the same child index but does not raise: its default answer is a null
    // String.
    EXPECT_EQ(callMethod(implementation, "get_accName", { mvmplus::integerAtom(0) }), mvmplus::nullStringAtom);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(implementation, "get_selectionAnchorIndex"); })), 1069);
}

TEST_F(OptionClasses, APrintMethodOutsideTheThreeNamesRaises2008AndStaysStored)
{
    Atom options = construct(Ids::PrintJobOptions);
    // The first check pins the exact atom, that of a null String; the second shows that the
    // general null test recognises it as well.
    EXPECT_EQ(get(options, "printMethod"), mvmplus::nullStringAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(options, "printMethod")));
    // The comparison is case-sensitive: "Vector" raises, while "vector" below passes.
    mvmplus::Exception* thrown
        = thrownBy([&] { toplevel->setPublicProperty(options, "printMethod", stringAtom("Vector")); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 2008);
    // The value is stored even though the setter raised, so a script that catches the error reads
    // back the refused text. Shader's precisionHint and the window options behave the other way
    // and keep their old value.
    EXPECT_EQ(text(get(options, "printMethod")), "Vector");
    EXPECT_EQ(thrownBy([&] { toplevel->setPublicProperty(options, "printMethod", stringAtom("vector")); }), nullptr);
    EXPECT_EQ(text(get(options, "printMethod")), "vector");
    // The resolution starts as NaN, which is unequal to itself, so an equality check could never
    // pass here.
    EXPECT_TRUE(std::isnan(number(options, "pixelsPerInch")));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(options, "printAsBitmap")));
}

TEST_F(OptionClasses, AShaderMadeWithByteCodeHasDataThatDecodesNothing)
{
    // Without byte code no ShaderData is made, so data stays null until some is given.
    Atom bare = construct(Ids::Shader);
    EXPECT_EQ(get(bare, "data"), mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(bare, "precisionHint")), "full");

    Atom shader = construct(Ids::Shader, { newByteArray() });
    Atom data = get(shader, "data");
    ASSERT_TRUE(toplevel->apiClass(Ids::ShaderData)->isInstance(data));
    // No parameter or input properties: the byte code is not decoded.
    EXPECT_EQ(get(data, "src"), mvmplus::undefinedAtom);
    // The byteCode setter replaces the data with a new ShaderData.
    set(shader, "byteCode", newByteArray());
    // Object atoms compare by identity, and data still names the object made by the constructor,
    // so inequality proves a replacement.
    EXPECT_NE(get(shader, "data"), data);

    set(shader, "precisionHint", stringAtom("fast"));
    EXPECT_EQ(text(get(shader, "precisionHint")), "fast");
    // Null is refused just like an unknown text.
    for (Atom refused : { stringAtom("medium"), mvmplus::nullStringAtom }) {
        mvmplus::Exception* thrown = thrownBy([&] { set(shader, "precisionHint", refused); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
        EXPECT_EQ(errorIdOf(thrown), 2004);
    }
    // The hint was moved from its default "full" to "fast" beforehand, so this tells a kept value
    // from one reset to the default.
    EXPECT_EQ(text(get(shader, "precisionHint")), "fast");

    // ShaderData's constructor hands a null byte array to the native, which refuses it.
    mvmplus::Exception* thrown = thrownBy([&] { construct(Ids::ShaderData, { mvmplus::nullObjectAtom }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 2007);
}

TEST_F(OptionClasses, AShaderInputTakesBitmapsByteArraysAndNumberVectorsOnly)
{
    Atom input = construct(Ids::ShaderInput);
    EXPECT_EQ(get(input, "input"), mvmplus::nullObjectAtom);
    // The cast is unchecked and gives access to newVector, so the number passed must be that of a
    // typed vector class.
    auto* numbers = static_cast<mvmplus::TypedVectorClass*>(toplevel->builtinClass(mvmplus::kClassVectorDouble));
    for (Atom accepted : { construct(Ids::BitmapData, { mvmplus::integerAtom(2), mvmplus::integerAtom(2) }),
             newByteArray(), numbers->newVector()->toAtom() }) {
        set(input, "input", accepted);
        // The same atom comes back: the getter returns the very object that was set, not a copy.
        EXPECT_EQ(get(input, "input"), accepted);
    }
    auto* ints = static_cast<mvmplus::TypedVectorClass*>(toplevel->builtinClass(mvmplus::kClassVectorInt));
    // A Vector of int is refused although its elements are numeric. Null is refused too, even
    // though input starts out null, so assigning null cannot clear it again.
    for (Atom refused : { mvmplus::nullObjectAtom, construct(Ids::Shader), ints->newVector()->toAtom() }) {
        // On every pass this is the Number vector, the last value accepted above.
        Atom before = get(input, "input");
        EXPECT_EQ(errorIdOf(thrownBy([&] { set(input, "input", refused); })), 2004);
        EXPECT_EQ(get(input, "input"), before);
    }
    set(input, "width", mvmplus::integerAtom(7));
    EXPECT_EQ(number(input, "width"), 7);
    // Neither the accepted inputs nor the width just set changes channels.
    EXPECT_EQ(number(input, "channels"), 0);

    Atom parameter = construct(Ids::ShaderParameter);
    EXPECT_EQ(get(parameter, "value"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(parameter, "type")));
    EXPECT_EQ(number(parameter, "index"), 0);
}

TEST_F(OptionClasses, NativeWindowInitOptionsStartStandardWithTheWindowControls)
{
    Atom options = construct(Ids::NativeWindowInitOptions);
    EXPECT_EQ(text(get(options, "systemChrome")), "standard");
    EXPECT_FALSE(flag(options, "transparent"));
    for (const char* control : { "resizable", "maximizable", "minimizable" })
        EXPECT_TRUE(flag(options, control)) << control;
    EXPECT_EQ(text(get(options, "type")), "normal");
    EXPECT_EQ(text(get(options, "renderMode")), "auto");
    EXPECT_EQ(get(options, "owner"), mvmplus::nullObjectAtom);

    struct Case {
        const char* property;
        const char* value;
    };
    // All rows write to the same options object, so values carry over: type ends at "modal",
    // systemChrome at "alternate" and renderMode at "direct".
    for (const Case& c : { Case { "systemChrome", "none" }, Case { "systemChrome", "alternate" },
             Case { "type", "utility" }, Case { "type", "lightweight" }, Case { "type", "modal" },
             Case { "renderMode", "gpu" }, Case { "renderMode", "direct" } }) {
        set(options, c.property, stringAtom(c.value));
        EXPECT_EQ(text(get(options, c.property)), c.value);
        // Another text, a differently cased name included, raises 2004 and keeps the value.
        mvmplus::Exception* thrown = thrownBy([&] { set(options, c.property, stringAtom("Standard")); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << c.property;
        EXPECT_EQ(errorIdOf(thrown), 2004);
        EXPECT_EQ(text(get(options, c.property)), c.value);
    }
    EXPECT_EQ(errorIdOf(thrownBy([&] { set(options, "type", stringAtom("floating")); })), 2004);
    // Still the value from the last type row; the renderMode rows after it and the refused
    // "floating" left it alone.
    EXPECT_EQ(text(get(options, "type")), "modal");
    set(options, "resizable", mvmplus::falseAtom);
    set(options, "transparent", mvmplus::trueAtom);
    // Both flags were moved away from their starting values, true for resizable and false for
    // transparent, so a setter that did nothing would fail here.
    EXPECT_FALSE(flag(options, "resizable"));
    EXPECT_TRUE(flag(options, "transparent"));
}

} // namespace
} // namespace tapestry
