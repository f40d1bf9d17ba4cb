# Checks of the build settings that end up on a command line: the SSH account
# is an argument of ssh, and the sudo account and the helper's path are words
# of the command that the server's shell runs. Every bad value is reported,
# then configuring fails. Included by settings.cmake; also runs on its own
# (`cmake -DTESSARIN_SSH_ACCOUNT=... -P cmake/settings_checks.cmake`).

function(tessarin_check_account name)
  # An account like the system's own: no leading "-" that ssh or sudo would
  # take for an option, nothing a shell would read.
  if(NOT "${${name}}" MATCHES "^[a-z_][a-z0-9_-]*$")
    message(SEND_ERROR
      "${name} is \"${${name}}\": an account name must match [a-z_][a-z0-9_-]* "
      "(lower-case letters, digits, '_' and '-', not beginning with a digit or '-').")
  endif()
endfunction()

function(tessarin_check_helper_path name)
  if(NOT "${${name}}" MATCHES "^/")
    message(SEND_ERROR "${name} is \"${${name}}\": the helper's path must be absolute.")
  elseif(NOT "${${name}}" MATCHES "^[A-Za-z0-9_./+@%,:=-]+$")
    message(SEND_ERROR
      "${name} is \"${${name}}\": the helper's path may hold only letters, digits and "
      "_ . / + - @ % , : = (no spaces and no shell metacharacters).")
  endif()
endfunction()

tessarin_check_account(TESSARIN_SSH_ACCOUNT)
tessarin_check_account(TESSARIN_SUDO_ACCOUNT)
tessarin_check_helper_path(TESSARIN_HELPER_PATH)
