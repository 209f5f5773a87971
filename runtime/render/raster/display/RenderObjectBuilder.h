#pragma once

namespace tapestry {

} // namespace tapestry
