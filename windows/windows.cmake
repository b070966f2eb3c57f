# The Windows build (windows/mingw-w64.cmake): one texmill.exe that needs no DLL beyond
# Windows' own. Its libraries are built from Debian's source packages into TEXMILL_WINDOWS_DEPS
# by windows/build-deps.sh (run here, reused when built), and linked statically with the C and
# C++ runtimes.
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build-deps.sh ${TEXMILL_WINDOWS_DEPS}
                RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0)
  message(FATAL_ERROR "windows/build-deps.sh failed")
endif()

add_compile_definitions(_FILE_OFFSET_BITS=64 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
add_link_options(-static -static-libgcc -static-libstdc++)

find_library(TEXMILL_ZLIB z REQUIRED)
find_library(TEXMILL_BZIP2 bz2 REQUIRED)
find_library(TEXMILL_LZMA lzma REQUIRED)
find_library(TEXMILL_LIBARCHIVE archive REQUIRED)
find_library(TEXMILL_LIBPNG png16 REQUIRED)
find_library(TEXMILL_LIBJPEG jpeg REQUIRED)
find_library(TEXMILL_LCMS2 lcms2 REQUIRED)
find_library(TEXMILL_IMAGEQUANT imagequant REQUIRED)
find_path(TEXMILL_DEPS_INCLUDE archive.h REQUIRED)

add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${TEXMILL_ZLIB}
                      INTERFACE_INCLUDE_DIRECTORIES ${TEXMILL_DEPS_INCLUDE})
add_library(LibArchive::LibArchive STATIC IMPORTED)
set_target_properties(LibArchive::LibArchive PROPERTIES IMPORTED_LOCATION ${TEXMILL_LIBARCHIVE}
                      INTERFACE_INCLUDE_DIRECTORIES ${TEXMILL_DEPS_INCLUDE}
                      INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
                      INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;${TEXMILL_BZIP2};${TEXMILL_LZMA}")
add_library(PNG::PNG STATIC IMPORTED)
set_target_properties(PNG::PNG PROPERTIES IMPORTED_LOCATION ${TEXMILL_LIBPNG}
                      INTERFACE_INCLUDE_DIRECTORIES ${TEXMILL_DEPS_INCLUDE}
                      INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_library(JPEG::JPEG STATIC IMPORTED)
set_target_properties(JPEG::JPEG PROPERTIES IMPORTED_LOCATION ${TEXMILL_LIBJPEG}
                      INTERFACE_INCLUDE_DIRECTORIES ${TEXMILL_DEPS_INCLUDE})
add_library(PkgConfig::LCMS2 STATIC IMPORTED)
set_target_properties(PkgConfig::LCMS2 PROPERTIES IMPORTED_LOCATION ${TEXMILL_LCMS2}
                      INTERFACE_INCLUDE_DIRECTORIES ${TEXMILL_DEPS_INCLUDE}
                      INTERFACE_COMPILE_DEFINITIONS CMS_NO_REGISTER_KEYWORD)

add_library(PkgConfig::IMAGEQUANT STATIC IMPORTED)
set_target_properties(PkgConfig::IMAGEQUANT PROPERTIES IMPORTED_LOCATION ${TEXMILL_IMAGEQUANT}
                      INTERFACE_INCLUDE_DIRECTORIES ${TEXMILL_DEPS_INCLUDE})

# stb_image is Debian's header (libstb-dev), its implementation compiled here once.
find_path(TEXMILL_STB_INCLUDE stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(texmill_stb_image STATIC ${CMAKE_CURRENT_LIST_DIR}/stb_image.cpp)
target_include_directories(texmill_stb_image SYSTEM PUBLIC ${TEXMILL_STB_INCLUDE})
target_compile_options(texmill_stb_image PRIVATE -w)
add_library(PkgConfig::STB INTERFACE IMPORTED)
set_target_properties(PkgConfig::STB PROPERTIES INTERFACE_LINK_LIBRARIES texmill_stb_image)

# GoogleTest from Debian's sources (libgtest-dev ships them), built with the program.
if(TEXMILL_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # (its own build defines GTest::gtest and GTest::gtest_main)
endif()
