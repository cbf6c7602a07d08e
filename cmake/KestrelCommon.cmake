# Shared build settings: warnings, sanitizers, third-party locations.
find_package(Threads REQUIRED)

# The dynamic-type (vptr) check is left out: JavaScriptCore releases std::shared_ptr objects of its
# own through the out-of-line release function, which the dynamic linker resolves to the copy in our
# sanitized program, and that copy cannot see the library's types, so it reports valid objects of
# the web engine as having an invalid vptr and ends the window.
if(KESTREL_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

# Boost.JSON is used header-only. On the MinGW build the system include folder must not be
# searched as a whole (it holds Linux headers), so a folder exposing only boost/ is made.
if(WIN32)
  set(KESTREL_BOOST_ROOT "${CMAKE_BINARY_DIR}/boost-include")
  if(NOT EXISTS "${KESTREL_BOOST_ROOT}/boost")
    file(MAKE_DIRECTORY "${KESTREL_BOOST_ROOT}")
    file(CREATE_LINK /usr/include/boost "${KESTREL_BOOST_ROOT}/boost" SYMBOLIC)
  endif()
else()
  find_path(KESTREL_BOOST_ROOT boost/json/src.hpp REQUIRED)
endif()

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
  # The desktop's notification service, over D-Bus.
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  # The web requests' library: its header at build time; the library itself is loaded by this
  # versioned name when the first request needs it (the same name since libcurl 7.16).
  find_package(CURL REQUIRED)
  set(KESTREL_CURL_SONAME libcurl.so.4)
endif()

# Our own code builds with every warning as an error.
function(kestrel_strict target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  elseif(KESTREL_FUZZ)
    # The fuzz build uses another compiler, whose extra warnings are not this build's to enforce.
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # GCC 12 reports std::string concatenation at -O3 as overlapping copies (a compiler fault).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()

# A static library of one subsystem, with the shared include root.
function(kestrel_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  kestrel_strict(${name})
endfunction()

# The Windows version resource of the program (company, description, product, version).
if(WIN32)
  enable_language(RC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${CMAKE_BINARY_DIR}/kestrel_version.rc @ONLY)
  add_library(kestrel_version_resource OBJECT ${CMAKE_BINARY_DIR}/kestrel_version.rc)
endif()
# Adds the version resource to a Windows executable; nothing elsewhere.
function(kestrel_version_resource target)
  if(WIN32)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:kestrel_version_resource>)
  endif()
endfunction()
