# The tsan preset: the tests of the parts that share state between threads,
# built under ThreadSanitizer as executables of their own and labelled
# `tsan`: the link, the blocking pool, the live UI
# update with its rollback watchdogs, the controller worker, the helper's
# apply command, and the tests' delay proxy, whose line is switched from
# another thread. The preset
# builds only these (CMakePresets.json).

# tessarin_tsan_tests(<name> <libraries> <test sources>...)
function(tessarin_tsan_tests name libraries)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${libraries} GTest::gtest_main GTest::gmock)
  tessarin_target_defaults(${name})
  gtest_discover_tests(${name} TEST_PREFIX "tsan." PROPERTIES LABELS tsan DISCOVERY_TIMEOUT 60)
endfunction()

file(GLOB tsan_link_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/link/tests/*_test.cpp
  ${PROJECT_SOURCE_DIR}/link/tests/sshd/*_test.cpp)
tessarin_tsan_tests(link_tsan_tests "tessarin_link;tessarin_test_support" ${tsan_link_sources})
tessarin_tsan_tests(blocking_pool_tsan_tests tessarin_host
  ${PROJECT_SOURCE_DIR}/host/tests/blocking_pool_test.cpp)
tessarin_tsan_tests(ui_bundle_install_tsan_tests tessarin_host
  ${PROJECT_SOURCE_DIR}/host/ui_bundle/tests/install_test.cpp)
tessarin_tsan_tests(controller_worker_tsan_tests tessarin_controller
  ${PROJECT_SOURCE_DIR}/host/controller/tests/worker_test.cpp)
# The helper's apply command: its standard error is drained by a thread of its own.
tessarin_tsan_tests(child_command_tsan_tests tessarin_helper
  ${PROJECT_SOURCE_DIR}/helper/tests/child_command_test.cpp)
target_compile_definitions(child_command_tsan_tests PRIVATE
  TESSARIN_CATALOG_PATH="${PROJECT_SOURCE_DIR}/ui/render/data/catalog.json")
tessarin_tsan_tests(delay_proxy_tsan_tests tessarin_test_support
  ${PROJECT_SOURCE_DIR}/tests/support/tests/delay_proxy_test.cpp)
