/*
 * Defines the defaulted ShaderInstance destructor here, outside the class definition.
 */
#include "runtime/render/bitmaps/shaders/ShaderInstance.h"

namespace tapestry {

ShaderInstance::~ShaderInstance() = default;

} // namespace tapestry
