# Self-update end to end (update_test.py): a copy of the application linked with
# update settings for this machine's loopback and a release key made here, and a
# small program that stands in for the newer build it is offered.
find_program(MINISIGN_PROGRAM minisign)
if(NOT MINISIGN_PROGRAM)
  message(WARNING "minisign is not installed: the self-update end-to-end test is left out")
  return()
endif()

set(UPDATE_TEST_DIR ${CMAKE_CURRENT_BINARY_DIR}/update-test)
if(NOT EXISTS ${UPDATE_TEST_DIR}/release.pub)
  file(MAKE_DIRECTORY ${UPDATE_TEST_DIR})
  execute_process(COMMAND ${MINISIGN_PROGRAM} -G -W -f -p release.pub -s release.key
                  WORKING_DIRECTORY ${UPDATE_TEST_DIR} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND base64 -w0 release.pub WORKING_DIRECTORY ${UPDATE_TEST_DIR}
                OUTPUT_VARIABLE UPDATE_TEST_PUBLIC_KEY COMMAND_ERROR_IS_FATAL ANY)

pellora_update_settings_library(pellora_update_test_settings
  "https://127.0.0.1:41399/sync/update.json" "${UPDATE_TEST_PUBLIC_KEY}")
# The application's own object files, linked again with the test settings.
add_executable(pellora-sync-update-test $<TARGET_OBJECTS:pellora-sync>)
target_link_libraries(pellora-sync-update-test PRIVATE pellora_host_core pellora_update_test_settings
                      ${wxWidgets_LIBRARIES} ${APP_PLATFORM_LIBRARIES})
add_executable(pellora-sync-update-new-build update_new_build.cpp)

add_test(NAME app_update COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/update_test.py -v)
set_tests_properties(app_update PROPERTIES
  ENVIRONMENT "PELLORA_APP=$<TARGET_FILE:pellora-sync-update-test>;PELLORA_UPDATE_KEY=${UPDATE_TEST_DIR}/release.key;PELLORA_UPDATE_NEW_BUILD=$<TARGET_FILE:pellora-sync-update-new-build>;PELLORA_SCREENSHOTS=${SCREENSHOT_DIR}"
  TIMEOUT 400 RUN_SERIAL TRUE LABELS "app;no-sanitizer"
  SKIP_REGULAR_EXPRESSION "OK \\(skipped=")
