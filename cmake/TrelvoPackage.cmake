# trelvo_install_library(<target> <header-folder> <export-header> [DEPENDENCIES dep...])
# Installs a library with its headers (same paths as in src/) and a CMake package config,
# so that other programs can find_package(<target>) and link Kesto::<target>.
function(trelvo_install_library target header_dir export_header)
    cmake_parse_arguments(ARG "" "" "DEPENDENCIES" ${ARGN})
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
            FILES_MATCHING PATTERN "*.h")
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
endfunction()
