# Writes the sample library (LIBRARY, a viewed.xml) into the documents folder of the data folder DATA,
# where the course player reads its library, unless a library is there already.
set(documents ${DATA}/tapestry/Documents/LocalData)
if(NOT EXISTS ${documents}/viewed.xml)
    file(MAKE_DIRECTORY ${documents})
    file(COPY_FILE ${LIBRARY} ${documents}/viewed.xml)
endif()
