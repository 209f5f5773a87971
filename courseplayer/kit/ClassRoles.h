#pragma once

#include "runtime/platform/VmPlatform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace tapestry::course {

// The classes of rooms above it that a course room's code makes or tests objects of. The room names
// no such class: it declares the roles it needs as an enum class whose last entry is `Count`, each
// role saying what the room asks of its class (the constructor's arguments, the members it uses),
// and courseplayer/app, the course's composition root, binds every role to its class number when
// the library is installed, before any course code runs.
template <class Role> class ClassRoles {
public:
    static constexpr size_t kCount = static_cast<size_t>(Role::Count);

    // Binds every role once; a role bound twice or left out is a broken composition root.
    static void bindAll(std::initializer_list<std::pair<Role, uint32_t>> bindings)
    {
        std::array<uint32_t, kCount> numbers {};
        for (auto [role, number] : bindings) {
            size_t index = static_cast<size_t>(role);
            if (index >= kCount || numbers[index] != 0)
                mvmplus::fatalStop("a class role is bound twice");
            numbers[index] = number + 1;
        }
        for (uint32_t number : numbers) {
            if (number == 0)
                mvmplus::fatalStop("a class role is left unbound");
        }
        s_numbers = numbers;
    }

    // The class number bound to the role.
    static uint32_t number(Role role)
    {
        uint32_t stored = s_numbers[static_cast<size_t>(role)];
        if (stored == 0)
            mvmplus::fatalStop("a class role is used before the course's composition root bound it");
        return stored - 1;
    }

private:
    static inline std::array<uint32_t, kCount> s_numbers {};
};

// The class number of a role: `construct(env, classOf(SlideRole::Video), ...)`.
template <class Role> uint32_t classFor(Role role) { return ClassRoles<Role>::number(role); }

} // namespace tapestry::course
