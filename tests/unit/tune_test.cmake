# The generator still makes the committed tune, byte for byte, so that it stays the source of
# truth.
tunnix_regenerates(NAME tune_regenerates_byte_for_byte TOOL make_tune COMMITTED ${PROJECT_SOURCE_DIR}/assets/kelvaro.mid)
