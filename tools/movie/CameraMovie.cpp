/*
 * Assembles a one-frame movie in memory and returns it uncompressed. The stage size is fixed
 * first, then the tags are appended in order, with the script stub ahead of the table that binds
 * its class.
 */
#include "tools/movie/CameraMovie.h"

#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

namespace tapestry::moviefile {

namespace {

constexpr uint8_t kCameraVersion = 11;
constexpr int32_t kCameraTwips = 20;

} // namespace

std::vector<uint8_t> cameraMovie(std::span<const uint8_t> scriptStub)
{
    // SRECT takes xmin, xmax, ymin, ymax in twips, so the stage is 0..3200 by 0..2400.
    MovieFile file(kCameraVersion, SRECT { 0, camera::kWidth * kCameraTwips, 0, camera::kHeight * kCameraTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kFileAttributes, fileAttributesBody(0x08));
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(camera::kBackground));
    tags.tag(kDoAbc, doAbcBody(0, "sample", scriptStub), HeaderForm::Long);
    tags.tag(kSymbolClass, symbolClassBody({ { 0, "sample.CameraView" } }));
    tags.showFrame();
    return file.serialize();
}

} // namespace tapestry::moviefile
