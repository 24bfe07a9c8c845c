add_executable(cmyk_bench ${CMAKE_CURRENT_SOURCE_DIR}/cmyk_bench.cpp)
target_link_libraries(cmyk_bench PRIVATE imaging_io benchmark::benchmark)
tw_strict_warnings(cmyk_bench)
