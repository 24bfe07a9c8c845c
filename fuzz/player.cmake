# Readers of outside bytes in the toolkit's live player: the heads of
# requests its local server answers.
tw_fuzz_target(player_request platform_ui)

# The messages the preview's page sends over its web channel, where the
# plugin's player library is built (Qt's web engine and web channel found).
# Its objects and those of the plugin under it are linked here by name: an
# object library's objects reach only the targets that name it.
if(TARGET platform_ui_qt_player)
  tw_fuzz_target(player_channel platform_ui_qt_player_impl platform_ui_qt)
else()
  message(WARNING "The fuzz target player_channel is left out: Qt's WebEngineWidgets and WebChannel were not found")
endif()

# The real player's answers (JSON lines of the process that plays movies for
# the GIF and AVI export and the tests): headers, frames, trace lines and
# the frame files they name.
tw_fuzz_target(player_answers player_harness platform)
