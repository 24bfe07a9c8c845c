add_executable(params_read_bench ${CMAKE_CURRENT_SOURCE_DIR}/params_read_bench.cpp)
target_link_libraries(params_read_bench PRIVATE imaging_io benchmark::benchmark)
target_compile_definitions(params_read_bench PRIVATE TW_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-data/params_read")
tw_strict_warnings(params_read_bench)
