// Operations of NetStreamCore: the hand-off of decoded pictures to the stream's video outputs.
#include "runtime/media/ColourMatrix.h"
#include "runtime/netstream/LocalStreamController.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/platform/TelemetrySink.h"

#include <algorithm>

namespace tapestry {

namespace {

// Fills a video's picture holder from the first source the picture has: a surface; a direct
// source unless the video is drawn through a GPU interface; a YUV picture with a size; its planes.
void fillHolder(StreamVideoOutput& video, const DecodedPicture& frame)
{
    // A surface ends the search here. After that, a direct source on a video with a GPU interface
    // falls through to the YUV picture, and a YUV picture whose width or height is 0 falls through
    // to the plane list. With no match the holder keeps what it had.
    if (frame.surface) {
        video.fillFromSurface(frame.surface);
        return;
    }
    if (frame.directDraw && !video.hasGpuInterface())
        video.fillFromDirectDraw(frame.directDraw);
    else if (frame.yuvFrame && frame.width && frame.height)
        video.fillFromYuv(frame.yuvFrame, frame.width, frame.height);
    else if (frame.planeList)
        video.fillFromPlaneList(frame.planeList);
}

} // namespace

bool NetStreamCore::presentFrame(int32_t timeMs, bool hardware)
{
    // Local input takes its end from the buffer manager, other input from inputEndedNet. Ended
    // input is not held back by buffering, because no further data would come to finish it; a
    // pending first picture passes too.
    const bool ended = localInput() ? bufferManager.endOfStream : inputEndedNet;
    if (bufferTime && bufferManager.buffering && !ended && !firstFramePending)
        return false;
    const int32_t version = m_player ? m_player->contentVersion() : 0;
    // A resync whose target is still negative leaves the pictures in the pipeline: nothing is
    // fetched in that state.
    if (!(timeResync && resyncTargetMs < 0) && decodePipeline) {
        uint32_t t = static_cast<uint32_t>(std::max(timeMs, 0));
        // In zero-buffer mode without an audio codec the caller's clock is ignored; the request
        // uses the largest int32 less one in its place.
        if (zeroBufferMode && audioCodecByte == kNoCodec)
            t = 2147483646u;
        DecodedPicture frame;
        if (decodePipeline->getVideoFrame(t, &frame, firstFramePending)) {
            // The target is copied before the next block resets it to -1. With a target of 1000, a
            // picture stamped 1000 or 1040 completes the seek and records 1000.
            if (stepPending && int32_t(frame.timestamp) >= stepTargetMs) {
                seekCompletePending = true;
                completedTargetMs = stepTargetMs;
            }
            if (stepPending) {
                stepPending = false;
                stepTargetMs = -1;
            }
            const bool rejected = frame.showQuery && !frame.showQuery->mayShow();
            if (!rejected && !frame.empty()) {
                frameRenderedEvent = true;
                lastPresentedMs = static_cast<int32_t>(frame.timestamp);
                firstFramePending = false;
                noteFrameShown(true);
                // drawFrame compares the new picture with currentFrame, so the old one must stay
                // in place until it returns.
                if (drawFrame(attachedVideo(), frame, hardware)) {
                    if (version <= 7)
                        drawIntoAllVideos(frame);
                    // Ownership changes hands here: the replaced picture goes back to the
                    // pipeline, and the new one is held in its place instead of being released
                    // below.
                    if (!currentFrame.empty())
                        decodePipeline->releaseVideoFrame(&currentFrame);
                    currentFrame = frame;
                    // This follows the assignment because dimensionChange reads the plane and
                    // colour settings from currentFrame. A picture with a zero width or height
                    // leaves the known size alone.
                    if (frame.width && frame.height && (frame.width != videoWidth || frame.height != videoHeight))
                        dimensionChange(frame.width, frame.height);
                    return true;
                }
            }
            // A picture that may not be shown, or that the output refused, goes back at once; the
            // one on screen stays.
            if (!frame.empty())
                decodePipeline->releaseVideoFrame(&frame);
        }
    }
    if (version > 14 || !localInput())
        noteFrameShown(false);
    return false;
}

bool NetStreamCore::drawFrame(StreamVideoOutput* video, DecodedPicture& frame, bool hardware)
{
    // Having no output counts as success, so presentFrame still keeps the picture as current and
    // addVideoOutput can draw it when an output arrives.
    if (!video)
        return true;
    // A video texture takes the picture with its colour conversion.
    if (video->hasVideoTexture()) {
        if (!frame.empty()) {
            // Limited-range luma has its black at 16, hence the offset passed with the matrix;
            // full range starts at 0.
            buildColourMatrix(frame.colourMatrix, frame.fullRange, colorMatrix);
            video->deliverTextureFrame(frame, colorMatrix, frame.fullRange ? 0.0f : 16.0f, frame.colourMatrix);
        }
        return true;
    }
    // The planeSurface set below is written into the caller's record, so currentFrame carries it
    // into the next comparison.
    if (hardware) {
        // The GPU surface that shows a platform picture is the picture's own plane here.
        if (frame.plane && !frame.planeSurface)
            frame.planeSurface = frame.plane;
        StageVideoPresenter* presenter = video->stageVideoPresenter();
        // The presenter is updated when the plane or the colour settings differ. presentFrame
        // passes a new picture, compared with the one on screen; addVideoOutput passes
        // currentFrame itself, which leaves the plane source as the deciding test.
        if (presenter
            && (frame.planeSurface != presenter->planeSource() || frame.colourMatrix != currentFrame.colourMatrix
                || frame.fullRange != currentFrame.fullRange)) {
            // A picture without a plane surface must not blank a view that shows one; false makes
            // presentFrame give it back.
            if (currentFrame.planeSurface && !frame.planeSurface)
                return false;
            // The conversion goes in before the plane, so the redraw pairs the new surface with
            // its own colours.
            if (frame.planeSurface) {
                buildColourMatrix(frame.colourMatrix, frame.fullRange, colorMatrix);
                presenter->setColorConversion(colorMatrix, frame.fullRange ? 0.0f : 16.0f, frame.colourMatrix);
            }
            presenter->setPlane(frame.planeSurface);
            presenter->setPresenting(true);
            presenter->redrawView();
        }
        return true;
    }
    if (!video->hasPictureHolder())
        return false;
    video->clearPictureReady();
    video->refreshInteraction();
    // A picture that has nothing but a plane cannot fill a picture holder, so it is refused before
    // the video is invalidated.
    if (!frame.surface && !frame.drawSource && (frame.planeSurface || frame.plane) && !frame.directDraw
        && !frame.yuvFrame && !frame.planeList)
        return false;
    if (!frame.drawSource)
        fillHolder(*video, frame);
    video->invalidate();
    return true;
}

void NetStreamCore::drawIntoAllVideos(const DecodedPicture& frame)
{
    // presentFrame calls this after drawing the attached video, so the loop leaves out slot 0.
    for (size_t i = 1; i < videoOutputs.size(); ++i) {
        StreamVideoOutput* video = videoOutputs[i];
        if (!video->isVideoObject())
            continue;
        video->refreshInteraction();
        if (!video->hasPictureHolder())
            continue;
        video->clearPictureReady();
        // addVideoOutput sets the source on the attached video alone; the others get it here along
        // with the picture.
        video->setVideoSource(this);
        fillHolder(*video, frame);
        video->invalidate();
    }
}

void NetStreamCore::dimensionChange(int32_t width, int32_t height)
{
    videoSizeDirty = true;
    cachedPlaneRect.x = -1;
    // The new size is stored before the status is emitted, so the two agree for whoever handles
    // it.
    videoWidth = width;
    videoHeight = height;
    emitStatus("NetStream.Video.DimensionChange", std::string());
    StreamVideoOutput* video = attachedVideo();
    if (currentFrame.empty() || !video)
        return;
    if (!video->hasStageVideo()) {
        video->invalidate();
        return;
    }
    StageVideoPresenter* presenter = video->stageVideoPresenter();
    // The conversion is sent again without setPlane, since the presenter already has the surface
    // from drawFrame.
    if (currentFrame.planeSurface && presenter) {
        buildColourMatrix(currentFrame.colourMatrix, currentFrame.fullRange, colorMatrix);
        presenter->setColorConversion(colorMatrix, currentFrame.fullRange ? 0.0f : 16.0f, currentFrame.colourMatrix);
        presenter->redrawView();
    }
}

void NetStreamCore::reportRenderState(StreamVideoOutput* video, bool accelerated)
{
    if (!video)
        return;
    // The decoder's description is told only to the player's own content.
    std::string codec;
    // The tests run left to right: codecInfo is not asked for other content, and its true result
    // can still come with an empty text, which counts as undescribed.
    const bool described = video->isMakerDomainContent() && codecInfo(codec) && !codec.empty();
    TelemetrySink* sink = m_player ? m_player->telemetry() : nullptr;
    if (sink && sink->enabled) {
        if (described)
            sink->reportEvent(".rend.video.codec", codec.c_str());
        sink->reportMetric(".rend.video.hwrender", accelerated ? 1u : 0u);
    }
    // The video gets its event even when telemetry is off; null stands for no description.
    video->dispatchRenderState(accelerated ? "accelerated" : "software", described ? codec.c_str() : nullptr);
}

// With the flag bit of value 2 clear the output counts as ready at once; with it set, the answer
// follows surfaceReady.
bool NetStreamCore::videoOutputReady() { return !(audioFormat.frameFlags & 2) || pipelineStatus.surfaceReady.load(); }

// True means that a pipeline exists, not that it gave a description: out stays empty when getInfo
// returns 0 or less.
bool NetStreamCore::codecInfo(std::string& out)
{
    out.clear();
    if (!decodePipeline)
        return false;
    char text[256] = {};
    if (decodePipeline->getInfo(text, sizeof text) > 0)
        out = text;
    return true;
}

void NetStreamCore::addVideoOutput(StreamVideoOutput* output, void*, bool replace)
{
    if (!output)
        return;
    StreamLock held(timeLock);
    const int32_t version = m_player ? m_player->contentVersion() : 0;
    if (replace) {
        if (StreamVideoOutput* attached = attachedVideo()) {
            // Above content version 7 the attached video alone is detached. Older content has the
            // whole list detached, matching drawIntoAllVideos, which makes this stream the source
            // of the other videos too.
            for (StreamVideoOutput* video : videoOutputs) {
                if (video != attached && version > 7)
                    continue;
                video->detachSurface();
                video->setVideoSource(nullptr);
            }
        }
        videoOutputs.clear();
    }
    // An output added again keeps its place, so drawIntoAllVideos does not draw it twice.
    if (std::find(videoOutputs.begin(), videoOutputs.end(), output) == videoOutputs.end())
        videoOutputs.push_back(output);
    videoOutputsChanged = true;
    StreamVideoOutput* video = attachedVideo();
    if (!video)
        return;
    video->setVideoSource(this);
    const bool surfaceFlag = (controlFlags & 0x01) || video->hasStageVideo();
    videoSizeDirty = true;
    // The comparison needs the old hardwareSurface, which is overwritten further down. Without a
    // pipeline there is nothing to rebuild, and the flags are just stored.
    if (decodePipeline && surfaceFlag != hardwareSurface)
        requestRebuild();
    if (useTexture != video->hasVideoTexture()) {
        if (decodePipeline)
            requestRebuild();
        useTexture = video->hasVideoTexture();
    }
    hardwareSurface = surfaceFlag;
    // The new output shows the current picture at once.
    drawFrame(video, currentFrame, surfaceFlag);
    cachedPlaneRect = Rect32();
}

void NetStreamCore::removeVideoOutput(StreamVideoOutput* output)
{
    if (!output)
        return;
    StreamLock held(timeLock);
    // An output that is not listed is left untouched, as its source may be something other than
    // this stream.
    if (std::find(videoOutputs.begin(), videoOutputs.end(), output) == videoOutputs.end())
        return;
    output->detachSurface();
    output->setVideoSource(nullptr);
    if (systemPlayerActive() && controller && controller->asLocal())
        controller->asLocal()->stopSystemPlayer(false);
    // This test runs before the erase below, while the output is still listed and can be
    // recognised as the attached one.
    if (output == attachedVideo() && decodePipeline) {
        decodePipeline->setDisplayRects(Rect32(), Rect32());
        if (closing)
            resetPlayback(false, false);
    }
    videoOutputs.erase(std::remove(videoOutputs.begin(), videoOutputs.end(), output), videoOutputs.end());
    videoOutputsChanged = true;
}

} // namespace tapestry
