# The SQL declaration scripts as scripts/declarations.sh writes them with its defaults, into
# <build>/sql: the install rules install these, and the test declarations_shipped checks that
# the copies in sql/ (which the demo and the tests read from a clone) are the same.
find_program(KELMAR_BASH bash REQUIRED)
set(KELMAR_DECLARATIONS_GENERATOR ${CMAKE_SOURCE_DIR}/scripts/declarations.sh)
set(KELMAR_DECLARATIONS_DIR ${CMAKE_BINARY_DIR}/sql)
set(KELMAR_DECLARATIONS)
foreach(name fb_udf_kelmar fb_udf_kelmar_drop fb_udr_kelmar fb_udr_kelmar_drop)
  list(APPEND KELMAR_DECLARATIONS ${KELMAR_DECLARATIONS_DIR}/${name}.sql)
endforeach()
add_custom_command(OUTPUT ${KELMAR_DECLARATIONS}
  COMMAND ${KELMAR_BASH} ${KELMAR_DECLARATIONS_GENERATOR} --write ${KELMAR_DECLARATIONS_DIR}
  DEPENDS ${KELMAR_DECLARATIONS_GENERATOR}
  COMMENT "Writing the SQL declarations with scripts/declarations.sh" VERBATIM)
add_custom_target(kelmar_declarations ALL DEPENDS ${KELMAR_DECLARATIONS})
