# Libraries that Debian ships without CMake package files.

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(deps::freeimage UNKNOWN IMPORTED)
set_target_properties(deps::freeimage PROPERTIES
  IMPORTED_LOCATION "${FREEIMAGE_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FREEIMAGE_INCLUDE_DIR}")

find_path(VLFEAT_INCLUDE_DIR vl/sift.h REQUIRED)
find_library(VLFEAT_LIBRARY vl REQUIRED)
add_library(deps::vlfeat UNKNOWN IMPORTED)
set_target_properties(deps::vlfeat PROPERTIES
  IMPORTED_LOCATION "${VLFEAT_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${VLFEAT_INCLUDE_DIR}")

find_path(FANN_INCLUDE_DIR doublefann.h REQUIRED)
find_library(DOUBLEFANN_LIBRARY doublefann REQUIRED)
add_library(deps::doublefann UNKNOWN IMPORTED)
set_target_properties(deps::doublefann PROPERTIES
  IMPORTED_LOCATION "${DOUBLEFANN_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FANN_INCLUDE_DIR}")

find_path(LIBSVM_INCLUDE_DIR libsvm/svm.h REQUIRED)
find_library(LIBSVM_LIBRARY svm REQUIRED)
add_library(deps::libsvm UNKNOWN IMPORTED)
set_target_properties(deps::libsvm PROPERTIES
  IMPORTED_LOCATION "${LIBSVM_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${LIBSVM_INCLUDE_DIR}")

# libjpeg-turbo's libjpeg API (Debian's libjpeg62-turbo-dev).
find_path(JPEG_TURBO_INCLUDE_DIR jpeglib.h REQUIRED)
find_library(JPEG_TURBO_LIBRARY jpeg REQUIRED)
add_library(deps::jpeg UNKNOWN IMPORTED)
set_target_properties(deps::jpeg PROPERTIES
  IMPORTED_LOCATION "${JPEG_TURBO_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${JPEG_TURBO_INCLUDE_DIR}")
