# Share lookups under Wine with the test netapi32.dll (Wine's own answers every share with 2310).
# The test DLL lives in a folder of its own, with copies of the test program, the module and the
# test ib_util.dll, so no other run (and nothing taken from bin/) ever sees it.
add_library(test_netapi32 SHARED support/test_netapi32.cpp support/test_netapi32.def)
set_target_properties(test_netapi32 PROPERTIES OUTPUT_NAME netapi32 PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/share_fake_netapi)
target_link_options(test_netapi32 PRIVATE ${KELMAR_STATIC_RUNTIME})
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The .def names are undecorated, as the module imports them; on i686 they stand for the
  # stdcall symbols NetShareGetInfo@16 and NetApiBufferFree@4.
  target_link_options(test_netapi32 PRIVATE -Wl,--enable-stdcall-fixup)
endif()

set(KELMAR_SHARE_FAKE_DIR ${CMAKE_BINARY_DIR}/share_fake_netapi)
add_custom_target(share_fake_netapi_folder ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kelmar_unit_tests>
    $<TARGET_FILE:fb_udf_kelmar> $<TARGET_FILE:test_ib_util> ${KELMAR_SHARE_FAKE_DIR}
  DEPENDS kelmar_unit_tests fb_udf_kelmar test_ib_util test_netapi32)

# Only the share tests run against it; the DLL override makes Wine take it over its own.
foreach(run "en_US;en_US.UTF-8;1252" "ja_JP;ja_JP.UTF-8;932")
  list(GET run 0 name)
  list(GET run 1 locale)
  list(GET run 2 code_page)
  add_test(NAME share_fake_netapi_${name}
    COMMAND ${KELMAR_WINE} ${KELMAR_SHARE_FAKE_DIR}/kelmar_unit_tests.exe --gtest_filter=*ShareLookup*)
  set_tests_properties(share_fake_netapi_${name} PROPERTIES ENVIRONMENT
    "LC_ALL=${locale};LOCPATH=${KELMAR_LOCALES};KELMAR_EXPECT_CODE_PAGE=${code_page};KELMAR_SHARE_FAKE=1;WINEDLLOVERRIDES=netapi32=n;WINEPREFIX=${KELMAR_WINEPREFIX};WINEDEBUG=-all")
endforeach()
