# The multi-image view's painting of a screen of thumbnails, beside cairo.
add_executable(mview_bench ${CMAKE_CURRENT_SOURCE_DIR}/mview_bench.cpp)
target_link_libraries(mview_bench PRIVATE imaging_core benchmark::benchmark)
tw_strict_warnings(mview_bench)
