add_executable(mview_thumbs_bench ${CMAKE_CURRENT_SOURCE_DIR}/mview_thumbs_bench.cpp)
target_link_libraries(mview_thumbs_bench PRIVATE imaging_io benchmark::benchmark)
target_compile_definitions(mview_thumbs_bench PRIVATE "TW_BENCH_DATA_DIR=TwBuildPath(\"bench-data/mview_thumbs\")")
tw_strict_warnings(mview_thumbs_bench)
