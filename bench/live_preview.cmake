# An edit shown by the live preview (compose + load in the kept page until
# the movie plays), beside composing alone, and the memory and processor the
# preview takes while it plays the shipped example at 10000 x 10000 beside
# 640 x 480, on Qt's offscreen plugin.
if(TARGET form_preview AND TARGET platform_ui_qt_player)
  find_package(Qt6 COMPONENTS WebEngineCore)
  add_executable(live_preview_bench live_preview_bench.cpp ${CMAKE_SOURCE_DIR}/app/tests/kit/template_kit.cpp)
  tw_strict_warnings(live_preview_bench)
  target_link_libraries(live_preview_bench PRIVATE form_preview platform_ui_qt platform_ui_qt_player ascompiler
    Qt6::WebEngineCore benchmark::benchmark)
  target_compile_definitions(live_preview_bench PRIVATE "TW_PROGRAM_DIR=TwBuildPath(\"app\")")
  if(TARGET content)
    add_dependencies(live_preview_bench content)
  endif()
endif()
