# Redrawing a bar in each view beside a plain fill of the same surface.
add_executable(navbar_views_bench ${CMAKE_CURRENT_SOURCE_DIR}/navbar_views_bench.cpp)
tw_strict_warnings(navbar_views_bench)
target_link_libraries(navbar_views_bench PRIVATE navbar benchmark::benchmark)
