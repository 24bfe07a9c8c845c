# The interface library's picture data: a bitmap's stream form (plain or
# run-length coded) and the PNG picture's streams (PNG or BMP).
tw_fuzz_target(lf_picture_stream navbar)
# The navigation bar's style sheets.
tw_fuzz_target(nb_style_sheet navbar)
# The navigation bar's layout files.
tw_fuzz_target(nb_layout_file navbar)
