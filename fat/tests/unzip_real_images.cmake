# Unpacks the real FAT test images (zips kept outside the repository) into the build folder.
foreach(zip 5-fat-daylight.zip 9-fat-label.zip)
  if(NOT EXISTS "${ZIP_DIR}/${zip}")
    message(FATAL_ERROR "missing real image ${ZIP_DIR}/${zip}")
  endif()
  file(MAKE_DIRECTORY "${OUT_DIR}")
  file(ARCHIVE_EXTRACT INPUT "${ZIP_DIR}/${zip}" DESTINATION "${OUT_DIR}")
endforeach()
