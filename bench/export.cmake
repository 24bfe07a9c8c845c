# GIF and AVI export of a 60-second movie, beside the movie's own duration.
add_executable(export_bench export_bench.cpp)
tw_strict_warnings(export_bench)
target_link_libraries(export_bench PRIVATE app benchmark::benchmark)
