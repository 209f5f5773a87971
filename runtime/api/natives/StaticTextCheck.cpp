// The construction check of lumen.text::StaticText: static text is made only for the display-list
// node that the player's timeline has prepared for it. The timeline prepares no such node yet, so
// every construction is refused as the refusing creator refuses (ArgumentError 2012).

#include "generated/api/ApiLibrary/StaticText.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus::api::check {

void StaticText(ClassClosure* cls) { cls->throwCannotInstantiate(); }

} // namespace mvmplus::api::check
