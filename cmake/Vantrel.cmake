# Helpers shared by the libraries, programs and tests of the tree.

set(VANTREL_WARNINGS -Wall -Wextra)

# One static library per folder of code/; every source file in the folder belongs to it.
function(vantrel_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER sources EXCLUDE REGEX "/WinMain\\.cpp$")
  if(NOT sources)
    set(sources "${CMAKE_SOURCE_DIR}/code/empty.cpp")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${dir}")
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
endfunction()

# The layers of a program with the given back end, as one group: the engine calls into the
# graphics back end and the first scene of the client, and those call back into the engine.
function(vantrel_stack out backend)
  if(NOT backend MATCHES "^(vantrel_d3d9|vantrel_opengl)$")
    message(FATAL_ERROR "a program links exactly one graphics back end, not '${backend}'")
  endif()
  set(${out} "$<LINK_GROUP:RESCAN,vantrel_client,${backend},vantrel_graphics,vantrel_engine>" PARENT_SCOPE)
endfunction()

# A Windows GUI program: the entry plus the whole stack over one graphics back end.
function(vantrel_program name backend)
  vantrel_stack(stack ${backend})
  add_executable(${name} WIN32 "${CMAKE_SOURCE_DIR}/code/engine/WinMain.cpp")
  target_link_libraries(${name} PRIVATE ${stack})
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
endfunction()
