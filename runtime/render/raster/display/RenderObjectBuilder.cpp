#include "RenderObjectBuilder.h"
