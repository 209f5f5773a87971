// The script of the event package and the script of the text, text-engine, globalization, system,
// desktop, utility, profiler, sampler and trace packages: their initialisers, and the compiled
// bodies of the worker classes, whose class objects make their own instances.

#include "generated/api/ApiLibrary/IEventDispatcher.h"
#include "generated/api/ApiLibrary/IFilePromise.h"
#include "generated/api/ApiLibrary/Ids/AccelerometerEvent.h"
#include "generated/api/ApiLibrary/Ids/ActivityEvent.h"
#include "generated/api/ApiLibrary/Ids/AntiAliasType.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/AutoCapitalize.h"
#include "generated/api/ApiLibrary/Ids/BreakOpportunity.h"
#include "generated/api/ApiLibrary/Ids/CFFHinting.h"
#include "generated/api/ApiLibrary/Ids/CSMSettings.h"
#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/Collator.h"
#include "generated/api/ApiLibrary/Ids/CollatorMode.h"
#include "generated/api/ApiLibrary/Ids/ContentElement.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuEvent.h"
#include "generated/api/ApiLibrary/Ids/CurrencyFormatter.h"
#include "generated/api/ApiLibrary/Ids/CurrencyParseResult.h"
#include "generated/api/ApiLibrary/Ids/DNSResolverEvent.h"
#include "generated/api/ApiLibrary/Ids/DatagramSocketDataEvent.h"
#include "generated/api/ApiLibrary/Ids/DateTimeFormatter.h"
#include "generated/api/ApiLibrary/Ids/DateTimeNameContext.h"
#include "generated/api/ApiLibrary/Ids/DateTimeNameStyle.h"
#include "generated/api/ApiLibrary/Ids/DateTimeStyle.h"
#include "generated/api/ApiLibrary/Ids/DigitCase.h"
#include "generated/api/ApiLibrary/Ids/DigitWidth.h"
#include "generated/api/ApiLibrary/Ids/DockIcon.h"
#include "generated/api/ApiLibrary/Ids/EastAsianJustifier.h"
#include "generated/api/ApiLibrary/Ids/ElementFormat.h"
#include "generated/api/ApiLibrary/Ids/ErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/EventPhase.h"
#include "generated/api/ApiLibrary/Ids/FSCommand.h"
#include "generated/api/ApiLibrary/Ids/FilePromiseWrapper.h"
#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/Font.h"
#include "generated/api/ApiLibrary/Ids/FontDescription.h"
#include "generated/api/ApiLibrary/Ids/FontLookup.h"
#include "generated/api/ApiLibrary/Ids/FontMetrics.h"
#include "generated/api/ApiLibrary/Ids/FontPosture.h"
#include "generated/api/ApiLibrary/Ids/FontStyle.h"
#include "generated/api/ApiLibrary/Ids/FontType.h"
#include "generated/api/ApiLibrary/Ids/FontWeight.h"
#include "generated/api/ApiLibrary/Ids/GeolocationEvent.h"
#include "generated/api/ApiLibrary/Ids/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/GesturePhase.h"
#include "generated/api/ApiLibrary/Ids/GraphicElement.h"
#include "generated/api/ApiLibrary/Ids/GridFitType.h"
#include "generated/api/ApiLibrary/Ids/GroupElement.h"
#include "generated/api/ApiLibrary/Ids/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IFilePromise.h"
#include "generated/api/ApiLibrary/Ids/IME.h"
#include "generated/api/ApiLibrary/Ids/IMEConversionMode.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Icon.h"
#include "generated/api/ApiLibrary/Ids/ImageDecodingPolicy.h"
#include "generated/api/ApiLibrary/Ids/InteractiveIcon.h"
#include "generated/api/ApiLibrary/Ids/InvokeEventReason.h"
#include "generated/api/ApiLibrary/Ids/JPEGLoaderContext.h"
#include "generated/api/ApiLibrary/Ids/JSClipboard.h"
#include "generated/api/ApiLibrary/Ids/JustificationStyle.h"
#include "generated/api/ApiLibrary/Ids/Kerning.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/LastOperationStatus.h"
#include "generated/api/ApiLibrary/Ids/LigatureLevel.h"
#include "generated/api/ApiLibrary/Ids/LineJustification.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Ids/LocaleID.h"
#include "generated/api/ApiLibrary/Ids/LocationChangeEvent.h"
#include "generated/api/ApiLibrary/Ids/MessageChannel.h"
#include "generated/api/ApiLibrary/Ids/MessageChannelState.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/NationalDigitsType.h"
#include "generated/api/ApiLibrary/Ids/NativeApplication.h"
#include "generated/api/ApiLibrary/Ids/NativeDragManager.h"
#include "generated/api/ApiLibrary/Ids/NativeDragOptions.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowBoundsEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowDisplayStateEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowIcon.h"
#include "generated/api/ApiLibrary/Ids/NetDataEvent.h"
#include "generated/api/ApiLibrary/Ids/NetFilterEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/NewObjectSample.h"
#include "generated/api/ApiLibrary/Ids/NumberFormatter.h"
#include "generated/api/ApiLibrary/Ids/NumberParseResult.h"
#include "generated/api/ApiLibrary/Ids/OutputProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/PressAndTapGestureEvent.h"
#include "generated/api/ApiLibrary/Ids/ProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/RenderingMode.h"
#include "generated/api/ApiLibrary/Ids/ReturnKeyLabel.h"
#include "generated/api/ApiLibrary/Ids/SQLEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLUpdateEvent.h"
#include "generated/api/ApiLibrary/Ids/Sample.h"
#include "generated/api/ApiLibrary/Ids/SampleDataEvent.h"
#include "generated/api/ApiLibrary/Ids/Security.h"
#include "generated/api/ApiLibrary/Ids/SecurityDomain.h"
#include "generated/api/ApiLibrary/Ids/SecurityErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/SecurityPanel.h"
#include "generated/api/ApiLibrary/Ids/SecurityPrivilege.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardType.h"
#include "generated/api/ApiLibrary/Ids/SpaceJustifier.h"
#include "generated/api/ApiLibrary/Ids/StageOrientationEvent.h"
#include "generated/api/ApiLibrary/Ids/StageText.h"
#include "generated/api/ApiLibrary/Ids/StageTextClearButtonMode.h"
#include "generated/api/ApiLibrary/Ids/StageTextImpl.h"
#include "generated/api/ApiLibrary/Ids/StageTextInitOptions.h"
#include "generated/api/ApiLibrary/Ids/StaticText.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/api/ApiLibrary/Ids/StringTools.h"
#include "generated/api/ApiLibrary/Ids/StyleSheet.h"
#include "generated/api/ApiLibrary/Ids/SyncEvent.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/SystemTrayIcon.h"
#include "generated/api/ApiLibrary/Ids/SystemUpdater.h"
#include "generated/api/ApiLibrary/Ids/TabAlignment.h"
#include "generated/api/ApiLibrary/Ids/TabStop.h"
#include "generated/api/ApiLibrary/Ids/Telemetry.h"
#include "generated/api/ApiLibrary/Ids/TextBaseline.h"
#include "generated/api/ApiLibrary/Ids/TextBlock.h"
#include "generated/api/ApiLibrary/Ids/TextColorType.h"
#include "generated/api/ApiLibrary/Ids/TextDisplayMode.h"
#include "generated/api/ApiLibrary/Ids/TextElement.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFieldAutoSize.h"
#include "generated/api/ApiLibrary/Ids/TextFieldType.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/Ids/TextFormatAlign.h"
#include "generated/api/ApiLibrary/Ids/TextFormatDisplay.h"
#include "generated/api/ApiLibrary/Ids/TextInteractionMode.h"
#include "generated/api/ApiLibrary/Ids/TextJustifier.h"
#include "generated/api/ApiLibrary/Ids/TextLine.h"
#include "generated/api/ApiLibrary/Ids/TextLineCreationResult.h"
#include "generated/api/ApiLibrary/Ids/TextLineMetrics.h"
#include "generated/api/ApiLibrary/Ids/TextLineMirrorRegion.h"
#include "generated/api/ApiLibrary/Ids/TextLineValidity.h"
#include "generated/api/ApiLibrary/Ids/TextRenderer.h"
#include "generated/api/ApiLibrary/Ids/TextRotation.h"
#include "generated/api/ApiLibrary/Ids/TextSnapshot.h"
#include "generated/api/ApiLibrary/Ids/ThrottleEvent.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/api/ApiLibrary/Ids/TimerEvent.h"
#include "generated/api/ApiLibrary/Ids/TouchEvent.h"
#include "generated/api/ApiLibrary/Ids/TouchEventIntent.h"
#include "generated/api/ApiLibrary/Ids/TouchscreenType.h"
#include "generated/api/ApiLibrary/Ids/Trace.h"
#include "generated/api/ApiLibrary/Ids/TypographicCase.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/Worker.h"
#include "generated/api/ApiLibrary/Ids/WorkerDomain.h"
#include "generated/api/ApiLibrary/Ids/WorkerState.h"
#include "generated/api/ApiLibrary/Worker.h"
#include "generated/api/ApiLibrary/WorkerDomain.h"
#include "generated/api/ApiLibraryScripts.h"
#include "runtime/api/natives/WorkerClass.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::api::compiled {

// The event classes in declaration order, which defines every base before the classes that
// extend it.
void script4_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::IEventDispatcher, ClassNumber::Event, ClassNumber::EventDispatcher, ClassNumber::EventPhase,
            ClassNumber::TouchEventIntent, ClassNumber::GesturePhase, ClassNumber::MouseEvent,
            ClassNumber::KeyboardEvent, ClassNumber::TouchEvent, ClassNumber::GestureEvent,
            ClassNumber::PressAndTapGestureEvent, ClassNumber::TextEvent, ClassNumber::ErrorEvent,
            ClassNumber::IOErrorEvent, ClassNumber::SecurityErrorEvent, ClassNumber::ProgressEvent,
            ClassNumber::HTTPStatusEvent, ClassNumber::FocusEvent, ClassNumber::SoftKeyboardEvent,
            ClassNumber::ContextMenuEvent, ClassNumber::OutputProgressEvent, ClassNumber::StatusEvent,
            ClassNumber::NetStatusEvent, ClassNumber::NetDataEvent, ClassNumber::NetFilterEvent, ClassNumber::SyncEvent,
            ClassNumber::DatagramSocketDataEvent, ClassNumber::DNSResolverEvent, ClassNumber::SQLEvent,
            ClassNumber::SQLUpdateEvent, ClassNumber::LocationChangeEvent, ClassNumber::AccelerometerEvent,
            ClassNumber::GeolocationEvent, ClassNumber::ActivityEvent, ClassNumber::StageOrientationEvent,
            ClassNumber::SampleDataEvent, ClassNumber::ThrottleEvent, ClassNumber::NativeWindowBoundsEvent,
            ClassNumber::NativeWindowDisplayStateEvent, ClassNumber::TimerEvent });
}

// The classes in an order that defines every base before the classes that extend it.
void script9_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::IFilePromise, ClassNumber::URLRequest, ClassNumber::CSMSettings, ClassNumber::Font,
            ClassNumber::StageTextInitOptions, ClassNumber::TextLineMetrics, ClassNumber::TextFormat,
            ClassNumber::TextRenderer, ClassNumber::TextSnapshot, ClassNumber::AntiAliasType,
            ClassNumber::AutoCapitalize, ClassNumber::FontStyle, ClassNumber::FontType, ClassNumber::GridFitType,
            ClassNumber::ReturnKeyLabel, ClassNumber::SoftKeyboardType, ClassNumber::StageTextClearButtonMode,
            ClassNumber::TextColorType, ClassNumber::TextDisplayMode, ClassNumber::TextFieldAutoSize,
            ClassNumber::TextFieldType, ClassNumber::TextFormatAlign, ClassNumber::TextFormatDisplay,
            ClassNumber::TextInteractionMode, ClassNumber::ContentElement, ClassNumber::TextJustifier,
            ClassNumber::FontMetrics, ClassNumber::FontDescription, ClassNumber::ElementFormat, ClassNumber::TabStop,
            ClassNumber::TextBlock, ClassNumber::TextLineMirrorRegion, ClassNumber::BreakOpportunity,
            ClassNumber::CFFHinting, ClassNumber::DigitCase, ClassNumber::DigitWidth, ClassNumber::FontLookup,
            ClassNumber::FontPosture, ClassNumber::FontWeight, ClassNumber::JustificationStyle, ClassNumber::Kerning,
            ClassNumber::LigatureLevel, ClassNumber::LineJustification, ClassNumber::RenderingMode,
            ClassNumber::TabAlignment, ClassNumber::TextBaseline, ClassNumber::TextLineCreationResult,
            ClassNumber::TextLineValidity, ClassNumber::TextRotation, ClassNumber::TypographicCase,
            ClassNumber::CollatorMode, ClassNumber::DateTimeNameContext, ClassNumber::DateTimeNameStyle,
            ClassNumber::DateTimeStyle, ClassNumber::LastOperationStatus, ClassNumber::NationalDigitsType,
            ClassNumber::Collator, ClassNumber::CurrencyParseResult, ClassNumber::CurrencyFormatter,
            ClassNumber::DateTimeFormatter, ClassNumber::LocaleID, ClassNumber::NumberParseResult,
            ClassNumber::NumberFormatter, ClassNumber::StringTools, ClassNumber::ApplicationDomain,
            ClassNumber::Capabilities, ClassNumber::FSCommand, ClassNumber::MessageChannelState, ClassNumber::Security,
            ClassNumber::SecurityDomain, ClassNumber::SecurityPanel, ClassNumber::SecurityPrivilege,
            ClassNumber::IMEConversionMode, ClassNumber::ImageDecodingPolicy, ClassNumber::LoaderContext,
            ClassNumber::System, ClassNumber::TouchscreenType, ClassNumber::WorkerDomain, ClassNumber::WorkerState,
            ClassNumber::InvokeEventReason, ClassNumber::FilePromiseWrapper, ClassNumber::JSClipboard,
            ClassNumber::NativeDragOptions, ClassNumber::NativeDragManager, ClassNumber::Telemetry, ClassNumber::Sample,
            ClassNumber::Trace, ClassNumber::StageText, ClassNumber::StaticText, ClassNumber::StyleSheet,
            ClassNumber::EastAsianJustifier, ClassNumber::SpaceJustifier, ClassNumber::GraphicElement,
            ClassNumber::TextElement, ClassNumber::GroupElement, ClassNumber::MessageChannel,
            ClassNumber::JPEGLoaderContext, ClassNumber::IME, ClassNumber::SystemUpdater, ClassNumber::Worker,
            ClassNumber::Icon, ClassNumber::NativeApplication, ClassNumber::Timer, ClassNumber::NewObjectSample,
            ClassNumber::TextField, ClassNumber::InteractiveIcon, ClassNumber::TextLine, ClassNumber::DockIcon,
            ClassNumber::NativeWindowIcon, ClassNumber::SystemTrayIcon, ClassNumber::StageTextImpl });
}

// The interfaces' class initialisers: nothing to store.
void IEventDispatcher_classInit(ClassClosure*, MethodEnv*) { }

void IFilePromise_classInit(ClassClosure*, MethodEnv*) { }

// Worker domains and workers are made only by their class objects, with no arguments; the
// dispatcher's own set-up of a worker lands with the event classes' natives.
void WorkerDomain_constructor(BaseObject*, MethodEnv*) { }

void WorkerDomain_classInit(tapestry::WorkerDomainClass*, MethodEnv*) { }

BaseObject* WorkerDomain_static_current_get(tapestry::WorkerDomainClass* self, MethodEnv*)
{
    return self->m_slots._current;
}

void Worker_constructor(BaseObject*, MethodEnv*) { }

void Worker_classInit(tapestry::WorkerClass*, MethodEnv*) { }

BaseObject* Worker_static_current_get(tapestry::WorkerClass* self, MethodEnv*) { return self->m_slots._current; }

} // namespace mvmplus::api::compiled
