add_executable(clipart_bench ${CMAKE_CURRENT_SOURCE_DIR}/clipart_bench.cpp)
target_link_libraries(clipart_bench PRIVATE app benchmark::benchmark)
target_compile_definitions(clipart_bench PRIVATE "TW_BENCH_DATA_DIR=TwBuildPath(\"bench-data/clipart\")")
tw_strict_warnings(clipart_bench)
