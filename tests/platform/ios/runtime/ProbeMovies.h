#pragma once

// The probe movies of the movie tests: a movie whose document class is the probe of a compiled-in
// test library (its block named by its reference stub), written as the bundle a descriptor opens,
// and what its document object shows to the test.

#include "platform/host/app/InfoDictionary.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry::testing {

// A movie of two frames whose document class (a qualified name) is in the library's block; with
// telemetry, it asks for detailed metrics without a password.
inline std::vector<uint8_t> probeMovie(const char* stubPath, const char* blockName, const char* documentClass,
    SRECT frame = SRECT { 0, 2000, 0, 2000 }, bool telemetry = false)
{
    std::ifstream in(stubPath, std::ios::binary);
    const std::vector<uint8_t> stub { std::istreambuf_iterator<char>(in), {} };
    moviefile::MovieFile movie(56, frame, 24);
    moviefile::TagList& tags = movie.tags();
    tags.tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    if (telemetry)
        tags.tag(kEnableTelemetry, moviefile::TagBody().u16(0).take());
    tags.tag(kDoAbc, moviefile::doAbcBody(0, blockName, stub), moviefile::HeaderForm::Long);
    tags.tag(kSymbolClass, moviefile::symbolClassBody({ { 0, documentClass } }));
    tags.showFrame().showFrame().end();
    return movie.serialize();
}

// The bundle folder made with the movie as its "root.swf"; the information that opens it.
inline InfoDictionary writeProbeBundle(const std::filesystem::path& bundle, const std::vector<uint8_t>& movie)
{
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "root.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    InfoDictionary info;
    info.setString("CTInitialWindowContent", "root.swf");
    info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/23.0");
    info.setString("CTMaxSWFMajorVersion", "56");
    return info;
}

// A public member of the root movie's document object, read as the movie's code names it;
// undefined while there is none.
inline mvmplus::Atom probeMember(ORBRuntime& runtime, const char* name)
{
    ScriptPlayer* movie = runtime.rootMovie();
    DisplayObject* root = movie ? DisplayObject::fromNode(movie->rootObject()) : nullptr;
    if (!root)
        return mvmplus::undefinedAtom;
    mvmplus::MethodFrame code(root->core(), root->toplevel()->codeContextOfObject(root));
    return root->toplevel()->getPublicProperty(root->toAtom(), name);
}

// A public text member of the document object; empty while there is none.
inline std::string probeText(ORBRuntime& runtime, const char* name)
{
    mvmplus::Atom value = probeMember(runtime, name);
    return mvmplus::atomIsString(value) ? mvmplus::utf8Text(mvmplus::atomString(value)) : std::string();
}

} // namespace tapestry::testing
