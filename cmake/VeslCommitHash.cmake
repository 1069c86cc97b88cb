# The source revision the build comes from, fixed when the build is configured:
# 40 lower-case hex digits, or 40 zeros outside a git checkout.
set(VESL_COMMIT_HASH "0000000000000000000000000000000000000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    OUTPUT_VARIABLE _vesl_head
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE _vesl_git_result)
  if(_vesl_git_result EQUAL 0 AND _vesl_head MATCHES "^[0-9a-f]+$")
    string(LENGTH "${_vesl_head}" _vesl_head_length)
    if(_vesl_head_length EQUAL 40)
      set(VESL_COMMIT_HASH "${_vesl_head}")
    endif()
  endif()
endif()
configure_file("${CMAKE_SOURCE_DIR}/cmake/CommitHash.hpp.in"
               "${CMAKE_BINARY_DIR}/generated/foundation/CommitHash.hpp" @ONLY)
