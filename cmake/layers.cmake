# The layers of the source tree, each a static library that links only what
# lies below it (the lower layer first):
#
#   runtime         the formatting of our own runtime (no dependencies); the
#                   rest of runtime/, the stub's C and C++ runtime, is no
#                   layer but objects on the stub's link line
#   text            code page 932 text and path rules, the Windows device
#                   names (no dependencies)
#   lwc_format      lwc/: the LWC block's layout, and the little-endian
#                   words every record shares (headers only)
#   lwc_decoder     lwc/decoder/: the block decoder (no platform)
#   lwc_encoder     lwc/encoder/: the encoder, for the tools only
#   platform        the services interface and the version tests
#   platform_win32  the services over Win32 (Windows build only)
#   platform_sim    the simulated Windows for tests (native build only)
#   package         the package's records, the one reader of its head and
#                   of its fixed-width fields, the block entry points
#                   (their buffers whole pages from VirtualAlloc)
#   kit             the kit's file and string classes
#   kit_win32       the kit's window classes (Windows build only)
#   engine          InstallJob and its operations, the messages it shows
#   ui              the dialogs' arithmetic and the extraction handler
#   ui_win32        the dialogs (Windows build only)
#   app             the start-up order
#
# Beside them, for the packager's tools only: lwc_encoder, package_writer
# (package/writer/: the package over memory and streams, the writer) and
# lwc_tool (tools/lwc/: the lwc command's logic). The tools
# and the installer stub sit on top. sfxpack's library has one folder per
# part (text, system, report, dialog, signing, manifest, packing, commands),
# each a layer of its own for the include check. scripts/check-includes.py
# (run by ctest) holds the includes to the same directions.
#
# add_layer(NAME <name> [HOST_ONLY] SOURCES <file>... [DEPS <layer>...]
#           [SYSTEM_LIBS <library>...])
# add_layer(NAME <name> HEADERS_ONLY [DEPS <layer>...])
#
# makes the static library <name> from SOURCES, linking the layers in DEPS
# (each made before it, that is, below it) and the system libraries in
# SYSTEM_LIBS; every layer sees the source tree's
# root as its include folder ("engine/install_job.h").
#
# In the Windows build it also makes <name>_stub, the variant the installer
# stub links: the same sources compiled with STUB_COMPILE_OPTIONS and
# STUB_COMPILE_DEFINITIONS, linking the _stub variants of DEPS (and the same
# SYSTEM_LIBS). The variants are built only when the stub needs them (they are
# left out of "all"), so a layer the stub never links is never compiled with
# the stub's flags. HOST_ONLY layers (those of the tools and of the native tests) get no variant. Set the
# two variables before the first add_layer call (the top-level CMakeLists.txt
# does so); the tools and their .exe link the normal variants.
#
# stub_link_layers(<target> <layer>...) links a target of the stub (the
# installer stub itself) with the _stub variants of the given layers and
# compiles its own sources with the same stub flags.

set_property(GLOBAL PROPERTY LAYER_TARGETS "")

function(add_layer)
  cmake_parse_arguments(PARSE_ARGV 0 arg "HOST_ONLY;HEADERS_ONLY" "NAME" "SOURCES;DEPS;SYSTEM_LIBS")
  if(NOT arg_NAME OR (NOT arg_SOURCES AND NOT arg_HEADERS_ONLY))
    message(FATAL_ERROR "add_layer needs NAME and SOURCES (or HEADERS_ONLY)")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_layer(${arg_NAME}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  # The layers are made bottom up (the top-level CMakeLists.txt adds their
  # folders in that order), so a layer may link only layers made before it:
  # this keeps the links pointing down and free of cycles.
  foreach(dep ${arg_DEPS})
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "add_layer(${arg_NAME}): ${dep} is not a layer below it "
                          "(layers are made bottom up; add its folder earlier)")
    endif()
  endforeach()

  if(arg_HEADERS_ONLY)
    # A layer of headers only: an interface library, and its stub variant
    # an alias of the same, so that layers above link it either way.
    add_library(${arg_NAME} INTERFACE)
    target_include_directories(${arg_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${arg_NAME} INTERFACE ${arg_DEPS})
    set_property(GLOBAL APPEND PROPERTY LAYER_TARGETS ${arg_NAME})
    if(WIN32)
      add_library(${arg_NAME}_stub ALIAS ${arg_NAME})
    endif()
    return()
  endif()

  add_library(${arg_NAME} STATIC ${arg_SOURCES})
  target_include_directories(${arg_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${arg_NAME} PUBLIC ${arg_DEPS} ${arg_SYSTEM_LIBS})
  set_property(GLOBAL APPEND PROPERTY LAYER_TARGETS ${arg_NAME})

  if(WIN32 AND NOT arg_HOST_ONLY)
    set(stub_deps "")
    foreach(dep ${arg_DEPS})
      list(APPEND stub_deps ${dep}_stub)
    endforeach()
    add_library(${arg_NAME}_stub STATIC EXCLUDE_FROM_ALL ${arg_SOURCES})
    target_include_directories(${arg_NAME}_stub PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${arg_NAME}_stub PRIVATE ${STUB_COMPILE_OPTIONS})
    target_compile_definitions(${arg_NAME}_stub PRIVATE ${STUB_COMPILE_DEFINITIONS})
    target_link_libraries(${arg_NAME}_stub PUBLIC ${stub_deps} ${arg_SYSTEM_LIBS})
  endif()
endfunction()

function(stub_link_layers target)
  set(stub_layers "")
  foreach(layer ${ARGN})
    if(NOT TARGET ${layer}_stub)
      message(FATAL_ERROR "stub_link_layers(${target}): ${layer} has no stub variant")
    endif()
    list(APPEND stub_layers ${layer}_stub)
  endforeach()
  target_compile_options(${target} PRIVATE ${STUB_COMPILE_OPTIONS})
  target_compile_definitions(${target} PRIVATE ${STUB_COMPILE_DEFINITIONS})
  target_link_libraries(${target} PRIVATE ${stub_layers})
endfunction()
