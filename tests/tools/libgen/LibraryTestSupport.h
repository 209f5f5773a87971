#pragma once

#include "tools/libgen/Library.h"
#include "tools/libgen/Parser.h"

#include <string>
#include <vector>

namespace tapestry::libgen::test {

// The smallest entry script that the other test scripts can stand on: Object, Class and the
// types that default values are checked against.
inline constexpr const char* kCoreScript = R"(package {
public namespace MW3 = "tapestry:builtin";
public dynamic class Object {
    public function Object();
    MW3 function hasOwnProperty(V:* = undefined):Boolean;
}
public dynamic class Class {
    public final native function get prototype():*;
}
public final class Namespace {}
public final class int {}
public final class uint {}
public final class Number {}
public final class String {}
public final class Boolean {}
public dynamic class Array {}
})";

// Parses each source as script i ("s<i>.mw") and adds the core as the entry script.
inline Library buildWithCore(const std::vector<std::string>& sources)
{
    std::vector<ScriptFile> scripts;
    for (size_t i = 0; i < sources.size(); ++i)
        scripts.push_back(parseScript("s" + std::to_string(i) + ".mw", sources[i]));
    scripts.push_back(parseScript("core.mw", kCoreScript));
    return buildLibrary("test", scripts);
}

inline const MethodInfo* findMethod(const Library& library, const std::string& cppName)
{
    for (const MethodInfo& m : library.methods) {
        if (m.cppName == cppName)
            return &m;
    }
    return nullptr;
}

inline const TraitInfo* findTrait(const std::vector<TraitInfo>& traits, const std::string& name, TraitInfo::Kind kind)
{
    for (const TraitInfo& t : traits) {
        if (t.name == name && t.kind == kind)
            return &t;
    }
    return nullptr;
}

} // namespace tapestry::libgen::test
