# Writes the shell completions from the program's own option tables (quelmix --completion), so
# that they offer every option and command the help lists.
# Run as: cmake -DQUELMIX=<binary> -DOUT=<dir> -P GenerateCompletions.cmake
# As with the manual page, a binary that cannot run here is not a build error: the completions
# are left out with a warning, and the install skips them.
file(MAKE_DIRECTORY "${OUT}")
foreach(shell_file IN ITEMS "bash:quelmix" "zsh:_quelmix")
  string(REPLACE ":" ";" pair "${shell_file}")
  list(GET pair 0 shell)
  list(GET pair 1 name)
  file(REMOVE "${OUT}/${name}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb
            ASAN_OPTIONS=detect_leaks=0 "${QUELMIX}" --completion ${shell}
    OUTPUT_VARIABLE script
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 30)
  if(NOT result EQUAL 0 OR NOT script MATCHES "_quelmix")
    string(REGEX MATCH "[^\n]+" first_error "${errors}")
    message(WARNING "quelmix --completion ${shell} gave no script (exit: ${result}; ${first_error}); "
                    "${name} is left out.")
    continue()
  endif()
  file(WRITE "${OUT}/${name}" "${script}")
endforeach()
