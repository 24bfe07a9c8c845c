add_executable(work_budget_bench ${CMAKE_CURRENT_SOURCE_DIR}/work_budget_bench.cpp)
target_link_libraries(work_budget_bench PRIVATE imaging_io swf benchmark::benchmark)
tw_strict_warnings(work_budget_bench)
target_compile_definitions(work_budget_bench PRIVATE TW_SHARED_DIR="${TW_SHARED_DIR}")
