# Redrawing a laid-out navigation bar through the element painters, beside
# QPainter drawing the same picture.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(navbar_painter_bench ${CMAKE_CURRENT_SOURCE_DIR}/navbar_painter_bench.cpp)
tw_strict_warnings(navbar_painter_bench)
target_link_libraries(navbar_painter_bench PRIVATE navbar Qt6::Gui benchmark::benchmark)
