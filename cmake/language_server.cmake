# Decides whether the language server (glyphsort --lsp) is built. AUTO
# builds it when nlohmann-json (Debian's nlohmann-json3-dev, header only) is
# found, so a machine with only cmake and g++ still builds the program,
# whose --lsp then says that it has no language server; ON insists; OFF
# leaves it out.
set(GLYPHSORT_LSP AUTO CACHE STRING
  "Build the language server: ON, OFF, or AUTO (when nlohmann-json is found)")
set_property(CACHE GLYPHSORT_LSP PROPERTY STRINGS AUTO ON OFF)
set(glyphsort_lsp_build OFF)
string(TOUPPER "${GLYPHSORT_LSP}" glyphsort_lsp_choice)
if(glyphsort_lsp_choice STREQUAL "ON")
  find_package(nlohmann_json 3 CONFIG REQUIRED)
elseif(glyphsort_lsp_choice STREQUAL "AUTO")
  find_package(nlohmann_json 3 CONFIG QUIET)
endif()
if(NOT glyphsort_lsp_choice STREQUAL "OFF" AND nlohmann_json_FOUND)
  set(glyphsort_lsp_build ON)
  message(STATUS "Language server: on (nlohmann-json ${nlohmann_json_VERSION})")
elseif(glyphsort_lsp_choice STREQUAL "OFF")
  message(STATUS "Language server: off")
else()
  message(STATUS "Language server: off (nlohmann-json3-dev not found)")
endif()
