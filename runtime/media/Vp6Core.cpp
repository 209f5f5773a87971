/*
 * Adapts a software decoder handle to the Vp6Core interface. makeSoftwareVp6Core creates the
 * handle and moves it into a core that owns it; the calls then forward to that handle, which holds
 * the decoding state. Only attachAlpha and currentPlanes do more: one finds the handle inside
 * another core, the other copies plane pointers and strides into the caller's struct.
 */
#include "runtime/media/Vp6Core.h"

#include "runtime/media/SoftwareDecoderHandle.h"

namespace tapestry {

namespace {

class SoftwareVp6Core final : public Vp6Core {
public:
    // The handle must not be null: the methods dereference it without a check.
    explicit SoftwareVp6Core(std::unique_ptr<SoftwareDecoderHandle> handle)
        : m_handle(std::move(handle))
    {
    }

    void setPostProcessing(int32_t selection, int32_t flag) override
    {
        m_handle->vp6SetPostProcessing(selection, flag);
    }
    int32_t peekSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) override
    {
        return m_handle->vp6PeekSize(data, length, width, height);
    }
    int32_t decode(const uint8_t* data, uint32_t length) override { return m_handle->vp6Decode(data, length); }
    int32_t finishPicture(const VideoImage* image, int32_t width, int32_t height) override
    {
        return m_handle->vp6FinishPicture(image, width, height);
    }
    void attachAlpha(Vp6Core* companion) override
    {
        // A null companion, or a core of another class, gives a null cast result and so attaches
        // no alpha.
        auto* other = dynamic_cast<SoftwareVp6Core*>(companion);
        m_handle->vp6AttachAlpha(other ? other->m_handle.get() : nullptr);
    }
    bool currentPlanes(YuvPlanes* planes) const override
    {
        // `planes` is left untouched when false is returned.
        if (!planes || !m_handle->hasPicture())
            return false;
        PicturePlanes p;
        int32_t lumaStride = 0;
        int32_t chromaStride = 0;
        int32_t alphaStride = 0;
        m_handle->currentPlanes(&p, &lumaStride, &chromaStride, &alphaStride);
        planes->y = p.y;
        planes->u = p.u;
        planes->v = p.v;
        planes->a = p.a;
        planes->lumaStride = lumaStride;
        planes->chromaStride = chromaStride;
        planes->alphaStride = alphaStride;
        planes->width = m_handle->width();
        planes->height = m_handle->height();
        return true;
    }

private:
    std::unique_ptr<SoftwareDecoderHandle> m_handle;
};

} // namespace

std::unique_ptr<Vp6Core> makeSoftwareVp6Core()
{
    auto handle = SoftwareDecoderHandle::vp6Create();
    if (!handle)
        return nullptr;
    return std::make_unique<SoftwareVp6Core>(std::move(handle));
}

} // namespace tapestry
