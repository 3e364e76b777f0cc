# Install step of the per-machine data folder (trelvo_data_dir, compiled into the programs for
# the prefix trelvo_configured_prefix): group dialout and setgid, so whoever may use the serial
# ports may change the port setting. Only root can hand the folder to that group. An
# installation to another prefix leaves the configured place alone: it is outside that prefix.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL trelvo_configured_prefix)
    message(STATUS "Data folder: not created; these programs use ${trelvo_data_dir} "
                   "(configured for ${trelvo_configured_prefix}) or $TRELVO_DATA_DIR")
    return()
endif()
set(data_dir "$ENV{DESTDIR}${trelvo_data_dir}")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
    message(STATUS "Not installing as root: create ${data_dir} (group dialout, mode 2775) as root")
    return()
endif()
file(MAKE_DIRECTORY "${data_dir}")
execute_process(COMMAND chgrp dialout "${data_dir}" RESULT_VARIABLE chgrp_result)
execute_process(COMMAND chmod 2775 "${data_dir}" RESULT_VARIABLE chmod_result)
if(NOT chgrp_result EQUAL 0 OR NOT chmod_result EQUAL 0)
    message(WARNING "Could not give ${data_dir} group dialout and mode 2775")
endif()
message(STATUS "Data folder: ${data_dir}")
