#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

namespace host {
class DrawingContext;
class HostTextEditor;
} // namespace host

class DeviceFont;

// The device font a control shows its text in (its font name at its size in points), kept among
// the few most recently used; null when there is none.
std::shared_ptr<DeviceFont> textControlFont(const std::string& name, double points);

// Where a native text control is drawn: its top-left corner in the target's pixels (y down) and the
// pixels per point.
struct TextControlPlacement {
    double left = 0;
    double top = 0;
    double scale = 1;
};

// Draws a native text control as the phone shows it, inside its bounds and the context's clip:
// its background and layer border, its text in its font, size, colour and alignment (a field on one
// centred line, scrolled to its end while it edits past its width; a text view's lines wrapped at
// spaces to its width under its content inset and scroll offset; secure text as bullets), the
// selection and, while it edits, the caret, and a field's clear button while it shows.
void paintTextControl(
    host::DrawingContext& context, const host::HostTextEditor& control, const TextControlPlacement& placement);

// Draws every given control that is not hidden over pixels (0xAARRGGBB premultiplied, rows top
// first): each at its global frame times the scale, clipped to its clipping view.
void paintTextControls(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords,
    host::HostTextEditor* const* controls, int32_t count, double scale);

} // namespace tapestry
