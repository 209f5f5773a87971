// lumen.display3D.textures::VideoTexture: a stream's or a camera's frames in a Context3D texture.
#include "runtime/api/natives/TextureVideo3DObject.h"

#include "generated/api/ApiLibrary/Ids/VideoTexture.h"
#include "generated/api/ApiLibrary/TextureBase.h"
#include "generated/api/ApiLibrary/VideoTexture.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/api/natives/VideoNodeOutput.h"
#include "runtime/gpu3d/GpuResources.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/netstream/CameraInstance.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/netstream/YuvFrame.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"

#include <algorithm>
#include <string>

namespace tapestry {

// The video output of the hidden node: what the attached stream or camera delivers into the
// texture, and the notices it sends back. Its back link is cut by dispose.
class TextureVideo3DObject::Output final : public StreamVideoOutput, public CameraDisplaySink {
public:
    explicit Output(TextureVideo3DObject* owner)
        : owner(owner)
    {
    }
    // Detaching here keeps a stream or camera from calling an output that no longer exists.
    ~Output() { detach(); }

    // The raw pointer is handed out only while the shared flag exists and is true, so an engine
    // that has gone reads as null without being dereferenced.
    NetStreamCore* liveStream() const { return stream && alive && *alive ? stream : nullptr; }

    // The stream or camera lets go of the output.
    void detach()
    {
        // Both links are cleared before removeVideoOutput, so a call back into setVideoSource or
        // detach during the removal finds no stream left to remove.
        if (NetStreamCore* attached = liveStream()) {
            stream = nullptr;
            alive.reset();
            attached->removeVideoOutput(this);
        }
        // Reached with the links still set when the engine is already gone: they are dropped
        // without calling it.
        stream = nullptr;
        alive.reset();
        if (CameraInstance* attached = std::exchange(camera, nullptr))
            attached->detachDisplay(this);
    }
    // Overwrites the stream links without releasing an earlier source, so the caller must detach
    // first, as attachNetStream does.
    void attachStream(NetStreamCore* engine, std::shared_ptr<bool> live)
    {
        stream = engine;
        alive = std::move(live);
        engine->addVideoOutput(this, nullptr, true);
    }
    void attachCamera(CameraInstance* instance)
    {
        camera = instance;
        // Makes the first camera frame announce the render state before its pixels are delivered.
        renderStatePending = true;
        instance->attachDisplay(this, true);
    }

    // ---- the stream's side ----
    bool hasStageVideo() override { return false; }
    bool hasVideoTexture() override { return true; }
    // Only null matters here: it means the stream has let go, so the links are dropped without
    // calling removeVideoOutput. The link to a real stream is set by attachStream.
    void setVideoSource(NetStreamCore* from) override
    {
        if (!from) {
            stream = nullptr;
            alive.reset();
        }
    }
    bool isMakerDomainContent() override
    {
        CorePlayer* player = owner ? PlayerMvmCore::corePlayerFromObject(owner) : nullptr;
        return player && player->isMakerDomainContent();
    }
    // Takes a decoded picture as YUV planes when it has them, else as a surface of 32-bit pixels;
    // a picture with neither delivers nothing. The colour parameters go to the texture before the
    // pixels. No script event is sent from here: that waits for textureFrameShown.
    void deliverTextureFrame(const DecodedPicture& frame, const float* matrix, float blackLevel, int32_t space) override
    {
        VideoTexture3D* texture = owner ? owner->gpuTexture() : nullptr;
        if (!texture)
            return;
        texture->setColourParameters(matrix, blackLevel, space);
        VideoFrameSink* sink = surfaceOf(*texture);
        if (!sink)
            return;
        bool delivered = false;
        if (YuvFrame* yuv = frame.yuvFrame) {
            // A frame size of 0 means the whole buffer. A 1920x1080 frame in a 1920x1088 buffer
            // uploads 1080 rows, the strides stepping over any padding, while a frame larger than
            // its buffer is dropped because the planes would be read past their end.
            const int32_t width = frame.width ? frame.width : yuv->width;
            const int32_t height = frame.height ? frame.height : yuv->height;
            if (yuv->planes[0] && yuv->planes[1] && yuv->planes[2] && width <= yuv->width && height <= yuv->height) {
                resize(*texture, *sink, width, height);
                delivered = sink->deliverYuv(yuv->planes[0], yuv->stride[0], yuv->planes[1], yuv->stride[1],
                    yuv->planes[2], yuv->stride[2], width, height);
            }
        } else if (VideoSurface* surface = frame.surface) {
            int32_t rowBytes = 0;
            const uint8_t* pixels = surface->lockPixels(&rowBytes);
            if (pixels) {
                const int32_t width = surface->width();
                const int32_t height = surface->height();
                resize(*texture, *sink, width, height);
                // A bottom-up surface is read from its last row.
                const uint8_t* first = surface->bottomUp() ? pixels + ptrdiff_t { height - 1 } * rowBytes : pixels;
                delivered = sink->deliverBgra(first, surface->bottomUp() ? -rowBytes : rowBytes, width, height);
            }
            surface->unlockPixels();
        }
        // A picture that was skipped or refused by the sink leaves the texture unmarked.
        if (delivered)
            texture->markFrameAvailable();
    }
    void textureRenderState(int32_t status, int32_t colourSpace) override
    {
        if (owner)
            owner->notifyRenderState(status, colourSpace);
    }
    void textureFrameShown() override
    {
        if (owner)
            owner->notifyFrame();
    }
    void texturePlayerPicture() override
    {
        if (owner)
            owner->notifyPlayerPicture();
    }
    VideoTexturePlayer* texturePlayer() override
    {
        VideoTexture3D* texture = owner ? owner->gpuTexture() : nullptr;
        if (!texture || !texture->hasTexturePlayer())
            return nullptr;
        // The one player object belongs to this output and is pointed at the current texture on
        // every request, so callers get a pointer they must not delete.
        m_player.texture = texture;
        return &m_player;
    }
    void setTextureOutput(bool on) override { outputEnabled = on; }

    // ---- the camera's side: 32-bit pixels, bottom row first ----
    bool showCameraFrame(const uint8_t* pixels, int32_t width, int32_t height, const MediaMessage*) override
    {
        VideoTexture3D* texture = owner ? owner->gpuTexture() : nullptr;
        if (!texture || !pixels || width <= 0 || height <= 0)
            return false;
        // Sent once per attachment, and the flag is cleared before the notice goes out so that a
        // nested frame cannot repeat it. Status 1 reaches script as "software".
        if (renderStatePending) {
            renderStatePending = false;
            owner->notifyRenderState(1, 6);
        }
        VideoFrameSink* sink = surfaceOf(*texture);
        if (!sink)
            return false;
        resize(*texture, *sink, width, height);
        const int32_t rowBytes = width * 4;
        // The rows arrive bottom first, so reading starts at the last row and steps backwards. For
        // 320x240, rowBytes is 1280, the start is 239 * 1280 = 305920 bytes in, and the stride is
        // -1280.
        if (!sink->deliverBgra(pixels + ptrdiff_t { height - 1 } * rowBytes, -rowBytes, width, height))
            return false;
        texture->markFrameAvailable();
        owner->notifyFrame();
        return true;
    }
    // The camera has already dropped the output, so only the link is cleared; calling
    // detachDisplay again would be redundant.
    void detachedFromCamera() override { camera = nullptr; }

    // Back link that dispose and the owner's destructor set to null; the callbacks test it,
    // directly or through the texture, before using the object.
    TextureVideo3DObject* owner;
    NetStreamCore* stream = nullptr;
    std::shared_ptr<bool> alive;
    CameraInstance* camera = nullptr;
    bool renderStatePending = false;
    bool outputEnabled = false;

private:
    // The texture's movie mode as the stream's system player.
    struct MoviePlayer final : VideoTexturePlayer {
        void playUrl(const std::string& url, NetStreamCore& stream) override { texture->playUrl(url.c_str(), &stream); }
        void stop() override { texture->stop(); }
        bool seek(uint32_t ms) override { return texture->seek(static_cast<int32_t>(ms)); }
        void pause(bool paused) override { texture->pause(paused); }
        double currentTime() override { return texture->time(); }
        double duration() override { return texture->duration(); }
        int32_t frameWidth() override { return texture->movieWidth(); }
        int32_t frameHeight() override { return texture->movieHeight(); }
        // A negative total becomes 0, since casting -1 to an unsigned 64-bit value would report an
        // enormous size.
        uint64_t totalBytes() override { return static_cast<uint64_t>(std::max<int64_t>(texture->bytesTotal(), 0)); }
        VideoTexture3D* texture = nullptr;
    };
    MoviePlayer m_player;

    // The surface has to be attached before its interface is asked for. The result can be null,
    // which both delivery paths check.
    static VideoFrameSink* surfaceOf(VideoTexture3D& texture)
    {
        texture.attachSurface();
        return texture.surfaceInterface();
    }
    // The texture's size is set only when it changes, but the sink is told the size for every
    // frame.
    static void resize(VideoTexture3D& texture, VideoFrameSink& sink, int32_t width, int32_t height)
    {
        if (texture.width() != width || texture.height() != height)
            texture.setSize(width, height);
        sink.resize(width, height);
    }
};

TextureVideo3DObject::TextureVideo3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : TextureBase3DObject(vtable, delegate)
    , m_output(std::make_unique<Output>(this))
{
}

TextureVideo3DObject::~TextureVideo3DObject()
{
    // The node and the context may be dying in the same sweep: only the links are cut.
    m_output->owner = nullptr;
    // Comes after the owner link is cut, so anything the source calls while letting go cannot
    // reach a half-destroyed object.
    m_output->detach();
    m_node = nullptr;
}

bool TextureVideo3DObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The object's own references are marked once, on the first step; the base class receives
    // every step, so a trace split over several cursors still completes.
    if (cursor == 0) {
        gc->markObject(source.get());
        gc->markObject(m_context.get());
        gc->markObject(m_node.get());
    }
    return TextureBase3DObject::gcTrace(gc, cursor);
}

// Builds the script object, its hidden node and its GPU texture, in that order. A slot is reserved
// before anything is made, so a context at its limit fails without leaving a script object behind.
// The later steps rely on each raise or throw not returning.
TextureVideo3DObject* TextureVideo3DObject::create(Context3DObject* context)
{
    if (context->disposed())
        context->raise(kErrorObjectDisposed, false, {});
    Context3DState* core = context->state();
    core->drain();
    if (!core->reserve(GpuResource::kVideoTexture, 1))
        context->raise(kErrorResourceLimitExceeded, false, {});
    PlayerToplevel* top = PlayerToplevel::of(context);
    mvmplus::ClassClosure* cls = top->apiClass(mvmplus::api::ClassNumber::VideoTexture);
    mvmplus::Atom argv[1] = { cls->toAtom() };
    auto* object = static_cast<TextureVideo3DObject*>(mvmplus::atomObject(
        cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<TextureVideo3DObject>, 0, argv)));
    object->makeNode();
    object->m_context = context;
    VideoTexture3D* made = core->createVideoTexture();
    // The reservation is given back before the throw; otherwise each failed creation would use up
    // a slot for good.
    if (!made) {
        core->unreserve(GpuResource::kVideoTexture, 1);
        top->throwPlayerError(mvmplus::kClassError, kErrorTextureCreationFailed, {});
    }
    made->setChargedBytes(1);
    made->setMemorySize(1);
    object->adopt(made);
    context->addNewVideoTexture(object);
    return object;
}

// Does nothing when a node already exists. Without a player, or when the node cannot be made,
// m_node stays null and the attach methods then connect no source.
void TextureVideo3DObject::makeNode()
{
    CorePlayer* owner = PlayerMvmCore::corePlayerFromObject(this);
    if (!owner || m_node)
        return;
    SObject* made = VideoNodeOutput::makeHiddenNode(owner, kNodeId, kVideoTextureMark);
    if (!made)
        return;
    // Prepared as a placed video node: an empty frame bitmap.
    made->setBitmapCore(new BitmapBits());
    m_node = made;
}

// The cast is unchecked and holds because create adopts nothing but a VideoTexture3D; the result
// is null when there is no resource.
VideoTexture3D* TextureVideo3DObject::gpuTexture() const { return static_cast<VideoTexture3D*>(m_resource); }

NetStreamCore* TextureVideo3DObject::netStream() const { return m_output->liveStream(); }

CameraInstance* TextureVideo3DObject::cameraInstance() const { return m_output->camera; }

// A resource can outlast its context, so both are tested: a texture whose context is gone counts
// as disposed.
bool TextureVideo3DObject::alive() const { return m_resource && m_resource->context(); }

void TextureVideo3DObject::raiseDisposed() { raiseContext3DError(this, kErrorObjectDisposed, false, {}); }

void TextureVideo3DObject::detachSource() { m_output->detach(); }

// Replaces the current source with a stream. An argument that is not a NetStream, null included,
// detaches whatever is attached and stops the refreshing.
void TextureVideo3DObject::attachNetStream(mvmplus::BaseObject* netStream)
{
    if (!alive())
        raiseDisposed();
    // gcTrace marks this reference, which keeps the script object reachable while its engine feeds
    // the texture.
    source = netStream;
    auto* stream = dynamic_cast<NetStreamObject*>(netStream);
    if (!m_node) {
        if (!stream)
            m_output->detach();
        return;
    }
    if (stream) {
        NetStreamCore* engine = stream->engineStream();
        if (!engine)
            return;
        // Attaching the same stream again changes nothing. The comparison uses the live link, so a
        // new engine at a dead one's address is not mistaken for it.
        if (engine == m_output->liveStream())
            return;
        // Also releases a camera, so that at most one source feeds the texture.
        detachSource();
        m_output->attachStream(engine, stream->engineAlive);
        return;
    }
    detachSource();
    gpuTexture()->setRefreshing(false);
}

// Follows the same rules as attachNetStream, with the camera's instance in place of the engine.
void TextureVideo3DObject::attachCamera(mvmplus::BaseObject* camera)
{
    if (!alive())
        raiseDisposed();
    source = camera;
    if (!m_node)
        return;
    auto* object = dynamic_cast<CameraObject*>(camera);
    if (!object) {
        detachSource();
        gpuTexture()->setRefreshing(false);
        return;
    }
    CameraInstance* instance = object->instance();
    // Attaching the same camera again is ignored; going on would detach it and send the render
    // state a second time.
    if (!instance || instance == m_output->camera)
        return;
    detachSource();
    m_output->attachCamera(instance);
}

// A live stream answers with its own dimensions; otherwise, as with a camera, the texture's size
// is used, or 0 without a texture.
int32_t TextureVideo3DObject::videoSide(bool width)
{
    if (NetStreamCore* engine = netStream()) {
        // Held by reference so that the return reads the value after the refresh: if the width is
        // 0 and the refresh sets it to 640, the caller gets 640.
        int32_t& side = width ? engine->videoWidth : engine->videoHeight;
        if (side == 0)
            engine->refreshVideoDimensions();
        return side;
    }
    VideoTexture3D* texture = gpuTexture();
    return texture ? (width ? texture->width() : texture->height()) : 0;
}

int32_t TextureVideo3DObject::videoWidth() { return videoSide(true); }

int32_t TextureVideo3DObject::videoHeight() { return videoSide(false); }

void TextureVideo3DObject::dispose()
{
    // The source keeps the output but no longer reaches this object; a camera sends its render
    // state again after the next attachment.
    if (m_node && (m_output->liveStream() || m_output->camera)) {
        if (m_output->camera)
            m_output->renderStatePending = true;
        // Cut before the base class disposes the resource, so frames that still arrive find no
        // owner and are dropped.
        m_output->owner = nullptr;
    }
    TextureBase3DObject::dispose();
}

// Every value other than 1 and 2 reads as "unavailable".
const char* TextureVideo3DObject::statusName(int32_t kind)
{
    return kind == 1 ? "software" : kind == 2 ? "accelerated" : "unavailable";
}

const char* TextureVideo3DObject::colorSpaceName(int32_t index)
{
    // The stage video's names, and "Unknown" for 21 too.
    const char* name = StageVideoObject::colorSpaceName(index);
    return name ? name : "Unknown";
}

// Turns the numeric state into names and sends it to script. The codec text is added only for
// maker domain content with a live stream that can describe its codec; a camera therefore sends
// null.
void TextureVideo3DObject::notifyRenderState(int32_t kind, int32_t colorSpaceIndex)
{
    std::string codec;
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    NetStreamCore* stream = netStream();
    const bool described = player && player->isMakerDomainContent() && stream && stream->codecInfo(codec);
    dispatchVideoTextureEvent(core()->internStringLatin1(statusName(kind)),
        core()->internStringLatin1(colorSpaceName(colorSpaceIndex)), described ? codec.c_str() : nullptr);
}

// Sends textureReady once a GL texture exists, and only if this object has its own listener, so
// frames nobody listens for cost no event.
void TextureVideo3DObject::notifyFrame()
{
    VideoTexture3D* texture = gpuTexture();
    if (!texture || !texture->hasGLTexture())
        return;
    mvmplus::String* type = core()->internStringLatin1("textureReady");
    if (hasOwnListener(type))
        dispatchSimpleEvent(type, false, false);
}

// Sends the same event for the texture player's pictures, but asks only for a texture object, not
// for a GL texture.
void TextureVideo3DObject::notifyPlayerPicture()
{
    if (!gpuTexture())
        return;
    mvmplus::String* type = core()->internStringLatin1("textureReady");
    if (hasOwnListener(type))
        dispatchSimpleEvent(type, false, false);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::Context3DObject;
using tapestry::TextureVideo3DObject;

void VideoTexture_attachNetStream(TextureVideo3DObject* self, Atom netStream)
{
    // A value that is not an object becomes null, which detaches the current source instead of
    // raising an error.
    self->attachNetStream(atomIsObject(netStream) ? atomObject(netStream) : nullptr);
}

void VideoTexture_attachCamera(TextureVideo3DObject* self, Atom theCamera)
{
    self->attachCamera(atomIsObject(theCamera) ? atomObject(theCamera) : nullptr);
}

int32_t VideoTexture_videoWidth_get(TextureVideo3DObject* self) { return self->videoWidth(); }

int32_t VideoTexture_videoHeight_get(TextureVideo3DObject* self) { return self->videoHeight(); }

TextureVideo3DObject* Context3D_createVideoTexture(Context3DObject* self) { return TextureVideo3DObject::create(self); }

void Context3D_setVideoTextureInternal(Context3DObject* self, int32_t sampler, TextureVideo3DObject* texture)
{
    self->setTexture(sampler, texture);
}

// A constant answer: neither a context nor the device is asked.
bool Context3D_static_supportsVideoTexture_get(tapestry::Context3DClass*) { return true; }

} // namespace mvmplus::api::native

namespace mvmplus::api::compiled {

// Adds nothing to the base constructor; the node, the context link and the GPU texture are set by
// create after construction.
void VideoTexture_constructor(tapestry::TextureVideo3DObject* self, MethodEnv* env)
{
    TextureBase_constructor(self, env);
}
void VideoTexture_classInit(tapestry::TextureVideo3DClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
