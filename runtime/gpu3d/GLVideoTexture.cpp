#include "runtime/gpu3d/GLVideoTexture.h"

namespace tapestry {

GLVideoTexture::GLVideoTexture(TextureUploader& uploader)
    : m_uploader(uploader)
{
}

bool GLVideoTexture::updateFrame(bool& uploaded)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    uploaded = false;
    return false;
}

void GLVideoTexture::binding(uint32_t& target, uint32_t& name)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    target = TextureUploader::kTexture2D;
    name = 0;
}

} // namespace tapestry
