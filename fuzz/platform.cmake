tw_fuzz_target(riff_walker platform)
# The user's folder names of user-dirs.dirs.
tw_fuzz_target(xdg_user_dirs platform)
# The font look-ups a start keeps in the user's cache for the next.
tw_fuzz_target(kept_font_matches platform)
# The glyphs a start keeps in the user's cache for the next.
tw_fuzz_target(kept_glyphs platform)
tw_fuzz_target(rtf_reader platform)
tw_fuzz_target(file_type_icon platform)
# The heads of requests the loopback file server answers.
tw_fuzz_target(loopback_request platform)
