# Readers of outside bytes in the toolkit's live player: the heads of
# requests its local server answers.
tw_fuzz_target(player_request platform_ui)
# The web channel messages of the preview's page (where the web engine and
# its channel are there to build the live player).
if(TARGET platform_ui_qt_player)
  tw_fuzz_target(player_channel platform_ui_qt_player Qt6::WebChannel)
endif()
