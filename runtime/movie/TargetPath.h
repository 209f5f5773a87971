#pragma once

#include <cstdint>
#include <string>

namespace tapestry {

class SObject;

// The target path of an older-model timeline: the text that names a clip from its level down, in
// slash syntax ("/a/b", "_level2/a/b") or dot syntax ("_root.a.b", "_level2.a.b").
namespace TargetPath {

// "_level" and the number, or "_global" for level 15999.
std::string levelName(int32_t level);
// The path of the node with the separator ('/' or '.'). The walk up from the node leaves out the
// display root of the running code (contextRoot: its level is "_root" in dot syntax and "/" in
// slash syntax), stage and movie roots (character kind 98) and, with noCache, nodes marked 0x80; it
// keeps at most 256 nodes. A node right under the stage root names its level by its depth, written
// first (in slash syntax only for a level other than 0). Each kept node adds the separator and its
// instance name ('?' without one), the top-most first. Without noCache, a node with a timeline
// answers the path its timeline cached for the separator, and caches the path computed.
std::string of(const SObject* node, char separator, const SObject* contextRoot, bool noCache);
// The timelines of the node and of every node inside it forget their cached paths (a name on their
// paths changed).
void forgetCached(SObject* node);

} // namespace TargetPath

} // namespace tapestry
