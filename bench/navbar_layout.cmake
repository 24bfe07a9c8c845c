# Laying out a navigation bar again (after a resize or a caption change),
# beside measuring the same link captions alone.
add_executable(navbar_layout_bench ${CMAKE_CURRENT_SOURCE_DIR}/navbar_layout_bench.cpp)
tw_strict_warnings(navbar_layout_bench)
target_link_libraries(navbar_layout_bench PRIVATE navbar benchmark::benchmark)
