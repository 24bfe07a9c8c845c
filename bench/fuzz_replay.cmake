# The entry points of the fuzz targets that load whole files through the
# libraries' own paths, built as plain programs (fuzz_replay_<target> FILE...)
# so that scripts/bad-input-figures.sh can measure a load's memory and time
# without libFuzzer's and the sanitizers' share.
foreach(pair imaging_ico:imaging_io imaging_png:imaging_io imaging_gif:imaging_io imaging_layers:imaging_io
             imaging_mview_frames:imaging_io imaging_metafile:imaging_io imaging_tiff:imaging_io
             imaging_jpeg2000:imaging_io emf_reader:movie gif_reader_fuzz:pictures png_object:pictures
             swf_file:swf regexpr_fuzz:controls rtf_reader:platform)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 target)
  list(GET pair 1 library)
  add_executable(fuzz_replay_${target} ${CMAKE_SOURCE_DIR}/fuzz/${target}.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_replay_main.cpp)
  target_link_libraries(fuzz_replay_${target} PRIVATE ${library})
  target_include_directories(fuzz_replay_${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # Measured as the program loads, not judged: the unit adds no budget of its own (fuzz/fuzz_input.h).
  target_compile_definitions(fuzz_replay_${target} PRIVATE TW_FUZZ_REPLAY)
  tw_strict_warnings(fuzz_replay_${target})
endforeach()
