# Readers of outside bytes in the image library's extras.
tw_fuzz_target(video_file imaging_extra)
tw_fuzz_target(imaging_vector_objects imaging_extra)
tw_fuzz_target(imaging_memo_clipboard imaging_extra)
