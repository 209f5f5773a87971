#pragma once

#include "runtime/stage/VideoPlane.h"

#include <cstdint>
#include <functional>

namespace tapestry {

class PixelBuffer;

// The plane of a system media player: it shows the player's newest picture, placed by the common
// placement, where the host composes it under the stage (View::composeVideoPlanes). The picture is
// the player's; the plane only points at it until the next one. It applies nothing itself
// (placement flags 0): its owner hears of each new placement.
class SystemVideoPlane : public VideoPlane {
public:
    explicit SystemVideoPlane(View* view);
    ~SystemVideoPlane() override;
    SystemVideoPlane(const SystemVideoPlane&) = delete;
    SystemVideoPlane& operator=(const SystemVideoPlane&) = delete;

    uint32_t placementFlags() const override { return 0; }
    void applyPlacement() override
    {
        if (m_placed)
            m_placed();
    }
    void setPlacedHandler(std::function<void()> placed) { m_placed = std::move(placed); }
    // The natural size of the player's pictures; a change places the plane again.
    int32_t setFrameSize(int32_t width, int32_t height) override;

    // The picture shown from now on (null: none), one 0xAARRGGBB word a pixel.
    void setPicture(const uint32_t* pixels, int32_t width, int32_t height);
    // Whether the plane shows (the player reported its playback).
    void setShown(bool shown) { m_shown = shown; }
    bool shown() const { return m_shown; }
    // The picture shown now (null: none) and its size; the serial counts the pictures given.
    const uint32_t* picture() const { return m_pixels; }
    int32_t pictureWidth() const { return m_pictureWidth; }
    int32_t pictureHeight() const { return m_pictureHeight; }
    uint32_t pictureSerial() const { return m_pictureSerial; }

    // Draws the picture's source rectangle onto the destination (view pixels) under the pixels:
    // where a pixel of the stage is not opaque, the picture shows through it.
    void composeUnder(PixelBuffer& pixels) const;

private:
    const uint32_t* m_pixels = nullptr;
    int32_t m_pictureWidth = 0;
    int32_t m_pictureHeight = 0;
    bool m_shown = false;
    uint32_t m_pictureSerial = 0;
    std::function<void()> m_placed;
};

} // namespace tapestry
