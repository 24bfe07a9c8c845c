# Start-up of the program to its main window's first paint (offscreen),
# beside a bare Qt program that shows an empty widget and one that shows the
# first paint's texts and buttons in Qt's own widgets.
if(TARGET tamblewick)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(bare_qt_window bare_qt_window.cpp)
  target_link_libraries(bare_qt_window PRIVATE Qt6::Widgets)
  add_executable(qt_text_window qt_text_window.cpp)
  tw_strict_warnings(qt_text_window)
  target_link_libraries(qt_text_window PRIVATE Qt6::Widgets)
  add_executable(ui_bench ui_bench.cpp)
  tw_strict_warnings(ui_bench)
  # It says what the machine's fonts are: the first text's cost follows them.
  find_package(Fontconfig REQUIRED)
  target_link_libraries(ui_bench PRIVATE benchmark::benchmark Fontconfig::Fontconfig)
  target_compile_definitions(ui_bench PRIVATE "TW_PROGRAM=TwBuildPath(\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:tamblewick>,${CMAKE_BINARY_DIR}>\")"
                                              "TW_BARE_QT_PROGRAM=TwBuildPath(\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:bare_qt_window>,${CMAKE_BINARY_DIR}>\")"
                                              "TW_QT_TEXT_PROGRAM=TwBuildPath(\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:qt_text_window>,${CMAKE_BINARY_DIR}>\")")
  # The program starts as a user's does, with its shipped templates and
  # languages beside it.
  add_dependencies(ui_bench tamblewick bare_qt_window qt_text_window content)
endif()
