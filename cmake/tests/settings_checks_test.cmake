# Runs the settings checks on their own with good and bad values: a bad value
# fails with a message that names the setting; good values pass.
# cmake -P cmake/tests/settings_checks_test.cmake
set(checks "${CMAKE_CURRENT_LIST_DIR}/../settings_checks.cmake")
set(good_ssh "brask")
set(good_sudo "valdrin")
set(good_path "/home/valdrin/Tessarin/tools/gui-session")

set(failures 0)
# run_case(EXPECT SSH SUDO PATH): EXPECT is "pass" or a text the error must hold.
function(run_case expect ssh sudo path)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DTESSARIN_SSH_ACCOUNT=${ssh}" "-DTESSARIN_SUDO_ACCOUNT=${sudo}"
            "-DTESSARIN_HELPER_PATH=${path}" -P "${checks}"
    RESULT_VARIABLE status ERROR_VARIABLE error OUTPUT_QUIET)
  set(what "ssh=[${ssh}] sudo=[${sudo}] path=[${path}]")
  if(expect STREQUAL "pass")
    if(NOT status EQUAL 0)
      message("FAIL: ${what} was refused:\n${error}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(status EQUAL 0)
    message("FAIL: ${what} was accepted")
    math(EXPR failures "${failures} + 1")
  else()
    # The message is wrapped to the terminal's width: compare with every run
    # of white space as one space.
    string(REGEX REPLACE "[ \t\n]+" " " flat_error "${error}")
    string(REGEX REPLACE "[ \t\n]+" " " flat_expect "${expect}")
    string(FIND "${flat_error}" "${flat_expect}" at)
    if(at EQUAL -1)
      message("FAIL: ${what} failed without \"${expect}\":\n${error}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

run_case(pass "${good_ssh}" "${good_sudo}" "${good_path}")
run_case(pass "_svc-1" "game_2" "/opt/tessarin/gui-session.v2")

set(account "an account name must match")
foreach(bad "-oProxyCommand=touch" "Brask" "1brask" "" "brask bad" "brask\$(id)" "brask\nx" "brask@x")
  run_case("TESSARIN_SSH_ACCOUNT is \"${bad}\": ${account}" "${bad}" "${good_sudo}" "${good_path}")
  run_case("TESSARIN_SUDO_ACCOUNT is \"${bad}\": ${account}" "${good_ssh}" "${bad}" "${good_path}")
endforeach()

foreach(bad "gui-session" "tools/gui-session" "~/gui-session" "")
  run_case("TESSARIN_HELPER_PATH is \"${bad}\": the helper's path must be absolute" "${good_ssh}"
           "${good_sudo}" "${bad}")
endforeach()
foreach(bad "/opt/gui session" "/opt/x;id" "/opt/\$(id)" "/opt/`id`" "/opt/a'b" "/opt/a\"b" "/opt/a|b"
            "/opt/a&b" "/opt/a>b" "/opt/*" "/opt/a\\b" "/opt/a\nb" "/opt/~x")
  run_case("TESSARIN_HELPER_PATH is \"${bad}\": the helper's path may hold only" "${good_ssh}"
           "${good_sudo}" "${bad}")
endforeach()

# Every bad value is reported, not only the first.
run_case("TESSARIN_HELPER_PATH is \"x\"" "-x" "-y" "x")
run_case("TESSARIN_SUDO_ACCOUNT is \"-y\"" "-x" "-y" "x")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} settings check cases failed")
endif()
message(STATUS "settings checks: every case as expected")
