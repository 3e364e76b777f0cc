# Installs the build tree to a fresh prefix and runs from there what a user and a library user
# would: trelvo-cli, and a program built against the installed CMake packages and again against
# the installed pkg-config files. The library search path is cleared, so only the installed
# programs' own run paths can find the libraries.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DEXPECTED_VERSION=...
#         -DPKG_CONFIG_SUBDIR=<libdir>/pkgconfig -P InstallAnywhere.cmake
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run_checked what)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}${errors}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

run_checked("installing to ${prefix}" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
# The data folder compiled in belongs to the configured prefix, outside this one: left alone.
if(NOT output MATCHES "Data folder: not created")
    message(FATAL_ERROR "an installation to another prefix made the data folder:\n${output}")
endif()

run_checked("installed trelvo-cli --version" "${prefix}/bin/trelvo-cli" --version)
if(NOT output STREQUAL "trelvo-cli ${EXPECTED_VERSION}\n")
    message(FATAL_ERROR "installed trelvo-cli --version printed '${output}'")
endif()

run_checked("configuring the library user"
            ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/consumer" -G Ninja
            "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Release)
run_checked("building the library user" ${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
run_checked("building the library user with pkg-config"
            sh "${CONSUMER_DIR}/build-with-pkg-config.sh" "${prefix}/${PKG_CONFIG_SUBDIR}"
            "${EXPECTED_VERSION}" "${WORK_DIR}/kesto-consumer-pkg-config")
foreach(user IN ITEMS "${WORK_DIR}/consumer/kesto-consumer" "${WORK_DIR}/kesto-consumer-pkg-config")
    run_checked("running ${user}" "${user}")
    if(NOT output STREQUAL "rows=1 Unit=7\n")
        message(FATAL_ERROR "${user} printed '${output}'")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
