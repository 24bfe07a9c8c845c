# The start's scan of the shipped templates, with what the last start kept
# of them beside reading each whole.
if(TARGET content)
  add_executable(templates_bench templates_bench.cpp)
  tw_strict_warnings(templates_bench)
  target_link_libraries(templates_bench PRIVATE app benchmark::benchmark)
  target_compile_definitions(templates_bench PRIVATE "TW_PROGRAM_DIR=TwBuildPath(\"app\")")
  add_dependencies(templates_bench content)
endif()
