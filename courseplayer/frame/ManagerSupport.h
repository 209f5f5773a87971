#pragma once

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/frame/FrameXml.h"

#include <string>
#include <string_view>
#include <vector>

// What the three managers share: their XML root, texts of script values, the layout event and the
// registration of host callbacks, which only a hosting container offers.
namespace tapestry::frame {

std::vector<std::u16string> splitAt(const std::u16string& text, char16_t separator);
// Dispatches iosEventLayout of the type on the manager, not bubbling, not cancelable.
void dispatchLayoutEvent(MethodEnv* env, BaseObject* manager, const char* type);
// When the host interface reports itself available, registers the manager's methods under the same
// names as host callbacks; a refusal traces `warning`.
void offerHostCallbacks(
    MethodEnv* env, BaseObject* manager, std::initializer_list<const char*> methods, std::u16string_view warning);
// Appends the element parsed from `text` to `root` (made as an empty `rootName` element when there
// is none yet) and answers the element; raises the parser's error for text that is not XML.
Atom appendParsed(MethodEnv* env, Atom& root, String* text, const char* rootName);

} // namespace tapestry::frame
