# Install rules: the module into the folder the Firebird server loads UDFs from, and the SQL
# declaration scripts (as scripts/declarations.sh writes them, see kelmar_declarations.cmake)
# with the generator itself beside the other shared data, <prefix>/share/fb_udf_kelmar.
#
# Firebird 3 on Debian loads UDFs from /usr/lib/<multiarch>/firebird/3.0/UDF (the folder of
# package firebird3.0-server-core, and what "UdfAccess = Restrict UDF" means there). For other
# layouts set KELMAR_UDF_INSTALL_DIR; a relative value is taken under CMAKE_INSTALL_PREFIX.
include(GNUInstallDirs)

if(WIN32)
  # A Windows Firebird keeps its UDF folder in its own install folder: install with
  # --prefix "<Firebird folder>".
  set(KELMAR_UDF_DEFAULT_DIR UDF)
else()
  set(KELMAR_MULTIARCH ${CMAKE_LIBRARY_ARCHITECTURE})
  if(NOT KELMAR_MULTIARCH)
    set(KELMAR_MULTIARCH ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
  endif()
  set(KELMAR_UDF_DEFAULT_DIR /usr/lib/${KELMAR_MULTIARCH}/firebird/3.0/UDF)
endif()
set(KELMAR_UDF_INSTALL_DIR ${KELMAR_UDF_DEFAULT_DIR} CACHE PATH
  "Folder the module is installed into: the Firebird server's UDF folder")

# A module library installs as LIBRARY on every platform.
install(TARGETS fb_udf_kelmar LIBRARY DESTINATION ${KELMAR_UDF_INSTALL_DIR})
# On Linux a share lookup runs the lookup program found beside the module.
if(TARGET kelmar_share_lookup)
  install(TARGETS kelmar_share_lookup RUNTIME DESTINATION ${KELMAR_UDF_INSTALL_DIR})
endif()
install(FILES ${KELMAR_DECLARATIONS_DIR}/fb_udf_kelmar.sql ${KELMAR_DECLARATIONS_DIR}/fb_udf_kelmar_drop.sql
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fb_udf_kelmar)
install(PROGRAMS ${KELMAR_DECLARATIONS_GENERATOR} DESTINATION ${CMAKE_INSTALL_DATADIR}/fb_udf_kelmar)

# The UDR module into the UDR engine's default module folder, <plugins>/udr.
if(TARGET fb_udr_kelmar)
  if(WIN32)
    set(KELMAR_UDR_DEFAULT_DIR plugins/udr)
  else()
    set(KELMAR_UDR_DEFAULT_DIR /usr/lib/${KELMAR_MULTIARCH}/firebird/3.0/plugins/udr)
  endif()
  set(KELMAR_UDR_INSTALL_DIR ${KELMAR_UDR_DEFAULT_DIR} CACHE PATH
    "Folder the UDR module is installed into: the UDR engine's module folder")
  install(TARGETS fb_udr_kelmar LIBRARY DESTINATION ${KELMAR_UDR_INSTALL_DIR})
  if(TARGET kelmar_share_lookup)
    install(TARGETS kelmar_share_lookup RUNTIME DESTINATION ${KELMAR_UDR_INSTALL_DIR})
  endif()
  install(FILES ${KELMAR_DECLARATIONS_DIR}/fb_udr_kelmar.sql ${KELMAR_DECLARATIONS_DIR}/fb_udr_kelmar_drop.sql
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fb_udf_kelmar)
endif()
