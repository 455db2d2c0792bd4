# Build helpers: compiled scripts, the manifest every executable carries, and installer executables.

find_program(PYM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(PYM_LUAC luac.exe PATHS ${PYM_DEPS_PREFIX}/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(PYM_RES_DIR ${CMAKE_SOURCE_DIR}/setup/pymsetup/res)
set(PYM_ICON ${CMAKE_BINARY_DIR}/res/app.ico)
add_custom_command(OUTPUT ${PYM_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/res
    COMMAND ${PYM_PYTHON} ${PYM_RES_DIR}/make_icon.py ${PYM_ICON}
    DEPENDS ${PYM_RES_DIR}/make_icon.py
    COMMENT "Drawing the product icon")
add_custom_target(pym_icon DEPENDS ${PYM_ICON})

# Programs a user starts unelevated (the installed application, also from the Run key at log-on, where Windows
# never elevates): the same manifest without the elevation request.
file(READ ${PYM_RES_DIR}/pym.manifest invoker_manifest)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PYM_RES_DIR}/pym.manifest)
string(REGEX REPLACE "<!--[^>]*-->\n *(<requestedExecutionLevel level=\")requireAdministrator\"" "\\1asInvoker\""
       invoker_manifest "${invoker_manifest}")
if(NOT invoker_manifest MATCHES "level=\"asInvoker\"")
  message(FATAL_ERROR "pym.manifest: no requestedExecutionLevel to lower")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/res/asinvoker.manifest CONTENT "${invoker_manifest}" @ONLY)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/res/asinvoker.rc @ONLY CONTENT [[
// Generated: the manifest of the programs that run unelevated.
#include <winuser.h>
CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST "asinvoker.manifest"
]])

# Every executable: the manifest and the restricted DLL search before any other static initialiser.
# pym_executable_common(target [AS_INVOKER] [DLL_SEARCH_INIT object-library])
# DLL_SEARCH_INIT: the object library that restricts the search (default pym_dllsearch_init; installers' own).
function(pym_executable_common target)
  cmake_parse_arguments(ARG "AS_INVOKER" "DLL_SEARCH_INIT" "" ${ARGN})
  if(NOT ARG_DLL_SEARCH_INIT)
    set(ARG_DLL_SEARCH_INIT pym_dllsearch_init)
  endif()
  set(manifest_rc ${PYM_RES_DIR}/manifest.rc)
  set(manifest ${PYM_RES_DIR}/pym.manifest)
  if(ARG_AS_INVOKER)
    set(manifest_rc ${CMAKE_BINARY_DIR}/res/asinvoker.rc)
    set(manifest ${CMAKE_BINARY_DIR}/res/asinvoker.manifest)
  endif()
  target_sources(${target} PRIVATE ${manifest_rc} $<TARGET_OBJECTS:${ARG_DLL_SEARCH_INIT}>)
  set_source_files_properties(${manifest_rc} PROPERTIES OBJECT_DEPENDS ${manifest})
  target_link_libraries(${target} PRIVATE pym_base)
  # A 32-bit process gets the whole 4 GiB under a 64-bit Windows: room for large payload blocks.
  target_link_options(${target} PRIVATE -Wl,--large-address-aware)
  # The delay-load import libraries are found by name: a change of them relinks (cmake/DelayLoad.cmake).
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PYM_DELAYLIBS})
endfunction()

# Compiles Lua sources once with the i686 luac (-s) into one chunk that runs them in order; a single .luac/.bin
# file is taken as it is. Sets <out_var> to the chunk file and <out_var>_SHA256 to the file with its SHA-256
# (32 bytes), and adds a dependency of <target> on both.
function(pym_script_chunk target sources out_var)
  set(files "")
  set(names "")
  foreach(source ${sources})
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${source})
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${source})
    if(rel MATCHES "^\\.\\.")
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    endif()
    list(APPEND names ${rel})
  endforeach()
  string(JOIN "+" rel ${names})
  string(MAKE_C_IDENTIFIER "${rel}" id)
  list(LENGTH files count)
  if(count EQUAL 1 AND NOT files MATCHES "\\.lua$")
    set(chunk ${files})
  else()
    set(chunk ${CMAKE_BINARY_DIR}/luac/${id}.luac)
  endif()
  set(digest ${CMAKE_BINARY_DIR}/luac/${id}.sha256)
  get_property(done GLOBAL PROPERTY PYM_CHUNK_${id})
  if(NOT done)
    set_property(GLOBAL PROPERTY PYM_CHUNK_${id} TRUE)
    if(NOT chunk STREQUAL files)
      add_custom_command(OUTPUT ${chunk}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/luac
          COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${PYM_LUAC} -s -o ${chunk} ${files}
          DEPENDS ${files}
          COMMENT "Compiling script ${rel}")
    endif()
    add_custom_command(OUTPUT ${digest}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/luac
        COMMAND ${PYM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/chunk_digest.py ${chunk} ${digest}
        DEPENDS ${chunk} ${CMAKE_SOURCE_DIR}/cmake/chunk_digest.py
        COMMENT "Recording the digest of script ${rel}")
    add_custom_target(pym_chunk_${id} DEPENDS ${chunk} ${digest})
  endif()
  add_dependencies(${target} pym_chunk_${id})
  set(${out_var} ${chunk} PARENT_SCOPE)
  set(${out_var}_SHA256 ${digest} PARENT_SCOPE)
endfunction()

# The edition's facts as the caller's scope sets them (CMakeLists.txt has the product's): its fixed names, its
# endpoints and its texts (PYM_EDITION_TEXTS: a Lua file with a texts table, or "-" for the English ones), written as
# the EDITION resource and its digest (cmake/edition_resource.py). Sets <out_var> to the .rc
# lines that carry them and adds the dependency of <target>.
set(PYM_EDITION_ENTRIES
    install_folder=PYM_INSTALL_FOLDER_NAME install_log=PYM_INSTALL_LOG_NAME uninstall_log=PYM_UNINSTALL_LOG_NAME
    registry_key=PYM_PRODUCT_REGISTRY_KEY stat_library=PYM_STAT_LIBRARY helper_folder=PYM_HELPER_FOLDER
    instance=PYM_INSTANCE_NAME startup_value=PYM_STARTUP_VALUE_NAME app_window_class=PYM_APP_WINDOW_CLASS
    uninstall_folder_prefix=PYM_UNINSTALL_FOLDER_PREFIX stat_dispatch_host=PYM_STAT_DISPATCH_HOST
    install_number_url=PYM_INSTALL_NUMBER_URL)
function(pym_edition_resource target out_var)
  set(entries "")
  foreach(entry ${PYM_EDITION_ENTRIES})
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 key)
    list(GET entry 1 variable)
    list(APPEND entries "${key}=${${variable}}")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_edition.bin)
  set(digest ${CMAKE_CURRENT_BINARY_DIR}/${target}_edition.sha256)
  # The values are part of the command: a changed setting writes the resource again.
  set(texts_depends "")
  if(NOT PYM_EDITION_TEXTS STREQUAL "-")
    set(texts_depends ${PYM_EDITION_TEXTS})
  endif()
  add_custom_command(OUTPUT ${out} ${digest}
      COMMAND ${PYM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/edition_resource.py ${out} ${digest} ${PYM_EDITION_TEXTS}
              ${entries}
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/edition_resource.py ${texts_depends}
              ${CMAKE_SOURCE_DIR}/setup/pymsetup/utility/base/editiontexts.h
      COMMENT "Writing the edition of ${target}" VERBATIM)
  add_custom_target(${target}_edition DEPENDS ${out} ${digest})
  add_dependencies(${target} ${target}_edition)
  set(${out_var} "EDITION EDITION \"${out}\"\nEDITION SHA256 \"${digest}\"" PARENT_SCOPE)
  set(${out_var}_FILES ${out} ${digest} PARENT_SCOPE)
endfunction()

# The edition resource in a program that has no .rc of its own (a tool, a unit-test program).
# pym_edition_rc(target [UNIT_TESTS]) - UNIT_TESTS: the tests' program loads it before its tests.
function(pym_edition_rc target)
  pym_edition_resource(${target} lines)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_edition.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "${lines}\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${lines_FILES}")
  target_sources(${target} PRIVATE ${rc})
  if(ARGV1 STREQUAL "UNIT_TESTS")
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/setup/pymsetup/utility/base/editionenvironment_test.cpp)
  endif()
endfunction()

# pym_add_uninstaller(NAME) - Uninstall.exe of the edition configured in the caller's scope (its fixed names), on
# the installer's script engine, with the product icon.
set(PYM_UNINSTALL_DIR ${CMAKE_SOURCE_DIR}/setup/pymsetup/uninstaller)
function(pym_add_uninstaller name)
  add_executable(${name} WIN32
      ${PYM_UNINSTALL_DIR}/uninstall.cpp
      ${PYM_UNINSTALL_DIR}/uninstalloptions.cpp
      ${PYM_UNINSTALL_DIR}/librarycopies.cpp
      ${PYM_UNINSTALL_DIR}/feedbackdialog.cpp)
  pym_executable_common(${name})
  target_link_libraries(${name} PRIVATE pym_scriptengine ole32 shlwapi)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME Uninstall)
  pym_edition_resource(${name} edition_rc)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_icon.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "128 ICON \"${PYM_ICON}\"\n${edition_rc}\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${PYM_ICON};${edition_rc_FILES}")
  target_sources(${name} PRIVATE ${rc})
  add_dependencies(${name} pym_icon)
endfunction()

# Sets <out_var> to the VERSIONINFO resource text of an executable: version a.b.c.d, file name without ".exe",
# description; company, copyright and product name from the edition.
function(pym_version_info out_var version file_name description)
  string(REPLACE "." "," version_commas "${version}")
  string(CONFIGURE [[
VS_VERSION_INFO VERSIONINFO
FILEVERSION @version_commas@
PRODUCTVERSION @version_commas@
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "080404b0"
    BEGIN
      VALUE "CompanyName", "@PYM_COMPANY_NAME@"
      VALUE "FileDescription", "@description@"
      VALUE "FileVersion", "@version@"
      VALUE "InternalName", "@file_name@"
      VALUE "LegalCopyright", "@PYM_LEGAL_COPYRIGHT@"
      VALUE "OriginalFilename", "@file_name@.exe"
      VALUE "ProductName", "@PYM_PRODUCT_NAME@"
      VALUE "ProductVersion", "@version@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0804, 1200
  END
END
]] text @ONLY)
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Packs the skin folder <skin_dir> once into a zip (cmake/pack_skin.py: its files and what its images.py draws)
# and sets <out_var> to the zip; adds a dependency of <target> on it. A skin's images.py may build on the product
# skin's drawings, so every skin depends on those too.
set(PYM_SKIN_DIR ${PYM_RES_DIR}/skin)
function(pym_skin_zip target skin_dir out_var)
  get_filename_component(skin_dir "${skin_dir}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${skin_dir})
  string(MAKE_C_IDENTIFIER "${rel}" id)
  set(zip ${CMAKE_BINARY_DIR}/skins/${id}.zip)
  get_property(done GLOBAL PROPERTY PYM_SKIN_${id})
  if(NOT done)
    set_property(GLOBAL PROPERTY PYM_SKIN_${id} TRUE)
    file(GLOB_RECURSE skin_files CONFIGURE_DEPENDS ${skin_dir}/*)
    list(FILTER skin_files EXCLUDE REGEX "/__pycache__/")
    add_custom_command(OUTPUT ${zip}
        COMMAND ${PYM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/pack_skin.py ${skin_dir} ${zip}
        DEPENDS ${skin_files} ${PYM_SKIN_DIR}/images.py ${CMAKE_SOURCE_DIR}/cmake/pack_skin.py
        COMMENT "Packing the skin ${rel}")
    add_custom_target(pym_skin_${id} DEPENDS ${zip})
  endif()
  add_dependencies(${target} pym_skin_${id})
  set(${out_var} ${zip} PARENT_SCOPE)
endfunction()

# pym_add_installer(NAME SETTINGS file INSTALL file... UNINSTALL file... [PAYLOAD_DIR folder] [VERSION a.b.c.d]
#                   [OUTPUT_NAME name] [SKIN folder] [EXTRA_RC line...] [TEST_HOOK]
#                   [PAYLOAD_DEPENDS file...])
# An installer executable: the engine with the three scripts (compiled; several sources of one script make one
# chunk that runs them in order) and their digests (type SHA256, same names), the payload folder packed as the
# _7Z resource "APP.7Z", the window's skin packed as ZIP/249 (SKIN: a skin folder, by default the product's),
# icon 128, version information. EXTRA_RC lines are added to the resources as they are;
# @PAYLOAD@ in them names the packed payload. PAYLOAD_DEPENDS: build outputs that fill the payload folder.
# TEST_HOOK: a test edition whose window answers the end-to-end tests' query message. SKIN NONE: no skin at all.
function(pym_add_installer name)
  cmake_parse_arguments(ARG "TEST_HOOK" "SETTINGS;VERSION;OUTPUT_NAME;PAYLOAD_DIR;SKIN"
                        "INSTALL;UNINSTALL;EXTRA_RC;PAYLOAD_DEPENDS" ${ARGN})
  foreach(required SETTINGS INSTALL UNINSTALL)
    if(NOT ARG_${required})
      message(FATAL_ERROR "pym_add_installer(${name}): ${required} is required")
    endif()
  endforeach()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name})
  endif()
  if(NOT ARG_SKIN)
    set(ARG_SKIN ${PYM_SKIN_DIR})
  endif()

  add_executable(${name} WIN32)
  if(ARG_TEST_HOOK)
    pym_executable_common(${name} DLL_SEARCH_INIT pym_dllsearch_init_test_installer)
  else()
    pym_executable_common(${name} DLL_SEARCH_INIT pym_dllsearch_init_installer)
  endif()
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:pym_installer_main>)
  target_link_libraries(${name} PRIVATE pym_installer_core)
  if(ARG_TEST_HOOK)
    # Test editions only: the window answers the tests' read-only queries (never in a product).
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/uikit/testhook.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/uikit/testhook_autoinstall.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/uikit)
  endif()
  pym_edition_resource(${name} edition_rc)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  add_dependencies(${name} pym_icon)

  pym_script_chunk(${name} "${ARG_SETTINGS}" settings_chunk)
  pym_script_chunk(${name} "${ARG_INSTALL}" install_chunk)
  pym_script_chunk(${name} "${ARG_UNINSTALL}" uninstall_chunk)
  if(ARG_SKIN STREQUAL "NONE")
    set(skin_rc "")  # a test edition without a window skin
  else()
    pym_skin_zip(${name} ${ARG_SKIN} skin_zip)
    set(skin_rc "249 ZIP \"${skin_zip}\"")
  endif()

  set(payload_rc "")
  set(payload "")
  if(ARG_PAYLOAD_DIR)
    get_filename_component(payload_dir "${ARG_PAYLOAD_DIR}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(payload ${CMAKE_CURRENT_BINARY_DIR}/${name}_payload.7z)
    file(GLOB_RECURSE payload_files CONFIGURE_DEPENDS ${payload_dir}/*)
    add_custom_command(OUTPUT ${payload}
        COMMAND ${PYM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/pack_payload.py ${payload_dir} ${payload}
        DEPENDS ${payload_files} ${ARG_PAYLOAD_DEPENDS} ${CMAKE_SOURCE_DIR}/cmake/pack_payload.py
        COMMENT "Packing the payload of ${name}")
    set(payload_rc "APP.7Z _7Z \"${payload}\"")
    target_sources(${name} PRIVATE ${payload})
  endif()
  string(REPLACE "@PAYLOAD@" "${payload}" extra_rc "${ARG_EXTRA_RC}")
  string(REPLACE ";" "\n" extra_rc "${extra_rc}")

  pym_version_info(version_info ${ARG_VERSION} ${ARG_OUTPUT_NAME} "${PYM_PRODUCT_NAME} Installer")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_installer.rc)
  file(CONFIGURE OUTPUT ${rc} @ONLY CONTENT [[
// Generated: the resources of one installer executable.
#include <windows.h>

128 ICON "@PYM_ICON@"
GLOBAL_VAR.LUAC LUA "@settings_chunk@"
INSTSCRIPT.LUAC LUA "@install_chunk@"
UNINSTSCRIPT.LUAC LUA "@uninstall_chunk@"
GLOBAL_VAR.LUAC SHA256 "@settings_chunk_SHA256@"
INSTSCRIPT.LUAC SHA256 "@install_chunk_SHA256@"
UNINSTSCRIPT.LUAC SHA256 "@uninstall_chunk_SHA256@"
@edition_rc@
@skin_rc@
@payload_rc@
@extra_rc@

@version_info@
]])
  target_sources(${name} PRIVATE ${rc})
  # The loader looks names up in upper-case order; windres writes them in lower-case order.
  add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${PYM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/peresources.py sort $<TARGET_FILE:${name}>)
  set(rc_inputs ${PYM_ICON} ${settings_chunk} ${install_chunk} ${uninstall_chunk} ${payload} ${skin_zip}
      ${settings_chunk_SHA256} ${install_chunk_SHA256} ${uninstall_chunk_SHA256} ${edition_rc_FILES})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${rc_inputs}")
endfunction()
