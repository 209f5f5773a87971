#pragma once

namespace mvmplus {
struct AotInfoRecord;
class ClassManifest;
class CodeContext;
class Domain;
class DomainEnv;
class Toplevel;
} // namespace mvmplus

namespace tapestry {

// The course player library's compiled-in block: its SHA-1, bytes and compiled methods. Asking for it
// composes the course player first (courseplayer/app: installCourseRoot), as installing it does.
mvmplus::AotInfoRecord* coursePlayerAbcRecord();

// Registers the compiled-in blocks that a movie's reference stubs may name (the course player
// library's), once per process before a movie's code is loaded.
void installCoursePlayerLibrary();

// The library loaded as a movie's code is: from its reference stub, in a new domain.
struct LoadedCoursePlayerLibrary {
    mvmplus::Domain* domain = nullptr;
    mvmplus::DomainEnv* domainEnv = nullptr;
    mvmplus::CodeContext* context = nullptr;
    // The library's classes by number, made on first use.
    mvmplus::ClassManifest* classes = nullptr;
};

// Loads the library (installed first) into a domain on top of `parent`, the domain of the libraries
// it stands on, whose environment is `parentEnv`. The scripts are set up, not run: each runs on the
// first use of one of its names. The caller keeps the four objects reachable while it uses them.
// A load failure is a script error (VerifyError).
LoadedCoursePlayerLibrary loadCoursePlayerLibrary(
    mvmplus::Toplevel* toplevel, mvmplus::Domain* parent, mvmplus::DomainEnv* parentEnv);

} // namespace tapestry
