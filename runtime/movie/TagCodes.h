#pragma once

#include <cstdint>

namespace tapestry {

// Every movie tag code the player knows, each named once with the phase in which the tag loop
// handles it (`TagPhase` of TagDispatch.h): TAG(name, code, phase). Codes not listed here are
// skipped by the tag loop. PlaceImage (85) and GeneratedSound (1022) are private tags that only the
// player's generated wrapper movies contain; the Ignored codes have no tag of their own; BitmapHolder
// (255) is in no movie: it marks the temporary character that shows a placed bitmap.
#define TAPESTRY_MOVIE_TAGS(TAG)                                                                                       \
    TAG(End, 0, PhaseOne)                                                                                              \
    TAG(ShowFrame, 1, PhaseTwo)                                                                                        \
    TAG(DefineShape, 2, PhaseOne)                                                                                      \
    TAG(FreeCharacter, 3, PhaseOne)                                                                                    \
    TAG(PlaceObject, 4, PhaseTwo)                                                                                      \
    TAG(RemoveObject, 5, PhaseTwo)                                                                                     \
    TAG(DefineBits, 6, PhaseOne)                                                                                       \
    TAG(DefineButton, 7, PhaseOne)                                                                                     \
    TAG(JpegTables, 8, PhaseOne)                                                                                       \
    TAG(SetBackgroundColor, 9, PhaseTwo)                                                                               \
    TAG(DefineFont, 10, PhaseOne)                                                                                      \
    TAG(DefineText, 11, PhaseOne)                                                                                      \
    TAG(DoAction, 12, PhaseTwo)                                                                                        \
    TAG(DefineFontInfo, 13, PhaseOne)                                                                                  \
    TAG(DefineSound, 14, PhaseOne)                                                                                     \
    TAG(StartSound, 15, PhaseTwo)                                                                                      \
    TAG(DefineButtonSound, 17, PhaseOne)                                                                               \
    TAG(SoundStreamHead, 18, PhaseTwo)                                                                                 \
    TAG(SoundStreamBlock, 19, PhaseTwo)                                                                                \
    TAG(DefineBitsLossless, 20, PhaseOne)                                                                              \
    TAG(DefineBitsJpeg2, 21, PhaseOne)                                                                                 \
    TAG(DefineShape2, 22, PhaseOne)                                                                                    \
    TAG(DefineButtonCxform, 23, PhaseOne)                                                                              \
    TAG(Protect, 24, Skipped)                                                                                          \
    TAG(PlaceObject2, 26, PhaseTwo)                                                                                    \
    TAG(RemoveObject2, 28, PhaseTwo)                                                                                   \
    TAG(DefineShape3, 32, PhaseOne)                                                                                    \
    TAG(DefineText2, 33, PhaseOne)                                                                                     \
    TAG(DefineButton2, 34, PhaseOne)                                                                                   \
    TAG(DefineBitsJpeg3, 35, PhaseOne)                                                                                 \
    TAG(DefineBitsLossless2, 36, PhaseOne)                                                                             \
    TAG(DefineEditText, 37, PhaseOne)                                                                                  \
    TAG(DefineSprite, 39, PhaseOne)                                                                                    \
    TAG(FrameLabel, 43, PhaseTwo)                                                                                      \
    TAG(SoundStreamHead2, 45, PhaseTwo)                                                                                \
    TAG(DefineMorphShape, 46, PhaseOne)                                                                                \
    TAG(DefineFont2, 48, PhaseOne)                                                                                     \
    TAG(ExportAssets, 56, PhaseOne)                                                                                    \
    TAG(ImportAssets, 57, PhaseOne)                                                                                    \
    TAG(EnableDebugger, 58, Skipped)                                                                                   \
    TAG(DoInitAction, 59, PhaseTwo)                                                                                    \
    TAG(DefineVideoStream, 60, PhaseOne)                                                                               \
    TAG(VideoFrame, 61, PhaseTwo)                                                                                      \
    TAG(DefineFontInfo2, 62, PhaseOne)                                                                                 \
    TAG(DebugId, 63, PhaseOne)                                                                                         \
    TAG(EnableDebugger2, 64, PhaseOne)                                                                                 \
    TAG(ScriptLimits, 65, PhaseOne)                                                                                    \
    TAG(SetTabIndex, 66, PhaseTwo)                                                                                     \
    TAG(Ignored67, 67, Ignored)                                                                                        \
    TAG(Ignored68, 68, Ignored)                                                                                        \
    TAG(FileAttributes, 69, PhaseOne)                                                                                  \
    TAG(PlaceObject3, 70, PhaseTwo)                                                                                    \
    TAG(ImportAssets2, 71, PhaseOne)                                                                                   \
    TAG(DoAbcDefine, 72, PhaseTwo)                                                                                     \
    TAG(DefineFontAlignZones, 73, PhaseOne)                                                                            \
    TAG(CsmTextSettings, 74, PhaseOne)                                                                                 \
    TAG(DefineFont3, 75, PhaseOne)                                                                                     \
    TAG(SymbolClass, 76, PhaseTwo)                                                                                     \
    TAG(Metadata, 77, Skipped)                                                                                         \
    TAG(DefineScalingGrid, 78, PhaseOne)                                                                               \
    TAG(Ignored80, 80, Ignored)                                                                                        \
    TAG(Ignored81, 81, Ignored)                                                                                        \
    TAG(DoAbc, 82, PhaseTwo)                                                                                           \
    TAG(DefineShape4, 83, PhaseOne)                                                                                    \
    TAG(DefineMorphShape2, 84, PhaseOne)                                                                               \
    TAG(PlaceImage, 85, PhaseOne)                                                                                      \
    TAG(DefineSceneAndFrameLabelData, 86, PhaseOne)                                                                    \
    TAG(DefineBinaryData, 87, PhaseOne)                                                                                \
    TAG(DefineFontName, 88, Skipped)                                                                                   \
    TAG(StartSound2, 89, PhaseTwo)                                                                                     \
    TAG(DefineBitsJpeg4, 90, PhaseOne)                                                                                 \
    TAG(DefineFont4, 91, PhaseOne)                                                                                     \
    TAG(EnableTelemetry, 93, PhaseOne)                                                                                 \
    TAG(PlaceObject4, 94, PhaseTwo)                                                                                    \
    TAG(Ignored254, 254, Ignored)                                                                                      \
    TAG(BitmapHolder, 255, Skipped)                                                                                    \
    TAG(GeneratedSound, 1022, PhaseOne)

// The tag codes by name (`kDefineShape`, `kPlaceObject2`...). Unscoped, so that a code read from a
// tag header (an int32_t, negative for a header that is not there) compares and switches directly.
enum TagCode : uint16_t {
#define TAPESTRY_TAG_CODE(name, code, phase) k##name = code,
    TAPESTRY_MOVIE_TAGS(TAPESTRY_TAG_CODE)
#undef TAPESTRY_TAG_CODE
};

// The largest code a tag header can hold (10 bits).
constexpr int32_t kLargestTagCode = 1023;

} // namespace tapestry
