add_executable(indexed_writers_bench ${CMAKE_CURRENT_SOURCE_DIR}/indexed_writers_bench.cpp)
target_link_libraries(indexed_writers_bench PRIVATE imaging_io benchmark::benchmark)
target_compile_definitions(indexed_writers_bench PRIVATE "TW_BENCH_DATA_DIR=TwBuildPath(\"bench-data\")")
tw_strict_warnings(indexed_writers_bench)
