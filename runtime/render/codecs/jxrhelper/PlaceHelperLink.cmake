# cmake -DHELPER=<helper> -DLINK=<link> -P PlaceHelperLink.cmake
# Links the helper beside a program. Programs in one folder are linked at once by a parallel build
# and each places the same link: a link another one made in the meantime is as good as our own.
file(CREATE_LINK "${HELPER}" "${LINK}" RESULT placed SYMBOLIC)
if(NOT placed EQUAL 0)
    file(READ_SYMLINK "${LINK}" target)
    if(NOT target STREQUAL HELPER)
        message(FATAL_ERROR "cannot link ${LINK} to ${HELPER}: ${placed}")
    endif()
endif()
