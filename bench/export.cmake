# GIF and AVI export of the shipped examples and effects and of a movie of
# moving circles, each beside the movie's own duration.
add_executable(export_bench export_bench.cpp)
tw_strict_warnings(export_bench)
target_link_libraries(export_bench PRIVATE app benchmark::benchmark)
target_compile_definitions(export_bench PRIVATE "TW_PROGRAM_DIR=TwBuildPath(\"app\")")
if(TARGET content)
  add_dependencies(export_bench content)
endif()
