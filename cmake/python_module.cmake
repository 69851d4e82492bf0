# Decides whether the Python module is built. AUTO builds it when pybind11
# and the headers of Debian's own python3 are there, so a machine without
# them still builds the program and its tests; ON insists; OFF never builds
# it. Sanitizer and fuzzer builds leave it out: the interpreter would have
# to be started with the sanitizer's runtime preloaded.
set(glyphsort_python_build OFF)
string(TOUPPER "${GLYPHSORT_PYTHON}" glyphsort_python_choice)
if(glyphsort_python_choice STREQUAL "AUTO" AND (GLYPHSORT_SANITIZE OR GLYPHSORT_FUZZ))
  set(glyphsort_python_choice OFF)
endif()
if(NOT glyphsort_python_choice STREQUAL "OFF")
  # Debian's interpreter, not whichever python3 comes first on PATH: the
  # module is built for the python3 that the package depends on.
  if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python interpreter the module is built for")
  endif()
  if(glyphsort_python_choice STREQUAL "ON")
    find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)
    find_package(pybind11 CONFIG REQUIRED)
  else()
    find_package(Python3 QUIET COMPONENTS Interpreter Development.Module)
    if(Python3_FOUND)
      find_package(pybind11 CONFIG QUIET)
    endif()
  endif()
  if(Python3_FOUND AND pybind11_FOUND)
    set(glyphsort_python_build ON)
  endif()
endif()
if(glyphsort_python_build)
  message(STATUS "Python module: on, for ${Python3_EXECUTABLE} ${Python3_VERSION}")
  # The layers' static libraries are linked into the module too.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Position-independent code may have its functions replaced by another
  # library's at load time, so GCC would not inline one layer's function
  # into another's in the module (the canonical-run scan into the fix
  # span); nothing replaces them, and the module inlines as the program does.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fno-semantic-interposition)
  endif()
elseif(glyphsort_python_choice STREQUAL "OFF")
  message(STATUS "Python module: off")
else()
  message(STATUS "Python module: off (pybind11-dev and python3-dev not found)")
endif()
