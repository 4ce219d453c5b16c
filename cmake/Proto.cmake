# vrq_proto_sources(target proto1.proto ...)
#   Generates lite C++ code for .proto files (paths relative to the current
#   source directory) and adds it to `target`. Imports are rooted at src/,
#   so src/a/b.proto is imported as "a/b.proto" and included as "a/b.pb.h".
set(VRQ_PROTO_ROOT ${CMAKE_SOURCE_DIR}/src)
set(VRQ_PROTO_OUT ${CMAKE_BINARY_DIR}/gen)
file(MAKE_DIRECTORY ${VRQ_PROTO_OUT})

function(vrq_proto_sources target)
  set(generated)
  foreach(proto ${ARGN})
    get_filename_component(abs ${proto} ABSOLUTE)
    file(RELATIVE_PATH rel ${VRQ_PROTO_ROOT} ${abs})
    string(REGEX REPLACE "\\.proto$" "" stem ${rel})
    set(cc ${VRQ_PROTO_OUT}/${stem}.pb.cc)
    set(h ${VRQ_PROTO_OUT}/${stem}.pb.h)
    add_custom_command(
      OUTPUT ${cc} ${h}
      COMMAND protobuf::protoc --proto_path=${VRQ_PROTO_ROOT}
              --cpp_out=${VRQ_PROTO_OUT} ${abs}
      DEPENDS ${abs} protobuf::protoc
      COMMENT "protoc ${rel}"
      VERBATIM)
    target_sources(${target} PRIVATE ${cc} ${h})
    list(APPEND generated ${cc} ${h})
    set_source_files_properties(${cc} PROPERTIES COMPILE_OPTIONS "-w")
  endforeach()
  # A custom command's rule belongs to its own directory, while the subsystem
  # libraries are defined in src/: a target here runs the generation first.
  file(RELATIVE_PATH dir_id ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "protos_${target}_${dir_id}" generate_target)
  add_custom_target(${generate_target} DEPENDS ${generated})
  add_dependencies(${target} ${generate_target})
  target_include_directories(${target} PUBLIC ${VRQ_PROTO_OUT})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf-lite)
endfunction()
