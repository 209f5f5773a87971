#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// A picture a picker or the camera interface gives: 32-bit pixels (blue, green, red, alpha in
// memory), packed rows, the top row first.
struct PickedPicture {
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> pixels;
};

// Where the host's answer to one browse or camera launch goes. Any thread; the answer reaches the
// script on the player's thread. Only the first answer counts.
class MediaPickerClient {
public:
    enum Failure : int32_t { kBusy = 1, kIoError = 2, kUnavailable = 3 };

    virtual ~MediaPickerClient() = default;
    virtual void pickedPicture(PickedPicture picture) = 0;
    // A medium kept in a file: its URL, media type ("image", "video") and its name in its folder.
    virtual void pickedFile(const std::string& url, const std::string& mediaType, const std::string& relativePath) = 0;
    virtual void pickCancelled() = 0;
    virtual void pickFailed(Failure failure) = 0;
};

// Where the photo picker shows on a tablet: a popover of its own content size pointing at a
// rectangle of the stage's view (a phone's picker fills the screen and takes none of it). Not
// customized: the picker's own size, anchored nowhere in particular.
struct PickerPopover {
    static constexpr double kMinWidth = 320;
    static constexpr double kMaxWidth = 600;

    bool customized = false;
    double width = 0;
    double height = 0;
    // The anchor: its left, top, width and height.
    double originX = 0;
    double originY = 0;
    double originWidth = 0;
    double originHeight = 0;

    // The popover of a browse's options: customized when the width or height is not 0 or the origin
    // {xmin, xmax, ymin, ymax} is not empty; the width is held to 320 to 600, the height taken as it
    // is, the anchor is the origin.
    static PickerPopover fromOptions(
        double width, double height, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
    {
        PickerPopover popover;
        if (width == 0 && height == 0 && xmin == xmax && ymin == ymax)
            return popover;
        popover.customized = true;
        popover.width = width < kMinWidth ? kMinWidth : width > kMaxWidth ? kMaxWidth : width;
        popover.height = height;
        popover.originX = double(xmin);
        popover.originY = double(ymin);
        popover.originWidth = double(xmax) - double(xmin);
        popover.originHeight = double(ymax) - double(ymin);
        return popover;
    }
};

// The host's media pickers: the photo picker of the camera roll and the camera interface. The
// default has neither: a browse is cancelled (as a file dialog without a window is) and the camera
// interface is unavailable.
class MediaPickerService {
public:
    virtual ~MediaPickerService() = default;
    // Whether a camera interface can take pictures here.
    virtual bool hasCamera() { return false; }
    // popover: the size and anchor a tablet's picker shows with.
    virtual void browseForImage(std::shared_ptr<MediaPickerClient> client, const PickerPopover& popover)
    {
        (void)popover;
        client->pickCancelled();
    }
    // mediaType: "image" or "video".
    virtual void launchCamera(const std::string& mediaType, std::shared_ptr<MediaPickerClient> client)
    {
        (void)mediaType;
        client->pickFailed(MediaPickerClient::kUnavailable);
    }
};

} // namespace tapestry
