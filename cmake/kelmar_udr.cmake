# fb_udr_kelmar: the same functions as routines of Firebird's UDR engine (Firebird 3 and later).
# Firebird's C++ UDR headers (and the Boost preprocessor headers they use) come from the
# installed development packages. A cross build sees them through a folder of links in the
# build tree, since the MinGW sysroot holds no Firebird headers; they are platform-neutral.
find_path(KELMAR_FIREBIRD_INCLUDE firebird/UdrCppEngine.h
  PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
find_path(KELMAR_BOOST_INCLUDE boost/preprocessor/seq/for_each_i.hpp
  PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT KELMAR_FIREBIRD_INCLUDE OR NOT KELMAR_BOOST_INCLUDE)
  message(STATUS "fb_udr_kelmar not built: needs firebird-dev and libboost-dev")
  return()
endif()

kelmar_add_module(fb_udr_kelmar src/fb_udr_kelmar.cpp ${CMAKE_SOURCE_DIR}/src/fb_udr_kelmar.map)
# The UDR engine resolves 'fb_udr_kelmar!...' to fb_udr_kelmar.dll on Windows and to
# libfb_udr_kelmar.so on Linux.
if(WIN32)
  set_target_properties(fb_udr_kelmar PROPERTIES PREFIX "")
  set(headers ${CMAKE_BINARY_DIR}/udr-headers)
  file(MAKE_DIRECTORY ${headers})
  foreach(entry firebird ibase.h iberror.h)
    file(CREATE_LINK ${KELMAR_FIREBIRD_INCLUDE}/${entry} ${headers}/${entry} SYMBOLIC)
  endforeach()
  file(CREATE_LINK ${KELMAR_BOOST_INCLUDE}/boost ${headers}/boost SYMBOLIC)
  # After the sysroot's own headers, so they never shadow the C library's.
  target_compile_options(fb_udr_kelmar PRIVATE -idirafter ${headers})
endif()
