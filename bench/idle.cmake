# What the program costs while nothing happens: its main window with the
# preview showing a still movie, hidden, and minimised, beside a bare Qt
# window left open, on Qt's offscreen plugin.
# (bare_qt_window comes with ui.cmake, read after this file.)
if(TARGET tamblewick AND TARGET platform_ui_qt_player)
  add_executable(idle_bench idle_bench.cpp)
  tw_strict_warnings(idle_bench)
  target_link_libraries(idle_bench PRIVATE tamblewick_main form_preview platform_ui_qt platform_ui_qt_player pictures
                        benchmark::benchmark)
  target_compile_definitions(idle_bench PRIVATE "TW_BARE_QT_PROGRAM=TwBuildPath(\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:bare_qt_window>,${CMAKE_BINARY_DIR}>\")"
                                                "TW_PROGRAM_DIR=TwBuildPath(\"app\")")
  add_dependencies(idle_bench bare_qt_window content)
endif()
