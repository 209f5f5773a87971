#pragma once

#include <cstdint>

namespace tapestry {

class SecurityContext;

// What the older model asks of its display objects, answered by the layer whose nodes they are
// (runtime/movie's ClassicNodeLayer): a display object's security context, the content version of
// its movie, its character's type (-1 without a character), the store of its clip event mask that
// the frame loop reads, the name its character is exported under (null: none) and whether it has an
// instance name. Stateless; the stage gives its player the node layer.
class ClassicDisplayLayer {
public:
    virtual ~ClassicDisplayLayer() = default;
    virtual SecurityContext* clipSecurityContext(const void* displayObject) = 0;
    virtual int32_t clipContentVersion(void* displayObject) = 0;
    virtual int32_t clipCharacterType(void* displayObject) = 0;
    virtual void storeClipEventMask(void* displayObject, uint32_t mask) = 0;
    // Sets or clears the sorting mark of the display object's movie; the mark it had (false
    // without a movie).
    virtual bool setMovieSorting(void* displayObject, bool sorting) = 0;
    virtual const char* clipLinkageName(void* displayObject) = 0;
    virtual bool clipHasInstanceName(void* displayObject) = 0;
};

} // namespace tapestry
