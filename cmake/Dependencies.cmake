# Libraries that Debian ships without CMake package files.

# deps::<name>: the library found by its file name, with the folder of the
# given header as its include directory.
function(brimscope_import_library name header library)
  string(TOUPPER "${name}" upper)
  find_path(${upper}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${upper}_LIBRARY ${library} REQUIRED)
  add_library(deps::${name} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(deps::${name} PROPERTIES
    IMPORTED_LOCATION "${${upper}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${${upper}_INCLUDE_DIR}")
endfunction()

brimscope_import_library(freeimage FreeImage.h freeimage)
brimscope_import_library(vlfeat vl/sift.h vl)
brimscope_import_library(doublefann doublefann.h doublefann)
brimscope_import_library(libsvm libsvm/svm.h svm)
# libjpeg-turbo's libjpeg API (Debian's libjpeg62-turbo-dev).
brimscope_import_library(jpeg jpeglib.h jpeg)
