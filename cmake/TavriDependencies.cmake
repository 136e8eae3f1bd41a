# Every dependency is a Debian package installed by scripts/setup.sh.
find_package(Threads REQUIRED)
find_package(jsoncpp CONFIG REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread chrono date_time)
find_package(OpenCV REQUIRED COMPONENTS core calib3d)
# CImg's JPEG and PNG codecs.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)

if(NOT TARGET tavri_jsoncpp)
  add_library(tavri_jsoncpp INTERFACE)
  target_link_libraries(tavri_jsoncpp INTERFACE jsoncpp_lib)
endif()

if(TAVRI_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
  # Peer of the suppression's agreement test.
  find_package(OpenCV REQUIRED COMPONENTS core dnn)
endif()
if(TAVRI_BUILD_TESTS OR TAVRI_BUILD_BENCHMARKS)
  # Peer of the face detector's agreement test and benchmark.
  find_package(OpenCV REQUIRED COMPONENTS core imgproc objdetect)
endif()
if(TAVRI_BUILD_BENCHMARKS)
  find_package(benchmark CONFIG REQUIRED)
endif()
# dlib (libdlib-dev) serves the shape-predictor converter, its test and harness, and the
# benchmarks; the arm64 dependency root has none, and what needs it is left out there.
find_package(dlib CONFIG QUIET)

# Thrift: the library and the host's IDL compiler (face data model records).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TAVRI_THRIFT REQUIRED IMPORTED_TARGET thrift)
find_program(TAVRI_THRIFT_COMPILER thrift REQUIRED)
