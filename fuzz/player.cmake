# Readers of outside bytes in the toolkit's live player: the heads of
# requests its local server answers.
tw_fuzz_target(player_request platform_ui)
