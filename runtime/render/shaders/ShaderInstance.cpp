/*
 * Defines the virtual destructor of ShaderInstance out of line, as defaulted.
 */
#include "runtime/render/shaders/ShaderInstance.h"

namespace tapestry {

ShaderInstance::~ShaderInstance() = default;

} // namespace tapestry
