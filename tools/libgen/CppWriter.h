#pragma once

#include "tools/libgen/OutputFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry::libgen {

struct EmittedBlock;
struct Library;

struct CppOptions {
    std::string cppNamespace; // "mvmplus::builtin"
    std::string prefix; // file and header prefix: "BuiltinLibrary"
    std::string includeDirectory; // where the generated headers are included from: "generated/builtin"
    std::vector<std::string> nativeHeaders; // headers declaring the native classes of finished classes
    uint32_t split = 1; // the thunks and the pending definitions are each spread over this many files
};

// The generated C++ of a library, every file named after the prefix P (names relative to the output
// folder, whose headers are included as "<includeDirectory>/<name>"):
// - PCounts.h: the counts of scripts, classes, methods and pending parts;
// - P/Ids/<class>.h: the class's number, the method ids of its methods and the method-table
//   entries of its members; PScriptIds.h: the method ids of the methods outside every class
//   (script initialisers, package functions and their function expressions);
// - P/Slots/<class>.h, for a class that declares slots: the typed slot struct of each side;
// - P/<class>.h: the typed prototypes of the class's natives (namespace `native`), compiled bodies
//   (`compiled`) and class-object factory (`factory`); PScripts.h: those of the methods outside
//   every class;
// - PTables.h: the native method table, the native class table and the AotInfoRecord;
// - PAbc.cpp: the block's bytes, SHA-1, compiled-method and entry-thunk tables and AotInfoRecord;
// - PNatives.cpp: the native method table (method-id order, ended by method id -1) and the native
//   class table (one record per non-interface class, ended by class index -1), both constinit;
// - PClasses.cpp: the class-object factories of the finished native classes, each installing the
//   instance creator of its class's construct mode;
// - PThunks<i>.cpp: one argument-array adapter per native, then one entry thunk per compiled body
//   (it reads the complete block of the VM's entry adapter, every parameter present);
// - PPending<i>.cpp: a definition that raises Error 1001 for every native, compiled body and
//   class-object factory that is marked pending.
// Each source includes the prototype headers of the classes whose functions it uses, and no others.
//
// A library built by rooms is written in parts, so that a room's files depend on its own
// declarations only: with a `room`, that room's files under P/<room>/ (its classes' <class>.h,
// Slots/<class>.h and Objects/<class>.h, Scripts.h for its scripts' own methods, Thunks.cpp and
// Pending.cpp, unsplit); without, the whole library's (PCounts.h, PTables.h, P/Ids/, PScriptIds.h,
// PScripts.h including each room's Scripts.h, PRecording.*, PAbc.cpp, PNatives.cpp, PClasses.cpp).
std::vector<GeneratedFile> writeCpp(
    const Library& library, const EmittedBlock& block, const CppOptions& options, const std::string& room = {});

} // namespace tapestry::libgen
