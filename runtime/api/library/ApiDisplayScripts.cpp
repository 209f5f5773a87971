// The initialisers of the platform API library's display, 3-D, filter, input and geometry scripts,
// the compiled bodies of their interfaces and the constructors of the enumeration classes of every
// package: an enumeration's instances have no members of their own (its class initialiser, which
// stores the constants, is generated), and an interface's class initialiser has nothing to do.

#include "generated/api/ApiLibrary/BitmapDataChannel.h"
#include "generated/api/ApiLibrary/BitmapEncodingColorSpace.h"
#include "generated/api/ApiLibrary/BitmapFilterQuality.h"
#include "generated/api/ApiLibrary/BitmapFilterType.h"
#include "generated/api/ApiLibrary/CapsStyle.h"
#include "generated/api/ApiLibrary/ClipboardFormats.h"
#include "generated/api/ApiLibrary/ClipboardTransferMode.h"
#include "generated/api/ApiLibrary/ColorCorrection.h"
#include "generated/api/ApiLibrary/ColorCorrectionSupport.h"
#include "generated/api/ApiLibrary/Context3DBlendFactor.h"
#include "generated/api/ApiLibrary/Context3DBufferUsage.h"
#include "generated/api/ApiLibrary/Context3DClearMask.h"
#include "generated/api/ApiLibrary/Context3DCompareMode.h"
#include "generated/api/ApiLibrary/Context3DFillMode.h"
#include "generated/api/ApiLibrary/Context3DMipFilter.h"
#include "generated/api/ApiLibrary/Context3DProfile.h"
#include "generated/api/ApiLibrary/Context3DProgramType.h"
#include "generated/api/ApiLibrary/Context3DRenderMode.h"
#include "generated/api/ApiLibrary/Context3DStencilAction.h"
#include "generated/api/ApiLibrary/Context3DTextureFilter.h"
#include "generated/api/ApiLibrary/Context3DTextureFormat.h"
#include "generated/api/ApiLibrary/Context3DTriangleFace.h"
#include "generated/api/ApiLibrary/Context3DVertexBufferFormat.h"
#include "generated/api/ApiLibrary/Context3DWrapMode.h"
#include "generated/api/ApiLibrary/DisplacementMapFilterMode.h"
#include "generated/api/ApiLibrary/EventPhase.h"
#include "generated/api/ApiLibrary/FocusDirection.h"
#include "generated/api/ApiLibrary/GradientType.h"
#include "generated/api/ApiLibrary/GraphicsPathCommand.h"
#include "generated/api/ApiLibrary/GraphicsPathWinding.h"
#include "generated/api/ApiLibrary/IBitmapDrawable.h"
#include "generated/api/ApiLibrary/IDrawCommand.h"
#include "generated/api/ApiLibrary/IGraphicsData.h"
#include "generated/api/ApiLibrary/IGraphicsFill.h"
#include "generated/api/ApiLibrary/IGraphicsPath.h"
#include "generated/api/ApiLibrary/IGraphicsStroke.h"
#include "generated/api/ApiLibrary/Ids/Accessibility.h"
#include "generated/api/ApiLibrary/Ids/AccessibilityImplementation.h"
#include "generated/api/ApiLibrary/Ids/AccessibilityProperties.h"
#include "generated/api/ApiLibrary/Ids/ActionGenerator.h"
#include "generated/api/ApiLibrary/Ids/AutomationAction.h"
#include "generated/api/ApiLibrary/Ids/BevelFilter.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/BitmapDataChannel.h"
#include "generated/api/ApiLibrary/Ids/BitmapEncodingColorSpace.h"
#include "generated/api/ApiLibrary/Ids/BitmapFilter.h"
#include "generated/api/ApiLibrary/Ids/BitmapFilterQuality.h"
#include "generated/api/ApiLibrary/Ids/BitmapFilterType.h"
#include "generated/api/ApiLibrary/Ids/BlendMode.h"
#include "generated/api/ApiLibrary/Ids/BlurFilter.h"
#include "generated/api/ApiLibrary/Ids/CapsStyle.h"
#include "generated/api/ApiLibrary/Ids/ColorCorrection.h"
#include "generated/api/ApiLibrary/Ids/ColorCorrectionSupport.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/Configuration.h"
#include "generated/api/ApiLibrary/Ids/Context3D.h"
#include "generated/api/ApiLibrary/Ids/Context3DBlendFactor.h"
#include "generated/api/ApiLibrary/Ids/Context3DBufferUsage.h"
#include "generated/api/ApiLibrary/Ids/Context3DClearMask.h"
#include "generated/api/ApiLibrary/Ids/Context3DCompareMode.h"
#include "generated/api/ApiLibrary/Ids/Context3DFillMode.h"
#include "generated/api/ApiLibrary/Ids/Context3DMipFilter.h"
#include "generated/api/ApiLibrary/Ids/Context3DProfile.h"
#include "generated/api/ApiLibrary/Ids/Context3DProgramType.h"
#include "generated/api/ApiLibrary/Ids/Context3DRenderMode.h"
#include "generated/api/ApiLibrary/Ids/Context3DStencilAction.h"
#include "generated/api/ApiLibrary/Ids/Context3DTextureFilter.h"
#include "generated/api/ApiLibrary/Ids/Context3DTextureFormat.h"
#include "generated/api/ApiLibrary/Ids/Context3DTriangleFace.h"
#include "generated/api/ApiLibrary/Ids/Context3DVertexBufferFormat.h"
#include "generated/api/ApiLibrary/Ids/Context3DWrapMode.h"
#include "generated/api/ApiLibrary/Ids/ContextMenu.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuBuiltInItems.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuClipboardItems.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuItem.h"
#include "generated/api/ApiLibrary/Ids/ConvolutionFilter.h"
#include "generated/api/ApiLibrary/Ids/CubeTexture.h"
#include "generated/api/ApiLibrary/Ids/DisplacementMapFilter.h"
#include "generated/api/ApiLibrary/Ids/DisplacementMapFilterMode.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/FocusDirection.h"
#include "generated/api/ApiLibrary/Ids/FrameLabel.h"
#include "generated/api/ApiLibrary/Ids/GameInput.h"
#include "generated/api/ApiLibrary/Ids/GameInputControl.h"
#include "generated/api/ApiLibrary/Ids/GameInputDevice.h"
#include "generated/api/ApiLibrary/Ids/GlowFilter.h"
#include "generated/api/ApiLibrary/Ids/GradientBevelFilter.h"
#include "generated/api/ApiLibrary/Ids/GradientGlowFilter.h"
#include "generated/api/ApiLibrary/Ids/GradientType.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/GraphicsBitmapFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsEndFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsGradientFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsPath.h"
#include "generated/api/ApiLibrary/Ids/GraphicsPathCommand.h"
#include "generated/api/ApiLibrary/Ids/GraphicsPathWinding.h"
#include "generated/api/ApiLibrary/Ids/GraphicsShaderFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsSolidFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsStroke.h"
#include "generated/api/ApiLibrary/Ids/GraphicsTrianglePath.h"
#include "generated/api/ApiLibrary/Ids/IBitmapDrawable.h"
#include "generated/api/ApiLibrary/Ids/IDrawCommand.h"
#include "generated/api/ApiLibrary/Ids/IGraphicsData.h"
#include "generated/api/ApiLibrary/Ids/IGraphicsFill.h"
#include "generated/api/ApiLibrary/Ids/IGraphicsPath.h"
#include "generated/api/ApiLibrary/Ids/IGraphicsStroke.h"
#include "generated/api/ApiLibrary/Ids/IndexBuffer3D.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/InterpolationMethod.h"
#include "generated/api/ApiLibrary/Ids/JPEGEncoderOptions.h"
#include "generated/api/ApiLibrary/Ids/JPEGXREncoderOptions.h"
#include "generated/api/ApiLibrary/Ids/JointStyle.h"
#include "generated/api/ApiLibrary/Ids/KeyLocation.h"
#include "generated/api/ApiLibrary/Ids/Keyboard.h"
#include "generated/api/ApiLibrary/Ids/KeyboardAutomationAction.h"
#include "generated/api/ApiLibrary/Ids/KeyboardType.h"
#include "generated/api/ApiLibrary/Ids/LineScaleMode.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/Ids/MVM1Movie.h"
#include "generated/api/ApiLibrary/Ids/MarloweVersion.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Matrix3D.h"
#include "generated/api/ApiLibrary/Ids/MorphShape.h"
#include "generated/api/ApiLibrary/Ids/Mouse.h"
#include "generated/api/ApiLibrary/Ids/MouseAutomationAction.h"
#include "generated/api/ApiLibrary/Ids/MouseCursor.h"
#include "generated/api/ApiLibrary/Ids/MouseCursorData.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Multitouch.h"
#include "generated/api/ApiLibrary/Ids/MultitouchInputMode.h"
#include "generated/api/ApiLibrary/Ids/NativeMenu.h"
#include "generated/api/ApiLibrary/Ids/NativeMenuItem.h"
#include "generated/api/ApiLibrary/Ids/NativeWindow.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowDisplayState.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowInitOptions.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowRenderMode.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowResize.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowSystemChrome.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowType.h"
#include "generated/api/ApiLibrary/Ids/Orientation3D.h"
#include "generated/api/ApiLibrary/Ids/PNGEncoderOptions.h"
#include "generated/api/ApiLibrary/Ids/PerspectiveProjection.h"
#include "generated/api/ApiLibrary/Ids/PixelSnapping.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Program3D.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/RectangleTexture.h"
#include "generated/api/ApiLibrary/Ids/SWFVersion.h"
#include "generated/api/ApiLibrary/Ids/Scene.h"
#include "generated/api/ApiLibrary/Ids/Screen.h"
#include "generated/api/ApiLibrary/Ids/Shader.h"
#include "generated/api/ApiLibrary/Ids/ShaderData.h"
#include "generated/api/ApiLibrary/Ids/ShaderFilter.h"
#include "generated/api/ApiLibrary/Ids/ShaderInput.h"
#include "generated/api/ApiLibrary/Ids/ShaderJob.h"
#include "generated/api/ApiLibrary/Ids/ShaderParameter.h"
#include "generated/api/ApiLibrary/Ids/ShaderParameterType.h"
#include "generated/api/ApiLibrary/Ids/ShaderPrecision.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/SimpleButton.h"
#include "generated/api/ApiLibrary/Ids/SpreadMethod.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/Stage3D.h"
#include "generated/api/ApiLibrary/Ids/StageAlign.h"
#include "generated/api/ApiLibrary/Ids/StageAspectRatio.h"
#include "generated/api/ApiLibrary/Ids/StageCapture.h"
#include "generated/api/ApiLibrary/Ids/StageCaptureEvent.h"
#include "generated/api/ApiLibrary/Ids/StageDisplayState.h"
#include "generated/api/ApiLibrary/Ids/StageOrientation.h"
#include "generated/api/ApiLibrary/Ids/StageQuality.h"
#include "generated/api/ApiLibrary/Ids/StageScaleMode.h"
#include "generated/api/ApiLibrary/Ids/Texture.h"
#include "generated/api/ApiLibrary/Ids/TextureBase.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Ids/TriangleCulling.h"
#include "generated/api/ApiLibrary/Ids/Utils3D.h"
#include "generated/api/ApiLibrary/Ids/Vector3D.h"
#include "generated/api/ApiLibrary/Ids/VertexBuffer3D.h"
#include "generated/api/ApiLibrary/Ids/VideoTexture.h"
#include "generated/api/ApiLibrary/InterpolationMethod.h"
#include "generated/api/ApiLibrary/InvokeEventReason.h"
#include "generated/api/ApiLibrary/JointStyle.h"
#include "generated/api/ApiLibrary/KeyLocation.h"
#include "generated/api/ApiLibrary/KeyboardType.h"
#include "generated/api/ApiLibrary/LineScaleMode.h"
#include "generated/api/ApiLibrary/MarloweVersion.h"
#include "generated/api/ApiLibrary/MouseCursor.h"
#include "generated/api/ApiLibrary/MultitouchInputMode.h"
#include "generated/api/ApiLibrary/NativeDragActions.h"
#include "generated/api/ApiLibrary/NativeWindowDisplayState.h"
#include "generated/api/ApiLibrary/NativeWindowRenderMode.h"
#include "generated/api/ApiLibrary/NativeWindowResize.h"
#include "generated/api/ApiLibrary/NativeWindowSystemChrome.h"
#include "generated/api/ApiLibrary/NativeWindowType.h"
#include "generated/api/ApiLibrary/NotificationStyle.h"
#include "generated/api/ApiLibrary/Orientation3D.h"
#include "generated/api/ApiLibrary/PaperSize.h"
#include "generated/api/ApiLibrary/PixelSnapping.h"
#include "generated/api/ApiLibrary/PrintJobOrientation.h"
#include "generated/api/ApiLibrary/PrintMethod.h"
#include "generated/api/ApiLibrary/SWFVersion.h"
#include "generated/api/ApiLibrary/ShaderParameterType.h"
#include "generated/api/ApiLibrary/ShaderPrecision.h"
#include "generated/api/ApiLibrary/SoftKeyboardTrigger.h"
#include "generated/api/ApiLibrary/SpreadMethod.h"
#include "generated/api/ApiLibrary/StageAlign.h"
#include "generated/api/ApiLibrary/StageAspectRatio.h"
#include "generated/api/ApiLibrary/StageDisplayState.h"
#include "generated/api/ApiLibrary/StageOrientation.h"
#include "generated/api/ApiLibrary/StageQuality.h"
#include "generated/api/ApiLibrary/StageScaleMode.h"
#include "generated/api/ApiLibrary/SystemIdleMode.h"
#include "generated/api/ApiLibrary/ThrottleType.h"
#include "generated/api/ApiLibrary/TriangleCulling.h"
#include "generated/api/ApiLibraryScripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::api::compiled {

void script5_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::IBitmapDrawable, ClassNumber::IGraphicsData, ClassNumber::IGraphicsFill,
            ClassNumber::IGraphicsPath, ClassNumber::IGraphicsStroke, ClassNumber::IDrawCommand,
            ClassNumber::ColorCorrection, ClassNumber::ColorCorrectionSupport, ClassNumber::BlendMode,
            ClassNumber::GradientType, ClassNumber::SpreadMethod, ClassNumber::InterpolationMethod,
            ClassNumber::LineScaleMode, ClassNumber::CapsStyle, ClassNumber::JointStyle, ClassNumber::BitmapDataChannel,
            ClassNumber::PixelSnapping, ClassNumber::SWFVersion, ClassNumber::MarloweVersion, ClassNumber::StageAlign,
            ClassNumber::StageAspectRatio, ClassNumber::StageOrientation, ClassNumber::StageQuality,
            ClassNumber::StageScaleMode, ClassNumber::StageDisplayState, ClassNumber::NativeWindowResize,
            ClassNumber::NativeWindowRenderMode, ClassNumber::NativeWindowType, ClassNumber::NativeWindowSystemChrome,
            ClassNumber::NativeWindowDisplayState, ClassNumber::GraphicsPathCommand, ClassNumber::GraphicsPathWinding,
            ClassNumber::TriangleCulling, ClassNumber::ShaderPrecision, ClassNumber::ShaderParameterType,
            ClassNumber::BitmapEncodingColorSpace, ClassNumber::FocusDirection, ClassNumber::Scene,
            ClassNumber::GraphicsSolidFill, ClassNumber::GraphicsGradientFill, ClassNumber::GraphicsBitmapFill,
            ClassNumber::GraphicsShaderFill, ClassNumber::GraphicsEndFill, ClassNumber::GraphicsPath,
            ClassNumber::GraphicsTrianglePath, ClassNumber::GraphicsStroke, ClassNumber::Graphics,
            ClassNumber::DisplayObject, ClassNumber::InteractiveObject, ClassNumber::DisplayObjectContainer,
            ClassNumber::Bitmap, ClassNumber::BitmapData, ClassNumber::JPEGEncoderOptions,
            ClassNumber::JPEGXREncoderOptions, ClassNumber::PNGEncoderOptions, ClassNumber::Shape,
            ClassNumber::MorphShape, ClassNumber::MVM1Movie, ClassNumber::SimpleButton, ClassNumber::Sprite,
            ClassNumber::MovieClip, ClassNumber::FrameLabel, ClassNumber::Loader, ClassNumber::LoaderInfo,
            ClassNumber::Stage, ClassNumber::Stage3D, ClassNumber::Screen, ClassNumber::Shader, ClassNumber::ShaderData,
            ClassNumber::ShaderInput, ClassNumber::ShaderParameter, ClassNumber::ShaderJob,
            ClassNumber::NativeWindowInitOptions, ClassNumber::NativeWindow, ClassNumber::NativeMenu,
            ClassNumber::NativeMenuItem });
}

void script6_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::Context3DBlendFactor, ClassNumber::Context3DClearMask, ClassNumber::Context3DCompareMode,
            ClassNumber::Context3DProfile, ClassNumber::Context3DProgramType, ClassNumber::Context3DRenderMode,
            ClassNumber::Context3DStencilAction, ClassNumber::Context3DTextureFormat,
            ClassNumber::Context3DTriangleFace, ClassNumber::Context3DVertexBufferFormat,
            ClassNumber::Context3DWrapMode, ClassNumber::Context3DTextureFilter, ClassNumber::Context3DMipFilter,
            ClassNumber::Context3DBufferUsage, ClassNumber::Context3DFillMode, ClassNumber::Program3D,
            ClassNumber::IndexBuffer3D, ClassNumber::VertexBuffer3D, ClassNumber::Context3D, ClassNumber::TextureBase,
            ClassNumber::Texture, ClassNumber::CubeTexture, ClassNumber::RectangleTexture, ClassNumber::VideoTexture });
}

void script7_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::DisplacementMapFilterMode, ClassNumber::BitmapFilterType, ClassNumber::BitmapFilterQuality,
            ClassNumber::BitmapFilter, ClassNumber::BevelFilter, ClassNumber::BlurFilter,
            ClassNumber::ColorMatrixFilter, ClassNumber::ConvolutionFilter, ClassNumber::DisplacementMapFilter,
            ClassNumber::DropShadowFilter, ClassNumber::GlowFilter, ClassNumber::GradientBevelFilter,
            ClassNumber::GradientGlowFilter, ClassNumber::ShaderFilter });
}

void script8_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::KeyLocation, ClassNumber::KeyboardType, ClassNumber::MultitouchInputMode,
            ClassNumber::MouseCursor, ClassNumber::Keyboard, ClassNumber::MouseCursorData, ClassNumber::Mouse,
            ClassNumber::Multitouch, ClassNumber::GameInputControl, ClassNumber::GameInputDevice,
            ClassNumber::GameInput, ClassNumber::ContextMenuBuiltInItems, ClassNumber::ContextMenuClipboardItems,
            ClassNumber::ContextMenu, ClassNumber::ContextMenuItem, ClassNumber::AccessibilityImplementation,
            ClassNumber::AccessibilityProperties, ClassNumber::Accessibility, ClassNumber::AutomationAction,
            ClassNumber::MouseAutomationAction, ClassNumber::KeyboardAutomationAction, ClassNumber::ActionGenerator,
            ClassNumber::Configuration, ClassNumber::StageCaptureEvent, ClassNumber::StageCapture });
}

void script10_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::Point, ClassNumber::Rectangle, ClassNumber::Matrix, ClassNumber::ColorTransform,
            ClassNumber::Orientation3D, ClassNumber::Vector3D, ClassNumber::Matrix3D,
            ClassNumber::PerspectiveProjection, ClassNumber::Transform, ClassNumber::Utils3D });
}

#define TAPESTRY_ENUMERATION(Name)                                                                                     \
    void Name##_constructor(BaseObject*, MethodEnv*) { }
TAPESTRY_ENUMERATION(ColorCorrection)
TAPESTRY_ENUMERATION(SoftKeyboardTrigger)
TAPESTRY_ENUMERATION(ColorCorrectionSupport)
TAPESTRY_ENUMERATION(GradientType)
TAPESTRY_ENUMERATION(SpreadMethod)
TAPESTRY_ENUMERATION(InterpolationMethod)
TAPESTRY_ENUMERATION(LineScaleMode)
TAPESTRY_ENUMERATION(CapsStyle)
TAPESTRY_ENUMERATION(JointStyle)
TAPESTRY_ENUMERATION(BitmapDataChannel)
TAPESTRY_ENUMERATION(PixelSnapping)
TAPESTRY_ENUMERATION(SWFVersion)
TAPESTRY_ENUMERATION(MarloweVersion)
TAPESTRY_ENUMERATION(StageAlign)
TAPESTRY_ENUMERATION(StageAspectRatio)
TAPESTRY_ENUMERATION(StageOrientation)
TAPESTRY_ENUMERATION(StageQuality)
TAPESTRY_ENUMERATION(StageScaleMode)
TAPESTRY_ENUMERATION(StageDisplayState)
TAPESTRY_ENUMERATION(NativeWindowResize)
TAPESTRY_ENUMERATION(NativeWindowRenderMode)
TAPESTRY_ENUMERATION(NativeWindowType)
TAPESTRY_ENUMERATION(NativeWindowSystemChrome)
TAPESTRY_ENUMERATION(NativeWindowDisplayState)
TAPESTRY_ENUMERATION(GraphicsPathCommand)
TAPESTRY_ENUMERATION(GraphicsPathWinding)
TAPESTRY_ENUMERATION(TriangleCulling)
TAPESTRY_ENUMERATION(ShaderPrecision)
TAPESTRY_ENUMERATION(ShaderParameterType)
TAPESTRY_ENUMERATION(BitmapEncodingColorSpace)
TAPESTRY_ENUMERATION(FocusDirection)
TAPESTRY_ENUMERATION(Context3DBlendFactor)
TAPESTRY_ENUMERATION(Context3DClearMask)
TAPESTRY_ENUMERATION(Context3DCompareMode)
TAPESTRY_ENUMERATION(Context3DProfile)
TAPESTRY_ENUMERATION(Context3DProgramType)
TAPESTRY_ENUMERATION(Context3DRenderMode)
TAPESTRY_ENUMERATION(Context3DStencilAction)
TAPESTRY_ENUMERATION(Context3DTextureFormat)
TAPESTRY_ENUMERATION(Context3DTriangleFace)
TAPESTRY_ENUMERATION(Context3DVertexBufferFormat)
TAPESTRY_ENUMERATION(Context3DWrapMode)
TAPESTRY_ENUMERATION(Context3DTextureFilter)
TAPESTRY_ENUMERATION(Context3DMipFilter)
TAPESTRY_ENUMERATION(Context3DBufferUsage)
TAPESTRY_ENUMERATION(Context3DFillMode)
TAPESTRY_ENUMERATION(DisplacementMapFilterMode)
TAPESTRY_ENUMERATION(BitmapFilterType)
TAPESTRY_ENUMERATION(BitmapFilterQuality)
TAPESTRY_ENUMERATION(KeyLocation)
TAPESTRY_ENUMERATION(KeyboardType)
TAPESTRY_ENUMERATION(MultitouchInputMode)
TAPESTRY_ENUMERATION(MouseCursor)
TAPESTRY_ENUMERATION(Orientation3D)
TAPESTRY_ENUMERATION(EventPhase)
TAPESTRY_ENUMERATION(ThrottleType)
TAPESTRY_ENUMERATION(PaperSize)
TAPESTRY_ENUMERATION(PrintMethod)
TAPESTRY_ENUMERATION(PrintJobOrientation)
TAPESTRY_ENUMERATION(SystemIdleMode)
TAPESTRY_ENUMERATION(NotificationStyle)
TAPESTRY_ENUMERATION(ClipboardFormats)
TAPESTRY_ENUMERATION(ClipboardTransferMode)
TAPESTRY_ENUMERATION(NativeDragActions)
TAPESTRY_ENUMERATION(InvokeEventReason)
#undef TAPESTRY_ENUMERATION

#define TAPESTRY_INTERFACE(Name)                                                                                       \
    void Name##_classInit(ClassClosure*, MethodEnv*) { }
TAPESTRY_INTERFACE(IBitmapDrawable)
TAPESTRY_INTERFACE(IGraphicsData)
TAPESTRY_INTERFACE(IGraphicsFill)
TAPESTRY_INTERFACE(IGraphicsPath)
TAPESTRY_INTERFACE(IGraphicsStroke)
TAPESTRY_INTERFACE(IDrawCommand)
#undef TAPESTRY_INTERFACE

} // namespace mvmplus::api::compiled
