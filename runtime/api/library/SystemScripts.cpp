// The script of the event package and the script of the text, text-engine, globalization, system,
// desktop, utility, profiler, sampler and trace packages (with the network, media, security, data,
// file, external, XML, notification, sensor and HTML packages): their initialisers, and the
// compiled bodies of the worker classes, whose class objects make their own instances.

#include "generated/api/ApiLibrary/Capabilities.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/IEventDispatcher.h"
#include "generated/api/ApiLibrary/IFilePromise.h"
#include "generated/api/ApiLibrary/IURIDereferencer.h"
#include "generated/api/ApiLibrary/Ids/AAAARecord.h"
#include "generated/api/ApiLibrary/Ids/ARecord.h"
#include "generated/api/ApiLibrary/Ids/Accelerometer.h"
#include "generated/api/ApiLibrary/Ids/AccelerometerEvent.h"
#include "generated/api/ApiLibrary/Ids/ActivityEvent.h"
#include "generated/api/ApiLibrary/Ids/AntiAliasType.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/AsyncErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/AudioDecoder.h"
#include "generated/api/ApiLibrary/Ids/AudioPlaybackMode.h"
#include "generated/api/ApiLibrary/Ids/AutoCapitalize.h"
#include "generated/api/ApiLibrary/Ids/BreakOpportunity.h"
#include "generated/api/ApiLibrary/Ids/BrowserInvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/CFFHinting.h"
#include "generated/api/ApiLibrary/Ids/CSMSettings.h"
#include "generated/api/ApiLibrary/Ids/Camera.h"
#include "generated/api/ApiLibrary/Ids/CameraPosition.h"
#include "generated/api/ApiLibrary/Ids/CameraRoll.h"
#include "generated/api/ApiLibrary/Ids/CameraRollBrowseOptions.h"
#include "generated/api/ApiLibrary/Ids/CameraUI.h"
#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/CertificateStatus.h"
#include "generated/api/ApiLibrary/Ids/ClassFactory.h"
#include "generated/api/ApiLibrary/Ids/ClipboardFormats.h"
#include "generated/api/ApiLibrary/Ids/ClipboardTransferMode.h"
#include "generated/api/ApiLibrary/Ids/Collator.h"
#include "generated/api/ApiLibrary/Ids/CollatorMode.h"
#include "generated/api/ApiLibrary/Ids/CompositionAttributeRange.h"
#include "generated/api/ApiLibrary/Ids/ContentElement.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuEvent.h"
#include "generated/api/ApiLibrary/Ids/CurrencyFormatter.h"
#include "generated/api/ApiLibrary/Ids/CurrencyParseResult.h"
#include "generated/api/ApiLibrary/Ids/DNSResolver.h"
#include "generated/api/ApiLibrary/Ids/DNSResolverEvent.h"
#include "generated/api/ApiLibrary/Ids/DataEvent.h"
#include "generated/api/ApiLibrary/Ids/DatagramSocket.h"
#include "generated/api/ApiLibrary/Ids/DatagramSocketDataEvent.h"
#include "generated/api/ApiLibrary/Ids/DateTimeFormatter.h"
#include "generated/api/ApiLibrary/Ids/DateTimeNameContext.h"
#include "generated/api/ApiLibrary/Ids/DateTimeNameStyle.h"
#include "generated/api/ApiLibrary/Ids/DateTimeStyle.h"
#include "generated/api/ApiLibrary/Ids/DeleteObjectSample.h"
#include "generated/api/ApiLibrary/Ids/DigitCase.h"
#include "generated/api/ApiLibrary/Ids/DigitWidth.h"
#include "generated/api/ApiLibrary/Ids/DockIcon.h"
#include "generated/api/ApiLibrary/Ids/EastAsianJustifier.h"
#include "generated/api/ApiLibrary/Ids/ElementFormat.h"
#include "generated/api/ApiLibrary/Ids/EncryptedLocalStore.h"
#include "generated/api/ApiLibrary/Ids/Endian.h"
#include "generated/api/ApiLibrary/Ids/ErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/EventPhase.h"
#include "generated/api/ApiLibrary/Ids/ExtensionContext.h"
#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "generated/api/ApiLibrary/Ids/FSCommand.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileFilter.h"
#include "generated/api/ApiLibrary/Ids/FileListEvent.h"
#include "generated/api/ApiLibrary/Ids/FileMode.h"
#include "generated/api/ApiLibrary/Ids/FilePromiseWrapper.h"
#include "generated/api/ApiLibrary/Ids/FileReference.h"
#include "generated/api/ApiLibrary/Ids/FileReferenceList.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/Font.h"
#include "generated/api/ApiLibrary/Ids/FontDescription.h"
#include "generated/api/ApiLibrary/Ids/FontLookup.h"
#include "generated/api/ApiLibrary/Ids/FontMetrics.h"
#include "generated/api/ApiLibrary/Ids/FontPosture.h"
#include "generated/api/ApiLibrary/Ids/FontStyle.h"
#include "generated/api/ApiLibrary/Ids/FontType.h"
#include "generated/api/ApiLibrary/Ids/FontWeight.h"
#include "generated/api/ApiLibrary/Ids/FullScreenEvent.h"
#include "generated/api/ApiLibrary/Ids/GameInputEvent.h"
#include "generated/api/ApiLibrary/Ids/Geolocation.h"
#include "generated/api/ApiLibrary/Ids/GeolocationEvent.h"
#include "generated/api/ApiLibrary/Ids/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/GesturePhase.h"
#include "generated/api/ApiLibrary/Ids/GraphicElement.h"
#include "generated/api/ApiLibrary/Ids/GridFitType.h"
#include "generated/api/ApiLibrary/Ids/GroupElement.h"
#include "generated/api/ApiLibrary/Ids/GroupSpecifier.h"
#include "generated/api/ApiLibrary/Ids/H264Level.h"
#include "generated/api/ApiLibrary/Ids/H264Profile.h"
#include "generated/api/ApiLibrary/Ids/H264VideoStreamSettings.h"
#include "generated/api/ApiLibrary/Ids/HTMLHistoryItem.h"
#include "generated/api/ApiLibrary/Ids/HTMLHost.h"
#include "generated/api/ApiLibrary/Ids/HTMLLoader.h"
#include "generated/api/ApiLibrary/Ids/HTMLPDFCapability.h"
#include "generated/api/ApiLibrary/Ids/HTMLSWFCapability.h"
#include "generated/api/ApiLibrary/Ids/HTMLUncaughtScriptExceptionEvent.h"
#include "generated/api/ApiLibrary/Ids/HTMLWindowCreateOptions.h"
#include "generated/api/ApiLibrary/Ids/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/ID3Info.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IFilePromise.h"
#include "generated/api/ApiLibrary/Ids/IIMEClient.h"
#include "generated/api/ApiLibrary/Ids/IME.h"
#include "generated/api/ApiLibrary/Ids/IMEConversionMode.h"
#include "generated/api/ApiLibrary/Ids/IMEEvent.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/IPVersion.h"
#include "generated/api/ApiLibrary/Ids/IURIDereferencer.h"
#include "generated/api/ApiLibrary/Ids/Icon.h"
#include "generated/api/ApiLibrary/Ids/ImageDecodingPolicy.h"
#include "generated/api/ApiLibrary/Ids/InputMediaStream.h"
#include "generated/api/ApiLibrary/Ids/InteractiveIcon.h"
#include "generated/api/ApiLibrary/Ids/InterfaceAddress.h"
#include "generated/api/ApiLibrary/Ids/InvokeEvent.h"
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
#include "generated/api/ApiLibrary/Ids/LocalConnection.h"
#include "generated/api/ApiLibrary/Ids/LocaleID.h"
#include "generated/api/ApiLibrary/Ids/LocationChangeEvent.h"
#include "generated/api/ApiLibrary/Ids/MXRecord.h"
#include "generated/api/ApiLibrary/Ids/MediaEvent.h"
#include "generated/api/ApiLibrary/Ids/MediaPromise.h"
#include "generated/api/ApiLibrary/Ids/MediaType.h"
#include "generated/api/ApiLibrary/Ids/MessageChannel.h"
#include "generated/api/ApiLibrary/Ids/MessageChannelState.h"
#include "generated/api/ApiLibrary/Ids/Microphone.h"
#include "generated/api/ApiLibrary/Ids/MicrophoneEnhancedMode.h"
#include "generated/api/ApiLibrary/Ids/MicrophoneEnhancedOptions.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/NationalDigitsType.h"
#include "generated/api/ApiLibrary/Ids/NativeApplication.h"
#include "generated/api/ApiLibrary/Ids/NativeDragActions.h"
#include "generated/api/ApiLibrary/Ids/NativeDragEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeDragManager.h"
#include "generated/api/ApiLibrary/Ids/NativeDragOptions.h"
#include "generated/api/ApiLibrary/Ids/NativeProcess.h"
#include "generated/api/ApiLibrary/Ids/NativeProcessExitEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeProcessStartupInfo.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowBoundsEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowDisplayStateEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowIcon.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetDataEvent.h"
#include "generated/api/ApiLibrary/Ids/NetFilterEvent.h"
#include "generated/api/ApiLibrary/Ids/NetGroup.h"
#include "generated/api/ApiLibrary/Ids/NetGroupInfo.h"
#include "generated/api/ApiLibrary/Ids/NetGroupReceiveMode.h"
#include "generated/api/ApiLibrary/Ids/NetGroupReplicationStrategy.h"
#include "generated/api/ApiLibrary/Ids/NetGroupSendMode.h"
#include "generated/api/ApiLibrary/Ids/NetGroupSendResult.h"
#include "generated/api/ApiLibrary/Ids/NetMonitor.h"
#include "generated/api/ApiLibrary/Ids/NetMonitorEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/NetStreamAppendBytesAction.h"
#include "generated/api/ApiLibrary/Ids/NetStreamInfo.h"
#include "generated/api/ApiLibrary/Ids/NetStreamMulticastInfo.h"
#include "generated/api/ApiLibrary/Ids/NetStreamPlayOptions.h"
#include "generated/api/ApiLibrary/Ids/NetStreamPlayTransitions.h"
#include "generated/api/ApiLibrary/Ids/NetworkInfo.h"
#include "generated/api/ApiLibrary/Ids/NetworkInterface.h"
#include "generated/api/ApiLibrary/Ids/NewObjectSample.h"
#include "generated/api/ApiLibrary/Ids/NotificationStyle.h"
#include "generated/api/ApiLibrary/Ids/NotificationType.h"
#include "generated/api/ApiLibrary/Ids/NumberFormatter.h"
#include "generated/api/ApiLibrary/Ids/NumberParseResult.h"
#include "generated/api/ApiLibrary/Ids/OutputProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/PTRRecord.h"
#include "generated/api/ApiLibrary/Ids/PaperSize.h"
#include "generated/api/ApiLibrary/Ids/PressAndTapGestureEvent.h"
#include "generated/api/ApiLibrary/Ids/PrintJobOptions.h"
#include "generated/api/ApiLibrary/Ids/PrintJobOrientation.h"
#include "generated/api/ApiLibrary/Ids/PrintMethod.h"
#include "generated/api/ApiLibrary/Ids/PrintUIOptions.h"
#include "generated/api/ApiLibrary/Ids/ProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/ReferencesValidationSetting.h"
#include "generated/api/ApiLibrary/Ids/RemoteNotificationEvent.h"
#include "generated/api/ApiLibrary/Ids/RemoteNotifier.h"
#include "generated/api/ApiLibrary/Ids/RemoteNotifierSubscribeOptions.h"
#include "generated/api/ApiLibrary/Ids/RenderingMode.h"
#include "generated/api/ApiLibrary/Ids/ResourceRecord.h"
#include "generated/api/ApiLibrary/Ids/Responder.h"
#include "generated/api/ApiLibrary/Ids/ReturnKeyLabel.h"
#include "generated/api/ApiLibrary/Ids/RevocationCheckSettings.h"
#include "generated/api/ApiLibrary/Ids/SQLCollationType.h"
#include "generated/api/ApiLibrary/Ids/SQLColumnNameStyle.h"
#include "generated/api/ApiLibrary/Ids/SQLColumnSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLConnection.h"
#include "generated/api/ApiLibrary/Ids/SQLError.h"
#include "generated/api/ApiLibrary/Ids/SQLErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLErrorOperation.h"
#include "generated/api/ApiLibrary/Ids/SQLEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLIndexSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLMode.h"
#include "generated/api/ApiLibrary/Ids/SQLResult.h"
#include "generated/api/ApiLibrary/Ids/SQLSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLSchemaResult.h"
#include "generated/api/ApiLibrary/Ids/SQLStatement.h"
#include "generated/api/ApiLibrary/Ids/SQLTableSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLTransactionLockType.h"
#include "generated/api/ApiLibrary/Ids/SQLTriggerSchema.h"
#include "generated/api/ApiLibrary/Ids/SQLUpdateEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLViewSchema.h"
#include "generated/api/ApiLibrary/Ids/SRVRecord.h"
#include "generated/api/ApiLibrary/Ids/Sample.h"
#include "generated/api/ApiLibrary/Ids/SampleDataEvent.h"
#include "generated/api/ApiLibrary/Ids/ScreenMouseEvent.h"
#include "generated/api/ApiLibrary/Ids/SecureSocket.h"
#include "generated/api/ApiLibrary/Ids/Security.h"
#include "generated/api/ApiLibrary/Ids/SecurityDomain.h"
#include "generated/api/ApiLibrary/Ids/SecurityErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/SecurityPanel.h"
#include "generated/api/ApiLibrary/Ids/SecurityPrivilege.h"
#include "generated/api/ApiLibrary/Ids/ServerSocket.h"
#include "generated/api/ApiLibrary/Ids/ServerSocketConnectEvent.h"
#include "generated/api/ApiLibrary/Ids/SetIntervalTimer.h"
#include "generated/api/ApiLibrary/Ids/ShaderEvent.h"
#include "generated/api/ApiLibrary/Ids/SharedObject.h"
#include "generated/api/ApiLibrary/Ids/SharedObjectFlushStatus.h"
#include "generated/api/ApiLibrary/Ids/SignatureStatus.h"
#include "generated/api/ApiLibrary/Ids/SignerTrustSettings.h"
#include "generated/api/ApiLibrary/Ids/Socket.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardTrigger.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardType.h"
#include "generated/api/ApiLibrary/Ids/Sound.h"
#include "generated/api/ApiLibrary/Ids/SoundChannel.h"
#include "generated/api/ApiLibrary/Ids/SoundCodec.h"
#include "generated/api/ApiLibrary/Ids/SoundLoaderContext.h"
#include "generated/api/ApiLibrary/Ids/SoundMixer.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/api/ApiLibrary/Ids/SpaceJustifier.h"
#include "generated/api/ApiLibrary/Ids/StackFrame.h"
#include "generated/api/ApiLibrary/Ids/StageOrientationEvent.h"
#include "generated/api/ApiLibrary/Ids/StageText.h"
#include "generated/api/ApiLibrary/Ids/StageTextClearButtonMode.h"
#include "generated/api/ApiLibrary/Ids/StageTextImpl.h"
#include "generated/api/ApiLibrary/Ids/StageTextInitOptions.h"
#include "generated/api/ApiLibrary/Ids/StageVideo.h"
#include "generated/api/ApiLibrary/Ids/StageVideoAvailability.h"
#include "generated/api/ApiLibrary/Ids/StageVideoAvailabilityEvent.h"
#include "generated/api/ApiLibrary/Ids/StageVideoAvailabilityReason.h"
#include "generated/api/ApiLibrary/Ids/StageVideoEvent.h"
#include "generated/api/ApiLibrary/Ids/StageWebView.h"
#include "generated/api/ApiLibrary/Ids/StageWebViewImpl.h"
#include "generated/api/ApiLibrary/Ids/StaticText.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/api/ApiLibrary/Ids/StorageVolume.h"
#include "generated/api/ApiLibrary/Ids/StorageVolumeChangeEvent.h"
#include "generated/api/ApiLibrary/Ids/StorageVolumeInfo.h"
#include "generated/api/ApiLibrary/Ids/StringTools.h"
#include "generated/api/ApiLibrary/Ids/StyleSheet.h"
#include "generated/api/ApiLibrary/Ids/SyncEvent.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/SystemIdleMode.h"
#include "generated/api/ApiLibrary/Ids/SystemTrayIcon.h"
#include "generated/api/ApiLibrary/Ids/SystemUpdater.h"
#include "generated/api/ApiLibrary/Ids/SystemUpdaterType.h"
#include "generated/api/ApiLibrary/Ids/TabAlignment.h"
#include "generated/api/ApiLibrary/Ids/TabStop.h"
#include "generated/api/ApiLibrary/Ids/Telemetry.h"
#include "generated/api/ApiLibrary/Ids/TextBaseline.h"
#include "generated/api/ApiLibrary/Ids/TextBlock.h"
#include "generated/api/ApiLibrary/Ids/TextColorType.h"
#include "generated/api/ApiLibrary/Ids/TextDisplayMode.h"
#include "generated/api/ApiLibrary/Ids/TextElement.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/TextExtent.h"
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
#include "generated/api/ApiLibrary/Ids/TextRun.h"
#include "generated/api/ApiLibrary/Ids/TextSnapshot.h"
#include "generated/api/ApiLibrary/Ids/ThrottleEvent.h"
#include "generated/api/ApiLibrary/Ids/ThrottleType.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/api/ApiLibrary/Ids/TimerEvent.h"
#include "generated/api/ApiLibrary/Ids/TouchEvent.h"
#include "generated/api/ApiLibrary/Ids/TouchEventIntent.h"
#include "generated/api/ApiLibrary/Ids/TouchscreenType.h"
#include "generated/api/ApiLibrary/Ids/Trace.h"
#include "generated/api/ApiLibrary/Ids/TransformGestureEvent.h"
#include "generated/api/ApiLibrary/Ids/TypographicCase.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLLoaderDataFormat.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/URLRequestDefaults.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/api/ApiLibrary/Ids/URLRequestMethod.h"
#include "generated/api/ApiLibrary/Ids/URLStream.h"
#include "generated/api/ApiLibrary/Ids/URLVariables.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvents.h"
#include "generated/api/ApiLibrary/Ids/Updater.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibrary/Ids/VideoCodec.h"
#include "generated/api/ApiLibrary/Ids/VideoEvent.h"
#include "generated/api/ApiLibrary/Ids/VideoStatus.h"
#include "generated/api/ApiLibrary/Ids/VideoStreamSettings.h"
#include "generated/api/ApiLibrary/Ids/VideoTextureEvent.h"
#include "generated/api/ApiLibrary/Ids/Worker.h"
#include "generated/api/ApiLibrary/Ids/WorkerDomain.h"
#include "generated/api/ApiLibrary/Ids/WorkerState.h"
#include "generated/api/ApiLibrary/Ids/X500DistinguishedName.h"
#include "generated/api/ApiLibrary/Ids/X509Certificate.h"
#include "generated/api/ApiLibrary/Ids/XMLDocument.h"
#include "generated/api/ApiLibrary/Ids/XMLNode.h"
#include "generated/api/ApiLibrary/Ids/XMLNodeType.h"
#include "generated/api/ApiLibrary/Ids/XMLParser.h"
#include "generated/api/ApiLibrary/Ids/XMLSignatureValidator.h"
#include "generated/api/ApiLibrary/Ids/XMLSocket.h"
#include "generated/api/ApiLibrary/Ids/XMLTag.h"
#include "generated/api/ApiLibrary/MessageChannel.h"
#include "generated/api/ApiLibrary/Objects/ClassFactory.h"
#include "generated/api/ApiLibrary/Worker.h"
#include "generated/api/ApiLibrary/WorkerDomain.h"
#include "generated/api/ApiLibraryScripts.h"
#include "runtime/api/natives/CapabilitiesClass.h"
#include "runtime/api/natives/MessageChannelObject.h"
#include "runtime/api/natives/WorkerClass.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <utility>

namespace mvmplus::api::compiled {

// The event classes in declaration order, which defines every base before the classes that
// extend it.
void script4_init(Atom self, MethodEnv* env)
{
    // The order of this list is part of its meaning. Event stands before MouseEvent, GestureEvent
    // before PressAndTapGestureEvent, and ErrorEvent before IOErrorEvent and SecurityErrorEvent. A
    // class defined ahead of its base would find no base to extend, so a new event class goes
    // anywhere after its own base. IEventDispatcher comes before EventDispatcher, which implements
    // it.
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
    // The first of two lists, which together define this script's classes. Chains inside it must
    // keep their direction: Icon, InteractiveIcon, then DockIcon and SystemTrayIcon;
    // ContentElement before TextElement, GraphicElement and GroupElement; TextJustifier before its
    // two justifiers; LoaderContext before JPEGLoaderContext. Some bases, such as EventDispatcher
    // for Timer, come from script4_init's list. The second list builds on this one as well:
    // DeleteObjectSample there extends Sample here, so the two calls cannot be swapped.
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
    // The event classes, the network, media, security, data, file, external, XML, notification and
    // sensor classes and the value classes of the other packages, each base first.
    builtin::defineClasses(self, env,
        { ClassNumber::SoftKeyboardTrigger, ClassNumber::ThrottleType, ClassNumber::UncaughtErrorEvents,
            ClassNumber::FileListEvent, ClassNumber::StorageVolumeChangeEvent,
            ClassNumber::HTMLUncaughtScriptExceptionEvent, ClassNumber::BrowserInvokeEvent,
            ClassNumber::NetMonitorEvent, ClassNumber::StageVideoEvent, ClassNumber::StageVideoAvailabilityEvent,
            ClassNumber::VideoEvent, ClassNumber::InvokeEvent, ClassNumber::ShaderEvent,
            ClassNumber::ServerSocketConnectEvent, ClassNumber::NativeProcessExitEvent, ClassNumber::MediaEvent,
            ClassNumber::VideoTextureEvent, ClassNumber::GameInputEvent, ClassNumber::RemoteNotificationEvent,
            ClassNumber::FullScreenEvent, ClassNumber::NativeDragEvent, ClassNumber::ScreenMouseEvent,
            ClassNumber::DataEvent, ClassNumber::IMEEvent, ClassNumber::UncaughtErrorEvent,
            ClassNumber::AsyncErrorEvent, ClassNumber::SQLErrorEvent, ClassNumber::TransformGestureEvent,
            ClassNumber::DatagramSocket, ClassNumber::FileFilter, ClassNumber::FileReference,
            ClassNumber::FileReferenceList, ClassNumber::GroupSpecifier, ClassNumber::LocalConnection,
            ClassNumber::NetConnection, ClassNumber::NetGroup, ClassNumber::NetMonitor, ClassNumber::NetStream,
            ClassNumber::NetStreamPlayOptions, ClassNumber::Responder, ClassNumber::Socket, ClassNumber::SecureSocket,
            ClassNumber::ServerSocket, ClassNumber::SharedObject, ClassNumber::URLLoader,
            ClassNumber::URLRequestDefaults, ClassNumber::URLStream, ClassNumber::XMLSocket,
            ClassNumber::SharedObjectFlushStatus, ClassNumber::URLLoaderDataFormat, ClassNumber::URLRequestHeader,
            ClassNumber::URLRequestMethod, ClassNumber::URLVariables, ClassNumber::NetStreamInfo,
            ClassNumber::NetStreamMulticastInfo, ClassNumber::NetGroupInfo, ClassNumber::NetGroupReceiveMode,
            ClassNumber::NetGroupSendMode, ClassNumber::NetGroupSendResult, ClassNumber::NetGroupReplicationStrategy,
            ClassNumber::NetStreamAppendBytesAction, ClassNumber::NetStreamPlayTransitions, ClassNumber::IPVersion,
            ClassNumber::InterfaceAddress, ClassNumber::NetworkInterface, ClassNumber::NetworkInfo,
            ClassNumber::ResourceRecord, ClassNumber::ARecord, ClassNumber::AAAARecord, ClassNumber::MXRecord,
            ClassNumber::PTRRecord, ClassNumber::SRVRecord, ClassNumber::DNSResolver, ClassNumber::AudioDecoder,
            ClassNumber::AudioPlaybackMode, ClassNumber::Camera, ClassNumber::CameraPosition, ClassNumber::CameraRoll,
            ClassNumber::CameraRollBrowseOptions, ClassNumber::CameraUI, ClassNumber::H264Level,
            ClassNumber::H264Profile, ClassNumber::ID3Info, ClassNumber::InputMediaStream, ClassNumber::MediaPromise,
            ClassNumber::MediaType, ClassNumber::Microphone, ClassNumber::MicrophoneEnhancedMode,
            ClassNumber::MicrophoneEnhancedOptions, ClassNumber::Sound, ClassNumber::SoundChannel,
            ClassNumber::SoundCodec, ClassNumber::SoundLoaderContext, ClassNumber::SoundMixer,
            ClassNumber::SoundTransform, ClassNumber::StageVideo, ClassNumber::StageVideoAvailability,
            ClassNumber::StageVideoAvailabilityReason, ClassNumber::StageWebView, ClassNumber::StageWebViewImpl,
            ClassNumber::Video, ClassNumber::VideoCodec, ClassNumber::VideoStatus, ClassNumber::VideoStreamSettings,
            ClassNumber::H264VideoStreamSettings, ClassNumber::IURIDereferencer, ClassNumber::CertificateStatus,
            ClassNumber::ReferencesValidationSetting, ClassNumber::RevocationCheckSettings,
            ClassNumber::SignatureStatus, ClassNumber::SignerTrustSettings, ClassNumber::X500DistinguishedName,
            ClassNumber::X509Certificate, ClassNumber::XMLSignatureValidator, ClassNumber::EncryptedLocalStore,
            ClassNumber::SQLCollationType, ClassNumber::SQLColumnNameStyle, ClassNumber::SQLColumnSchema,
            ClassNumber::SQLConnection, ClassNumber::SQLMode, ClassNumber::SQLResult, ClassNumber::SQLSchema,
            ClassNumber::SQLSchemaResult, ClassNumber::SQLIndexSchema, ClassNumber::SQLStatement,
            ClassNumber::SQLTableSchema, ClassNumber::SQLTransactionLockType, ClassNumber::SQLTriggerSchema,
            ClassNumber::SQLViewSchema, ClassNumber::File, ClassNumber::FileMode, ClassNumber::FileStream,
            ClassNumber::StorageVolume, ClassNumber::StorageVolumeInfo, ClassNumber::ExtensionContext,
            ClassNumber::ExternalInterface, ClassNumber::XMLNodeType, ClassNumber::XMLNode, ClassNumber::XMLDocument,
            ClassNumber::XMLParser, ClassNumber::XMLTag, ClassNumber::NotificationStyle, ClassNumber::RemoteNotifier,
            ClassNumber::RemoteNotifierSubscribeOptions, ClassNumber::Accelerometer, ClassNumber::Geolocation,
            ClassNumber::ClipboardFormats, ClassNumber::ClipboardTransferMode, ClassNumber::NativeDragActions,
            ClassNumber::SystemIdleMode, ClassNumber::NotificationType, ClassNumber::Updater,
            ClassNumber::NativeProcessStartupInfo, ClassNumber::NativeProcess, ClassNumber::SQLError,
            ClassNumber::SQLErrorOperation, ClassNumber::HTMLPDFCapability, ClassNumber::HTMLSWFCapability,
            ClassNumber::HTMLHost, ClassNumber::HTMLHistoryItem, ClassNumber::HTMLWindowCreateOptions,
            ClassNumber::HTMLLoader, ClassNumber::PaperSize, ClassNumber::PrintMethod, ClassNumber::PrintJobOptions,
            ClassNumber::PrintJobOrientation, ClassNumber::PrintUIOptions, ClassNumber::StackFrame,
            ClassNumber::ClassFactory, ClassNumber::DeleteObjectSample, ClassNumber::SystemUpdaterType,
            ClassNumber::TextExtent, ClassNumber::TextRun, ClassNumber::IIMEClient,
            ClassNumber::CompositionAttributeRange, ClassNumber::Endian, ClassNumber::SetIntervalTimer });
    // ClassFactory hands the sampler's record classes to the native sampler.
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(env->toplevel());
    // This lookup comes after both lists because ClassFactory itself is defined in the second. The
    // cast depends on the class number: the class object asked for is the one whose slots are
    // filled below.
    auto* factory = static_cast<generated::ClassFactoryClass*>(toplevel->apiClass(ClassNumber::ClassFactory));
    // The collector is taken from the object that is written to, since the stores below have to be
    // recorded with the heap that owns that object.
    tbgc::GC* gc = tbgc::GCObject::gcOf(factory);
    // Pairs the address of each slot with the number of the class that belongs in it, so a single
    // loop can do the stores. Sample and NewObjectSample come from the first list, StackFrame and
    // DeleteObjectSample from the second, which is another reason for doing this last. A further
    // record class needs a slot in ClassFactory, a line here and a place in one of the lists.
    const std::pair<ClassClosure**, uint32_t> records[] = {
        { &factory->m_slots.StackFrameClass, ClassNumber::StackFrame },
        { &factory->m_slots.SampleClass, ClassNumber::Sample },
        { &factory->m_slots.DeleteObjectSampleClass, ClassNumber::DeleteObjectSample },
        { &factory->m_slots.NewObjectSampleClass, ClassNumber::NewObjectSample },
    };
    // Each class is looked up by number and stored as a counted reference. A plain assignment
    // through the slot pointer would bypass the collector's bookkeeping, which could then treat
    // the class object as no longer referenced while ClassFactory still points to it.
    for (const auto& [slot, number] : records)
        tbgc::gcStoreCountedRef(gc, factory, slot, reinterpret_cast<uintptr_t>(toplevel->apiClass(number)));
}

// The interfaces' class initialisers: nothing to store.
void IEventDispatcher_classInit(ClassClosure*, MethodEnv*) { }

// An interface has no static values to fill in, so the class object is ready as soon as it has
// been defined.
void IFilePromise_classInit(ClassClosure*, MethodEnv*) { }

void IURIDereferencer_classInit(ClassClosure*, MethodEnv*) { }

// Capabilities is never constructed: all it has are statics.
void Capabilities_constructor(BaseObject*, MethodEnv*) { }

// Does no work when the class is defined. No value is computed or cached at this point.
void Capabilities_classInit(tapestry::CapabilitiesClass*, MethodEnv*) { }

// Worker domains and workers are made only by their class objects, with no arguments; the
// dispatcher's own set-up of a worker lands with the event classes' natives.
void WorkerDomain_constructor(tapestry::WorkerDomainObject*, MethodEnv*) { }

// Leaves the _current slot alone. The getter below returns what has been stored there, so the slot
// must be filled by other code before a script asks for the current domain.
void WorkerDomain_classInit(tapestry::WorkerDomainClass*, MethodEnv*) { }

// Returns the domain kept in the class object's slot, so repeated reads give the same object until
// the slot is changed. Nothing is created on demand: while the slot is null, the script gets null.
tapestry::WorkerDomainObject* WorkerDomain_static_current_get(tapestry::WorkerDomainClass* self, MethodEnv*)
{
    return self->m_slots._current;
}

// Leaves the object as allocated. Unlike the constructors of MessageChannel and Telemetry, it does
// not set up the dispatcher part, and the listener methods below go to the worker's natives
// instead.
void Worker_constructor(tapestry::WorkerObject*, MethodEnv*) { }

// As with the domain class, the current worker is not entered here. Worker_static_current_get
// depends on the slot having been filled elsewhere.
void Worker_classInit(tapestry::WorkerClass*, MethodEnv*) { }

// Answers from the slot of the class object that the call was made on, so the result is the worker
// belonging to that class object. It makes no worker and gives null while the slot is empty.
tapestry::WorkerObject* Worker_static_current_get(tapestry::WorkerClass* self, MethodEnv*)
{
    return self->m_slots._current;
}

// The worker's scripted members hand their work to its natives, which keep the worker's state,
// shared properties and listeners across the workers of the process.
String* Worker_state_get(tapestry::WorkerObject* self, MethodEnv*) { return native::Worker_internalGetState(self); }

// Looks up a value under a key that workers share. The key is passed on without a null or empty
// test, so the treatment of such keys, and of keys that were never set, is decided by the native
// alone.
Atom Worker_getSharedProperty(tapestry::WorkerObject* self, String* key, MethodEnv*)
{
    return native::Worker_internalGetSharedProperty(self, key);
}

// Counterpart of the getter above, using the same key. Neither the key nor the value is checked or
// converted here, so any limit on what can be shared between workers has to be enforced in the
// native.
void Worker_setSharedProperty(tapestry::WorkerObject* self, String* key, Atom value, MethodEnv*)
{
    native::Worker_internalSetSharedProperty(self, key, value);
}

// Takes the place of the dispatcher's own method for workers. The registration goes to the
// worker's native with all of its details, and a change to the general listener code in
// EventDispatcher therefore does not alter how workers register theirs.
void Worker_addEventListener(tapestry::WorkerObject* self, String* type, FunctionObject* listener, bool useCapture,
    int32_t priority, bool useWeakReference, MethodEnv*)
{
    // The argument order is the native's: the capture flag comes before the priority, and the weak
    // flag is last. The two bools and the integer convert into each other silently in C++, so a
    // mix-up would compile without complaint.
    native::Worker_internalAddEventListener(self, type, listener, useCapture, priority, useWeakReference);
}

// Must go to the same set of natives as Worker_addEventListener. If one of the two were moved to
// the ordinary dispatcher, a listener added through the other could no longer be found and
// removed.
void Worker_removeEventListener(
    tapestry::WorkerObject* self, String* type, FunctionObject* listener, bool useCapture, MethodEnv*)
{
    // Type, listener and capture flag are what identify a registration. The priority and the weak
    // flag used when adding are not needed for removal and are not asked for.
    native::Worker_internalRemoveEventListener(self, type, listener, useCapture);
}

// Message channels come only from Worker.createMessageChannel; their listeners are the channel
// natives' own.
void MessageChannel_constructor(tapestry::MessageChannelObject* self, MethodEnv* env)
{
    // The dispatcher part is built by the compiled constructor of the base class, which takes the
    // method environment along. The null target means that the channel itself is the object its
    // events come from.
    EventDispatcher_constructor(self, nullptr, env);
}

// The class has no static values to prepare here, and the states a channel can be in are named by
// the separate MessageChannelState class.
void MessageChannel_classInit(tapestry::MessageChannelClass*, MethodEnv*) { }

// Gives the same fixed text for each channel. Neither its state nor its two ends show in it, so it
// cannot serve to tell channels apart.
String* MessageChannel_toString(tapestry::MessageChannelObject* self, MethodEnv*)
{
    // The constant is interned, so repeated calls share one string instead of allocating a new one
    // each time.
    return self->core()->internConstantString("[object MessageChannel]");
}

// Replaces the inherited method, although the constructor does set up the dispatcher part.
// Listeners are recorded with the channel's natives, so code that looks for them in the ordinary
// dispatcher should not expect to find them there.
void MessageChannel_addEventListener(tapestry::MessageChannelObject* self, String* type, FunctionObject* listener,
    bool useCapture, int32_t priority, bool useWeakReference, MethodEnv*)
{
    // Null types and listeners are not tested here. They reach the native as given, together with
    // the priority and both flags in the order it takes them.
    native::MessageChannel_internalAddEventListener(self, type, listener, useCapture, priority, useWeakReference);
}

// Pairs with MessageChannel_addEventListener and has to use the same native store. The capture
// flag is passed along because it is part of what names a registration, so a caller should give
// the value that was used when adding.
void MessageChannel_removeEventListener(
    tapestry::MessageChannelObject* self, String* type, FunctionObject* listener, bool useCapture, MethodEnv*)
{
    native::MessageChannel_internalRemoveEventListener(self, type, listener, useCapture);
}

} // namespace mvmplus::api::compiled
