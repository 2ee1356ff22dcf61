# What the mingw-w64 cross build takes from this Debian machine. Header-only
# libraries come from the host's include folder, but only their own folders (the
# rest of /usr/include is glibc's and must stay out); qrcodegen, utf8proc,
# libsodium and GoogleTest are built from source, since Debian ships them for
# Linux only.
set(MV_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${MV_HOST_HEADERS})
foreach(dir boost nlohmann)
  if(NOT EXISTS ${MV_HOST_HEADERS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${MV_HOST_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
target_include_directories(Boost::headers SYSTEM INTERFACE ${MV_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${MV_HOST_HEADERS})

# The same release as the Linux package (scripts/build-windows fetches its source).
set(MV_QRCODEGEN_SOURCE "" CACHE PATH "Folder holding qrcodegen.cpp and qrcodegen.hpp")
if(NOT EXISTS "${MV_QRCODEGEN_SOURCE}/qrcodegen.cpp")
  message(FATAL_ERROR "MV_QRCODEGEN_SOURCE must name the folder of qrcodegen.cpp (scripts/build-windows fetches it)")
endif()
add_library(mv_qrcodegen STATIC ${MV_QRCODEGEN_SOURCE}/qrcodegen.cpp)
target_include_directories(mv_qrcodegen SYSTEM PUBLIC ${MV_QRCODEGEN_SOURCE})
target_compile_options(mv_qrcodegen PRIVATE -w)

set(MV_UTF8PROC_SOURCE "" CACHE PATH "Folder holding utf8proc.c, utf8proc.h and utf8proc_data.c")
if(NOT EXISTS "${MV_UTF8PROC_SOURCE}/utf8proc_data.c")
  message(FATAL_ERROR "MV_UTF8PROC_SOURCE must name the folder of utf8proc.c (scripts/build-windows fetches it)")
endif()
# utf8proc.c includes utf8proc_data.c itself; linked statically into the programs.
add_library(mv_utf8proc STATIC ${MV_UTF8PROC_SOURCE}/utf8proc.c)
target_include_directories(mv_utf8proc SYSTEM PUBLIC ${MV_UTF8PROC_SOURCE})
target_compile_definitions(mv_utf8proc PUBLIC UTF8PROC_STATIC)
target_compile_options(mv_utf8proc PRIVATE -w)

# libsodium as its own Visual Studio project builds it: every source, no
# configure step, the portable code paths (no CPU-specific ones are enabled
# without configure's checks). Debian's patches are applied by the script.
set(MV_SODIUM_SOURCE "" CACHE PATH "libsodium's unpacked source tree")
if(NOT EXISTS "${MV_SODIUM_SOURCE}/src/libsodium/include/sodium/version.h")
  message(FATAL_ERROR "MV_SODIUM_SOURCE must name libsodium's source tree (scripts/build-windows fetches it)")
endif()
file(GLOB_RECURSE MV_SODIUM_SOURCES CONFIGURE_DEPENDS ${MV_SODIUM_SOURCE}/src/libsodium/*.c)
add_library(mv_sodium STATIC ${MV_SODIUM_SOURCES})
target_include_directories(mv_sodium SYSTEM PUBLIC ${MV_SODIUM_SOURCE}/src/libsodium/include
                           PRIVATE ${MV_SODIUM_SOURCE}/src/libsodium/include/sodium)
target_compile_definitions(mv_sodium PUBLIC SODIUM_STATIC)
target_compile_options(mv_sodium PRIVATE -w)
target_link_libraries(mv_sodium PUBLIC advapi32)  # RtlGenRandom

if(MV_BUILD_TESTS)
  set(MV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Defines GTest::gtest, GTest::gtest_main and GTest::gmock as the Linux package does.
  add_subdirectory(${MV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
