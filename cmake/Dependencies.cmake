# Dependencies come from Debian packages (scripts/deps.txt).
find_package(Threads REQUIRED)
find_package(absl REQUIRED)
find_package(Protobuf REQUIRED)
find_package(PkgConfig REQUIRED)
# Found here, at the top, so that the package's link interface can name them
# from anywhere (cmake/Package.cmake).
find_package(ICU REQUIRED COMPONENTS uc data)
set(VRQ_IMAGE_CODEC_MODULES libpng libjpeg libwebp)
pkg_check_modules(IMAGE_CODECS REQUIRED IMPORTED_TARGET ${VRQ_IMAGE_CODEC_MODULES})
if(VRQ_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VRQ_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
