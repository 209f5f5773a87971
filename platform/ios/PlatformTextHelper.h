#pragma once

namespace tapestry {

// The process-wide text service object: made on first use and kept until the runtime shuts down.
// Embedded font files (DefineFont4) are served through it; the font engine it holds is not built
// yet.
struct PlatformTextHelper { };

// The process-wide object, created on first use.
PlatformTextHelper* getPlatformTextHelper();
// Frees the object; the next getPlatformTextHelper makes a new one.
void releasePlatformTextHelper();

} // namespace tapestry
