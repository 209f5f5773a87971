// The option and shell classes in script: the context-menu item sets ignore every setting, the
// accessibility defaults, and PrintJobOptions' print method check.

#include "generated/api/ApiLibrary/Ids/AccessibilityImplementation.h"
#include "generated/api/ApiLibrary/Ids/AccessibilityProperties.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuBuiltInItems.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuClipboardItems.h"
#include "generated/api/ApiLibrary/Ids/PrintJobOptions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <utility>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

using OptionClasses = test::PlayerCoreTest;

TEST_F(OptionClasses, ContextMenuItemSetsIgnoreEverySetting)
{
    Atom builtIn = construct(Ids::ContextMenuBuiltInItems);
    toplevel->setPublicProperty(builtIn, "zoom", mvmplus::trueAtom);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(builtIn, "zoom")));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(builtIn, "print")));
    Atom clipboard = construct(Ids::ContextMenuClipboardItems);
    toplevel->setPublicProperty(clipboard, "paste", mvmplus::trueAtom);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(clipboard, "paste")));
    EXPECT_EQ(callMethod(clipboard, "clone"), mvmplus::nullObjectAtom);
}

TEST_F(OptionClasses, AccessibilityDefaults)
{
    Atom properties = construct(Ids::AccessibilityProperties);
    EXPECT_EQ(text(get(properties, "name")), "");
    EXPECT_NE(get(properties, "name"), mvmplus::nullStringAtom);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(properties, "silent")));

    Atom implementation = construct(Ids::AccessibilityImplementation);
    EXPECT_EQ(number(implementation, "errno"), 0);
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(implementation, "get_accFocus")), 0);
    for (auto [method, id] : { std::pair { "get_accRole", 2143 }, std::pair { "get_accState", 2144 } }) {
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(implementation, method, { mvmplus::integerAtom(0) }); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError)) << method;
        EXPECT_EQ(errorIdOf(thrown), id) << method;
    }
    EXPECT_EQ(callMethod(implementation, "get_accName", { mvmplus::integerAtom(0) }), mvmplus::nullStringAtom);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(implementation, "get_selectionAnchorIndex"); })), 1069);
}

TEST_F(OptionClasses, APrintMethodOutsideTheThreeNamesRaises2008AndStaysStored)
{
    Atom options = construct(Ids::PrintJobOptions);
    EXPECT_EQ(get(options, "printMethod"), mvmplus::nullStringAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(options, "printMethod")));
    mvmplus::Exception* thrown
        = thrownBy([&] { toplevel->setPublicProperty(options, "printMethod", stringAtom("Vector")); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 2008);
    EXPECT_EQ(text(get(options, "printMethod")), "Vector");
    EXPECT_EQ(thrownBy([&] { toplevel->setPublicProperty(options, "printMethod", stringAtom("vector")); }), nullptr);
    EXPECT_EQ(text(get(options, "printMethod")), "vector");
    EXPECT_TRUE(std::isnan(number(options, "pixelsPerInch")));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(options, "printAsBitmap")));
}

} // namespace
} // namespace tapestry
