# The VM's error message table: ErrorMessages.tsv checked (ids unique, sorted and in range; placeholders
# %1-%3 only) and turned into C++ at build time. Included by runtime/vm/CMakeLists.txt after the vm target.
set(ERROR_MESSAGE_TABLE ${CMAKE_CURRENT_BINARY_DIR}/base/ErrorMessageTable.cpp)
add_custom_command(OUTPUT ${ERROR_MESSAGE_TABLE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/base
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/base/generateErrorMessages.py
        ${CMAKE_CURRENT_SOURCE_DIR}/base/ErrorMessages.tsv ${ERROR_MESSAGE_TABLE}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/base/generateErrorMessages.py ${CMAKE_CURRENT_SOURCE_DIR}/base/ErrorMessages.tsv
    COMMENT "Generating the VM error message table"
    VERBATIM)
target_sources(vm PRIVATE ${ERROR_MESSAGE_TABLE})
