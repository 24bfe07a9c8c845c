add_executable(acquire_bench ${CMAKE_CURRENT_SOURCE_DIR}/acquire_bench.cpp)
target_link_libraries(acquire_bench PRIVATE imaging_io benchmark::benchmark)
tw_strict_warnings(acquire_bench)
