# The rich text reader on a long document of paragraph marks beside a
# document LibreOffice wrote.
add_executable(rtf_bench ${CMAKE_CURRENT_SOURCE_DIR}/rtf_bench.cpp)
target_link_libraries(rtf_bench PRIVATE platform benchmark::benchmark)
target_include_directories(rtf_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(rtf_bench PRIVATE TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
tw_strict_warnings(rtf_bench)
