# TrelvoVersion: an interface target whose users include <TrelvoVersion.h>, which carries the
# project version, so every program reports the same one.
configure_file(${CMAKE_CURRENT_LIST_DIR}/TrelvoVersion.h.in
               ${PROJECT_BINARY_DIR}/generated/TrelvoVersion.h @ONLY)
add_library(TrelvoVersion INTERFACE)
target_include_directories(TrelvoVersion INTERFACE $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
