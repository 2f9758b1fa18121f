# Helpers shared by the libraries, programs and tests of the tree.

set(VANTREL_WARNINGS -Wall -Wextra)

# One static library per folder of code/; every source file in the folder belongs to it (the
# process entry WinMain.cpp goes into each program instead).
function(vantrel_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER sources EXCLUDE REGEX "/WinMain\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${dir}")
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
endfunction()

# Links a target with one graphics back end. The neutral graphics layer calls into the back end
# (code/graphics/GBackEnd.h), so every object of it goes in: a one-pass link would otherwise drop
# back-end parts that only neutral code asks for.
function(vantrel_link_backend target backend)
  if(NOT backend MATCHES "^(vantrel_d3d9|vantrel_opengl)$")
    message(FATAL_ERROR "a program links exactly one graphics back end, not '${backend}'")
  endif()
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${backend}>")
endfunction()

# Cuts a linked program's DWARF down to the function names and source lines that the logs' call
# stacks print (tools/slim_debug_info.py): the whole of it took the symbol engine seconds and hundreds
# of megabytes at a run's first call stack.
function(vantrel_slim_debug_info target)
  set(tool "${CMAKE_SOURCE_DIR}/tools/slim_debug_info.py")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${Python3_EXECUTABLE}" "${tool}" "${VANTREL_OBJCOPY}" "$<TARGET_FILE:${target}>"
    VERBATIM)
  # A changed tool links the program again: it works on what the linker wrote.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${tool}")
endfunction()

# A Windows GUI program: the entry, the program's top with the layers below it, and one back end.
function(vantrel_program name backend)
  add_executable(${name} WIN32 "${CMAKE_SOURCE_DIR}/code/app/WinMain.cpp")
  target_link_libraries(${name} PRIVATE vantrel_app)
  vantrel_link_backend(${name} ${backend})
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
  vantrel_slim_debug_info(${name})
endfunction()
