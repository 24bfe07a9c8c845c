# What the program costs while nothing happens: the preview window with a
# still movie shown, hidden and minimised, beside a bare Qt window left
# open, on Qt's offscreen plugin.
if(TARGET form_preview AND TARGET platform_ui_qt_player AND TARGET tamblewick)
  add_executable(idle_bench idle_bench.cpp ${CMAKE_SOURCE_DIR}/app/tests/kit/template_kit.cpp)
  tw_strict_warnings(idle_bench)
  target_link_libraries(idle_bench PRIVATE form_preview platform_ui_qt platform_ui_qt_player ascompiler benchmark::benchmark)
  target_compile_definitions(idle_bench PRIVATE TW_BARE_QT_PROGRAM="$<TARGET_FILE:bare_qt_window>")
  add_dependencies(idle_bench bare_qt_window)
endif()
