# The Windows benchmark program of two builds of the module (wine_dll_bench.sh runs it under
# Wine), in a folder of its own with the ib_util.dll both modules bind to there.
set(KELMAR_WINE_BENCH_DIR ${CMAKE_BINARY_DIR}/wine-bench)
add_library(kelmar_bench_ib_util SHARED wine_ib_util.cpp wine_ib_util.def)
set_target_properties(kelmar_bench_ib_util PROPERTIES OUTPUT_NAME ib_util PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${KELMAR_WINE_BENCH_DIR})
add_executable(kelmar_wine_dll_bench wine_dll_bench.cpp)
set_target_properties(kelmar_wine_dll_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KELMAR_WINE_BENCH_DIR})
foreach(target kelmar_bench_ib_util kelmar_wine_dll_bench)
  target_link_options(${target} PRIVATE ${KELMAR_STATIC_RUNTIME})
endforeach()
