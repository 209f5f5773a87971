// The course's composition root: which class of which room plays each role that a room below
// declares. Every role of every room is bound here, once.

#include "courseplayer/app/CourseRoot.h"
#include "courseplayer/model/ModelRoles.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"

#include <mutex>

namespace tapestry::course {

namespace {

namespace N = mvmplus::courseplayer::ClassNumber;

void bindModelRoles() { ClassRoles<ModelRole>::bindAll({ { ModelRole::Registry, N::qxUtils } }); }

} // namespace

void installCourseRoot()
{
    static std::once_flag once;
    std::call_once(once, [] { bindModelRoles(); });
}

} // namespace tapestry::course
