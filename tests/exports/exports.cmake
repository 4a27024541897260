# Export tables: the UDF module holds exactly its seven entry points (with their ordinals on
# Windows), the UDR module only the UDR engine's plugin entry point.
set(KELMAR_UDF_EXPORTS
  1:Kl_GetSharePath 2:Kl_LowerCase 3:Kl_UpperCase 4:Kl_StrConvLowerWide 5:Kl_StrConvUpperWide
  6:Kl_StrConvWide 7:Kl_StrConvHalf)
if(WIN32)
  set(export_tool ${CMAKE_OBJDUMP})
else()
  set(export_tool ${CMAKE_NM})
  list(TRANSFORM KELMAR_UDF_EXPORTS REPLACE "^[0-9]+:" "")  # ELF has no ordinals
endif()
set(check_exports ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh)
add_test(NAME exports_udf
  COMMAND bash ${check_exports} $<TARGET_FILE:fb_udf_kelmar> ${export_tool} ${KELMAR_UDF_EXPORTS})
if(TARGET fb_udr_kelmar)
  add_test(NAME exports_udr
    COMMAND bash ${check_exports} $<TARGET_FILE:fb_udr_kelmar> ${export_tool} firebird_udr_plugin)
endif()
