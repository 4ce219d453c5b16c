# The library as an application links it: one archive, libvrq_barcode.a, made
# of every subsystem library and the Halide runtime, behind the target
# vrq::barcode_scanner. That target links the archive whole, because objects
# that only register themselves at load (schema extensions, flag callbacks,
# log hooks, error spaces) are referred to by nothing and a plain static link
# would drop them. The scan tool and the example link this same target, and
# `cmake --install` ships it with a CMake package config and a pkg-config
# file, so an installed application links exactly like the shipped programs.
#
# vrq_barcode_scanner (the interface target) is declared before src/ so that
# programs anywhere in the tree can name it; vrq_finish_package() fills it in
# once every subsystem library exists.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(vrq_barcode_scanner INTERFACE)
add_library(vrq::barcode_scanner ALIAS vrq_barcode_scanner)

set(VRQ_PACKAGE_VERSION 1.0.0)
set(VRQ_PACKAGE_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/vrq_barcode)
set(VRQ_PACKAGE_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vrq_barcode)

# What an application includes: the scanner's header and the headers it
# includes, and the image-file reader the example uses.
set(VRQ_PUBLIC_HEADERS
  api/vrq_barcode.h
  api/vrq_barcode_scanner.h
  api/vrq_barcode_scanner_options.h
  platform/analytics_logger.h
  platform/analytics_messages.h
  platform/dispatch.h
  platform/image_file.h
  platform/vision_image.h
  platform/vrq_context.h
  platform/vrq_error.h
)

# Appends to `out_var` the libraries outside the project that `target`
# needs, walking its link interface through the project's own libraries.
function(_vrq_external_link_items target out_var)
  set(items ${${out_var}})
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT interface)
    set(interface)
  endif()
  foreach(item IN LISTS interface)
    # Markers of the directory a link was declared in.
    if(item MATCHES "^::@")
      continue()
    endif()
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(item MATCHES "\\$<")
      message(FATAL_ERROR "The package cannot export the link item ${item} of ${target}")
    endif()
    if(item IN_LIST VRQ_PACKAGED_LIBRARIES)
      list(FIND _vrq_walked ${item} seen)
      if(seen EQUAL -1)
        list(APPEND _vrq_walked ${item})
        set(_vrq_walked ${_vrq_walked} PARENT_SCOPE)
        _vrq_external_link_items(${item} items)
      endif()
    elseif(NOT item IN_LIST items)
      list(APPEND items ${item})
    endif()
  endforeach()
  set(_vrq_walked ${_vrq_walked} PARENT_SCOPE)
  set(${out_var} ${items} PARENT_SCOPE)
endfunction()

# How an installed package finds the dependency behind a link item, and how
# the item reads in a pkg-config file; fails on an item it cannot place.
function(_vrq_describe_dependency item packages_var requires_var libs_var)
  set(packages ${${packages_var}})
  set(requires ${${requires_var}})
  set(libs ${${libs_var}})
  if(item MATCHES "^absl::(.+)$")
    list(APPEND packages absl)
    list(APPEND requires absl_${CMAKE_MATCH_1})
  elseif(item MATCHES "^protobuf::libprotobuf-lite$")
    list(APPEND packages Protobuf)
    list(APPEND requires protobuf-lite)
  elseif(item MATCHES "^ICU::(uc|data)$")
    list(APPEND packages ICU)
    list(APPEND requires icu-${CMAKE_MATCH_1})
  elseif(item STREQUAL "PkgConfig::IMAGE_CODECS")
    list(APPEND packages PkgConfig)
    list(APPEND requires ${VRQ_IMAGE_CODEC_MODULES})
  elseif(item STREQUAL "Threads::Threads")
    list(APPEND packages Threads)
    list(APPEND libs -pthread)
  elseif(IS_ABSOLUTE "${item}")
    list(APPEND libs ${item})
  elseif(item MATCHES "^[A-Za-z0-9_+.-]+$" AND NOT TARGET ${item})
    list(APPEND libs -l${item})
  else()
    message(FATAL_ERROR "The package does not know how an application finds ${item}; "
                        "add it to cmake/Package.cmake")
  endif()
  list(REMOVE_DUPLICATES packages)
  list(REMOVE_DUPLICATES requires)
  list(REMOVE_DUPLICATES libs)
  set(${packages_var} ${packages} PARENT_SCOPE)
  set(${requires_var} ${requires} PARENT_SCOPE)
  set(${libs_var} ${libs} PARENT_SCOPE)
endfunction()

function(vrq_finish_package)
  set(VRQ_PACKAGED_LIBRARIES ${VRQ_SUBSYSTEM_LIBRARIES} halide_runtime)
  set(_vrq_walked)
  set(external)
  foreach(lib ${VRQ_SUBSYSTEM_LIBRARIES})
    _vrq_external_link_items(${lib} external)
  endforeach()

  # The one archive, merged from the subsystem archives by ar's script mode.
  set(archive ${CMAKE_BINARY_DIR}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}vrq_barcode${CMAKE_STATIC_LIBRARY_SUFFIX})
  set(script "CREATE ${archive}\n")
  set(inputs)
  foreach(lib ${VRQ_SUBSYSTEM_LIBRARIES})
    string(APPEND script "ADDLIB $<TARGET_FILE:${lib}>\n")
    list(APPEND inputs $<TARGET_FILE:${lib}>)
  endforeach()
  get_target_property(halide_archive halide_runtime IMPORTED_LOCATION)
  string(APPEND script "ADDLIB ${halide_archive}\nSAVE\nEND\n")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/vrq_barcode_archive.mri CONTENT "${script}")
  add_custom_command(
    OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
    COMMAND ${CMAKE_AR} -M < ${CMAKE_BINARY_DIR}/vrq_barcode_archive.mri
    DEPENDS ${VRQ_SUBSYSTEM_LIBRARIES} ${inputs} ${halide_archive} halide_runtime_archive
            ${CMAKE_BINARY_DIR}/vrq_barcode_archive.mri
    COMMENT "Merging the subsystem libraries into libvrq_barcode.a"
    VERBATIM)
  add_custom_target(vrq_barcode_archive_merge DEPENDS ${archive})
  add_library(vrq_barcode_archive STATIC IMPORTED GLOBAL)
  set_target_properties(vrq_barcode_archive PROPERTIES IMPORTED_LOCATION ${archive})
  add_dependencies(vrq_barcode_archive vrq_barcode_archive_merge)

  # A sanitized or coverage-instrumented archive needs the same runtime in
  # every program that links it.
  set(link_options)
  if(SANITIZE)
    list(APPEND link_options -fsanitize=${SANITIZE})
  endif()

  target_link_libraries(vrq_barcode_scanner INTERFACE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,vrq_barcode_archive>" ${external})
  target_include_directories(vrq_barcode_scanner INTERFACE
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/src>)
  target_compile_features(vrq_barcode_scanner INTERFACE cxx_std_20)

  # The installed package.
  set(find_packages)
  set(pc_requires)
  set(pc_libs)
  foreach(item ${external})
    _vrq_describe_dependency(${item} find_packages pc_requires pc_libs)
  endforeach()
  set(VRQ_FIND_DEPENDENCIES "")
  foreach(package ${find_packages})
    if(package STREQUAL "ICU")
      set(components)
      foreach(item ${external})
        if(item MATCHES "^ICU::(.+)$")
          list(APPEND components ${CMAKE_MATCH_1})
        endif()
      endforeach()
      list(JOIN components " " components)
      string(APPEND VRQ_FIND_DEPENDENCIES "find_dependency(ICU COMPONENTS ${components})\n")
    elseif(package STREQUAL "PkgConfig")
      list(JOIN VRQ_IMAGE_CODEC_MODULES " " modules)
      string(APPEND VRQ_FIND_DEPENDENCIES "find_dependency(PkgConfig)\n"
             "pkg_check_modules(IMAGE_CODECS REQUIRED IMPORTED_TARGET ${modules})\n")
    else()
      string(APPEND VRQ_FIND_DEPENDENCIES "find_dependency(${package})\n")
    endif()
  endforeach()
  list(TRANSFORM external REPLACE "^(.+)$" "\"\\1\"" OUTPUT_VARIABLE quoted)
  list(JOIN quoted "\n    " VRQ_EXTERNAL_LINK_ITEMS)
  list(JOIN link_options " " VRQ_LINK_OPTIONS)
  get_filename_component(VRQ_ARCHIVE_NAME ${archive} NAME)
  configure_package_config_file(
    ${CMAKE_SOURCE_DIR}/cmake/vrq_barcodeConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/vrq_barcodeConfig.cmake
    INSTALL_DESTINATION ${VRQ_PACKAGE_CONFIG_DIR}
    PATH_VARS CMAKE_INSTALL_LIBDIR VRQ_PACKAGE_INCLUDE_DIR)
  write_basic_package_version_file(
    ${CMAKE_BINARY_DIR}/package/vrq_barcodeConfigVersion.cmake
    VERSION ${VRQ_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)

  file(RELATIVE_PATH VRQ_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" VRQ_PC_PREFIX "${VRQ_PC_PREFIX}")
  list(JOIN pc_requires " " VRQ_PC_REQUIRES)
  list(JOIN pc_libs " " VRQ_PC_LIBS)
  string(PREPEND VRQ_PC_LIBS "${VRQ_LINK_OPTIONS} ")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/vrq_barcode.pc.in
                 ${CMAKE_BINARY_DIR}/package/vrq_barcode.pc @ONLY)

  install(FILES ${archive} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  foreach(header ${VRQ_PUBLIC_HEADERS})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/src/${header}
            DESTINATION ${VRQ_PACKAGE_INCLUDE_DIR}/${dir})
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/package/vrq_barcodeConfig.cmake
                ${CMAKE_BINARY_DIR}/package/vrq_barcodeConfigVersion.cmake
          DESTINATION ${VRQ_PACKAGE_CONFIG_DIR})
  install(FILES ${CMAKE_BINARY_DIR}/package/vrq_barcode.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
