# An edit shown by the live preview (compose + load in the kept page until
# the movie plays), beside composing alone, on Qt's offscreen plugin.
if(TARGET form_preview AND TARGET platform_ui_qt_player)
  add_executable(live_preview_bench live_preview_bench.cpp ${CMAKE_SOURCE_DIR}/app/tests/kit/template_kit.cpp)
  tw_strict_warnings(live_preview_bench)
  target_link_libraries(live_preview_bench PRIVATE form_preview platform_ui_qt platform_ui_qt_player ascompiler benchmark::benchmark)
endif()
