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

// The host's media pickers: the photo picker of the camera roll and the camera interface. The
// default has neither: a browse is cancelled (as a file dialog without a window is) and the camera
// interface is unavailable.
class MediaPickerService {
public:
    virtual ~MediaPickerService() = default;
    // Whether a camera interface can take pictures here.
    virtual bool hasCamera() { return false; }
    virtual void browseForImage(std::shared_ptr<MediaPickerClient> client) { client->pickCancelled(); }
    // mediaType: "image" or "video".
    virtual void launchCamera(const std::string& mediaType, std::shared_ptr<MediaPickerClient> client)
    {
        (void)mediaType;
        client->pickFailed(MediaPickerClient::kUnavailable);
    }
};

} // namespace tapestry
