# Share lookups against a private smbd on 127.0.0.1:445 (run_share_tests.sh): the unit tests of
# the share service and the same lookups through SQL. Needs root; otherwise reported skipped.
add_test(NAME share_smbd
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/share/run_share_tests.sh ${CMAKE_BINARY_DIR})
# Port 445 is the machine's; the SQL step loads the module into the uninstrumented engine.
set_tests_properties(share_smbd PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE
  RESOURCE_LOCK smb_port_445 LABELS "sql;share" TIMEOUT 900
  ENVIRONMENT "LOCPATH=${KELMAR_LOCALES}")
