# Counting and seeking video frames through the packet index beside decoding
# every frame up to the one wanted, and the multi-image view playing a long
# film beside decoding its frames, the references in the same run.
add_executable(video_import_bench ${CMAKE_CURRENT_SOURCE_DIR}/video_import_bench.cpp)
target_link_libraries(video_import_bench PRIVATE imaging_io benchmark::benchmark)
target_compile_definitions(video_import_bench PRIVATE "TW_BENCH_DATA_DIR=TwBuildPath(\"bench-data\")")
tw_strict_warnings(video_import_bench)
