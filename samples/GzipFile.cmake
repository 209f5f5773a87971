# Writes OUT, the gzip file of IN, without a name or time in its header (cmake -P, at build time).
execute_process(COMMAND gzip -9 -n -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${OUT})
    message(FATAL_ERROR "gzip could not compress ${IN}: ${status}")
endif()
