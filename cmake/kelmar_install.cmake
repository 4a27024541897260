# Install rules: the module into the folder the Firebird server loads UDFs from, the UDR module
# into the UDR engine's module folder, and the SQL declaration scripts (as
# scripts/declarations.sh writes them, see kelmar_declarations.cmake) with the generator itself
# beside the other shared data, <prefix>/share/fb_udf_kelmar.
#
# On Linux the folders are those of the Firebird installed here: Debian keeps each version's root
# in /usr/lib/<multiarch>/firebird/<version> (3.0 on Debian 12; 3.0 and 4.0 on Debian 13), the
# newest one is taken (KELMAR_FIREBIRD_ROOT picks another). UDFs go to <root>/UDF (what
# "UdfAccess = Restrict UDF" means there), UDR modules to <root>/plugins/udr. For other layouts
# set KELMAR_UDF_INSTALL_DIR and KELMAR_UDR_INSTALL_DIR; a relative value is taken under
# CMAKE_INSTALL_PREFIX.
include(GNUInstallDirs)

if(WIN32)
  # A Windows Firebird keeps its UDF folder in its own install folder: install with
  # --prefix "<Firebird folder>".
  set(KELMAR_UDF_DEFAULT_DIR UDF)
  set(KELMAR_UDR_DEFAULT_DIR plugins/udr)
else()
  set(KELMAR_MULTIARCH ${CMAKE_LIBRARY_ARCHITECTURE})
  if(NOT KELMAR_MULTIARCH)
    set(KELMAR_MULTIARCH ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
  endif()
  # A root is a version's folder with an engine plugin in it.
  set(KELMAR_FIREBIRD_ROOTS_DIR /usr/lib/${KELMAR_MULTIARCH}/firebird)
  file(GLOB KELMAR_FIREBIRD_ENGINES ${KELMAR_FIREBIRD_ROOTS_DIR}/*/plugins/libEngine*.so)
  set(KELMAR_FIREBIRD_FOUND_ROOT ${KELMAR_FIREBIRD_ROOTS_DIR}/3.0)
  set(KELMAR_FIREBIRD_FOUND_VERSION 0)
  foreach(engine IN LISTS KELMAR_FIREBIRD_ENGINES)
    cmake_path(GET engine PARENT_PATH plugins)
    cmake_path(GET plugins PARENT_PATH root)
    cmake_path(GET root FILENAME version)
    if(version VERSION_GREATER KELMAR_FIREBIRD_FOUND_VERSION)
      set(KELMAR_FIREBIRD_FOUND_VERSION ${version})
      set(KELMAR_FIREBIRD_FOUND_ROOT ${root})
    endif()
  endforeach()
  set(KELMAR_FIREBIRD_ROOT ${KELMAR_FIREBIRD_FOUND_ROOT} CACHE PATH
    "Root folder of the Firebird server to install into")
  set(KELMAR_UDF_DEFAULT_DIR ${KELMAR_FIREBIRD_ROOT}/UDF)
  set(KELMAR_UDR_DEFAULT_DIR ${KELMAR_FIREBIRD_ROOT}/plugins/udr)
  cmake_path(GET KELMAR_FIREBIRD_ROOT FILENAME KELMAR_FIREBIRD_VERSION)
endif()
set(KELMAR_UDF_INSTALL_DIR ${KELMAR_UDF_DEFAULT_DIR} CACHE PATH
  "Folder the module is installed into: the Firebird server's UDF folder")
set(KELMAR_UDR_INSTALL_DIR ${KELMAR_UDR_DEFAULT_DIR} CACHE PATH
  "Folder the UDR module is installed into: the UDR engine's module folder")

# Firebird 4 and later ship with UdfAccess = None: say so where the module lands.
if(NOT WIN32 AND KELMAR_FIREBIRD_VERSION VERSION_GREATER_EQUAL 4)
  set(KELMAR_UDF_NOTE "Firebird ${KELMAR_FIREBIRD_VERSION}: \"UdfAccess = Restrict UDF\" in firebird.conf lets the server \
load UDF modules from the UDF folder of its root; without it Firebird 4 and 5 load none (UdfAccess = None). \
The supported way is UDR: ${KELMAR_UDR_INSTALL_DIR}/libfb_udr_kelmar.so, declared by fb_udr_kelmar.sql")
  message(STATUS "${KELMAR_UDF_NOTE}")
endif()

# A module library installs as LIBRARY on every platform.
install(TARGETS fb_udf_kelmar LIBRARY DESTINATION ${KELMAR_UDF_INSTALL_DIR})
# On Linux a share lookup runs the lookup program found beside the module.
if(TARGET kelmar_share_lookup)
  install(TARGETS kelmar_share_lookup RUNTIME DESTINATION ${KELMAR_UDF_INSTALL_DIR})
endif()
install(FILES ${KELMAR_DECLARATIONS_DIR}/fb_udf_kelmar.sql ${KELMAR_DECLARATIONS_DIR}/fb_udf_kelmar_drop.sql
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fb_udf_kelmar)
install(PROGRAMS ${KELMAR_DECLARATIONS_GENERATOR} DESTINATION ${CMAKE_INSTALL_DATADIR}/fb_udf_kelmar)

# The UDR module and its declarations.
if(TARGET fb_udr_kelmar)
  install(TARGETS fb_udr_kelmar LIBRARY DESTINATION ${KELMAR_UDR_INSTALL_DIR})
  if(TARGET kelmar_share_lookup)
    install(TARGETS kelmar_share_lookup RUNTIME DESTINATION ${KELMAR_UDR_INSTALL_DIR})
  endif()
  install(FILES ${KELMAR_DECLARATIONS_DIR}/fb_udr_kelmar.sql ${KELMAR_DECLARATIONS_DIR}/fb_udr_kelmar_drop.sql
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fb_udf_kelmar)
endif()
if(KELMAR_UDF_NOTE)
  install(CODE "message(STATUS [[${KELMAR_UDF_NOTE}]])")
endif()
