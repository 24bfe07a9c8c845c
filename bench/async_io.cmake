add_executable(async_io_bench ${CMAKE_CURRENT_SOURCE_DIR}/async_io_bench.cpp)
target_link_libraries(async_io_bench PRIVATE imaging_io benchmark::benchmark)
target_compile_definitions(async_io_bench PRIVATE "TW_BENCH_DATA_DIR=TwBuildPath(\"bench-data/async_io\")")
tw_strict_warnings(async_io_bench)
