#pragma once

#include "tools/libgen/Library.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tapestry::libgen {

// A library manifest: the library's name and its scripts in script order (the last is the entry
// script), each made of one or more declaration files whose definitions follow one another.
// Text form, one directive per line, '#' starting a comment:
//     library builtin
//     script Errors.mw
//     script Object.mw Array.mw
//     include runtime/vm/builtins/ArrayObject.h
//     uses ../../vm/library/builtin/builtin.manifest
// File paths are relative to the manifest's folder; a path that starts with "${NAME}/" is relative
// to the folder given for NAME (`folders`, libgen's --folder NAME=DIR), for declarations written
// at build time. `uses` names the manifest of another library whose public definitions this one's
// declarations may name (its classes as types and bases). `include` names a header (as the
// generated C++ includes it) that declares native classes of the library whose native side is
// written.
//
// A library built by rooms names them: `room <name> [needs <room>...]` starts a room, whose
// scripts follow it up to the next `room` line; every script is in a room, and a room may have
// none yet. A room's declarations may name the definitions of the rooms it needs (rooms above its
// line) besides its own and the used library's. `scripts <file>`
// takes the `script` lines of another file (paths relative to that file), such as the list a
// room's generator writes of the scripts it generated.
struct Manifest {
    std::string name;
    std::vector<std::vector<std::string>> scripts; // per script, its files' paths as they can be opened
    std::vector<std::string> includes;
    std::string uses; // the used library's manifest, or empty
    std::vector<RoomInfo> rooms; // empty for a library generated whole
};

using ManifestFolders = std::map<std::string, std::string>;

// With `onlyRoom`, the `scripts` lists of the rooms that room neither is nor needs are not read:
// the manifest serves only roomManifest(manifest, onlyRoom).
Manifest parseManifest(const std::string& path, std::string_view text, const ManifestFolders& folders = {},
    const std::string& onlyRoom = {});
Manifest readManifest(const std::string& path, const ManifestFolders& folders = {}, const std::string& onlyRoom = {});

// Reads and parses every file of the manifest and resolves the library.
Library loadLibrary(const Manifest& manifest);

// The part of a library built by rooms that one room's C++ is generated from: the scripts of the
// rooms it needs, then its own (a room's generated files depend on nothing else).
Manifest roomManifest(const Manifest& manifest, const std::string& room);

// The whole file, or DeclarationError naming the path.
std::string readTextFile(const std::string& path);

} // namespace tapestry::libgen
