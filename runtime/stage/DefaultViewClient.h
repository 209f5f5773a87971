#pragma once

#include "runtime/stage/ViewClient.h"

namespace tapestry {

// The client a new view starts with: every answer neutral, until the platform attaches its own.
class DefaultViewClient final : public ViewClient {
public:
    using ViewClient::ViewClient;
};

} // namespace tapestry
