# Adds Debian's hardening flags, as dpkg-buildflags gives them with hardening=+all, to the
# interface target `target`: preprocessor and compiler flags to every compilation, linker flags
# to every link. Without dpkg-buildflags (not a Debian system) nothing is added.
function(quenzil_debian_hardening target)
  find_program(QUENZIL_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT QUENZIL_DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found: built without Debian's hardening flags")
    return()
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
              ${QUENZIL_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # Optimisation and debug information stay with the build type.
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
    set(${kind} ${flags})
  endforeach()
  # glibc's fortified functions need the optimiser; a Debug build would warn on every file.
  target_compile_options(${target} INTERFACE
    "$<$<NOT:$<CONFIG:Debug>>:${CPPFLAGS}>" ${CXXFLAGS})
  target_link_options(${target} INTERFACE ${LDFLAGS})
  list(JOIN CPPFLAGS " " cppflags_shown)
  list(JOIN CXXFLAGS " " cxxflags_shown)
  list(JOIN LDFLAGS " " ldflags_shown)
  message(STATUS "Debian hardening: ${cppflags_shown} ${cxxflags_shown} ${ldflags_shown}")
endfunction()
