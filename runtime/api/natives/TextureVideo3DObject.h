#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/Stage3DObjects.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class CameraInstance;
class NetStreamCore;
class SObject;
class VideoTexture3D;

class TextureVideo3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.display3D.textures::VideoTexture: the frames of a NetStream or a Camera, delivered into
// the context core's video texture. It owns a hidden video node (never on the stage) and a video
// output that the attached stream or camera delivers its pictures to; one source at a time. The
// output announces the render state ("renderState") and each frame ("textureReady") back here. Made
// only by Context3D.createVideoTexture.
class TextureVideo3DObject final : public TextureBase3DObject {
public:
    // The hidden node's character id and size.
    static constexpr int32_t kNodeId = 0xfff7;
    // The video-texture mark of the node's video flags.
    static constexpr uint8_t kVideoTextureMark = 0x80;

    TextureVideo3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~TextureVideo3DObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The context's video texture (Error 3694 after dispose, 3691 when the budget refuses one unit,
    // 3684 when the core makes none).
    static TextureVideo3DObject* create(Context3DObject* context);

    // ---- natives ----
    // Error 3694 once the texture was disposed or its context released it. A stream without a
    // video output, or a camera the player has no instance for, is kept and otherwise ignored.
    void attachNetStream(mvmplus::BaseObject* netStream);
    void attachCamera(mvmplus::BaseObject* camera);
    // The attached stream's decoded size (refreshed while 0), else the texture's, else 0.
    int32_t videoWidth();
    int32_t videoHeight();
    // Cuts the output's back link and releases the texture.
    void dispose() override;

    // ---- what the frame paths call ----
    // "renderState": status 1 "software", 2 "accelerated", else "unavailable"; the colour space by
    // index; the attached stream's codec description only for the player's own content.
    void notifyRenderState(int32_t kind, int32_t colorSpaceIndex);
    // "textureReady" once the texture holds a frame.
    void notifyFrame();
    // The texture's system media player has a new picture: "textureReady" at once (the picture
    // reaches the texture when a draw binds it).
    void notifyPlayerPicture();

    static const char* statusName(int32_t kind);
    static const char* colorSpaceName(int32_t index);
    // The colour-space index that names no colour space ("Unknown").
    static constexpr int32_t kUnknownColourSpace = 21;

    VideoTexture3D* gpuTexture() const;
    // The attached stream's engine while it lives (null: none).
    NetStreamCore* netStream() const;
    // The player's camera instance attached (null: none).
    CameraInstance* cameraInstance() const;
    SObject* displayNode() const { return m_node.get(); }
    Context3DObject* context() const { return m_context.get(); }

    tbgc::GCMember<mvmplus::BaseObject> source;

private:
    class Output;
    void makeNode();
    bool alive() const;
    void raiseDisposed();
    void detachSource();
    int32_t videoSide(bool width);

    std::unique_ptr<Output> m_output;
    tbgc::GCPointer<SObject> m_node;
    tbgc::GCMember<Context3DObject> m_context;
};

} // namespace tapestry
