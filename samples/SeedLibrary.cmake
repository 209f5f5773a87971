# Writes the sample library (LIBRARY, a viewed.xml) into the documents folder of the data folder DATA,
# where the course player reads its library, unless a library is there already; that one is kept
# (with the learner's favourites, downloads and deletions) and only touched, so that the build sees
# it up to date.
set(documents ${DATA}/tapestry/Documents/LocalData)
if(NOT EXISTS ${documents}/viewed.xml)
    file(MAKE_DIRECTORY ${documents})
    file(COPY_FILE ${LIBRARY} ${documents}/viewed.xml)
else()
    file(TOUCH_NOCREATE ${documents}/viewed.xml)
endif()
