# trelvo_install_library(<target> <header-folder> <export-header> DESCRIPTION text
#     [DEPENDENCIES dep...] [PC_REQUIRES module...] [PC_REQUIRES_PRIVATE module...])
# Installs a library with its headers (same paths as in src/; those in a detail folder are the
# library's own and stay behind), a CMake package config and a pkg-config file, so that other
# programs can find_package(<target>) and link Kesto::<target>, or build with
# `pkg-config --cflags --libs <target>`. DEPENDENCIES are find_dependency()
# arguments; PC_REQUIRES the pkg-config modules the public headers need, PC_REQUIRES_PRIVATE
# those only the library itself links.
function(trelvo_install_library target header_dir export_header)
    cmake_parse_arguments(ARG "" "DESCRIPTION" "DEPENDENCIES;PC_REQUIRES;PC_REQUIRES_PRIVATE"
                          ${ARGN})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    # The shared object goes with the programs (package trelvo); what only builds need, the
    # link name, headers and CMake files, goes to the development package.
    install(TARGETS ${target} EXPORT ${target}Targets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                    COMPONENT trelvo NAMELINK_COMPONENT libkesto-dev
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libkesto-dev
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT trelvo
            INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${header_dir}/
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${header_dir}
            COMPONENT libkesto-dev
            FILES_MATCHING PATTERN "*.h"
            PATTERN "detail" EXCLUDE)
    if(export_header)
        install(FILES ${export_header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${header_dir}
                COMPONENT libkesto-dev)
    endif()
    install(EXPORT ${target}Targets NAMESPACE Kesto::
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target} COMPONENT libkesto-dev)
    set(PACKAGE_TARGET ${target})
    list(TRANSFORM ARG_DEPENDENCIES REPLACE "^(.+)$" "\"\\1\"")
    list(JOIN ARG_DEPENDENCIES " " PACKAGE_DEPENDENCIES)
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
        ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
        INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
    write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
        VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
                  ${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target} COMPONENT libkesto-dev)
    trelvo_install_pkg_config(${target} "${ARG_DESCRIPTION}" "${ARG_PC_REQUIRES}"
                              "${ARG_PC_REQUIRES_PRIVATE}")
endfunction()

# The .pc file names the prefix relative to its own folder, like the programs' run paths.
function(trelvo_install_pkg_config target description requires requires_private)
    set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
    file(RELATIVE_PATH PC_PREFIX_FROM_HERE
         ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
    string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_HERE "${PC_PREFIX_FROM_HERE}")
    set(PC_NAME ${target})
    set(PC_DESCRIPTION "${description}")
    list(JOIN requires ", " PC_REQUIRES)
    list(JOIN requires_private ", " PC_REQUIRES_PRIVATE)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.pc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc DESTINATION ${pc_dir}
            COMPONENT libkesto-dev)
endfunction()
