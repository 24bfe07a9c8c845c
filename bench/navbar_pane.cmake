# Painting the main window's navigation pane beside a plain fill of the
# same surface.
add_executable(navbar_pane_bench ${CMAKE_CURRENT_SOURCE_DIR}/navbar_pane_bench.cpp)
tw_strict_warnings(navbar_pane_bench)
target_include_directories(navbar_pane_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(navbar_pane_bench PRIVATE navbar benchmark::benchmark)
