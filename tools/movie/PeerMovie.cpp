/*
 * Builds a one-frame movie, returned uncompressed, that carries a rendezvous URL beside the script
 * stub. The URL is stored twice, in the scene and label table for frame 0 and as the frame's own
 * label tag.
 */
#include "tools/movie/PeerMovie.h"

#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

namespace tapestry::moviefile {

namespace {

constexpr uint8_t kPeerVersion = 11;
constexpr int32_t kPeerTwips = 20;

} // namespace

std::vector<uint8_t> peerMovie(
    std::span<const uint8_t> scriptStub, const std::string& documentClass, const std::string& rendezvousUrl)
{
    MovieFile file(kPeerVersion, SRECT { 0, peer::kWidth * kPeerTwips, 0, peer::kHeight * kPeerTwips }, 30);
    TagList& tags = file.tags();
    tags.tag(kFileAttributes, fileAttributesBody(0x08));
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(peer::kBackground));
    tags.tag(kDoAbc, doAbcBody(0, "sample", scriptStub), HeaderForm::Long);
    tags.tag(kDefineSceneAndFrameLabelData, sceneAndFrameLabelBody({ { 0, "Scene 1" } }, { { 0, rendezvousUrl } }));
    tags.tag(kSymbolClass, symbolClassBody({ { 0, documentClass } }));
    // The label tag's body is text ended by a zero byte, and the tag has to precede showFrame to
    // belong to that frame.
    std::vector<uint8_t> label(rendezvousUrl.begin(), rendezvousUrl.end());
    label.push_back(0);
    tags.tag(kFrameLabel, label);
    tags.showFrame();
    return file.serialize();
}

} // namespace tapestry::moviefile
