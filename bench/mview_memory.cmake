# The multi-image view's memory on files that ask much of it, beside
# ImageMagick and FFmpeg reading the same files.
add_executable(mview_memory_bench ${CMAKE_CURRENT_SOURCE_DIR}/mview_memory_bench.cpp)
target_link_libraries(mview_memory_bench PRIVATE imaging_io)
tw_strict_warnings(mview_memory_bench)
target_compile_definitions(mview_memory_bench PRIVATE "TW_BAD_INPUT_DIR=TwSharedPath(\"reference-files/bad-input\")")
