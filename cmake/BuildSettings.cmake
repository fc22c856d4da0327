# Settings that are fixed when the program is built. Each one comes from a CMake cache variable
# or, when that is empty, from the environment variable of the same name. Development builds get
# clearly fake loopback values and a fresh update key pair; release builds refuse those.

option(PENMAR_RELEASE "Build for release: refuse missing or development settings" OFF)
# scripts/dev builds the program this way, beside the Vite development server it starts.
option(PENMAR_DEV_SERVER "Development only: load the page from the Vite development server at http://127.0.0.1:1420/" OFF)

set(PENMAR_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(PENMAR_DEV_SETTINGS_DIR ${CMAKE_BINARY_DIR}/dev-settings)

function(penmar_setting name dev_value description)
  set(${name} "" CACHE STRING "${description}")
  set(value "${${name}}")
  if(value STREQUAL "" AND DEFINED ENV{${name}})
    set(value "$ENV{${name}}")
  endif()
  if(value STREQUAL "")
    if(PENMAR_RELEASE)
      message(FATAL_ERROR "${name} must be set for a release build (${description})")
    endif()
    set(value "${dev_value}")
  endif()
  set(${name}_VALUE "${value}" PARENT_SCOPE)
endfunction()

set(PENMAR_DEV_IDENTIFIER "local.penmar.studio.dev")
set(PENMAR_DEV_UPDATE_ENDPOINT "https://127.0.0.1:8443/update/{{target}}/{{current_version}}")

penmar_setting(PENMAR_IDENTIFIER "${PENMAR_DEV_IDENTIFIER}" "reverse-domain identifier; names the data folder")
penmar_setting(PENMAR_UPDATE_ENDPOINT "${PENMAR_DEV_UPDATE_ENDPOINT}" "self-update endpoint")
penmar_setting(PENMAR_UPDATE_PUBKEY "" "base64 text of the minisign public key file of the update packages")
penmar_setting(PENMAR_AUTHORS "Penmar Studio developers" "authors text of the package information")
penmar_setting(PENMAR_DESCRIPTION "A desktop writing environment for novelists" "one-line description")

if(NOT PENMAR_IDENTIFIER_VALUE MATCHES "^[A-Za-z][A-Za-z0-9-]*(\\.[A-Za-z0-9][A-Za-z0-9-]*)+$")
  message(FATAL_ERROR "PENMAR_IDENTIFIER must be in reverse-domain form, got '${PENMAR_IDENTIFIER_VALUE}'")
endif()
if(NOT PENMAR_UPDATE_ENDPOINT_VALUE MATCHES "^https://[^/]+/.*update/\\{\\{target\\}\\}/\\{\\{current_version\\}\\}$")
  message(FATAL_ERROR "PENMAR_UPDATE_ENDPOINT must be an https address ending in /update/{{target}}/{{current_version}}")
endif()
if(PENMAR_RELEASE)
  if(PENMAR_IDENTIFIER_VALUE STREQUAL PENMAR_DEV_IDENTIFIER)
    message(FATAL_ERROR "PENMAR_IDENTIFIER is the development value; set the real identifier for a release build")
  endif()
  if(PENMAR_UPDATE_ENDPOINT_VALUE MATCHES "^https://(127\\.|localhost|\\[::1\\])")
    message(FATAL_ERROR "PENMAR_UPDATE_ENDPOINT points at this machine; set the real endpoint for a release build")
  endif()
endif()

# A development build generates its own update key pair once per build folder; the secret half stays
# in the build folder for the update test double and is never compiled into the program.
set(dev_pubkey_file ${PENMAR_DEV_SETTINGS_DIR}/update_public_key.txt)
set(dev_secret_file ${PENMAR_DEV_SETTINGS_DIR}/update_secret_key.hex)
if(PENMAR_UPDATE_PUBKEY_VALUE STREQUAL "")
  if(NOT EXISTS ${dev_pubkey_file})
    file(MAKE_DIRECTORY ${PENMAR_DEV_SETTINGS_DIR})
    set(key_args generate ${dev_pubkey_file} ${dev_secret_file})
  endif()
else()
  set(key_args check "${PENMAR_UPDATE_PUBKEY_VALUE}")
endif()
if(DEFINED key_args)
  try_run(key_run key_compiled
    SOURCES ${CMAKE_SOURCE_DIR}/cmake/minisign_key_tool.cpp
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${SODIUM_INCLUDE_DIRS}"
    LINK_LIBRARIES ${SODIUM_LINK_LIBRARIES}
    CXX_STANDARD 20
    COMPILE_OUTPUT_VARIABLE key_compile_output
    RUN_OUTPUT_VARIABLE key_output
    ARGS ${key_args})
  if(NOT key_compiled)
    message(FATAL_ERROR "Could not build the update key tool:\n${key_compile_output}")
  endif()
  if(NOT key_run EQUAL 0)
    message(FATAL_ERROR "PENMAR_UPDATE_PUBKEY: ${key_output}")
  endif()
endif()
if(PENMAR_UPDATE_PUBKEY_VALUE STREQUAL "")
  file(READ ${dev_pubkey_file} PENMAR_UPDATE_PUBKEY_VALUE)
  string(STRIP "${PENMAR_UPDATE_PUBKEY_VALUE}" PENMAR_UPDATE_PUBKEY_VALUE)
endif()

if(PENMAR_RELEASE)
  set(PENMAR_RELEASE_CPP true)
else()
  set(PENMAR_RELEASE_CPP false)
endif()
# A release build always shows the page compiled into it.
if(PENMAR_DEV_SERVER AND PENMAR_RELEASE)
  message(FATAL_ERROR "PENMAR_DEV_SERVER is for development only; a release build cannot load its page from a development server")
endif()
if(PENMAR_DEV_SERVER)
  set(PENMAR_DEV_SERVER_URL "http://127.0.0.1:1420/")
else()
  set(PENMAR_DEV_SERVER_URL "")
endif()
foreach(text PENMAR_AUTHORS_VALUE PENMAR_DESCRIPTION_VALUE)
  if(${text} MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${text} must not contain quotes or backslashes")
  endif()
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.hpp.in ${PENMAR_GENERATED_DIR}/penmar/build_settings.hpp @ONLY)
