# The export writers' work on one captured frame (GIF and AVI).
add_executable(frame_encode_bench frame_encode_bench.cpp)
tw_strict_warnings(frame_encode_bench)
target_link_libraries(frame_encode_bench PRIVATE app benchmark::benchmark)
