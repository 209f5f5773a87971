#pragma once

#include "runtime/render/gpu/GLPlatformSurface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {
struct DeviceProfile;
}

namespace tapestry::host {

class EglDevice;

// The GL display contexts' platform surface over an EGL device: 32 drawable configurations (each
// offered only when the display has a matching EGL config), a colour renderbuffer standing for the
// drawable's storage, present as a blit to the window's framebuffer and a buffer swap. Off-screen
// the presented frame is read back into memory (rows top first, blue first).
class EglPlatformSurface final : public GLPlatformSurface {
public:
    static constexpr int32_t kConfigCount = 32;

    EglPlatformSurface(GLSurfaceOwner* owner, EglDevice& device, const DeviceProfile& profile);
    ~EglPlatformSurface() override;

    bool close() override { return false; }
    const DrawableConfig* platformData(int32_t& count) override;
    bool setDrawableProperties(int32_t kind, int32_t id) override;
    bool createRenderbuffer() override;
    void releaseRenderbuffer() override;
    bool makeCurrent() override;
    void releaseCurrent() override;
    GLuint drawableRenderbuffer() const override { return m_renderbuffer; }
    bool drawsThroughFramebuffer() override { return true; }
    bool attachToFramebuffer(GLFramebuffer& framebuffer) override;
    bool present() override;
    bool getDrawableSize(int32_t& width, int32_t& height) override;
    bool setUpLayer() override;
    bool applyPlatformLimits() override;
    GLEntryPoint lookupEntryPoint(const char* name) override;

    // The 32 configurations of the table, whatever the display offers.
    static const DrawableConfig* configTable();
    // Whether the display has an EGL config for the drawable configuration.
    bool matchesDisplay(const DrawableConfig& config) const;
    int32_t configId(int32_t kind) const { return kind >= 0 && kind < 3 ? m_configIds[kind] : -1; }
    bool storageFresh() const { return m_storageFresh != 0; }
    bool discardOnPresent() const { return m_discardOnPresent != 0; }
    bool presentsOnScreen() const override;
    const uint32_t* presentedFrame(int32_t& width, int32_t& height) const override
    {
        width = m_presentedWidth;
        height = m_presentedHeight;
        return m_presented.empty() ? nullptr : m_presented.data();
    }
    int32_t presentCount() const { return m_presentCount; }
    // Whether an off-screen present reads the frame back (on by default).
    void setReadBack(bool on) { m_readBack = on; }
    void readBackNextPresent() override { m_readBackNext = true; }

private:
    EglDevice& m_device;
    float m_systemVersion;
    int32_t m_configIds[3] = { -1, -1, -1 };
    uint8_t m_needsStorage = 0;
    GLuint m_renderbuffer = 0;
    int32_t m_storageWidth = 0;
    int32_t m_storageHeight = 0;
    uint8_t m_storageFresh = 0;
    uint8_t m_discardOnPresent = 0;
    GLuint m_presentFramebuffer = 0;
    std::vector<DrawableConfig> m_offered;
    std::vector<uint32_t> m_presented;
    std::vector<uint8_t> m_readRows;
    int32_t m_presentedWidth = 0;
    int32_t m_presentedHeight = 0;
    int32_t m_presentCount = 0;
    bool m_readBack = true;
    bool m_readBackNext = false;
};

} // namespace tapestry::host
