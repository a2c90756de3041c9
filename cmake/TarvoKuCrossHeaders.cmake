# A cross build uses the build machine's header-only libraries too, but never
# its /usr/include as a whole (those C headers are the build machine's):
# each library's folder is linked alone into a directory of the build's own.
find_path(TARVOKU_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TARVOKU_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
set(tarvoku_cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${tarvoku_cross_include})
file(CREATE_LINK ${TARVOKU_NLOHMANN_JSON_INCLUDE}/nlohmann ${tarvoku_cross_include}/nlohmann SYMBOLIC)
# Defined first, so the package's own config leaves it as it is.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${tarvoku_cross_include})
