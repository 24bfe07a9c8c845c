# The JPEG 2000 reader beside OpenJPEG decoding the same code stream bare,
# the reference in the same run.
add_executable(jpeg2000_bench ${CMAKE_CURRENT_SOURCE_DIR}/jpeg2000_bench.cpp)
target_link_libraries(jpeg2000_bench PRIVATE imaging_io benchmark::benchmark)
tw_strict_warnings(jpeg2000_bench)
