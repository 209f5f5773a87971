#include "runtime/api/bindings/ApiLibraryBinding.h"

#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/InvalidSWFError.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/ScriptTimeoutError.h"
#include "generated/api/ApiLibrary/Ids/StackOverflowError.h"
#include "generated/api/ApiLibraryCounts.h"
#include "generated/api/ApiLibraryTables.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/ClassicBitmapData.h"
#include "runtime/api/natives/ClassicButtonVideo.h"
#include "runtime/api/natives/ClassicCapture.h"
#include "runtime/api/natives/ClassicDrawing.h"
#include "runtime/api/natives/ClassicExternalInterface.h"
#include "runtime/api/natives/ClassicFilters.h"
#include "runtime/api/natives/ClassicMovieClip.h"
#include "runtime/api/natives/ClassicMovieClipLoader.h"
#include "runtime/api/natives/ClassicSelection.h"
#include "runtime/api/natives/ClassicSound.h"
#include "runtime/api/natives/ClassicStage.h"
#include "runtime/api/natives/ClassicText.h"
#include "runtime/api/natives/ClassicTextSnapshot.h"
#include "runtime/api/natives/ClassicTransforms.h"
#include "runtime/api/natives/LegacyNetConnections.h"
#include "runtime/api/natives/LocalConnectionManager.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/core/LibraryBinding.h"

namespace tapestry {

namespace {

// The older model's classes that act on display objects, bitmaps, filters and the player's view:
// MovieClip and its drawing class, Button, Video, Stage, BitmapData, the IME control, redraw regions,
// the view query, the colour of a target clip, ColorTransform, Transform, TextSnapshot, the filter
// classes, the text classes (TextField, TextFormat, StyleSheet, TextRenderer), the external
// interface, and Camera and Microphone.
NativeRoutine classicDisplayRoutines(uint32_t classNumber)
{
    switch (classNumber) {
    case 13:
        return &imeClassRoutine;
    case 14:
        return &externalInterfaceClassRoutine;
    case 104:
        return &textFieldClassRoutine;
    case 110:
        return &textFormatClassRoutine;
    case 113:
        return &styleSheetClassRoutine;
    case 2150:
        return &textRendererClassRoutine;
    case 105:
        return &buttonClassRoutine;
    case 666:
        return &stageClassRoutine;
    case 667:
        return &videoClassRoutine;
    case 700:
        return &clipColorClassRoutine;
    case 1021:
        return &redrawRegionsClassRoutine;
    case 1999:
        return &viewQueryClassRoutine;
    case 112:
        return &movieClipLoaderClassRoutine;
    case 500:
        return &soundClassRoutine;
    case 2102:
        return &cameraClassRoutine;
    case 2104:
        return &microphoneClassRoutine;
    case 600:
        return &selectionClassRoutine;
    case 900:
        return &movieClipClassRoutine;
    case 901:
        return &clipDrawingClassRoutine;
    case 1100:
        return &bitmapDataClassRoutine;
    case 1105:
        return &colorTransformClassRoutine;
    case 1106:
        return &transformClassRoutine;
    case 1067:
        return &textSnapshotClassRoutine;
    default:
        return filterClassRoutine(classNumber);
    }
}

} // namespace

std::unique_ptr<mvmplus::LibraryBinding> useApiLibrary(mvmplus::MvmCore* core)
{
    auto binding = std::make_unique<mvmplus::LibraryBinding>(
        core, nullptr, &mvmplus::api::aotInfo, mvmplus::api::kMethodCount, mvmplus::api::kClassCount);
    binding->fillNativeMethods(mvmplus::api::nativeMethods);
    binding->fillNativeClasses(mvmplus::api::nativeClasses);
    return binding;
}

const PlatformApiLibrary& apiLibrary()
{
    static const PlatformApiLibrary library = [] {
        PlatformApiLibrary made;
        made.bind = useApiLibrary;
        made.stackOverflowError = mvmplus::api::ClassNumber::StackOverflowError;
        made.scriptTimeoutError = mvmplus::api::ClassNumber::ScriptTimeoutError;
        made.invalidSwfError = mvmplus::api::ClassNumber::InvalidSWFError;
        made.point = mvmplus::api::ClassNumber::Point;
        made.rectangle = mvmplus::api::ClassNumber::Rectangle;
        made.matrix = mvmplus::api::ClassNumber::Matrix;
        made.colorTransform = mvmplus::api::ClassNumber::ColorTransform;
        made.makeEventDispatch = ApiEventDispatch::make;
        made.makeScriptHost = ScriptHost::make;
        made.classicDisplayRoutines = classicDisplayRoutines;
        made.classicPropertyReader = clipDisplayPropertyOfNode;
        made.makeLocalConnections = LocalConnections::make;
        made.makeLegacyNetConnections = LegacyNetConnections::make;
        return made;
    }();
    return library;
}

} // namespace tapestry
