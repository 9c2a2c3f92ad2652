# Writes the manual page from the program's own --man output, so the page and --help come from
# one command table. Run as: cmake -DQUELMIX=<binary> -DOUT=<dir> [-DGZIP=<gzip>] -P GenerateManPage.cmake
# A binary that cannot produce the page yet is not a build error: the page is left out with a
# warning, and the install skips it.
set(page "${OUT}/quelmix.1")
file(MAKE_DIRECTORY "${OUT}")
file(REMOVE "${page}" "${page}.gz")

# --man must not need a window system; with no display a program that tried to open its window
# fails at once instead of showing it or hanging. In a sanitizer build a leak report at exit
# must not cost the page: leaks are the tests' business.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb
          ASAN_OPTIONS=detect_leaks=0 "${QUELMIX}" --man
  OUTPUT_VARIABLE roff
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 30)

if(NOT result EQUAL 0 OR NOT roff MATCHES "(^|\n)\\.TH ")
  string(REGEX MATCH "[^\n]+" first_error "${errors}")
  message(WARNING "quelmix --man gave no manual page (exit: ${result}; ${first_error}); "
                  "quelmix.1 is left out.")
  return()
endif()

file(WRITE "${page}" "${roff}")
if(GZIP)
  # -n: no name or time stamp in the archive, so the same page gives the same bytes.
  execute_process(COMMAND "${GZIP}" -9nf "${page}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(WARNING "gzip failed on ${page}; the page is installed uncompressed.")
  endif()
endif()
