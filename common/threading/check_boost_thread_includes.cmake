# Fails when a source file includes a boost.thread header directly: boost.thread
# is configured in common/threading/boost_thread.h, which every user includes.
#   cmake -DROOT=<source dir> -P check_boost_thread_includes.cmake
file(GLOB_RECURSE files RELATIVE "${ROOT}"
  "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cpp" "${ROOT}/*.cc")
set(offenders "")
foreach(file IN LISTS files)
  if(file MATCHES "^(build|\\.git)/" OR file STREQUAL "common/threading/boost_thread.h")
    continue()
  endif()
  file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]boost/thread")
  if(includes)
    list(APPEND offenders "${file}")
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "include common/threading/boost_thread.h instead of boost.thread headers: ${offenders}")
endif()
