// The picture, video, movie, audio and web object records answer their media from the course's
// asset list while the asset rule applies, else with their own values; a short asset list or a
// missing manager gives the record's own values instead of an error.

#include "generated/courseplayer/library/Ids/qxAssetManager.h"
#include "generated/courseplayer/model/Ids/qdAsset.h"
#include "generated/courseplayer/model/Ids/qdAudioData.h"
#include "generated/courseplayer/model/Ids/qdImageData.h"
#include "generated/courseplayer/model/Ids/qdSwfData.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "generated/courseplayer/model/Ids/qdWebObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Drives the asset rule through two properties on the qxUtils class object, the data version and
// the asset manager. The records consult both when a field is asked for, not when their XML is
// read, so a test can read a record once, call useCourse again and see the same record answer
// differently. A test therefore sets the course before it states what a field should answer.
class AssetRule : public test::CourseModelTest {
protected:
    // The course data version and an asset manager over two assets (or none).
    void useCourse(int32_t version, bool withManager)
    {
        Atom registry = courseClass(N::qxUtils)->toAtom();
        toplevel->setPublicProperty(registry, "XMLVersion", mvmplus::integerAtom(version));
        Atom manager = mvmplus::nullObjectAtom;
        if (withManager) {
            // The two entries differ in their urls, so an answer shows which index was followed: 0
            // gives first.mp4 with its size, duration and captions, 1 gives poster.png.
            Atom first = read(N::qdAsset,
                "<asset mobileUrl='first.mp4' videoType='mp4' width='640' height='480' duration='9000' "
                "mobilecaptions='first.vtt'/>");
            Atom second = read(N::qdAsset, "<asset mobileUrl='poster.png' imageType='png' width='32'/>");
            mvmplus::ClassClosure* arrayClass = toplevel->builtinClass(mvmplus::kClassArray);
            // Slot 0 is the receiver and is left out of the count, so three atoms go with a count
            // of 2. The two assets become elements 0 and 1 of the array.
            Atom arrayArgs[3] = { arrayClass->toAtom(), first, second };
            Atom assets = arrayClass->construct(2, arrayArgs);
            mvmplus::ClassClosure* managerClass = courseClass(N::qxAssetManager);
            Atom managerArgs[2] = { managerClass->toAtom(), assets };
            manager = managerClass->construct(1, managerArgs);
        }
        // Stored in the null case too, so that a manager set by an earlier call in the same test
        // is taken away.
        toplevel->setPublicProperty(registry, "AssetManager", manager);
    }
};

TEST_F(AssetRule, APictureAnswersTheAssetOnlyWithAnIndexAManagerAndVersionFour)
{
    const char* own = "<imagedata assetId='0' url='own.png' mobileimage='mobile.png' width='5' type='jpg'/>";
    useCourse(4, true);
    // Read once and asked under three settings below, which shows that the choice is made on each
    // access.
    Atom picture = read(N::qdImageData, own);
    EXPECT_EQ(text(get(picture, "url")), "first.mp4");
    EXPECT_EQ(number(picture, "width"), 640);
    EXPECT_EQ(text(get(read(N::qdImageData, "<imagedata/>"), "url")), "first.mp4") << "an absent index reads 0";
    // An index of -1 unlinks the picture. Leaving the attribute out does not, because that reads
    // as 0 and points at the first asset.
    EXPECT_EQ(text(get(read(N::qdImageData, "<imagedata assetId='-1' url='own.png'/>"), "url")), "own.png");
    // Among the own values mobileimage goes before url, so "m" is the answer and not "u".
    EXPECT_EQ(text(get(read(N::qdImageData, "<imagedata assetId='-1' url='u' mobileimage='m'/>"), "url")), "m");

    // The manager stays in place and only the version drops from 4 to 3, which is enough to bring
    // back the record's own values.
    useCourse(3, true);
    EXPECT_EQ(text(get(picture, "url")), "mobile.png");
    EXPECT_EQ(number(picture, "width"), 5);
    EXPECT_EQ(text(get(picture, "type")), "jpg");
    useCourse(4, false);
    EXPECT_EQ(text(get(picture, "url")), "mobile.png");
}

TEST_F(AssetRule, AVideoFollowsTwoIndexesAndKeepsAnsweringTheAssetAfterASet)
{
    useCourse(4, true);
    // The two indexes are followed separately: assetId 0 supplies url, type, captions and width,
    // while posterAssetId 1 supplies the poster.
    Atom video = read(N::qdVideoData, "<videodata assetId='0' posterAssetId='1' url='own.mp4' width='1' poster='p'/>");
    EXPECT_EQ(text(get(video, "url")), "first.mp4");
    EXPECT_EQ(text(get(video, "type")), "mp4");
    EXPECT_EQ(text(get(video, "captions")), "first.vtt");
    EXPECT_EQ(text(get(video, "poster")), "poster.png");
    // The set is stored as the own value, but the getter goes on preferring the asset: width still
    // reads 640 and the 77 appears once the manager is gone.
    toplevel->setPublicProperty(video, "width", mvmplus::integerAtom(77));
    EXPECT_EQ(number(video, "width"), 640);
    useCourse(4, false);
    EXPECT_EQ(number(video, "width"), 77);
    EXPECT_EQ(text(get(video, "captions")), "");

    Atom unlinked = read(N::qdVideoData, "<videodata assetId='-1' url='own.mp4' duration='12'/>");
    // The record was read while there was no manager. Bringing one back changes nothing for it,
    // because its index is -1.
    useCourse(4, true);
    EXPECT_EQ(text(get(unlinked, "url")), "own.mp4");
    EXPECT_EQ(number(unlinked, "duration"), 12);
    EXPECT_EQ(text(get(unlinked, "captions")), "");
}

// Past the end of the list, with a negative audio index or without a manager, the record answers
// its own values rather than failing every reader of the field.
TEST_F(AssetRule, AShortAssetListOrAMissingManagerLeavesTheOwnValues)
{
    useCourse(4, true);
    // The list holds indexes 0 and 1, so 5 here, and 9 and 7 below, find no asset.
    EXPECT_EQ(text(get(read(N::qdImageData, "<imagedata assetId='5' url='own.png'/>"), "url")), "own.png");
    Atom audio = read(N::qdAudioData, "<audiodata assetId='9' url='own.mp3' duration='3'/>");
    EXPECT_EQ(text(get(audio, "url")), "own.mp3");
    EXPECT_EQ(number(audio, "duration"), 3);
    // The manager itself raises an error for -1, as the last test shows, so this answer also
    // proves that no such error reaches the reader of the field.
    EXPECT_EQ(text(get(read(N::qdAudioData, "<audiodata assetId='-1' url='own.mp3'/>"), "url")), "own.mp3");
    // Without the attribute the index is 0, so the asset wins over the url written in the element.
    EXPECT_EQ(text(get(read(N::qdAudioData, "<audiodata url='own.mp3'/>"), "url")), "first.mp4");
    EXPECT_EQ(text(get(read(N::qdWebObject, "<webobject thumbAssetId='7' thumb='t.png'/>"), "thumb")), "t.png");
    useCourse(4, false);
    EXPECT_EQ(text(get(read(N::qdAudioData, "<audiodata assetId='0' url='own.mp3'/>"), "url")), "own.mp3");
}

TEST_F(AssetRule, AMovieAndAWebObjectThumbnail)
{
    useCourse(4, true);
    Atom movie = read(N::qdSwfData, "<swfdata assetId='0' url='own.swf' width='3'/>");
    EXPECT_EQ(text(get(movie, "url")), "own.swf") << "the index is not read from the XML";
    // A set through the property does link the movie, and its url then follows the rule like the
    // other records.
    toplevel->setPublicProperty(movie, "assetId", mvmplus::integerAtom(0));
    EXPECT_EQ(text(get(movie, "url")), "first.mp4");

    // Version 2 would switch the rule off for a picture; the thumbnail still takes asset 0, its
    // index being absent and so 0.
    useCourse(2, true);
    EXPECT_EQ(text(get(read(N::qdWebObject, "<webobject thumb='t.png'/>"), "thumb")), "first.mp4")
        << "the thumbnail does not ask the version";
    EXPECT_EQ(text(get(read(N::qdWebObject, "<webobject thumbAssetId='-1' thumb='t.png'/>"), "thumb")), "t.png");
}

TEST_F(AssetRule, TheManagerAnswersNullPastTheEndAndFailsOnANegativeIndex)
{
    useCourse(4, true);
    Atom manager = get(courseClass(N::qxUtils)->toAtom(), "AssetManager");
    // Fetches the method from the manager and calls it with the manager as receiver in slot 0, so
    // the count of 1 covers the index alone.
    auto call = [&](int32_t index) {
        Atom argv[2] = { manager, mvmplus::integerAtom(index) };
        return toplevel->callObjectAtom(get(manager, "GetAssetByIndex"), 1, argv);
    };
    EXPECT_TRUE(isA(call(1), N::qdAsset));
    // With two assets, 2 is the first index past the end. It gives null, whereas a negative index
    // throws.
    EXPECT_EQ(call(2), mvmplus::nullObjectAtom);
    mvmplus::Exception* thrown = thrownBy([&] { call(-1); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
    EXPECT_EQ(errorIdOf(thrown), 1125);
}

} // namespace
} // namespace tapestry
